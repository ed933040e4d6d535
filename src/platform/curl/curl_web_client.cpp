#include "platform/curl/curl_web_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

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
      // Without an `onStatus` the body counts as not wanted. The answer is kept, so later blocks
      // do not ask again.
      bodyWanted = receiver.onStatus && receiver.onStatus(std::to_string(code));
    }
    return bodyWanted;
  }
};

std::size_t onBody(char* data, std::size_t, std::size_t size, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  if (!transfer.giveStatus()) return 0;  // stops the transfer: the body is not wanted
  for (std::size_t at = 0; at < size; at += kBlockSize)
    if (transfer.receiver.onBlock)
      transfer.receiver.onBlock(std::string_view(data + at, std::min(kBlockSize, size - at)));
  return size;
}

// Runs before any handle is made, since the constructor calls it; several clients built at once
// still initialise libcurl one time.
void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlWebClient::CurlWebClient(std::chrono::milliseconds timeout) : timeout_(timeout) { initialiseOnce(); }

bool CurlWebClient::get(const std::string& url, const std::string& agent, const Receiver& receiver) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return false;
  CURL* h = handle.get();
  Transfer transfer{h, receiver};

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kBlockSize));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode result = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  if (code == 0) return false;  // no response at all
  (void)result;  // a break after the status still counts as a response
  transfer.giveStatus();  // a response without a body has not given it yet
  return true;
}

}  // namespace orvessa::platform::curl
