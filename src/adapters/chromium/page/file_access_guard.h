#pragma once
// The browser's file: requests, decided as they arrive: a transport between
// the DevTools connection and the pipe that answers Fetch.requestPaused (the
// page views ask for it for file: addresses only) at once, also while a
// command waits for its answer. A page may be waiting on the request (a
// snapshot of a frame that is navigating), so the answer cannot wait for
// the event loop.
//
// A session's pages may read the files in its root folder and below; a
// session without a root, or not known, reads no file at all.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/chromium/protocol/message_transport.h"

namespace orvessa::platform::chromium {

using FileRoot = std::shared_ptr<const std::optional<std::filesystem::path>>;

class FileAccessGuard : public MessageTransport {
 public:
  // `filesAllowed` false: no page reads any file (a browser elsewhere,
  // whose files are not this machine's to judge).
  explicit FileAccessGuard(std::unique_ptr<MessageTransport> inner, bool filesAllowed = true);

  // The root of a session, shared with its page view, which changes it as
  // it navigates; forget() when the session goes.
  void setRoot(const std::string& sessionId, FileRoot root);
  void forget(const std::string& sessionId);

  void setReceiver(Receiver receiver) override { receiver_ = std::move(receiver); }
  bool send(std::string_view message) override;
  void receive(std::chrono::milliseconds wait) override;
  bool closed() const override { return inner_->closed(); }

 private:
  void take(std::string_view message);
  void sendAnswers();

  std::unique_ptr<MessageTransport> inner_;
  bool filesAllowed_;
  Receiver receiver_;
  std::map<std::string, FileRoot> roots_;
  std::vector<std::string> answers_;  // verdicts to send once the read is done
  int nextId_ = -1;                   // below the connection's ids, which count up from 1
};

// The local path a file: URL names, as the file system resolves it
// (symbolic links followed, "." and ".." gone); absent for another host or
// an address that is not a file: URL.
std::optional<std::filesystem::path> LocalPath(std::string_view url);
// Whether a file: URL lies in `root` or below.
bool FileWithin(std::string_view url, const std::filesystem::path& root);

}  // namespace orvessa::platform::chromium
