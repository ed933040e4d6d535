/*
 * Carries the cookies under one path prefix between a browser and a JSON file. load() puts the
 * file's entries into the browser and reads back what the browser then holds as the baseline.
 * save() reads the browser again and merges only the differences from that baseline into the file.
 * Both readings use the same reduced form and key, so equal JSON means an unchanged cookie. save()
 * asks the browser over the connection, so it has to run while that still works.
 */
#include "adapters/chromium/browser/kept_cookies.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvessa::platform::chromium {

namespace {

using nlohmann::json;

std::string KeyOf(const json& cookie) {
  return cookie.value("name", std::string()) + '\t' + cookie.value("domain", std::string()) + '\t' +
         cookie.value("path", std::string());
}

// "/t-1" covers "/t-1" and "/t-1/a" but not "/t-12", where the character after the prefix is '2'.
// The prefix comes without a trailing slash, since "/t/" would not match "/t/a".
bool UnderPrefix(const std::string& path, const std::string& prefix) {
  return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

// A cookie as the browser reports it, reduced to what puts it back.
json Kept(const json& cookie) {
  json kept = {{"name", cookie.value("name", std::string())},
               {"value", cookie.value("value", std::string())},
               {"domain", cookie.value("domain", std::string())},
               {"path", cookie.value("path", std::string())},
               {"secure", cookie.value("secure", false)},
               {"httpOnly", cookie.value("httpOnly", false)}};
  if (cookie.contains("sameSite")) kept["sameSite"] = cookie["sameSite"];
  // Without an expiry the cookie goes back as a session cookie; a missing "session" field counts
  // as one too.
  if (!cookie.value("session", true) && cookie.contains("expires")) kept["expires"] = cookie["expires"];
  return kept;
}

// The kept form as the browser takes it: a host-only cookie by its address.
json AsParameter(const json& kept) {
  json parameter = kept;
  const std::string domain = kept.value("domain", std::string());
  if (!domain.empty() && domain.front() != '.') {
    parameter.erase("domain");
    parameter["url"] = (kept.value("secure", false) ? "https://" : "http://") + domain + kept.value("path", std::string());
  }
  return parameter;
}

json ReadFile(const std::string& file) {
  std::ifstream in(file);
  if (!in) return json::array();
  // With exceptions off, broken JSON gives a discarded value, which is no array and so reads as an
  // empty list.
  json read = json::parse(in, nullptr, false);
  return read.is_array() ? read : json::array();
}

bool WriteFile(const std::string& file, const json& cookies) {
  std::string temporary = file + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());  // the user's alone (0600)
  if (fd < 0) return false;
  const std::string text = cookies.dump(1) + "\n";
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // close() stands first so that it runs even after a failed write.
  written = ::close(fd) == 0 && written;
  // The rename swaps the whole file in one step, so load(), which reads without the lock, sees the
  // old text or the new, never half of one.
  if (written && ::rename(temporary.c_str(), file.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace

KeptCookies KeptCookies::load(DevToolsConnection& connection, std::string contextId, KeptCookiesPlace place,
                              std::chrono::milliseconds timeout) {
  KeptCookies kept;
  kept.connection_ = &connection;
  kept.contextId_ = std::move(contextId);
  kept.place_ = std::move(place);
  kept.timeout_ = timeout;
  if (kept.place_.file.empty() || kept.place_.pathPrefix.empty()) return kept;
  json parameters = json::array();
  for (const json& cookie : ReadFile(kept.place_.file))
    if (cookie.is_object() && UnderPrefix(cookie.value("path", std::string()), kept.place_.pathPrefix))
      parameters.push_back(AsParameter(cookie));
  if (!parameters.empty()) {
    json request = {{"cookies", parameters}};
    if (!kept.contextId_.empty()) request["browserContextId"] = kept.contextId_;
    try {
      connection.call("Storage.setCookies", request, {}, timeout);
    } catch (const std::exception&) {
      // The browser goes on without them; what it gets later is still kept.
    }
  }
  try {
    // Read back rather than taken from the file, because the browser may have refused or changed
    // some of the cookies.
    kept.loaded_ = kept.current();
  } catch (const std::exception&) {
    // Not read: every cookie the browser has at its close counts as new.
  }
  return kept;
}

KeptCookies::Cookies KeptCookies::current() const {
  Cookies found;
  json request = json::object();
  if (!contextId_.empty()) request["browserContextId"] = contextId_;
  const json answer = connection_->call("Storage.getCookies", request, {}, timeout_);
  for (const json& cookie : answer.value("cookies", json::array()))
    if (UnderPrefix(cookie.value("path", std::string()), place_.pathPrefix)) found[KeyOf(cookie)] = Kept(cookie);
  return found;
}

bool KeptCookies::save() {
  if (!connection_ || place_.file.empty() || place_.pathPrefix.empty()) return true;
  try {
    const Cookies now = current();
    if (now == loaded_) return true;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(place_.file).parent_path(), ignored);
    // The lock has its own file because WriteFile() replaces the cookie file: a lock on that would
    // stay with the replaced one.
    const std::string lockFile = place_.file + ".lock";
    const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return false;
    ::flock(lock, LOCK_EX);
    Cookies merged;
    // Read again under the lock, so that what others wrote since load() is the base of the merge.
    for (const json& cookie : ReadFile(place_.file))
      if (cookie.is_object()) merged[KeyOf(cookie)] = cookie;
    // With a=1 loaded, a=1 and b=2 in the browser now and a=5 in the file by another's hand, the
    // file ends with a=5 and b=2.
    for (const auto& [key, cookie] : now)
      if (!loaded_.contains(key) || loaded_.at(key) != cookie) merged[key] = cookie;
    for (const auto& [key, cookie] : loaded_)
      if (!now.contains(key)) merged.erase(key);
    json cookies = json::array();
    for (const auto& [key, cookie] : merged) cookies.push_back(cookie);
    const bool written = WriteFile(place_.file, cookies);
    ::close(lock);  // and its lock with it
    // After a failed write the old baseline stays, so a later save() tries the same changes again.
    if (written) loaded_ = now;
    return written;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace orvessa::platform::chromium
