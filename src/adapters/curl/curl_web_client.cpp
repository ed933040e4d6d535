#include "adapters/curl/curl_web_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "adapters/curl/loopback_sockets.h"

namespace orvessa::platform::curl {
namespace {

constexpr std::size_t kBlockSize = 1024;

struct Transfer {
  CURL* handle;
  const WebClient::Receiver& receiver;
  bool statusGiven = false;
  bool bodyWanted = false;

  // True when the body is wanted.
  bool giveStatus() {
    if (!statusGiven) {
      statusGiven = true;
      long code = 0;
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
      bodyWanted = receiver.onStatus && receiver.onStatus(std::to_string(code));
    }
    return bodyWanted;
  }
};

std::size_t onBody(char* data, std::size_t, std::size_t size, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  if (!transfer.giveStatus()) return 0;  // stops the transfer: the body is not wanted
  for (std::size_t at = 0; at < size; at += kBlockSize)
    if (transfer.receiver.onBlock &&
        !transfer.receiver.onBlock(std::string_view(data + at, std::min(kBlockSize, size - at))))
      return 0;  // enough
  return size;
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& transfer = *static_cast<Transfer*>(context);
  return transfer.receiver.stop && transfer.receiver.stop() ? 1 : 0;
}



// The names an offline run resolves: no name of another host is looked up.
bool isLoopbackHost(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* host = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return false;
  const std::string name(host);
  curl_free(host);
  return IsLoopbackName(name);
}

void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlWebClient::CurlWebClient(Options options) : options_(options) { initialiseOnce(); }

WebClient::Outcome CurlWebClient::get(const Request& request, const Receiver& receiver) {
  if (options_.loopbackOnly && !isLoopbackHost(request.url)) return Outcome::Refused;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return Outcome::NotMade;
  CURL* h = handle.get();
  Transfer transfer{h, receiver};
  const std::chrono::milliseconds timeout =
      std::max(std::chrono::milliseconds(1), std::min(options_.timeout, request.timeout.value_or(options_.timeout)));

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, request.agent.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kBlockSize));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  if (options_.loopbackOnly) {
    RestrictToLoopback(h);
  }

  const CURLcode result = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  // A server that keeps the request waiting has been reached all the same.
  if (code == 0) return result == CURLE_OPERATION_TIMEDOUT ? Outcome::BrokenOff : Outcome::NotMade;
  const bool wanted = transfer.giveStatus();  // a response without a body has not given it yet
  return result == CURLE_OK || !wanted ? Outcome::Complete : Outcome::BrokenOff;
}

}  // namespace orvessa::platform::curl
