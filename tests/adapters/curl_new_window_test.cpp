// New windows without a screen, against a real server on 127.0.0.1: the
// form is posted as given, a 303 is followed with a GET, and the address the
// answer ended at is named; a refused connection names no status.

#include "adapters/curl/curl_new_window.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

namespace orvessa::platform::curl {
namespace {

using namespace std::chrono_literals;

struct Answer {
  std::string address;
  long status = -1;
  std::string failure;
};

TEST(CurlNewWindow, PostsTheFormFollowsTheAnswerAndNamesIt) {
  httplib::Server http;
  std::string body, contentType, method;
  http.Post("/addGift.php", [&](const httplib::Request& request, httplib::Response& response) {
    body = request.body;
    contentType = request.get_header_value("Content-Type");
    response.status = 303;
    response.set_header("Location", "/gifts/7");
  });
  http.Get("/gifts/7", [&](const httplib::Request& request, httplib::Response& response) {
    method = request.method;
    response.set_content("<p>thanks</p>", "text/html");
  });
  const int port = http.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { http.listen_after_bind(); });
  while (!http.is_running()) std::this_thread::sleep_for(1ms);

  std::vector<Answer> answers;
  CurlNewWindow window({.timeout = 20s, .onAnswer = [&](const std::string& address, long status, const std::string& why) {
                          answers.push_back({address, status, why});
                        }});
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string form = "SET_ID=1&NAM=p&CONT=";
  window.navigate2({.url = base + "/addGift.php",
                    .postData = std::vector<unsigned char>(form.begin(), form.end()),
                    .headers = "Content-Type: application/x-www-form-urlencoded\n",
                    .targetFrame = "_blank"});
  http.stop();
  serving.join();
  window.navigate2({.url = base + "/addGift.php", .postData = std::nullopt, .headers = "", .targetFrame = "_blank"});

  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].address, base + "/gifts/7");
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(body, form);
  EXPECT_EQ(contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(method, "GET");
  EXPECT_EQ(answers[1].status, 0);  // refused: nothing came
  EXPECT_FALSE(answers[1].failure.empty());
}

}  // namespace
}  // namespace orvessa::platform::curl
