// The demo launcher (sim/demo, what scripts/run starts) beside another program on the screen
// mirror's usual port: it prints an address where this device's own screen is served.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "device.h"
#include "tests/loopback.h"

namespace {

constexpr int kUsualPort = 7410;

// Another program holding the usual port; when something else holds it already, that one does.
struct port_holder {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  explicit port_holder(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The listener never accepts: the kernel completes connections from the backlog, which is
    // enough for the port to count as taken. A failed bind or listen leaves s at -1, so the
    // destructor closes only a socket held here.
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0) {
      close(s);
      s = -1;
    }
  }
  ~port_holder() {
    if (s >= 0) close(s);
  }
};

std::string page_text(int port) {
  int s = loopback_connect(port, 10);
  if (s < 0) return "";
  std::string req = "GET /a11y.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  // MSG_NOSIGNAL turns a connection closed by the peer into a failed send instead of a SIGPIPE
  // that would end the test.
  send(s, req.data(), req.size(), MSG_NOSIGNAL);
  std::string in;
  size_t total = 0, head = loopback_read_answer(s, in, &total);
  close(s);
  // A zero head gives the same empty string as a failed connect, so a caller can simply poll
  // again.
  return head ? in.substr(head, total - head) : "";
}

}  // namespace

TEST(Demo, APortTakenByAnotherProgramGivesAnAddressServingThisDevicesScreen) {
  port_holder other(kUsualPort);
  int probe = loopback_connect(kUsualPort, 1);
  ASSERT_GE(probe, 0) << "nothing answers on " << kUsualPort;
  close(probe);

  std::string dir = test_dir(), fifo = dir + "/commands";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
  std::string runner = DEVICE_RUNNER;
  std::string demo = runner.substr(0, runner.rfind('/')) + "/demo";
  // With exec the demo replaces the shell, so pclose reports the demo's own end, and 2>&1 puts its
  // errors into the output shown on failure.
  std::string cmd = "exec " + demo + " --stock " + shell_quote(STOCK_PATH) + " --lib " + shell_quote(LIB_PATH) +
                    " <" + shell_quote(fifo) + " 2>&1";
  FILE* out = popen(cmd.c_str(), "r");
  ASSERT_TRUE(out);
  // Opening a FIFO for writing blocks until a reader has it open, so the demo must be started
  // first.
  int commands = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(commands, 0) << strerror(errno);
  const std::string token = "demo-screen-" + std::to_string(getpid());
  std::string scene = "stock-text add 20 191 " + token + "\n";
  ASSERT_EQ(write(commands, scene.data(), scene.size()), ssize_t(scene.size()));

  // the address comes once the library serves there (or never, and the device's end says why)
  std::string seen, prefix = "its screen in a browser: http://127.0.0.1:";
  int port = 0;
  char line[1024];
  while (!port && fgets(line, sizeof line, out)) {
    seen += line;
    if (!strncmp(line, prefix.c_str(), prefix.size())) port = atoi(line + prefix.size());
  }
  std::string page;
  if (port) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while ((page = page_text(port)).find(token) == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(write(commands, "quit\n", 5), 5);
  close(commands);
  // Reading to the end before pclose keeps the demo from blocking on a full pipe while it shuts
  // down.
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, out)) > 0) seen.append(buf, n);
  int status = pclose(out);

  // The checks wait until the demo has been reaped, so a failure prints its whole output.
  ASSERT_NE(port, 0) << seen;
  EXPECT_NE(port, kUsualPort) << seen;
  EXPECT_NE(page.find(token), std::string::npos) << "port " << port << ":\n" << page;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
}
