#pragma once
// One browser and one headless control shared by the end-to-end conversion
// tests, with helpers to read what a conversion left in the cache.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "apps/convert_command.h"
#include "apps/convert_session_parts.h"
#include "support/saved_pages.h"
#include "support/temp_folder.h"
#include "support/whole_file.h"
#include "support/opened.h"

namespace orvessa::testing {

inline std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// The scene text with CR LF turned back into LF, for matching.
inline std::string WithLineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// The text of the node that begins with `head` ("DEF ThisDocument DOCUMENT\n{\n") up to its
// first "\n}\n".
inline std::string NodeText(const std::string& scene, const std::string& head) {
  const std::size_t start = scene.find(head);
  if (start == std::string::npos) return {};
  const std::size_t end = scene.find("\n}\n", start);
  return scene.substr(start, end == std::string::npos ? std::string::npos : end - start + 3);
}

inline std::string FixturePage(const std::string& name) { return std::string(ORVESSA_FIXTURES) + "/pages/" + name; }

// The folder of the saved real-world pages; empty when they are not here.
class ConversionEnvironment {
 public:
  static ConversionEnvironment& get() {
    static ConversionEnvironment environment;
    return environment;
  }
  app::ConvertSession* session() { return session_.get(); }
  const std::string& error() const { return error_; }
  const std::string& dataFolder() const { return dataFolder_; }
  platform::Settings& settings() { return session_->settings(); }

 private:
  ConversionEnvironment() {
    dataFolder_ = NewTempFolder("orvessa-e2e");
    if (dataFolder_.empty()) {
      error_ = "cannot create a temporary data folder";
      return;
    }
    app::ConvertOptions options;
    options.dataFolder = dataFolder_;
    options.hostResolverRules = "MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost";
    platform::Settings settings;
    // The browser's own snapshot of a page nested 100,000 deep takes half a
    // minute or more; a saved page whose load never ends is converted as
    // parsed after three quarters of this.
    settings.pageTimeout = std::chrono::seconds(120);
    settings.networkTimeout = std::chrono::seconds(5);
    session_ = testing::Opened(app::ConvertSession::start(options, settings), error_);
  }
  ~ConversionEnvironment() {
    session_.reset();
    std::error_code ignored;
    if (!dataFolder_.empty()) std::filesystem::remove_all(dataFolder_, ignored);
  }

  std::string dataFolder_;
  std::string error_;
  std::unique_ptr<app::ConvertSession> session_;
};

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = ConversionEnvironment::get().session();
    ASSERT_NE(session_, nullptr) << ConversionEnvironment::get().error();
  }

  // Converts and returns the scene text (line feeds restored); fails the
  // test when the conversion reports an error.
  std::string convertPage(const std::string& address, app::PageResult* out = nullptr) {
    app::PageResult result = session_->convert(address);
    if (out) *out = result;
    EXPECT_FALSE(result.error) << *result.error;
    if (result.error) return {};
    return WithLineFeeds(ReadWholeFile(result.scenePath));
  }

  app::ConvertSession* session_ = nullptr;
};

}  // namespace orvessa::testing
