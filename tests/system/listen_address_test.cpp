// Which listening addresses reach beyond this machine, and `ovonline serve`
// on an IPv4-mapped loopback address: served without the warning, and
// reached over IPv4.

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "apps/serve_command.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace orvessa::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Host strings go straight through app::ListensBeyondLoopback first; then the real program runs as
// a child process. That second test learns the port and path prefix from the child's output,
// fetches a node file with them, and ends the child by signal.
TEST(ListensBeyondLoopback, LoopbackInEveryFormIsNot) {
  const struct {
    const char* host;
    bool beyond;
  } cases[] = {
      {"127.0.0.1", false},        {"127.1.2.3", false},        {"::1", false},
      {"::ffff:127.0.0.1", false}, {"::ffff:7f00:1", false},    {"0:0:0:0:0:0:0:1", false},
      {"localhost", false},        {"0.0.0.0", true},           {"::", true},
      {"::ffff:192.0.2.1", true},  {"192.168.1.2", true},       {"2001:db8::1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(app::ListensBeyondLoopback(c.host), c.beyond);
  }
}

TEST(ServeListen, AnIpv4MappedLoopbackAddressServesWithoutTheWarning) {
  const TempFolder temp("orvessa-listen");
  ASSERT_FALSE(temp.path().empty());
  const fs::path folder = temp.path();
  fs::create_directories(folder / "nodes/3ss");
  std::ofstream(folder / "nodes/3ss/DIV.wrl") << "#VRML V2.0 utf8\n";
  {
    // Port 0 has the system pick a free port, so a port already in use cannot fail the test.
    ChildProcess serve(folder.string(),
                       {ORVESSA_OVONLINE, "serve", "--listen", "[::ffff:127.0.0.1]:0", "--node-set",
                        (folder / "nodes").string(), "--data-folder", (folder / "data").string()},
                       {"ORVESSA_*=", "DISPLAY=", "XDG_CONFIG_HOME=" + (folder / "config").string()});
    static const std::regex line(R"(serving http://\[::ffff:127\.0\.0\.1\]:(\d+)(/t-[0-9a-f]{32})/ \(TemplateHost\))");
    std::smatch match;
    std::string out;
    // Waits up to 30 s (1500 x 20 ms), less if the child exits. The match points into `out`, so
    // `out` must outlive the loop and stay unchanged after a hit.
    for (int i = 0; i < 1500 && serve.running(); ++i, std::this_thread::sleep_for(20ms)) {
      out = serve.out();
      if (std::regex_search(out, match, line)) break;
    }
    ASSERT_FALSE(match.empty()) << out << serve.err();
    EXPECT_EQ(serve.err().find("warning"), std::string::npos) << serve.err();
    httplib::Client client("127.0.0.1", std::stoi(match[1]));
    client.set_read_timeout(10);
    const httplib::Result file = client.Get(match[2].str() + "/3ss/DIV.wrl");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    serve.signal(SIGTERM);
    // 128 + 15 = 143, the shell convention for an end by SIGTERM.
    EXPECT_EQ(serve.wait(30s), 128 + SIGTERM) << serve.err();
  }
}

}  // namespace
}  // namespace orvessa::testing
