#include "adapters/curl/curl_http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

#include "adapters/curl/loopback_sockets.h"

namespace orvessa::platform::curl {

struct CurlHttpPlatform::Shared {
  Options options;
  CURLSH* cookies = nullptr;
  std::mutex lock;  // the share is used from whichever thread runs a request
  ~Shared() {
    if (cookies) curl_share_cleanup(cookies);
  }
};

namespace {

HttpCode codeOf(CURLcode code) { return kCurlCodeBase + static_cast<HttpCode>(code); }
HttpCode codeOf(CURLUcode) { return codeOf(CURLE_URL_MALFORMAT); }

void lockShare(CURL*, curl_lock_data, curl_lock_access, void* context) {
  static_cast<CurlHttpPlatform::Shared*>(context)->lock.lock();
}
void unlockShare(CURL*, curl_lock_data, void* context) {
  static_cast<CurlHttpPlatform::Shared*>(context)->lock.unlock();
}

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool isCookieAttribute(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* attribute : {"expires", "path", "domain", "max-age", "secure", "httponly", "samesite"})
    if (name == attribute) return true;
  return false;
}

class CurlRequest : public HttpRequest {
 public:
  CurlRequest(std::shared_ptr<CurlHttpPlatform::Shared> shared, std::string url, std::string agent, std::string verb,
              std::vector<std::string> acceptTypes)
      : shared_(std::move(shared)),
        url_(std::move(url)),
        agent_(std::move(agent)),
        verb_(std::move(verb)),
        acceptTypes_(std::move(acceptTypes)) {}

  HttpCode send(std::string_view headers, std::string_view body) override {
    EasyHandle easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) return codeOf(CURLE_FAILED_INIT);
    CURL* h = easy.get();
    HeaderList list(nullptr, &curl_slist_free_all);
    const auto addHeader = [&](const std::string& line) {
      if (curl_slist* grown = curl_slist_append(list.get(), line.c_str())) {
        list.release();
        list.reset(grown);
      }
    };
    std::string accept;
    for (const std::string& type : acceptTypes_) accept += (accept.empty() ? "" : ", ") + type;
    if (!accept.empty()) addHeader("Accept: " + accept);
    // The header text is one or more lines without a final line end.
    std::size_t start = 0;
    while (start <= headers.size()) {
      std::size_t end = headers.find('\n', start);
      if (end == std::string_view::npos) end = headers.size();
      std::string line(headers.substr(start, end - start));
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) addHeader(line);
      start = end + 1;
    }
    addHeader("Expect:");  // no wait for a 100 Continue that servers rarely send

    body_.clear();
    curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent_.c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb_.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    const long timeout = static_cast<long>(std::max<std::int64_t>(1, shared_->options.timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    curl_easy_setopt(h, CURLOPT_SHARE, shared_->cookies);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // the cookie engine, on the shared jar
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CurlRequest::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    if (shared_->options.loopbackOnly) RestrictToLoopback(h);

    const CURLcode result = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0) return codeOf(result == CURLE_OK ? CURLE_GOT_NOTHING : result);
    // The reply began: what came is read, and the break shows after it.
    ending_ = result == CURLE_OK ? 0 : codeOf(result);
    sent_ = true;
    return 0;
  }

  HttpCode read(char* buffer, std::size_t most, std::size_t& delivered) override {
    delivered = 0;
    if (!sent_) return codeOf(CURLE_SEND_ERROR);
    if (at_ < body_.size()) {
      delivered = std::min(most, body_.size() - at_);
      std::memcpy(buffer, body_.data() + at_, delivered);
      at_ += delivered;
      return 0;
    }
    return ending_;
  }

 private:
  static std::size_t onBody(char* data, std::size_t, std::size_t size, void* context) {
    auto& request = *static_cast<CurlRequest*>(context);
    if (request.body_.size() + size > request.shared_->options.largestReply) return 0;
    request.body_.append(data, size);
    return size;
  }

  std::shared_ptr<CurlHttpPlatform::Shared> shared_;
  std::string url_;
  std::string agent_;
  std::string verb_;
  std::vector<std::string> acceptTypes_;
  std::string body_;
  std::size_t at_ = 0;
  bool sent_ = false;
  HttpCode ending_ = 0;
};

class CurlConnection : public HttpConnection {
 public:
  CurlConnection(std::shared_ptr<CurlHttpPlatform::Shared> shared, std::string agent, std::string server, int port)
      : shared_(std::move(shared)), agent_(std::move(agent)), server_(std::move(server)), port_(port) {}

  HttpCode openRequest(const std::string& verb, const std::string& objectPath,
                       const std::vector<std::string>& acceptTypes, std::unique_ptr<HttpRequest>& request) override {
    UrlHandle url(curl_url(), &curl_url_cleanup);
    if (!url) return codeOf(CURLE_OUT_OF_MEMORY);
    const std::string port = std::to_string(port_);
    const std::string path = objectPath.starts_with("/") ? objectPath : "/" + objectPath;
    for (auto [part, text] : {std::pair{CURLUPART_SCHEME, "http"}, std::pair{CURLUPART_HOST, server_.c_str()},
                              std::pair{CURLUPART_PORT, port.c_str()}})
      if (CURLUcode code = curl_url_set(url.get(), part, text, 0); code != CURLUE_OK) return codeOf(code);
    // The path may carry a query; it is sent as given.
    const std::size_t question = path.find('?');
    if (CURLUcode code = curl_url_set(url.get(), CURLUPART_PATH, path.substr(0, question).c_str(), 0);
        code != CURLUE_OK)
      return codeOf(code);
    if (question != std::string::npos)
      if (CURLUcode code = curl_url_set(url.get(), CURLUPART_QUERY, path.substr(question + 1).c_str(), 0);
          code != CURLUE_OK)
        return codeOf(code);
    char* text = nullptr;
    if (CURLUcode code = curl_url_get(url.get(), CURLUPART_URL, &text, 0); code != CURLUE_OK) return codeOf(code);
    std::string address(text);
    curl_free(text);
    request = std::make_unique<CurlRequest>(shared_, std::move(address), agent_, verb, acceptTypes);
    return 0;
  }

 private:
  std::shared_ptr<CurlHttpPlatform::Shared> shared_;
  std::string agent_;
  std::string server_;
  int port_;
};

class CurlSession : public HttpSession {
 public:
  CurlSession(std::shared_ptr<CurlHttpPlatform::Shared> shared, std::string agent)
      : shared_(std::move(shared)), agent_(std::move(agent)) {}

  HttpCode connect(const std::string& serverName, int port, std::unique_ptr<HttpConnection>& connection) override {
    // The name is checked now; the connection itself is made by the request.
    UrlHandle url(curl_url(), &curl_url_cleanup);
    if (!url) return codeOf(CURLE_OUT_OF_MEMORY);
    if (serverName.empty() || port <= 0 || port > 65535) return codeOf(CURLE_URL_MALFORMAT);
    if (CURLUcode code = curl_url_set(url.get(), CURLUPART_HOST, serverName.c_str(), 0); code != CURLUE_OK)
      return codeOf(code);
    connection = std::make_unique<CurlConnection>(shared_, agent_, serverName, port);
    return 0;
  }

 private:
  std::shared_ptr<CurlHttpPlatform::Shared> shared_;
  std::string agent_;
};

}  // namespace

CurlHttpPlatform::CurlHttpPlatform(Options options) : shared_(std::make_shared<Shared>()) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  shared_->options = options;
  shared_->cookies = curl_share_init();
  if (shared_->cookies) {
    curl_share_setopt(shared_->cookies, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(shared_->cookies, CURLSHOPT_LOCKFUNC, &lockShare);
    curl_share_setopt(shared_->cookies, CURLSHOPT_UNLOCKFUNC, &unlockShare);
    curl_share_setopt(shared_->cookies, CURLSHOPT_USERDATA, shared_.get());
  }
}

// Requests hold the shared part; the jar goes with the last of them.
CurlHttpPlatform::~CurlHttpPlatform() = default;

HttpCode CurlHttpPlatform::setCookie(const std::string& address, const std::string& data) {
  if (!shared_->cookies) return codeOf(CURLE_FAILED_INIT);
  if (data.find_first_of("\t\r\n") != std::string::npos) return codeOf(CURLE_BAD_FUNCTION_ARGUMENT);
  UrlHandle url(curl_url(), &curl_url_cleanup);
  if (!url) return codeOf(CURLE_OUT_OF_MEMORY);
  if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0); code != CURLUE_OK)
    return codeOf(code);
  char* scheme = nullptr;
  char* host = nullptr;
  char* path = nullptr;
  curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(url.get(), CURLUPART_HOST, &host, 0);
  curl_url_get(url.get(), CURLUPART_PATH, &path, 0);
  const std::string schemeText = scheme ? scheme : "", hostText = host ? host : "", pathText = path ? path : "/";
  curl_free(scheme);
  curl_free(host);
  curl_free(path);
  if (schemeText != "http" || hostText.empty()) return codeOf(CURLE_UNSUPPORTED_PROTOCOL);
  const std::string folder = pathText.substr(0, pathText.find_last_of('/') + 1);

  EasyHandle easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return codeOf(CURLE_FAILED_INIT);
  curl_easy_setopt(easy.get(), CURLOPT_SHARE, shared_->cookies);
  curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, "");
  std::size_t start = 0;
  while (start <= data.size()) {
    std::size_t end = data.find(';', start);
    if (end == std::string::npos) end = data.size();
    const std::string pair = trimmed(std::string_view(data).substr(start, end - start));
    start = end + 1;
    const std::size_t equals = pair.find('=');
    const std::string name = trimmed(pair.substr(0, equals));
    const std::string value = equals == std::string::npos ? "" : trimmed(pair.substr(equals + 1));
    if (name.empty() || isCookieAttribute(name)) continue;
    // A Netscape cookie-file line: a session cookie for this host alone.
    const std::string line = hostText + "\tFALSE\t" + folder + "\tFALSE\t0\t" + name + "\t" + value;
    if (CURLcode code = curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, line.c_str()); code != CURLE_OK)
      return codeOf(code);
  }
  return 0;
}

HttpCode CurlHttpPlatform::openSession(const std::string& agentName, std::unique_ptr<HttpSession>& session) {
  session = std::make_unique<CurlSession>(shared_, agentName);
  return 0;
}

std::optional<HttpServerAddress> SplitServerAddress(const std::string& address) {
  UrlHandle url(curl_url(), &curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(url.get(), which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
  };
  if (part(CURLUPART_SCHEME) != "http" || part(CURLUPART_USER) || part(CURLUPART_PASSWORD) || part(CURLUPART_QUERY) ||
      part(CURLUPART_FRAGMENT))
    return std::nullopt;
  HttpServerAddress split;
  split.host = part(CURLUPART_HOST).value_or("");
  if (split.host.empty()) return std::nullopt;
  if (const std::optional<std::string> port = part(CURLUPART_PORT)) split.port = std::stoi(*port);
  split.path = part(CURLUPART_PATH).value_or("");
  while (!split.path.empty() && split.path.back() == '/') split.path.pop_back();
  return split;
}

}  // namespace orvessa::platform::curl
