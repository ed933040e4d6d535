#include "host/page_load.h"

#include <algorithm>
#include <utility>

namespace orvessa::host {

PageLoad::PageLoad(COVOnline& control, platform::PageTarget& page, platform::Browser& browser, std::string url,
                   std::function<bool()> interrupted)
    : control_(control),
      page_(page),
      browser_(browser),
      url_(std::move(url)),
      interrupted_(std::move(interrupted)),
      timeout_(control.platform().settings.pageTimeout),
      conversionsBefore_(control.conversionCount()) {
  const Clock::time_point start = control_.now();
  deadline_ = start + timeout_;
  convertBy_ = start + timeout_ * 3 / 4;
  page_.clearNavigationError();
  page_.setDeadline(deadline_);
  control_.setPageDeadline(deadline_);
  control_.loadURL(url_);
}

bool PageLoad::ended() const {
  return converted() || page_.navigationError() || page_.crashed() || !browser_.alive() ||
         (interrupted_ && interrupted_()) || control_.now() >= deadline_;
}

bool PageLoad::wantsTurn() const {
  if (ended() || control_.conversionDue()) return true;
  const std::optional<Clock::time_point> due = control_.conversionDueBy();
  return due && *due < plannedTurn_;
}

PageLoad::Clock::time_point PageLoad::planNextTurn() {
  plannedTurn_ = forced_ ? deadline_ : convertBy_;
  if (const std::optional<Clock::time_point> due = control_.conversionDueBy()) plannedTurn_ = std::min(plannedTurn_, *due);
  return plannedTurn_;
}

void PageLoad::convertDuePage() { control_.finishDueConversion(); }

void PageLoad::convertParsedPageWhenLate() {
  if (forced_ || ended() || control_.now() < convertBy_) return;
  forced_ = true;
  if (!page_.documentParsed() || page_.crashed()) return;
  // The document is there but a part of it never arrives: convert what
  // has loaded, as the legacy engine did once the top document was done.
  convertedUnfinished_ = page_.completeParsedDocument();
}

void PageLoad::clearDeadlines() {
  page_.setDeadline(std::nullopt);
  control_.setPageDeadline(std::nullopt);
}

PageLoadOutcome PageLoad::conclude() {
  clearDeadlines();
  PageLoadOutcome outcome;
  if (!converted()) {
    const std::optional<std::string> loadError = page_.navigationError();
    const struct {
      bool holds;
      std::optional<std::string> error;  // none: no line for the user
    } failures[] = {
        {loadError.has_value(), "cannot load " + url_ + ": " + loadError.value_or("")},
        {!browser_.alive(), "the browser stopped while loading " + url_ + ": " + browser_.failure()},
        {interrupted_ && interrupted_(), std::nullopt},
        {page_.crashed(), "the page crashed its renderer: " + url_},
        {true, "did not complete within " + std::to_string(timeout_.count()) + " ms: " + url_},
    };
    const auto failure = std::find_if(std::begin(failures), std::end(failures), [](const auto& f) { return f.holds; });
    outcome.error = failure->error;
    // An interrupted load leaves the page as it is: whoever interrupted it
    // is tearing it down.
    if (outcome.error) page_.stop();
    return outcome;
  }
  const convert::ConversionReport& report = *control_.lastConversion();
  outcome.converted = true;
  outcome.scenePath = control_.lastScenePath();
  outcome.picturePath = report.picturePath;
  outcome.pictureSaved = report.pictureSaved;
  outcome.modelPath = control_.lastModelPath();
  if (convertedUnfinished_)
    outcome.notice = "converted before it finished loading: " + url_ + " (what had not arrived within " +
                     std::to_string((timeout_ * 3 / 4).count()) + " ms, three quarters of the page time-out, is left out)";
  if (!report.sceneOpened)
    outcome.error = "cannot open the scene file " + outcome.scenePath + " for " + url_ + ": " + report.sceneStatus.reason();
  else if (!report.sceneComplete)
    outcome.error = "the scene file could not be written completely: " + outcome.scenePath + " for " + url_ + ": " +
                    report.sceneStatus.reason();
  return outcome;
}

void PageLoad::abandon() {
  clearDeadlines();
  page_.stop();
}

std::optional<PageLoadOutcome> PageLoad::run(platform::EventLoop& loop, const std::function<bool()>& stopped) {
  while (!stopped()) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(planNextTurn() - control_.now());
    loop.runUntil([this] { return wantsTurn(); }, std::max(std::chrono::milliseconds(1), wait));
    convertDuePage();
    if (ended()) break;
    convertParsedPageWhenLate();
  }
  if (stopped()) {
    abandon();
    return std::nullopt;
  }
  return conclude();
}

void ServeControl(platform::EventLoop& loop, COVOnline& control, const std::function<bool()>& done,
                  std::chrono::milliseconds timeout) {
  loop.runUntil([&] { return control.conversionDue() || done(); }, timeout);
  control.finishDueConversion();
}

}  // namespace orvessa::host
