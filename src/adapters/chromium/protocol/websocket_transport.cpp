#include "adapters/chromium/protocol/websocket_transport.h"

#include <curl/curl.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace orvessa::platform::chromium {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

// How long one message may take to be sent whole.
constexpr std::chrono::seconds kSendTimeout{60};
// Page snapshots run to hundreds of megabytes; the library's default stops at 16.
constexpr std::uint64_t kLargestMessage = std::uint64_t(1) << 31;

struct Endpoint {
  bool secure = false;
  // `host` has no square brackets, `port` is filled in even when the address gives none, and
  // `target` is the path with its query.
  std::string host, port, target;
  std::string shown;  // for messages: no user, password or query
};

// The parts of a ws:// or wss:// address, split by libcurl's URL parser.
std::optional<Endpoint> splitAddress(const std::string& url, std::string& error) {
  // The flag lets libcurl split ws and wss addresses even when it was built without support for
  // them; the scheme is therefore checked by hand below.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    error = "not a WebSocket address";
    return std::nullopt;
  }
  // libcurl allocates each part it returns, so the text is copied and freed here; a part the
  // address lacks gives none.
  const auto part = [&](CURLUPart which, unsigned flags = 0) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(handle.get(), which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string value = text;
    curl_free(text);
    return value;
  };
  Endpoint endpoint;
  const std::optional<std::string> scheme = part(CURLUPART_SCHEME);
  if (!scheme || (*scheme != "ws" && *scheme != "wss")) {
    error = "not a WebSocket address (ws:// or wss://)";
    return std::nullopt;
  }
  endpoint.secure = *scheme == "wss";
  const std::optional<std::string> host = part(CURLUPART_HOST);
  if (!host || host->empty()) {
    error = "no host in the WebSocket address";
    return std::nullopt;
  }
  endpoint.host = *host;
  // Square brackets belong to the address, not to the name resolved.
  if (endpoint.host.size() > 2 && endpoint.host.front() == '[' && endpoint.host.back() == ']')
    endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);
  endpoint.port = part(CURLUPART_PORT).value_or(endpoint.secure ? "443" : "80");
  endpoint.target = part(CURLUPART_PATH).value_or("/");
  const std::string path = endpoint.target;
  if (const std::optional<std::string> query = part(CURLUPART_QUERY)) endpoint.target += "?" + *query;
  endpoint.shown = *scheme + "://" + *host + (part(CURLUPART_PORT) ? ":" + endpoint.port : "") + path;
  return endpoint;
}

// One WebSocket over a plain or a TLS stream; every call runs on the io
// context's thread.
class Link {
 public:
  virtual ~Link() = default;
  using OnMessage = std::function<void(std::string)>;
  using OnEnd = std::function<void(const std::string& why)>;
  virtual void readForever(OnMessage onMessage, OnEnd onEnd) = 0;
  virtual void write(std::shared_ptr<const std::string> text, std::function<void(beast::error_code)> done) = 0;
  virtual void close(std::function<void()> done) = 0;
};

// The WebSocket work is the same for both kinds of stream. `socket` is public because connect()
// has to set up and handshake the layers below it, which differ.
template <typename Stream>
class StreamLink : public Link {
 public:
  template <typename... Arguments>
  explicit StreamLink(Arguments&&... arguments) : socket(std::forward<Arguments>(arguments)...) {}

  void readForever(OnMessage onMessage, OnEnd onEnd) override {
    onMessage_ = std::move(onMessage);
    onEnd_ = std::move(onEnd);
    readNext();
  }
  void write(std::shared_ptr<const std::string> text, std::function<void(beast::error_code)> done) override {
    // net::buffer() only points at the bytes, so the handler holds `text` until the write is over.
    // Beast allows one write in flight at a time; send() waits for each, so it must not be called
    // from two threads at once.
    socket.async_write(net::buffer(*text), [text, done](beast::error_code error, std::size_t) { done(error); });
  }
  void close(std::function<void()> done) override {
    socket.async_close(websocket::close_code::normal, [done](beast::error_code) { done(); });
  }

  websocket::stream<Stream> socket;

 private:
  void readNext() {
    socket.async_read(buffer_, [this](beast::error_code error, std::size_t) {
      // No further read is started after an error, so onEnd_ runs at most once.
      if (error) {
        onEnd_(error.message());
        return;
      }
      onMessage_(beast::buffers_to_string(buffer_.data()));
      // Without this the next message would be appended to the one just handed on. Calling
      // readNext() again does not nest, since async_read returns before its handler runs.
      buffer_.consume(buffer_.size());
      readNext();
    });
  }

  beast::flat_buffer buffer_;
  OnMessage onMessage_;
  OnEnd onEnd_;
};

using PlainLink = StreamLink<beast::tcp_stream>;
using SecureLink = StreamLink<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace

// Shared by the caller's thread and the reader. `link` is declared after `io` and `tls` so that it
// is destroyed before them, as its stream uses both.
struct WebSocketTransport::Impl {
  net::io_context io;
  ssl::context tls{ssl::context::tls_client};
  std::unique_ptr<Link> link;
  std::thread reader;

  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::string> inbox;  // under mutex
  std::atomic<bool> closed{false};
  Receiver receiver;

  void end() {
    {
      // `closed` is atomic for the reads made without the lock, but is set under it so that a
      // receive() between testing its condition and going to sleep cannot miss the wake-up.
      std::lock_guard<std::mutex> lock(mutex);
      closed = true;
    }
    arrived.notify_all();
  }
};

bool IsWebSocketAddress(const std::string& url) { return url.starts_with("ws://") || url.starts_with("wss://"); }

std::string ShownWebSocketAddress(const std::string& url) {
  std::string ignored;
  const std::optional<Endpoint> endpoint = splitAddress(url, ignored);
  // An address that cannot be split is replaced whole, so none of its text is shown.
  return endpoint ? endpoint->shown : "(an address that is not ws:// or wss://)";
}

WebSocketTransport::WebSocketTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<WebSocketTransport>> WebSocketTransport::connect(const std::string& url,
                                                                        std::chrono::milliseconds timeout) {
  std::string unsplit;
  const std::optional<Endpoint> endpoint = splitAddress(url, unsplit);
  if (!endpoint) return Status::Failure(unsplit, StatusCode::InvalidArgument);
  auto impl = std::make_unique<Impl>();
  // Moving the unique_ptr at the end does not move the Impl itself, so the handlers that keep this
  // reference stay valid afterwards.
  Impl& self = *impl;
  std::string failure;
  bool connected = false;
  // Each step starts the next one only on success, so the first failure ends the chain and is the
  // one reported.
  const auto fail = [&](const std::string& step, const beast::error_code& code) {
    failure = step + ": " + code.message();
  };
  tcp::resolver resolver(self.io);
  const auto handshake = [&](auto& socket) {
    socket.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    socket.read_message_max(kLargestMessage);
    socket.text(true);
    // Turns off the deadline set in reach(), which would otherwise cut the open connection later;
    // the WebSocket layer has its own timeouts, set above.
    beast::get_lowest_layer(socket).expires_never();
    const std::string host = endpoint->host + ":" + endpoint->port;
    socket.async_handshake(host, endpoint->target, [&](beast::error_code code) {
      if (code) return fail("WebSocket handshake with " + endpoint->shown, code);
      connected = true;
    });
  };
  // One deadline, set before resolving, covers both the TCP connection and the TLS handshake.
  // `then` is copied into the handlers because reach() returns before they run; what they take by
  // reference lives in connect(), which waits in run_for() meanwhile.
  const auto reach = [&](auto& socket, auto&& then) {
    beast::get_lowest_layer(socket).expires_after(timeout);
    resolver.async_resolve(endpoint->host, endpoint->port,
                           [&, then](beast::error_code code, const tcp::resolver::results_type& found) {
                             if (code) return fail("cannot resolve " + endpoint->host, code);
                             beast::get_lowest_layer(socket).async_connect(
                                 found, [&, then](beast::error_code code, const tcp::endpoint&) {
                                   if (code) return fail("cannot connect to " + endpoint->host + ":" + endpoint->port, code);
                                   then();
                                 });
                           });
  };
  if (endpoint->secure) {
    self.tls.set_default_verify_paths();
    self.tls.set_verify_mode(ssl::verify_peer);
    auto link = std::make_unique<SecureLink>(self.io, self.tls);
    auto& socket = link->socket;
    self.link = std::move(link);
    // The name must be set before the TLS handshake, whose first message carries it, so that a
    // server with several hosts can choose its certificate.
    if (!SSL_set_tlsext_host_name(socket.next_layer().native_handle(), endpoint->host.c_str())) {
      return Status::Failure("cannot name the host " + endpoint->host + " for TLS");
    }
    socket.next_layer().set_verify_callback(ssl::host_name_verification(endpoint->host));
    reach(socket, [&] {
      socket.next_layer().async_handshake(ssl::stream_base::client, [&](beast::error_code code) {
        if (code) return fail("TLS handshake with " + endpoint->host, code);
        handshake(socket);
      });
    });
  } else {
    auto link = std::make_unique<PlainLink>(self.io);
    auto& socket = link->socket;
    self.link = std::move(link);
    reach(socket, [&] { handshake(socket); });
  }
  // The extra 100 ms let the stream's own deadline expire first, so that its handler can still
  // record which step failed. If no handler reported anything, the message below speaks of the
  // timeout instead.
  self.io.run_for(timeout + std::chrono::milliseconds(100));
  if (!connected) {
    return Status::Failure(failure.empty() ? "no WebSocket answer from " + endpoint->shown + " within " +
                                                 std::to_string(timeout.count()) + " ms"
                                           : failure);
  }
  // A context that has run out of work counts as stopped, and run() on the reader thread would
  // return at once without this.
  self.io.restart();
  self.link->readForever(
      [&self](std::string message) {
        {
          std::lock_guard<std::mutex> lock(self.mutex);
          self.inbox.push_back(std::move(message));
        }
        self.arrived.notify_all();
      },
      [&self](const std::string&) { self.end(); });
  self.reader = std::thread([&self] {
    // Keeps run() going when no read or write is pending, so that posted work is still carried out
    // until the destructor stops the context.
    auto work = net::make_work_guard(self.io);
    self.io.run();
  });
  return std::unique_ptr<WebSocketTransport>(new WebSocketTransport(std::move(impl)));
}

WebSocketTransport::~WebSocketTransport() {
  Impl& self = *impl_;
  if (!self.closed) {
    std::promise<void> closing;
    std::future<void> closed = closing.get_future();
    net::post(self.io, [&] { self.link->close([&] { closing.set_value(); }); });
    // The closing handshake gets at most two seconds, so a silent browser cannot hold up the
    // destructor for longer.
    closed.wait_for(std::chrono::seconds(2));
  }
  self.io.stop();
  // The handlers use the Impl, so the thread must have ended before impl_ is released.
  if (self.reader.joinable()) self.reader.join();
}

void WebSocketTransport::setReceiver(Receiver receiver) { impl_->receiver = std::move(receiver); }

bool WebSocketTransport::send(std::string_view message) {
  Impl& self = *impl_;
  if (self.closed) return false;
  // Text and promise are shared with the posted write because after a timeout send() returns while
  // that write may still be pending.
  auto text = std::make_shared<const std::string>(message);
  auto written = std::make_shared<std::promise<beast::error_code>>();
  std::future<beast::error_code> done = written->get_future();
  net::post(self.io, [&self, text, written] {
    self.link->write(text, [written](beast::error_code error) { written->set_value(error); });
  });
  // get() is reached only when the result is ready; an error code that is set counts as true and
  // so as failure.
  if (done.wait_for(kSendTimeout) != std::future_status::ready || done.get()) {
    self.end();
    return false;
  }
  return true;
}

void WebSocketTransport::receive(std::chrono::milliseconds wait) {
  Impl& self = *impl_;
  std::deque<std::string> messages;
  {
    std::unique_lock<std::mutex> lock(self.mutex);
    self.arrived.wait_for(lock, wait, [&] { return !self.inbox.empty() || self.closed; });
    // Taking the whole queue at once lets the receiver run without the lock, while the reader goes
    // on adding messages.
    messages.swap(self.inbox);
  }
  for (const std::string& message : messages)
    if (self.receiver) self.receiver(message);
}

bool WebSocketTransport::closed() const {
  // Messages that arrived before the end are still handed on.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // send() may thus already fail while this is still false; a caller that loops on receive() until
  // closed() gets the queued messages first.
  return impl_->closed && impl_->inbox.empty();
}

}  // namespace orvessa::platform::chromium
