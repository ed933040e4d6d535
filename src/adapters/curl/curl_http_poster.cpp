#include "adapters/curl/curl_http_poster.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>

#include "adapters/curl/loopback_sockets.h"

namespace orvessa::platform::curl {
namespace {

struct Transfer {
  std::size_t largest = 0;
  std::string body;
  bool tooLarge = false;
};

std::size_t onBody(char* data, std::size_t, std::size_t size, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  if (transfer.body.size() + size > transfer.largest) {
    transfer.tooLarge = true;
    return 0;  // ends the transfer
  }
  transfer.body.append(data, size);
  return size;
}



struct UrlParts {
  std::string scheme, host;
};
std::optional<UrlParts> partsOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  for (auto [part, text] : {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
    char* value = nullptr;
    if (curl_url_get(parsed.get(), part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    *text = value;
    curl_free(value);
  }
  std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return parts;
}


void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool MayCarrySecretTo(const std::string& url) {
  const std::optional<UrlParts> parts = partsOf(url);
  return parts && (parts->scheme == "https" || (parts->scheme == "http" && IsLoopbackName(parts->host)));
}

CurlHttpPoster::CurlHttpPoster(Options options) : options_(options) { initialiseOnce(); }

HttpPoster::Answer CurlHttpPoster::post(const Request& request) {
  Answer answer;
  const std::optional<UrlParts> parts = partsOf(request.url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) {
    answer.outcome = Outcome::Refused;
    return answer;
  }
  const bool loopbackOnly = options_.loopbackOnly || (request.confidential && parts->scheme == "http");
  if (loopbackOnly && !IsLoopbackName(parts->host)) {
    answer.outcome = Outcome::Refused;
    return answer;
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return answer;
  CURL* h = handle.get();
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  const auto addHeader = [&headers](const std::string& line) {
    if (curl_slist* more = curl_slist_append(headers.get(), line.c_str())) {
      headers.release();
      headers.reset(more);
    }
  };
  for (const auto& [name, value] : request.headers) addHeader(name + ": " + value);
  addHeader("Expect:");  // no second's wait for a "100 Continue" that may never come

  Transfer transfer{.largest = request.largestAnswer, .body = {}, .tooLarge = false};
  const long timeout = static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, request.timeout.count()));
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.largestAnswer));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  // A proxy on the way to https only relays the encrypted stream; one on the
  // way to plain http would read the body.
  if (loopbackOnly) {
    RestrictToLoopback(h);
  }

  const CURLcode result = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  answer.status = static_cast<int>(code);
  if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
    answer.outcome = Outcome::TooLarge;
  } else if (result == CURLE_OK) {
    answer.outcome = Outcome::Complete;
    answer.body = std::move(transfer.body);
  } else {
    answer.outcome = code == 0 ? Outcome::NotMade : Outcome::BrokenOff;
  }
  return answer;
}

}  // namespace orvessa::platform::curl
