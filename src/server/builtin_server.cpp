#include "server/builtin_server.h"

#include <atomic>
#include <chrono>
#include <iomanip>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace orvessa::server {

namespace {

// No room takes more than this in one request yet; uploads will say what they need.
constexpr std::size_t kLargestRequestBody = 1 << 20;

}  // namespace

struct BuiltInServer::Route {
  std::string method;
  std::string pathStart;
  Handler handler;
};

struct BuiltInServer::Impl {
  httplib::Server http;
  std::thread thread;
  std::atomic<bool> ended = false;  // listening has ended
  std::vector<Route> routes;
};

std::string NewServerPrefix() {
  std::random_device device;  // the kernel's random source on Linux
  std::ostringstream prefix;
  prefix << "/t-" << std::hex << std::setfill('0');
  for (int i = 0; i < 4; ++i) prefix << std::setw(8) << static_cast<std::uint32_t>(device());
  return prefix.str();
}

BuiltInServer::BuiltInServer() : prefix_(NewServerPrefix()), impl_(std::make_unique<Impl>()) {}

BuiltInServer::~BuiltInServer() { stop(); }

void BuiltInServer::addRoute(std::string method, std::string pathStart, Handler handler) {
  impl_->routes.push_back({std::move(method), std::move(pathStart), std::move(handler)});
}

namespace {

// Whether `path` begins with `prefix`, in a time that does not tell how
// much of a guessed prefix was right.
bool startsWithSecret(const std::string& path, const std::string& prefix) {
  if (path.size() < prefix.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    difference |= static_cast<unsigned char>(path[i] ^ prefix[i]);
  return difference == 0;
}

}  // namespace

const BuiltInServer::Route* BuiltInServer::routeFor(const httplib::Request& request, httplib::Response& response,
                                                    std::string& path) const {
  if (!response.has_header("X-Content-Type-Options")) response.set_header("X-Content-Type-Options", "nosniff");
  const std::string& full = request.path;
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

bool BuiltInServer::start(const std::string& host, int port, std::string& error) {
  Impl& impl = *impl_;
  host_ = host;
  // Refusals come before the library reads a body: only a request some
  // route takes gets that far.
  impl.http.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    std::string path;
    return routeFor(request, response, path) ? httplib::Server::HandlerResponse::Unhandled
                                             : httplib::Server::HandlerResponse::Handled;
  });
  const auto answer = [this](const httplib::Request& request, httplib::Response& response) {
    std::string path;
    if (const Route* route = routeFor(request, response, path)) {
      response.status = 200;
      route->handler(request, response, path);
    }
  };
  std::set<std::string> methods;
  for (const Route& route : impl.routes) methods.insert(route.method);
  for (const std::string& method : methods) {
    if (method == "GET") impl.http.Get(".*", answer);
    // POST bodies come through a reader: the library's own reading refuses
    // form bodies beyond 8 KiB, whatever the payload limit.
    else if (method == "POST")
      impl.http.Post(".*", [answer](const httplib::Request& request, httplib::Response& response,
                                    const httplib::ContentReader& reader) {
        httplib::Request read = request;
        read.body.clear();
        reader([&read](const char* data, std::size_t size) {
          read.body.append(data, size);
          return true;
        });
        // A form's fields are the request's parameters, as the library's own
        // reading would have made them.
        if (read.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
          httplib::detail::parse_query_text(read.body, read.params);
        answer(read, response);
      });
    else if (method == "PUT") impl.http.Put(".*", answer);
    else if (method == "DELETE") impl.http.Delete(".*", answer);
    else if (method == "PATCH") impl.http.Patch(".*", answer);
  }
  impl.http.set_payload_max_length(kLargestRequestBody);
  impl.http.set_read_timeout(30, 0);
  impl.http.set_write_timeout(30, 0);
  // Stopping waits for idle kept-alive connections: keep that wait short.
  impl.http.set_keep_alive_timeout(1);
  // Not the library's SO_REUSEPORT: no other process may share the port.
  impl.http.set_socket_options([](socket_t socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  const bool bound = port == 0 ? (port_ = impl.http.bind_to_any_port(host)) > 0
                               : impl.http.bind_to_port(host, port) && (port_ = port) > 0;
  if (!bound) {
    port_ = -1;
    error = "cannot listen on " + host + (port == 0 ? std::string() : ":" + std::to_string(port));
    return false;
  }
  impl.thread = std::thread([&impl] {
    impl.http.listen_after_bind();
    impl.ended = true;
  });
  // The library ignores a stop that comes before it runs: a server stopped
  // at once would listen for ever.
  while (!impl.http.is_running() && !impl.ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void BuiltInServer::stop() {
  if (impl_ && impl_->thread.joinable()) {
    impl_->http.stop();
    impl_->thread.join();
  }
}

std::string BuiltInServer::origin() const {
  const bool v6 = host_.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

std::string BuiltInServer::base() const { return origin() + prefix_; }

}  // namespace orvessa::server
