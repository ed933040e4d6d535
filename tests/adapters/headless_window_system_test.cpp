/*
 * Exercises the in-memory window system, its event loop and the scene view built on them, with no
 * real display. Posted messages go into the loop's queue and reach a window's receiver only when
 * the test runs the loop, so the tests look at the state both before and after that step. The
 * scene view adds its own windows to the same window system and records the messages and method
 * calls it gets. The loop is created first in each window test, because the window system is built
 * on it.
 */
#include <gtest/gtest.h>

#include "adapters/headless/headless_scene_view.h"
#include "adapters/headless/headless_window_system.h"
#include "adapters/headless/queue_event_loop.h"

namespace orvessa::platform::headless {
namespace {

using namespace std::chrono_literals;

TEST(HeadlessWindowSystem, DescendantsAreDepthFirst) {
  QueueEventLoop loop;
  HeadlessWindowSystem windows(loop);
  const auto root = windows.createWindow(kNoWindow, "root");
  const auto a = windows.createWindow(root, "a");
  const auto a1 = windows.createWindow(a, "a1");
  const auto b = windows.createWindow(root, "b");
  // Created after b but expected before it: the order follows the tree, not the time of creation.
  const auto a2 = windows.createWindow(a, "a2");
  EXPECT_EQ(windows.descendants(root), (std::vector<WindowHandle>{a, a1, a2, b}));
  // A parent that does not exist gives no window rather than a top-level one.
  EXPECT_EQ(windows.createWindow(9999, "orphan"), kNoWindow);

  // Destroying a window takes its whole subtree along, so a1 is gone as well.
  windows.destroyWindow(a);
  EXPECT_EQ(windows.descendants(root), std::vector<WindowHandle>{b});
  EXPECT_FALSE(windows.isWindow(a1));
}

TEST(HeadlessWindowSystem, RecordsPlaceFocusTextAndInvalidation) {
  QueueEventLoop loop;
  HeadlessWindowSystem windows(loop);
  const auto w = windows.createWindow(kNoWindow, "");
  windows.setWindowText(w, "Orvessa");
  windows.moveWindow(w, {1, 2, 3, 4}, false);
  windows.setFocus(w);
  windows.invalidate(w, false);
  EXPECT_EQ(windows.windowText(w), "Orvessa");
  EXPECT_EQ(windows.rect(w), (WindowRect{1, 2, 3, 4}));
  EXPECT_EQ(windows.focus(), w);
  EXPECT_EQ(windows.invalidations(w), 1);
  // 15 is the height before any metrics are set; the setter below takes this height first and the
  // vertical bar's width second.
  EXPECT_EQ(windows.horizontalScrollBarHeight(), 15);
  windows.setScrollBarMetrics(17, 19);
  EXPECT_EQ(windows.horizontalScrollBarHeight(), 17);
  EXPECT_EQ(windows.verticalScrollBarWidth(), 19);
}

TEST(HeadlessWindowSystem, PostedMessagesArriveAfterTheCurrentHandler) {
  QueueEventLoop loop;
  HeadlessWindowSystem windows(loop);
  const auto w = windows.createWindow(kNoWindow, "display");
  std::vector<std::string> seen;
  windows.setReceiver(w, [&](RegisteredMessage message, const std::string& text) {
    seen.push_back(std::string(registeredMessageName(message)) + " " + text);
  });

  ASSERT_TRUE(windows.postMessage(w, RegisteredMessage::SetOVBrowserURL, "/a.wrl"));
  ASSERT_TRUE(windows.postMessage(w, RegisteredMessage::SavePageURL, "ok"));
  // Posting only queues: the receiver has not run yet, even though both posts returned true.
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(loop.runPending(), 2u);
  EXPECT_EQ(seen, (std::vector<std::string>{"SetOVBrowserURL /a.wrl", "SavePageURL ok"}));

  // An unknown window is refused when posting. A window destroyed after the post is another case:
  // the post succeeds, and the message is dropped when its turn comes.
  EXPECT_FALSE(windows.postMessage(12345, RegisteredMessage::SavePageURL, "x"));
  ASSERT_TRUE(windows.postMessage(w, RegisteredMessage::SavePageURL, "late"));
  windows.destroyWindow(w);
  loop.runPending();  // the window is gone: dropped
  EXPECT_EQ(seen.size(), 2u);
}

TEST(QueueEventLoop, RunsUntilDoneOrOutOfWork) {
  QueueEventLoop loop;
  int count = 0;
  for (int i = 0; i < 3; ++i) loop.post([&] { ++count; });
  // The condition is tested between tasks, so the loop stops with count at 2 and leaves the third
  // task queued for the next call. The hour is never waited out.
  EXPECT_TRUE(loop.runUntil([&] { return count == 2; }, 1h));
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(loop.runUntil([&] { return count == 10; }, 1h));  // returns when the queue is empty
  EXPECT_EQ(count, 3);
}

TEST(HeadlessSceneView, OwnsADisplayWindowAndTakesItsMessages) {
  QueueEventLoop loop;
  HeadlessWindowSystem windows(loop);
  const auto control = windows.createWindow(kNoWindow, "");
  HeadlessSceneView scene(windows, control);
  ASSERT_NE(scene.hostWindow(), kNoWindow);
  EXPECT_EQ(windows.parent(scene.hostWindow()), control);
  // The view makes two levels: a host window under the control and a display window under the
  // host. Messages are posted to the inner one.
  const auto children = windows.descendants(scene.hostWindow());
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(windows.windowText(children[0]), "OrvessaBrowserDisplay");

  EXPECT_TRUE(scene.invoke("setUI_URL", "urn:inet:orvessa:browser:../protos/FOV_OCX_hud.wrl"));
  // A refused method returns false but is still recorded, hence two invocations below.
  EXPECT_FALSE(scene.invoke("noSuchMethod", "x"));
  EXPECT_EQ(scene.userInterfaceUrl(), "urn:inet:orvessa:browser:../protos/FOV_OCX_hud.wrl");
  EXPECT_EQ(scene.invocations().size(), 2u);

  windows.postMessage(scene.displayWindow(), RegisteredMessage::NotifyTransmogStart, "http://h/");
  windows.postMessage(scene.displayWindow(), RegisteredMessage::SetOVBrowserURL, "/cache/h.wrl");
  // This last message is recorded like the others but does not replace the scene, which comes from
  // SetOVBrowserURL.
  windows.postMessage(scene.displayWindow(), RegisteredMessage::HTMLElementImageURL, "reply");
  EXPECT_EQ(scene.currentScene(), "");
  loop.runPending();
  EXPECT_EQ(scene.currentScene(), "/cache/h.wrl");
  using Message = HeadlessSceneView::Message;
  EXPECT_EQ(scene.messages(), (std::vector<Message>{{RegisteredMessage::NotifyTransmogStart, "http://h/"},
                                                    {RegisteredMessage::SetOVBrowserURL, "/cache/h.wrl"},
                                                    {RegisteredMessage::HTMLElementImageURL, "reply"}}));

  std::string event;
  scene.onEvent = [&](const std::string& command, const std::string& argument) { event = command + "|" + argument; };
  // The event reaches the handler directly, without a run of the loop.
  scene.raiseEvent("gotourl", "http://h/b");
  EXPECT_EQ(event, "gotourl|http://h/b");
}

TEST(HeadlessSceneView, KeepsOnlyTheLatestMessages) {
  QueueEventLoop loop;
  HeadlessWindowSystem windows(loop);
  HeadlessSceneView scene(windows, kNoWindow);
  // Ten more than are kept: messages 0 to 9 fall out, so the oldest one left is number 10.
  const std::size_t sent = HeadlessSceneView::kKeptMessages + 10;
  for (std::size_t i = 0; i < sent; ++i)
    windows.postMessage(scene.displayWindow(), RegisteredMessage::SetOVBrowserURL, "/cache/" + std::to_string(i) + ".wrl");
  loop.runPending();
  ASSERT_EQ(scene.messages().size(), HeadlessSceneView::kKeptMessages);
  EXPECT_EQ(scene.messages().front().text, "/cache/10.wrl");
  EXPECT_EQ(scene.messages().back().text, "/cache/" + std::to_string(sent - 1) + ".wrl");
  EXPECT_EQ(scene.currentScene(), scene.messages().back().text);
}

TEST(HeadlessSceneView, DisplayWindowCanComeLater) {
  QueueEventLoop loop;
  HeadlessWindowSystem windows(loop);
  // The last argument holds back the display window, so the host window starts with no children
  // until createDisplayWindow is called.
  HeadlessSceneView scene(windows, kNoWindow, false);
  EXPECT_TRUE(windows.descendants(scene.hostWindow()).empty());
  scene.createDisplayWindow();
  EXPECT_EQ(windows.descendants(scene.hostWindow()), std::vector<WindowHandle>{scene.displayWindow()});
}

}  // namespace
}  // namespace orvessa::platform::headless
