/*
 * Passes messages between the inner transport and the receiver, taking out paused file requests on
 * the way. For such a request take() looks up the root set for its session, resolves the address
 * to a real path and queues a verdict. Verdicts go out only after the inner send() or receive()
 * has returned, so both public calls end by emptying the queue. The browser's replies to verdicts
 * are dropped here.
 */
#include "adapters/chromium/page/file_access_guard.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace orvessa::platform::chromium {

using json = nlohmann::json;

namespace {

// Both are matched against raw text before any parsing, so they rely on the browser writing no
// spaces in its JSON.
constexpr std::string_view kPausedEvent = "\"method\":\"Fetch.requestPaused\"";
constexpr std::string_view kOwnAnswer = "{\"id\":-";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::filesystem::path> LocalPath(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (url.size() < kScheme.size() || !std::equal(kScheme.begin(), kScheme.end(), url.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
      }))
    return std::nullopt;
  url.remove_prefix(kScheme.size());
  const std::size_t slash = url.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = url.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  // Without a query or fragment the length becomes npos minus slash, which substr() cuts to the
  // end of the text.
  url = url.substr(slash, url.find_first_of("?#") - slash);
  std::string path;
  for (std::size_t i = 0; i < url.size(); ++i) {
    // "%20" gives 2 * 16 + 0 = 32, a space; an incomplete or non-hex escape stays as written.
    // Decoding comes before resolving, so an encoded ".." is resolved too.
    if (url[i] == '%' && i + 2 < url.size() && hexDigit(url[i + 1]) >= 0 && hexDigit(url[i + 2]) >= 0) {
      path += static_cast<char>(hexDigit(url[i + 1]) * 16 + hexDigit(url[i + 2]));
      i += 2;
    } else {
      path += url[i];
    }
  }
  if (path.find('\0') != std::string::npos) return std::nullopt;
  std::error_code error;
  // The weak form accepts a path whose last parts do not exist; a missing file is still judged by
  // where it would lie.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

// Compares whole path components: with root /a/b, /a/b/c.html is inside but /a/bc.html is not, as
// a plain text prefix would claim. The root must already be resolved in the same way as the
// address.
bool FileWithin(std::string_view url, const std::filesystem::path& root) {
  const std::optional<std::filesystem::path> path = LocalPath(url);
  if (!path) return false;
  auto [end, at] = std::mismatch(root.begin(), root.end(), path->begin(), path->end());
  return end == root.end();
}

FileAccessGuard::FileAccessGuard(std::unique_ptr<MessageTransport> inner, bool filesAllowed)
    : inner_(std::move(inner)), filesAllowed_(filesAllowed) {
  inner_->setReceiver([this](std::string_view message) { take(message); });
}

void FileAccessGuard::setRoot(const std::string& sessionId, FileRoot root) { roots_[sessionId] = std::move(root); }

void FileAccessGuard::forget(const std::string& sessionId) { roots_.erase(sessionId); }

bool FileAccessGuard::send(std::string_view message) {
  const bool sent = inner_->send(message);
  sendAnswers();
  return sent;
}

void FileAccessGuard::receive(std::chrono::milliseconds wait) {
  inner_->receive(wait);
  sendAnswers();
}

void FileAccessGuard::take(std::string_view message) {
  // Only the head is looked at: most messages are not ours, some are huge.
  const std::string_view head = message.substr(0, 64);
  // The connection has no command with a negative id and would keep such an answer unclaimed.
  if (head.rfind(kOwnAnswer, 0) == 0) return;  // the browser took a verdict
  if (head.find(kPausedEvent) == std::string_view::npos) {
    if (receiver_) receiver_(message);
    return;
  }
  const json event = json::parse(message, nullptr, false);
  if (!event.is_object()) return;
  const std::string session = event.value("sessionId", std::string());
  const json& params = event["params"];
  const std::string requestId = params.value("requestId", std::string());
  const std::string url = params.contains("request") ? params["request"].value("url", std::string()) : std::string();
  const auto root = roots_.find(session);
  // Any missing link refuses the request: no root for the session, a null pointer, an empty root
  // or an address that names no local path.
  const bool allowed = filesAllowed_ && root != roots_.end() && root->second && *root->second && FileWithin(url, **root->second);
  json answer = {{"id", nextId_--}};
  if (allowed) {
    answer["method"] = "Fetch.continueRequest";
    answer["params"] = {{"requestId", requestId}};
  } else {
    answer["method"] = "Fetch.failRequest";
    answer["params"] = {{"requestId", requestId}, {"errorReason", "AccessDenied"}};
  }
  if (!session.empty()) answer["sessionId"] = session;
  answers_.push_back(answer.dump());
}

void FileAccessGuard::sendAnswers() {
  // Sending reads what arrives meanwhile, which may add answers.
  while (!answers_.empty()) {
    const std::string answer = std::move(answers_.front());
    // Taken off the queue before sending, since take() may append to the vector during the send.
    answers_.erase(answers_.begin());
    inner_->send(answer);
  }
}

}  // namespace orvessa::platform::chromium
