#pragma once
// One open answer of Server-Sent Events on the built-in server: after its
// route's handler returns, the server writes what is sent to the stream as
// it comes, without holding a thread for it, until the client leaves, the
// stream is ended, the client falls too far behind, or the server stops.
//
//   server.addStreamRoute("/news", [](const httplib::Request&, httplib::Response& response,
//                                     const std::string&, std::shared_ptr<EventStream> stream) {
//     if (!stream) return (void)(response.status = 503);  // the server carries all it can
//     stream->send("event: hello\ndata: {}\n\n");
//     stream->whenEnded([] { /* forget it */ });
//   });
//
// Every member may be called from any thread, before or after the handler
// returns, and after the stream or the server has ended (then nothing is
// sent).

#include <functional>
#include <string>

namespace orvessa::server {

class EventStream {
 public:
  EventStream() = default;
  virtual ~EventStream() = default;
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Queues `bytes` for the client, after the answer's head and body; false
  // when the stream has ended (or is ending), when nothing is sent.
  virtual bool send(std::string bytes) = 0;
  // Ends the stream once what was queued is written.
  virtual void end() = 0;
  // Whether the stream has ended or is ending.
  virtual bool ended() const = 0;
  // `then` runs once when the stream has ended, on a thread of the server,
  // or at once (on the caller's thread) when it already has; it replaces an
  // earlier one. It must not wait for the server.
  virtual void whenEnded(std::function<void()> then) = 0;
};

}  // namespace orvessa::server
