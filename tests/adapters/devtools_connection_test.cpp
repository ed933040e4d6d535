// The protocol connection over a pair of pipes, with this test as the
// browser, and over an in-memory transport.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "fakes/fake_message_transport.h"
#include "adapters/chromium/protocol/devtools_connection.h"

namespace orvessa::platform::chromium {
namespace {

using namespace std::chrono_literals;

class DevToolsConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // pipe() puts the read end at [0] and the write end at [1]. The test keeps the read end of the
    // commands and the write end of the answers; the connection gets the opposite two.
    int commands[2], answers[2];
    ASSERT_EQ(::pipe(commands), 0);
    ASSERT_EQ(::pipe(answers), 0);
    commandsFromConnection_ = commands[0];
    answersToConnection_ = answers[1];
    connection_ = std::make_unique<DevToolsConnection>(commands[1], answers[0]);
  }
  void TearDown() override {
    // The connection goes first, so it is never alive on pipes whose far ends are already closed.
    // The test closes just its own two ends, the others having been handed over.
    connection_.reset();
    ::close(commandsFromConnection_);
    ::close(answersToConnection_);
  }
  // What the browser would send: one message and its terminating zero byte.
  void answer(const std::string& message) {
    // The zero becomes part of the string and is counted by size(), so the write below sends it as
    // the end of the message.
    const std::string framed = message + '\0';
    ASSERT_EQ(::write(answersToConnection_, framed.data(), framed.size()), static_cast<ssize_t>(framed.size()));
  }

  int commandsFromConnection_ = -1;
  int answersToConnection_ = -1;
  std::unique_ptr<DevToolsConnection> connection_;
};

TEST_F(DevToolsConnectionTest, RequestsInFlightGetTheirOwnAnswers) {
  // request() returns the id at once and does not wait. The last argument of the second call marks
  // an answer that will be fetched as raw text through awaitText.
  const int first = connection_->request("A.first");
  const int text = connection_->request("A.big", nlohmann::json::object(), {}, true);
  const int third = connection_->request("A.third");
  // Answered out of order; the text one with an unpaired surrogate.
  answer(R"({"id":)" + std::to_string(third) + R"(,"result":{"n":3}})");
  answer(R"({"id":)" + std::to_string(text) + R"(,"result":{"s":"a\ud800"}})");
  answer(R"({"id":)" + std::to_string(first) + R"(,"result":{"n":1}})");
  // The first request's answer arrives last, so the connection must read past the other two and
  // keep them for their own callers.
  EXPECT_EQ(connection_->awaitAnswer(first, "A.first", 1s)["n"], 1);
  // awaitText gives the whole message, id included, with the unpaired surrogate already replaced;
  // awaitAnswer gives just what is under "result".
  EXPECT_EQ(connection_->awaitText(text, "A.big", 1s),
            R"({"id":)" + std::to_string(text) + R"(,"result":{"s":"a\ufffd"}})");
  EXPECT_EQ(connection_->awaitAnswer(third, "A.third", 1s)["n"], 3);
}

TEST_F(DevToolsConnectionTest, TextAnswersInOtherFormsAndErrors) {
  const int reordered = connection_->request("B.reordered", nlohmann::json::object(), {}, true);
  // The id stands after the result here, so a text answer cannot be matched by its opening
  // characters alone.
  answer(R"({"result":{"x":1},"id":)" + std::to_string(reordered) + "}");
  EXPECT_EQ(nlohmann::json::parse(connection_->awaitText(reordered, "B.reordered", 1s))["result"]["x"], 1);

  const int failing = connection_->request("B.failing", nlohmann::json::object(), {}, true);
  answer(R"({"id":)" + std::to_string(failing) + R"(,"error":{"code":-32000,"message":"no such node"}})");
  try {
    connection_->awaitText(failing, "B.failing", 1s);
    // Without this the test would pass silently if nothing were thrown.
    ADD_FAILURE() << "an error answer is no text";
  } catch (const ProtocolError& error) {
    // The error text is the method's name as given to awaitText, then the browser's message.
    EXPECT_STREQ(error.what(), "B.failing: no such node");
  }
}

TEST_F(DevToolsConnectionTest, AbandonedAndLateAnswersAreDropped) {
  const int dropped = connection_->request("C.dropped", nlohmann::json::object(), {}, true);
  connection_->abandon(dropped);
  const int slow = connection_->request("C.slow");
  // Running out of time also gives up the request: its answer, written below, belongs to no one
  // when it comes.
  EXPECT_THROW(connection_->awaitAnswer(slow, "C.slow", 50ms), ProtocolError);
  answer(R"({"id":)" + std::to_string(dropped) + R"(,"result":{}})");
  answer(R"({"id":)" + std::to_string(slow) + R"(,"result":{}})");
  // Waiting for this answer makes the connection read through the two stale ones, which lie ahead
  // of it in the pipe.
  const int next = connection_->request("C.next");
  answer(R"({"id":)" + std::to_string(next) + R"(,"result":{"ok":true}})");
  EXPECT_EQ(connection_->awaitAnswer(next, "C.next", 1s)["ok"], true);
  // Neither of the dropped answers is kept for anyone.
  EXPECT_THROW(connection_->awaitAnswer(dropped, "C.dropped", 20ms), ProtocolError);
  // Had either late answer been stored, these waits would return it instead of timing out.
  EXPECT_THROW(connection_->awaitAnswer(slow, "C.slow", 20ms), ProtocolError);
}

}  // namespace
}  // namespace orvessa::platform::chromium

namespace orvessa::platform::chromium {
namespace {

// The connection over any transport: whole messages, no framing of its own.
TEST(DevToolsConnectionOverTransport, CommandsAnswersAndEventsAreWholeMessages) {
  auto owned = std::make_unique<fakes::FakeMessageTransport>();
  // Taken before the move below: the connection then owns the transport, but the object stays
  // where it is, so the reference holds while the connection lives.
  fakes::FakeMessageTransport& transport = *owned;
  DevToolsConnection connection(std::move(owned));
  // Queues an event ahead of the answer, so call() meets the event first and has to set it aside
  // for nextEvent() while it goes on waiting.
  transport.onSend = [&](const std::string& message) {
    const int id = nlohmann::json::parse(message).at("id").get<int>();
    transport.incoming.push_back(R"({"method":"Page.loadEventFired","params":{},"sessionId":"S"})");
    transport.incoming.push_back(R"({"id":)" + std::to_string(id) + R"(,"result":{"product":"Fake"}})");
  };
  EXPECT_EQ(connection.call("Browser.getVersion").at("product"), "Fake");
  ASSERT_EQ(transport.sent.size(), 1u);
  // Ids start at 1. Empty parameters are still sent as an object, and no sessionId is written when
  // none is given.
  EXPECT_EQ(transport.sent[0], R"({"id":1,"method":"Browser.getVersion","params":{}})");
  std::optional<ProtocolEvent> event = connection.nextEvent();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->method, "Page.loadEventFired");
  EXPECT_EQ(event->sessionId, "S");
  // Events are numbered from 1 in the order of their arrival.
  EXPECT_EQ(event->sequence, 1u);
}

TEST(DevToolsConnectionOverTransport, ClosedTransportIsAProtocolErrorAndClosesTheConnection) {
  auto owned = std::make_unique<fakes::FakeMessageTransport>();
  fakes::FakeMessageTransport& transport = *owned;
  DevToolsConnection connection(std::move(owned));
  transport.closeWhenDrained = true;
  EXPECT_THROW(connection.call("Browser.getVersion", nlohmann::json::object(), {}, 1s), ProtocolError);
  EXPECT_TRUE(connection.closed());
  EXPECT_THROW(connection.post("Browser.close"), ProtocolError);
  // After the close, pump() reports false where post() throws, so a loop around it can simply end.
  EXPECT_FALSE(connection.pump(0ms));
}

TEST(DevToolsConnectionOverTransport, FailedSendClosesTheConnection) {
  auto owned = std::make_unique<fakes::FakeMessageTransport>();
  // Set before the move, so that the very first send fails. post() waits for no answer, so the
  // error must come from the sending itself.
  owned->closedNow = true;
  DevToolsConnection connection(std::move(owned));
  EXPECT_THROW(connection.post("Browser.close"), ProtocolError);
  EXPECT_TRUE(connection.closed());
}

}  // namespace
}  // namespace orvessa::platform::chromium
