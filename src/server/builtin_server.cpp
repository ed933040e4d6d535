/*
 * Serves HTTP on one I/O thread and runs the handlers on a pool of workers. Impl admits sockets as
 * Connections; each reads a head, checks it with ForeignPageRefusal and routeFor, reads the body
 * if there is one, and posts the handler to a worker, whose answer is posted back and written.
 * Once the thread runs, the open set, the counts and the timers are used there alone and need no
 * lock; ServedStream, which handlers may use from other threads, has its own mutex. Routes must be
 * added before start, and stop closes the connections before it waits for the workers.
 */
#include "server/builtin_server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <future>
#include <iomanip>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace orvessa::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// After a refusal the rest of what the client sends is read and dropped for
// a while: closing on unread bytes resets the connection, and the client may
// lose the answer with it.
constexpr std::chrono::milliseconds kLingerDeadline{2000};
constexpr std::size_t kLingerBytes = 4 << 20;

// What a page's fetch says of where it comes from (Sec-Fetch-Site); any other
// value is refused as well.
struct FetchSite {
  std::string_view value;
  bool allowed;
};
constexpr FetchSite kFetchSites[] = {
    {"same-origin", true},  // the server's own pages
    {"none", true},         // the user's own navigation
    {"same-site", false},   // another port of the same host is another site's page
    {"cross-site", false},
};

constexpr const char* kForeignPage = "Refused: a page of another site made this request.";

// The address as a peer is counted: an IPv4-mapped one as its IPv4 address.
asio::ip::address Unmapped(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  return address;
}

// "HOST" of a Host header's "HOST:PORT" or "[V6]:PORT".
std::string_view HostName(std::string_view host) {
  if (host.starts_with("[")) {
    // "[::1]:8080" has its closing bracket at 4, so three characters from 1 on give "::1". An
    // unclosed bracket leaves the text whole, which then fails to parse as an address.
    const std::size_t end = host.find(']');
    return end == std::string_view::npos ? host : host.substr(1, end - 1);
  }
  const std::size_t colon = host.find(':');
  return colon == std::string_view::npos ? host : host.substr(0, colon);
}

bool IsFormBody(const httplib::Request& request) {
  return request.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded");
}

// The answer of a content provider as one body; none when it failed.
std::optional<std::string> DrainedBody(httplib::Response& response) {
  std::string body;
  bool finished = false;
  httplib::DataSink sink;
  sink.write = [&body](const char* data, std::size_t size) {
    body.append(data, size);
    return true;
  };
  sink.is_writable = [] { return true; };
  sink.done = [&finished] { finished = true; };
  if (!response.is_chunked_content_provider_ && response.content_length_ > 0) {
    // The provider is asked for the rest from the offset reached: with 10 of 25 bytes in hand it
    // is called with offset 10 and length 15. A call that adds nothing counts as a failure, or the
    // loop might not end.
    while (body.size() < response.content_length_) {
      const std::size_t before = body.size();
      if (!response.content_provider_(before, response.content_length_ - before, sink) || body.size() == before)
        return std::nullopt;
    }
    // A provider may write past the length it named; the surplus is cut off.
    body.resize(response.content_length_);
  } else {
    // Without a length the provider says when it is done; one that neither
    // writes nor ends would hold the thread for ever.
    while (!finished) {
      const std::size_t before = body.size();
      if (!response.content_provider_(before, 0, sink) || (!finished && body.size() == before)) return std::nullopt;
    }
  }
  // httplib hands this flag to the provider's resource releaser when the response is destroyed, so
  // it is set only after a complete read.
  response.content_provider_success_ = true;
  return body;
}

// A live stream: what is sent before the connection takes it over waits in
// `early_`; after that it goes to the connection's thread through `deliver_`.
class ServedStream final : public EventStream {
 public:
  using Deliver = std::function<void(std::string)>;
  using Stop = std::function<void()>;

  bool send(std::string bytes) override {
    // deliver_ is called under the lock, so pieces sent from several threads reach the connection
    // in the order they were accepted. It must therefore not call back into this stream; the one
    // from startStream only posts.
    std::lock_guard lock(mutex_);
    if (ended_ || ending_) return false;
    if (deliver_) deliver_(std::move(bytes));
    else early_ += bytes;
    return true;
  }
  void end() override {
    std::lock_guard lock(mutex_);
    if (ended_ || ending_) return;
    // Only asks for the end: finish() follows on the connection's thread. If no connection has
    // attached yet, attach() reports the flag instead.
    ending_ = true;
    if (stop_) stop_();
  }
  bool ended() const override {
    std::lock_guard lock(mutex_);
    return ended_ || ending_;
  }
  void whenEnded(std::function<void()> then) override {
    {
      std::lock_guard lock(mutex_);
      // Tests ended_ and not ending_: while the end is only asked for, finish() is still to come
      // and will run the callback. After finish() the callback runs at once on the caller's
      // thread. A second call before the end replaces the first callback.
      if (!ended_) {
        then_ = std::move(then);
        return;
      }
    }
    if (then) then();
  }

  // The connection takes the stream over: what was sent so far, and whether
  // it was ended already.
  std::string attach(Deliver deliver, Stop stop, bool& ending) {
    // Taking early_ and setting deliver_ under one lock leaves no gap: a piece lands either in the
    // returned text or in `deliver`.
    std::lock_guard lock(mutex_);
    deliver_ = std::move(deliver);
    stop_ = std::move(stop);
    ending = ending_;
    return std::move(early_);
  }
  // The stream has ended: nothing more is delivered, and its callback runs.
  void finish() {
    std::function<void()> then;
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      ended_ = true;
      deliver_ = nullptr;
      stop_ = nullptr;
      early_.clear();
      // Moved out and run after the lock is released, so the callback may call send() or ended(),
      // which take the same mutex.
      then = std::move(then_);
    }
    if (then) then();
  }

 private:
  mutable std::mutex mutex_;
  bool ended_ = false;
  bool ending_ = false;
  std::string early_;
  Deliver deliver_;
  Stop stop_;
  std::function<void()> then_;
};

// An answer as it is written.
struct Outgoing {
  http::response<http::string_body> message;
  std::optional<http::response_serializer<http::string_body>> serializer;  // a head alone
  bool headOnly = false;
  bool stream = false;  // the head and body begin a stream
};

std::shared_ptr<Outgoing> PlainAnswer(int status, const std::string& reason) {
  auto out = std::make_shared<Outgoing>();
  out->message.version(11);
  out->message.result(static_cast<unsigned>(status));
  out->message.set(http::field::content_type, "text/plain; charset=utf-8");
  out->message.set("X-Content-Type-Options", "nosniff");
  out->message.body() = reason + "\n";
  out->message.prepare_payload();
  return out;
}

// The handler's answer as it goes out: a provider's body read whole, the
// length a HEAD answer names, the head of a stream.
std::shared_ptr<Outgoing> AnswerOf(httplib::Response& response, bool headOnly, bool stream) {
  std::string body = std::move(response.body);
  std::size_t length = body.size();
  if (response.content_provider_) {
    // A HEAD answer needs only the length, so a provider that named one is not run; one without a
    // length is read to its end just to count the bytes.
    if (headOnly && !response.is_chunked_content_provider_ && response.content_length_ > 0) {
      length = response.content_length_;
    } else if (std::optional<std::string> drained = DrainedBody(response)) {
      body = std::move(*drained);
      length = body.size();
    } else {
      return PlainAnswer(500, "The answer could not be read.");
    }
  }
  auto out = std::make_shared<Outgoing>();
  http::response<http::string_body>& message = out->message;
  message.version(11);
  message.result(static_cast<unsigned>(response.status > 0 ? response.status : 500));
  for (const auto& [name, value] : response.headers) {
    // The framing is the server's own.
    if (beast::iequals(name, "Content-Length") || beast::iequals(name, "Transfer-Encoding") ||
        beast::iequals(name, "Connection"))
      continue;
    message.insert(name, value);
  }
  if (message.find("X-Content-Type-Options") == message.end()) message.set("X-Content-Type-Options", "nosniff");
  out->headOnly = headOnly;
  out->stream = stream;
  if (stream) {
    if (message.find(http::field::content_type) == message.end())
      message.set(http::field::content_type, "text/event-stream");
    message.body() = std::move(body);
  } else if (headOnly) {
    // Names the size the body would have had while the body stays empty; prepare_payload() would
    // announce 0.
    message.content_length(length);
  } else {
    message.body() = std::move(body);
    message.prepare_payload();
  }
  return out;
}

}  // namespace

struct BuiltInServer::Route {
  std::string method;
  std::string pathStart;
  Handler handler;
  StreamHandler streamHandler;  // set on a stream route instead
};

struct BuiltInServer::Impl {
  // First: destroyed last, with the handlers it still holds.
  asio::io_context io;
  // Keeps io.run() from returning while nothing is pending.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptPause{io};
  std::unique_ptr<asio::thread_pool> workers;
  std::thread thread;
  std::vector<Route> routes;
  bool loopback = true;
  // The I/O thread's own.
  bool stopping = false;
  // Together with the shared pointers in pending callbacks, this keeps connections alive; close()
  // takes them out.
  std::set<std::shared_ptr<Connection>> open;
  std::map<asio::ip::address, int> connectionsOf;
  // Counts a stream from the moment it is offered to a handler, not from its start, so handlers
  // still running cannot push the total past limits.streams.
  int streams = 0;

  void accept(BuiltInServer& server);
  void admit(BuiltInServer& server, tcp::socket socket);
};

// One client's connection, on the I/O thread.
struct BuiltInServer::Connection : std::enable_shared_from_this<Connection> {
  // Callbacks capture shared_from_this(), so the object outlives its pending operations. They test
  // `closed` before going on, because close() may have run while they were queued.
  Connection(BuiltInServer& server, tcp::socket socket, asio::ip::address peer)
      : server(server),
        impl(*server.impl_),
        limits(server.limits_),
        socket(std::move(socket)),
        peer(std::move(peer)),
        deadline(impl.io),
        heartbeat(impl.io) {}

  BuiltInServer& server;
  Impl& impl;
  const BuiltInServerLimits& limits;
  tcp::socket socket;
  asio::ip::address peer;
  // Kept across requests: bytes read past the end of one request are the start of the next.
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  asio::steady_timer deadline;
  unsigned armed = 0;  // the deadline's generation: a wait that fired after a re-arm is stale
  bool closed = false;

  // The request read so far.
  httplib::Request request;
  const Route* route = nullptr;
  std::string path;
  bool keepAlive = false;
  std::shared_ptr<Outgoing> outgoing;

  // A live stream.
  std::shared_ptr<ServedStream> stream;
  // Makes endStreamSlot() give the place back once, though both answered() and close() call it.
  bool streamCounted = false;
  std::deque<std::string> outbox;
  std::size_t backlog = 0;
  bool writing = false;
  bool ending = false;
  asio::steady_timer heartbeat;
  std::array<char, 4096> scrap{};
  std::size_t lingered = 0;

  // One timer serves head, body, write and linger in turn. If the wait of generation 3 has fired
  // and sits queued when the next stage arms 4, its callback arrives without an error but finds 3
  // != 4 and leaves the connection open.
  void arm(std::chrono::milliseconds within) {
    const unsigned generation = ++armed;
    deadline.expires_after(within);
    deadline.async_wait([self = shared_from_this(), generation](beast::error_code error) {
      if (!error && generation == self->armed) self->close();
    });
  }
  void disarm() {
    ++armed;
    deadline.cancel();
  }

  void readHead() {
    if (closed) return;
    parser.emplace();
    parser->header_limit(static_cast<std::uint32_t>(limits.headBytes));
    parser->body_limit(limits.bodyBytes);
    // After a kept-alive answer this deadline also bounds how long the client may stay idle.
    arm(limits.headDeadline);
    http::async_read_header(socket, buffer, *parser,
                            [self = shared_from_this()](beast::error_code error, std::size_t) { self->onHead(error); });
  }

  // A reading error: the refusal it deserves, or a quiet close.
  void readFailed(beast::error_code error) {
    if (closed) return;
    if (error == http::error::header_limit)
      return refuse(431, "The request's head is larger than " + std::to_string(limits.headBytes) + " bytes.");
    if (error == http::error::body_limit)
      return refuse(413, "The request's body is larger than " + std::to_string(limits.bodyBytes) + " bytes.");
    // Other errors of the HTTP category mean bytes that do not parse. end_of_stream and
    // partial_message mean the client stopped sending, and socket errors belong to another
    // category; these close without an answer.
    const bool malformed = error.category() == http::make_error_code(http::error::bad_method).category() &&
                           error != http::error::end_of_stream && error != http::error::partial_message;
    if (malformed) return refuse(400, "The request is not well-formed HTTP.");
    close();
  }

  void onHead(beast::error_code error) {
    if (closed) return;
    if (error) return readFailed(error);
    const http::request<http::string_body>& head = parser->get();
    request = httplib::Request();
    request.method = std::string(head.method_string());
    request.target = std::string(head.target());
    request.version = head.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    const std::size_t query = request.target.find('?');
    // Decoded before routing, so routes are matched against the plain path. The `false` leaves '+'
    // as it is, since it stands for a blank only in queries and forms. Without a '?', `query` is
    // npos and substr takes the whole target.
    request.path = httplib::detail::decode_url(request.target.substr(0, query), false);
    if (query != std::string::npos) httplib::detail::parse_query_text(request.target.substr(query + 1), request.params);
    for (const auto& field : head) request.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    beast::error_code ignored;
    const tcp::endpoint remote = socket.remote_endpoint(ignored), local = socket.local_endpoint(ignored);
    request.remote_addr = peer.to_string();
    request.remote_port = remote.port();
    request.local_addr = Unmapped(local.address()).to_string();
    request.local_port = local.port();
    keepAlive = head.keep_alive();
    // With a body still unread, a refused connection cannot be kept: the body's bytes would be
    // parsed as the next request.
    const bool bodyPending = !parser->is_done();

    // Refusals come before the body is read: only a request some route
    // takes gets that far.
    if (std::optional<std::string> why = ForeignPageRefusal(request, impl.loopback))
      return write(PlainAnswer(403, *why), keepAlive && !bodyPending);
    httplib::Response refusal;
    route = server.routeFor(request, refusal, path);
    if (!route) return write(AnswerOf(refusal, request.method == "HEAD", false), keepAlive && !bodyPending);
    if (!bodyPending) return dispatch();
    if (!beast::iequals(head[http::field::expect], "100-continue")) return readBody();
    // Such a client holds its body back until told to go on, which happens only now that a route
    // has taken the request.
    auto goOn = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
    arm(limits.writeDeadline);
    http::async_write(socket, *goOn, [self = shared_from_this(), goOn](beast::error_code error, std::size_t) {
      if (self->closed) return;
      if (error) return self->close();
      self->readBody();
    });
  }

  void readBody() {
    arm(limits.bodyDeadline);
    http::async_read(socket, buffer, *parser, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (self->closed) return;
      if (error) return self->readFailed(error);
      self->request.body = std::move(self->parser->get().body());
      // A form's fields are the request's parameters.
      if (IsFormBody(self->request)) httplib::detail::parse_query_text(self->request.body, self->request.params);
      self->dispatch();
    });
  }

  // The handler runs on a worker; its answer comes back here.
  void dispatch() {
    // No deadline covers the handler; the write deadline starts with its answer.
    disarm();
    const bool headOnly = request.method == "HEAD";
    std::shared_ptr<ServedStream> offered;
    // With limits.streams at 2 and two already counted, a third request gets no stream, and
    // neither does a HEAD request. The handler is still called, with a null stream, and its answer
    // goes out as an ordinary one.
    if (route->streamHandler && !headOnly && impl.streams < limits.streams) {
      offered = std::make_shared<ServedStream>();
      stream = offered;
      streamCounted = true;
      ++impl.streams;
    }
    // The request and the path move to the worker, which leaves the connection's other state
    // alone; `self` keeps the connection alive and carries the answer back to the I/O thread.
    asio::post(*impl.workers, [self = shared_from_this(), route = route, request = std::move(request),
                               path = std::move(path), offered, headOnly] {
      httplib::Response response;
      response.status = 200;
      std::shared_ptr<Outgoing> out;
      try {
        if (route->streamHandler) route->streamHandler(request, response, path, offered);
        else route->handler(request, response, path);
        // Only a 200 answer to an offered stream starts it. With another status the answer is
        // written as usual, and answered() finishes the unused stream.
        out = AnswerOf(response, headOnly, offered && response.status == 200);
      } catch (const std::exception&) {
        out = PlainAnswer(500, "The server failed on this request.");
      }
      asio::post(self->impl.io, [self, out] { self->answered(out); });
    });
  }

  void answered(const std::shared_ptr<Outgoing>& out) {
    if (closed) return;
    if (out->stream) return startStream(*out);
    endStreamSlot();
    write(out, keepAlive);
  }

  void endStreamSlot() {
    if (streamCounted) --impl.streams;
    streamCounted = false;
    // Runs the whenEnded callback on the I/O thread, so such a callback must not block.
    if (stream) stream->finish();
    stream.reset();
  }

  void write(std::shared_ptr<Outgoing> out, bool again) {
    if (closed) return;
    again = again && !impl.stopping;
    out->message.keep_alive(again);
    // Holds the message until the write is done, since Beast keeps only a reference to it.
    outgoing = out;
    arm(limits.writeDeadline);
    auto written = [self = shared_from_this(), again](beast::error_code error, std::size_t) {
      if (self->closed) return;
      self->outgoing.reset();
      if (error) return self->close();
      if (again) return self->readHead();
      self->linger();
    };
    if (out->headOnly) {
      out->serializer.emplace(out->message);
      http::async_write_header(socket, *out->serializer, std::move(written));
    } else {
      http::async_write(socket, out->message, std::move(written));
    }
  }

  // Stops sending, drops what still comes, then closes.
  void linger() {
    if (closed) return;
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    // Armed once and not for each read: a client that keeps sending is cut off after two seconds
    // all the same.
    arm(kLingerDeadline);
    drain();
  }
  void drain() {
    socket.async_read_some(asio::buffer(scrap), [self = shared_from_this()](beast::error_code error, std::size_t size) {
      if (self->closed) return;
      self->lingered += size;
      if (error || self->lingered > kLingerBytes) return self->close();
      self->drain();
    });
  }

  void refuse(int status, const std::string& reason) { write(PlainAnswer(status, reason), false); }

  void startStream(Outgoing& out) {
    // The head carries no length of its own, so the client learns of the end from the closing of
    // the connection, which this announces.
    out.message.keep_alive(false);
    std::ostringstream head;
    head << out.message.base();
    // Weak, because the connection owns the stream and the stream owns these functions: a strong
    // pointer would close the circle, and a handler keeping the stream would keep the connection
    // too.
    std::weak_ptr<Connection> weak = shared_from_this();
    asio::io_context& io = impl.io;
    bool endedEarly = false;
    std::string early = stream->attach(
        [weak, &io](std::string bytes) {
          // send() may run on another thread, so each piece crosses by post and queue() stays on
          // the I/O thread.
          asio::post(io, [weak, bytes = std::move(bytes)]() mutable {
            if (auto self = weak.lock()) self->queue(std::move(bytes));
          });
        },
        [weak, &io] {
          asio::post(io, [weak] {
            if (auto self = weak.lock()) self->endStream();
          });
        },
        endedEarly);
    queue(head.str() + out.message.body() + early);
    // end() came before attach(), when there was no stop function to call.
    if (endedEarly) return endStream();
    watchClient();
    beat();
  }

  void queue(std::string bytes) {
    if (closed || bytes.empty()) return;
    // The piece being written counts too. With a limit of 100 bytes and 80 waiting, a piece of 30
    // makes 110 and closes the connection.
    backlog += bytes.size();
    // A client that does not read is not kept up with.
    if (backlog > limits.streamBacklog) return close();
    outbox.push_back(std::move(bytes));
    if (!writing) writeNext();
  }
  void writeNext() {
    // Only one write may be under way, or pieces would mix on the socket. The deque leaves front()
    // in place while queue() appends, so the buffer handed to Asio stays valid.
    writing = true;
    arm(limits.writeDeadline);
    asio::async_write(socket, asio::buffer(outbox.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (self->closed) return;
      self->writing = false;
      if (error) return self->close();
      self->backlog -= self->outbox.front().size();
      self->outbox.pop_front();
      if (!self->outbox.empty()) return self->writeNext();
      self->disarm();
      // An end asked for during a write takes effect here, once everything queued has gone out.
      if (self->ending) self->close();
    });
  }
  void endStream() {
    if (closed) return;
    ending = true;
    if (!writing) close();
  }
  // A stream's client sends nothing more: reading finds it gone.
  void watchClient() {
    socket.async_read_some(asio::buffer(scrap), [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (self->closed) return;
      if (error) return self->close();
      self->watchClient();
    });
  }
  void beat() {
    heartbeat.expires_after(limits.streamHeartbeat);
    heartbeat.async_wait([self = shared_from_this()](beast::error_code error) {
      if (error || self->closed) return;
      // A line that starts with a colon is a comment in an event stream, which clients ignore.
      // With data already waiting none is added. Writing it also brings out a dead connection, as
      // an error or an expired write deadline.
      if (self->outbox.empty()) self->queue(": \n\n");
      self->beat();
    });
  }

  void close() {
    if (closed) return;
    closed = true;
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    disarm();
    heartbeat.cancel();
    if (const auto count = impl.connectionsOf.find(peer); count != impl.connectionsOf.end() && --count->second <= 0)
      impl.connectionsOf.erase(count);
    endStreamSlot();
    // Comes last, because the set may hold the last other reference: the temporary pointer keeps
    // the object alive only to the end of this statement.
    impl.open.erase(shared_from_this());
  }
};

void BuiltInServer::Impl::accept(BuiltInServer& server) {
  acceptor.async_accept([this, &server](beast::error_code error, tcp::socket socket) {
    if (stopping || !acceptor.is_open()) return;
    if (error) {
      // Out of descriptors, most likely: try again in a moment, not at once.
      acceptPause.expires_after(std::chrono::milliseconds(100));
      acceptPause.async_wait([this, &server](beast::error_code paused) {
        if (!paused) accept(server);
      });
      return;
    }
    admit(server, std::move(socket));
    accept(server);
  });
}

void BuiltInServer::Impl::admit(BuiltInServer& server, tcp::socket socket) {
  beast::error_code error;
  const tcp::endpoint remote = socket.remote_endpoint(error);
  if (error) return;
  asio::ip::address peer = Unmapped(remote.address());
  // The count is taken before this connection is added: with a limit of 8, the ninth finds 8 and
  // is refused.
  const auto count = connectionsOf.find(peer);
  if ((count != connectionsOf.end() && count->second >= server.limits_.connectionsPerPeer) ||
      static_cast<int>(open.size()) >= server.limits_.connections) {
    // Said at once, without reading, and only if it fits in the socket's buffer.
    const std::shared_ptr<Outgoing> refusal = PlainAnswer(503, "Too many connections from this address.");
    refusal->message.keep_alive(false);
    std::ostringstream busy;
    busy << refusal->message;
    const std::string answer = busy.str();
    // Non-blocking, so that a slow client cannot hold up the I/O thread and every connection with
    // it.
    socket.non_blocking(true, error);
    socket.write_some(asio::buffer(answer), error);
    socket.shutdown(tcp::socket::shutdown_send, error);
    socket.close(error);
    return;
  }
  socket.set_option(tcp::no_delay(true), error);
  // Counted and put into the set before reading starts, so that close() finds both to undo.
  ++connectionsOf[peer];
  auto connection = std::make_shared<Connection>(server, std::move(socket), std::move(peer));
  open.insert(connection);
  connection->readHead();
}

std::string NewServerPrefix() {
  std::random_device device;  // the kernel's random source on Linux
  std::ostringstream prefix;
  prefix << "/t-" << std::hex << std::setfill('0');
  // setw holds for one output only, hence its place inside the loop. Each number gives eight
  // digits, 42 becoming 0000002a, so 32 digits follow the start, as IsServerPrefix expects.
  for (int i = 0; i < 4; ++i) prefix << std::setw(8) << static_cast<std::uint32_t>(device());
  return prefix.str();
}

bool IsServerPrefix(std::string_view text) {
  constexpr std::string_view kStart = "/t-";
  return text.size() == kStart.size() + 32 && text.starts_with(kStart) &&
         std::all_of(text.begin() + kStart.size(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool IsLoopbackAddress(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (beast::iequals(beast::string_view(host.data(), host.size()), "localhost")) return true;
  beast::error_code error;
  // Reads numeric addresses and looks no name up, so a host name other than localhost is not
  // loopback.
  const asio::ip::address address = asio::ip::make_address(std::string(host), error);
  return !error && Unmapped(address).is_loopback();
}

std::optional<std::string> ForeignPageRefusal(const httplib::Request& request, bool loopback) {
  const std::string host = request.get_header_value("Host");
  if (loopback && !host.empty() && !IsLoopbackAddress(HostName(host))) return std::string(kForeignPage);
  // Each occurrence has to pass. A request without the header passes too, since clients other than
  // browsers need not send it.
  for (auto [at, end] = request.headers.equal_range("Sec-Fetch-Site"); at != end; ++at) {
    const auto row = std::find_if(std::begin(kFetchSites), std::end(kFetchSites),
                                  [&](const FetchSite& site) { return site.value == at->second; });
    if (row == std::end(kFetchSites) || !row->allowed) return std::string(kForeignPage);
  }
  for (auto [at, end] = request.headers.equal_range("Origin"); at != end; ++at)
    if (host.empty() || at->second != "http://" + host) return std::string(kForeignPage);
  return std::nullopt;
}

BuiltInServer::BuiltInServer(BuiltInServerLimits limits)
    : limits_(limits), prefix_(NewServerPrefix()), impl_(std::make_unique<Impl>()) {}

// A prefix that is not of the IsServerPrefix form is replaced by a new random one without a
// report; base() shows the one in use.
BuiltInServer::BuiltInServer(BuiltInServerLimits limits, std::string prefix)
    : limits_(limits),
      prefix_(IsServerPrefix(prefix) ? std::move(prefix) : NewServerPrefix()),
      impl_(std::make_unique<Impl>()) {}

BuiltInServer::~BuiltInServer() { stop(); }

// Call before start(): the I/O thread reads the vector without a lock, and connections keep
// pointers into it that growth would invalidate.
void BuiltInServer::addRoute(std::string method, std::string pathStart, Handler handler) {
  impl_->routes.push_back({std::move(method), std::move(pathStart), std::move(handler), nullptr});
}

void BuiltInServer::addStreamRoute(std::string pathStart, StreamHandler handler) {
  impl_->routes.push_back({"GET", std::move(pathStart), nullptr, std::move(handler)});
}

namespace {

// Whether `path` begins with `prefix`, in a time that does not tell how
// much of a guessed prefix was right.
bool startsWithSecret(const std::string& path, const std::string& prefix) {
  // This early return depends on the length alone. The loop has no early exit: it gathers
  // differing bits in `difference`, which stays 0 only when every byte matches.
  if (path.size() < prefix.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    difference |= static_cast<unsigned char>(path[i] ^ prefix[i]);
  return difference == 0;
}

}  // namespace

// Returns the first route, in the order of adding, whose path start and method fit, so a longer
// path start must be added before a shorter one that covers it. On null, `response` holds the
// refusal: 404 for an unknown path, 405 with the Allow header for a wrong method.
const BuiltInServer::Route* BuiltInServer::routeFor(const httplib::Request& request, httplib::Response& response,
                                                    std::string& path) const {
  if (!response.has_header("X-Content-Type-Options")) response.set_header("X-Content-Type-Options", "nosniff");
  const std::string& full = request.path;
  // A wrong prefix gives the same 404 as an unknown path, so the status does not tell them apart.
  if (full.size() <= prefix_.size() || !startsWithSecret(full, prefix_) || full[prefix_.size()] != '/') {
    response.status = 404;
    return nullptr;
  }
  path = full.substr(prefix_.size());
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  std::string allowed;
  for (const Route& route : impl_->routes) {
    if (!path.starts_with(route.pathStart)) continue;
    if (route.method == method) return &route;
    // For PUT against a GET and a POST route, `allowed` grows from "GET, HEAD" to "GET, HEAD,
    // POST". The search keeps a method with several routes from being named twice.
    const std::string names = route.method == "GET" ? "GET, HEAD" : route.method;
    if (allowed.find(names) == std::string::npos) allowed += (allowed.empty() ? "" : ", ") + names;
  }
  if (allowed.empty()) {
    response.status = 404;
    return nullptr;
  }
  response.status = 405;
  response.set_header("Allow", allowed);
  return nullptr;
}

platform::Status BuiltInServer::start(const std::string& host, int port) {
  Impl& impl = *impl_;
  host_ = host;
  const std::string where = "cannot listen on " + host + (port == 0 ? std::string() : ":" + std::to_string(port));
  beast::error_code failed;
  const asio::ip::address address = asio::ip::make_address(host, failed);
  if (failed)
    return platform::Status::Failure(where + ": not a numeric address", platform::StatusCode::InvalidArgument);
  if (port < 0 || port > 65535)
    return platform::Status::Failure(where + ": not a port number", platform::StatusCode::InvalidArgument);
  if (impl.thread.joinable()) return platform::Status::Failure(where + ": the server is running already");
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  impl.acceptor.open(endpoint.protocol(), failed);
  // Not SO_REUSEPORT: no other process may share the port.
  if (!failed) impl.acceptor.set_option(asio::socket_base::reuse_address(true), failed);
  if (!failed) impl.acceptor.bind(endpoint, failed);
  if (!failed) impl.acceptor.listen(asio::socket_base::max_listen_connections, failed);
  if (failed) {
    beast::error_code ignored;
    impl.acceptor.close(ignored);
    port_ = -1;
    return platform::Status::Failure(where + ": " + failed.message());
  }
  // For port 0 the system has picked a free port, which origin() needs.
  port_ = impl.acceptor.local_endpoint().port();
  impl.loopback = IsLoopbackAddress(host);
  // May be 0 when the number is unknown; the clamp then gives 4 workers, while 32 cores give 16.
  const unsigned cores = std::thread::hardware_concurrency();
  impl.workers = std::make_unique<asio::thread_pool>(
      limits_.workers > 0 ? limits_.workers : static_cast<int>(std::clamp(cores, 4u, 16u)));
  impl.work.emplace(impl.io.get_executor());
  impl.accept(*this);
  impl.thread = std::thread([&impl] { impl.io.run(); });
  return {};
}

void BuiltInServer::stop() {
  Impl& impl = *impl_;
  // Must not be called from a handler or from a callback on the I/O thread: the one would wait in
  // join() for its own worker, the other for a task that only its own thread can run.
  if (!impl.thread.joinable()) return;
  std::promise<void> closed;
  asio::post(impl.io, [&impl, &closed] {
    impl.stopping = true;
    beast::error_code ignored;
    impl.acceptor.close(ignored);
    impl.acceptPause.cancel();
    // A copy, as close() erases from impl.open during the loop.
    const std::set<std::shared_ptr<Connection>> open = impl.open;
    for (const std::shared_ptr<Connection>& connection : open) connection->close();
    closed.set_value();
  });
  closed.get_future().wait();
  // Handlers still running finish; their answers find their connections closed.
  impl.workers->join();
  // After the join no handler is left to post an answer, so the loop may end.
  impl.work.reset();
  impl.io.stop();
  impl.thread.join();
}

std::string BuiltInServer::origin() const {
  // A colon in a numeric host means IPv6, which a URL needs in brackets: ::1 with port 8080 gives
  // [::1]:8080.
  const bool v6 = host_.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

std::string BuiltInServer::base() const { return origin() + prefix_; }

}  // namespace orvessa::server
