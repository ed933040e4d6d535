#include "adapters/curl/curl_new_window.h"

#include <curl/curl.h>

#include <memory>
#include <sstream>

#include "adapters/curl/loopback_sockets.h"

namespace orvessa::platform::curl {

namespace {

// The answer's page is for the user's eyes; here only its address matters.
std::size_t ignoreBody(char*, std::size_t, std::size_t size, void*) { return size; }

}  // namespace

void CurlNewWindow::navigate2(const NewWindowNavigation& navigation) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) {
    if (options_.onAnswer) options_.onAnswer(navigation.url, 0, "libcurl could not start");
    return;
  }
  CURL* h = easy.get();
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  const auto add = [&headers](const std::string& line) {
    if (curl_slist* grown = curl_slist_append(headers.get(), line.c_str())) {
      headers.release();
      headers.reset(grown);
    }
  };
  std::istringstream lines(navigation.headers);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) add(line);
  }
  add("Expect:");  // no wait for a 100 Continue
  curl_easy_setopt(h, CURLOPT_URL, navigation.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, options_.timeout.count())));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &ignoreBody);
  if (options_.loopbackOnly) RestrictToLoopback(h);
  if (navigation.postData) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(navigation.postData->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, navigation.postData->data());
    // A 303 turns the post into a GET of the answer, as browsers do.
    curl_easy_setopt(h, CURLOPT_POSTREDIR, 0L);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  const CURLcode result = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  const std::string address = effective ? effective : navigation.url;
  if (options_.onAnswer)
    options_.onAnswer(address, result == CURLE_OK ? status : 0, result == CURLE_OK ? "" : curl_easy_strerror(result));
}

}  // namespace orvessa::platform::curl
