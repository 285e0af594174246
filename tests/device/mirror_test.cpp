// The screen mirror of a running device, seen from outside: its page text of the stock screen,
// a real browser on the viewer and the speech page, and a bounded load. Each device listens on
// a port of its own (BRAKMOD_MIRROR_PORT), so these run beside each other.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <png.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "device.h"
#include "tests/loopback.h"

namespace {

struct answer {
  int status = 0;
  std::string headers, body;
};

// One GET on a connection of its own; status 0 when there was no answer.
answer get(int port, const std::string& path) {
  answer r;
  int s = loopback_connect(port, 10);
  if (s < 0) return r;
  std::string req = "GET " + path + " HTTP/1.1\r\nHost: vaz.local:" + std::to_string(port) + "\r\n\r\n";
  send(s, req.data(), req.size(), MSG_NOSIGNAL);
  std::string in;
  size_t total = 0, head = loopback_read_answer(s, in, &total);
  close(s);
  if (!head) return r;
  r.status = std::stoi(in.substr(9, 3));
  r.headers = in.substr(0, head - 2);
  r.body = in.substr(head, total - head);
  return r;
}

// A client that sends its request head one line every 2 s, and comes back when it is let go.
void slow_client(int port, const std::atomic<bool>& stop, std::atomic<int>& connected) {
  int s = -1;
  auto next_line = std::chrono::steady_clock::now();
  bool counted = false;
  while (!stop) {
    if (s < 0 && (s = loopback_connect(port)) >= 0) {
      send(s, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
      if (!counted) connected++;
      counted = true;
    }
    if (s >= 0 && std::chrono::steady_clock::now() >= next_line) {
      send(s, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
      next_line += std::chrono::seconds(2);
    }
    pollfd p{s, POLLIN, 0};
    if (s >= 0 && poll(&p, 1, 100) > 0) {  // anything from the server ends it
      close(s);
      s = -1;
    } else if (s < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (s >= 0) close(s);
}

// Polls until the page text holds every one of the texts (two minutes at most, for emulation).
std::string page_with(int port, std::initializer_list<const char*> texts) {
  std::string body;
  for (int i = 0; i < 600; i++) {
    body = get(port, "/a11y.txt").body;
    bool all = true;
    for (const char* t : texts) all = all && body.find(t) != std::string::npos;
    if (all) return body;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return body;
}

// The mirror's sockets on `port` as the kernel lists them: connections waiting in the listening
// socket's backlog for a place, and connections open on the device's side (those included).
struct mirror_sockets {
  int backlog = 0, open = 0;
};
mirror_sockets sockets_on(int port) {
  mirror_sockets m;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  char local_port[8];
  snprintf(local_port, sizeof local_port, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    if (local.size() < 5 || local.compare(local.size() - 5, 5, local_port) != 0) continue;
    if (state == "0A")  // listening: its receive queue is the backlog
      m.backlog = std::stoi(queues.substr(queues.find(':') + 1), nullptr, 16);
    else if (state == "01" || state == "08")  // established, or closed by the client only
      m.open++;
  }
  return m;
}

// Polls the kernel's view of the mirror's sockets until `ready` holds (two minutes at most).
bool sockets_until(int port, bool (*ready)(const mirror_sockets&)) {
  for (int i = 0; i < 1200; i++) {
    if (ready(sockets_on(port))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The device in the background, with the mirror on `port`: it runs the script, then serves until
// the test is done with it.
struct running {
  device_run r;
  std::thread t;
  std::string finished;
  running(const std::vector<std::string>& script, int port) : finished(test_dir() + "/served") {
    std::vector<std::string> serve = script;
    serve.push_back("until cat " + finished + " ~ every client served");
    serve.push_back("quit");
    t = std::thread([this, serve, port] {
      device_options opt;
      opt.env = {"BRAKMOD_MIRROR_PORT=" + std::to_string(port)};
      r = run_device(serve, opt);
    });
  }
  const device_run& done() {
    std::ofstream(finished) << "every client served\n";
    if (t.joinable()) t.join();
    return r;
  }
  ~running() { done(); }
};

const std::vector<std::string> kScene = {
    "stock-text add 20 191 first",
    "stock-text add 120 194 second",
    "stock-text list 1 kick.wav|<b>x</b>.wav|snare.wav",
    "stock-text pair Tempo 1200 3",
};

std::vector<std::string> scene_then(std::vector<std::string> more) {
  std::vector<std::string> s = kScene;
  s.insert(s.end(), more.begin(), more.end());
  return s;
}

int run(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()); }

std::string chromium(const std::string& args, const std::string& url) {
  std::string profile = test_dir() + "/chromium";
  std::string cmd = "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-background-networking "
                    "--disable-component-update --disable-sync --no-first-run --user-data-dir=" +
                    shell_quote(profile) + " " + args + " " + shell_quote(url) + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::vector<uint8_t> read_rgb(const std::string& path, unsigned* w, unsigned* h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return {};
  *w = img.width, *h = img.height;
  return rgb;
}

}  // namespace

TEST(Mirror, PageTextReadsTheStockScreen) {
  int port = loopback_free_port();
  // one band of texts placed by their alignment: the right-aligned and centred ones start left of
  // their pen x; a multi-line text with a width starts at its x whatever its flags
  running dev(scene_then({"stock-text editor Name|Beat 1|2", "stock-text line 100 30 0 Alpha",
                          "stock-text line 130 30 2 Bravo", "stock-text line 140 30 4 Charlie",
                          "stock-text line 120 30 0 Delta", "stock-text multi 150 30 80 2 Echo",
                          "stock-text multi 200 30 0 2 Foxtrot", "wait-log a11y_paint: capture installed"}),
              port);
  // the page text follows the screen a cycle or two behind: wait for the whole of it
  const char* expected[] = {
      "\nscreen=Name\n",
      "\nselected=<b>x</b>.wav\n",
      "title=Name\nedit=Beat 1\ncursor=3\nchar=a\n--\n",
      "\nfirst  second\n",                          // 3 px apart: one line
      "\nkick.wav\n> <b>x</b>.wav\nsnare.wav\n",  // the highlighted row
      "\nTempo: 120.0\n",                           // the bottom row's label and its value
      "\nBravo  Alpha  Charlie  Delta  Foxtrot  Echo\n",
  };
  std::string page =
      page_with(port, {expected[0], expected[1], expected[2], expected[3], expected[4], expected[5], expected[6]});
  for (const char* text : expected) EXPECT_NE(page.find(text), std::string::npos) << text << "\nin:\n" << page;
  const device_run& r = dev.done();
  EXPECT_EQ(r.out.find("wait-log timeout"), std::string::npos) << r.out;
  EXPECT_EQ(r.log().find("a11y: a text hook is off"), std::string::npos);
}

TEST(Mirror, BrowserShowsTheScreenAndSpeaksFileNamesAsText) {
  int port = loopback_free_port();
  running dev(scene_then({"flips 4", "commits off", "frame /tmp/panel.png"}), port);
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  page_with(port, {"Tempo: 120.0"});
  // the screen stands still once the commits stop: the current frame answers 204
  std::string frame;
  for (int i = 0, still = 0; i < 300 && still < 5; i++) {
    answer a = get(port, "/frame.png?n=" + frame);
    if (a.status == 200) {
      size_t at = a.headers.find("X-Frame: ");
      frame = a.headers.substr(at + 9, a.headers.find("\r\n", at) - at - 9);
      still = 0;
    } else {
      still += a.status == 204;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  std::string shot = test_dir() + "/viewer.png";
  chromium("--window-size=640,480 --force-device-scale-factor=1 --hide-scrollbars --virtual-time-budget=8000 "
           "--screenshot=" + shell_quote(shot), url + "/");
  std::string dom = chromium("--virtual-time-budget=8000 --dump-dom", url + "/speak");
  const device_run& r = dev.done();

  unsigned sw = 0, sh = 0, pw = 0, ph = 0;
  std::vector<uint8_t> seen = read_rgb(shot, &sw, &sh), panel = read_rgb(r.keep + "/tmp/panel.png", &pw, &ph);
  ASSERT_EQ(sw, 640u);
  ASSERT_EQ(sh, 480u);
  ASSERT_EQ(pw, 320u);
  // the viewer scales by 2 without smoothing: each device pixel is a 2 x 2 block
  int off = 0;
  for (unsigned y = 0; y < 240; y++)
    for (unsigned x = 0; x < 320; x++)
      for (int c = 0; c < 3; c++) {
        int a = seen[(size_t(2 * y) * 640 + 2 * x) * 3 + c], b = panel[(size_t(y) * 320 + x) * 3 + c];
        off += std::abs(a - b) > 2;
      }
  EXPECT_EQ(off, 0) << "screenshot " << shot;

  EXPECT_NE(dom.find("&lt;b&gt;x&lt;/b&gt;.wav"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<b>x</b>"), std::string::npos) << "a file name never becomes markup";
}

TEST(Mirror, SlowClientsNeverKeepTheViewerOut) {
  int port = loopback_free_port();
  running dev(kScene, port);
  page_with(port, {"Tempo: 120.0"});
  std::atomic<bool> stop{false};
  std::atomic<int> connected{0};
  std::vector<std::thread> slow;
  for (int i = 0; i < 4; i++) slow.emplace_back(slow_client, port, std::cref(stop), std::ref(connected));
  // the four places taken: all four connected, none left waiting in the backlog
  for (int i = 0; i < 1200 && connected < 4; i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(sockets_until(port, [](const mirror_sockets& m) { return m.backlog == 0 && m.open >= 4; }));
  // each of the viewer's requests, on a connection of its own, is answered
  int answered = 0;
  for (int i = 0; i < 10; i++) answered += get(port, "/version").status == 200;
  stop = true;
  for (auto& t : slow) t.join();
  EXPECT_EQ(answered, 10);
  dev.done();
}

TEST(Mirror, AnswersEveryRequestUnderLoadAndStaysUp) {
  ASSERT_EQ(run("command -v wrk"), 0) << "wrk is missing (scripts/setup)";
  int port = loopback_free_port();
  running dev(kScene, port);
  page_with(port, {"Tempo: 120.0"});
  std::string host = "-H " + shell_quote("Host: vaz.local:" + std::to_string(port));
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  // three clients keep their connections: every request is answered (three, not the four the
  // mirror serves, so a connection of the page check above still closing takes no wrk client's place)
  for (const char* path : {"/a11y.txt", "/frame.png?n=0", "/"}) {
    std::string out;
    // the last run's clients have left their places
    EXPECT_TRUE(sockets_until(port, [](const mirror_sockets& m) { return m.open == 0; }));
    std::string cmd = "timeout 90 wrk -t1 -c3 -d4s --timeout 30s " + host + " " + shell_quote(url + path) + " 2>&1";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    EXPECT_NE(out.find(" requests in "), std::string::npos) << out;
    EXPECT_EQ(out.find("Socket errors"), std::string::npos) << out;
    EXPECT_EQ(out.find("Non-2xx"), std::string::npos) << out;
  }
  // a flood of connections: the extra ones wait for a place, and the four places come free again
  run("timeout 30 wrk -t4 -c64 -d3s --timeout 2s " + host + " " + shell_quote(url + "/version"));
  EXPECT_TRUE(sockets_until(port, [](const mirror_sockets& m) { return m.open == 0; }));
  EXPECT_EQ(get(port, "/version").body, "Brakken OS 0.5.2");
  const device_run& r = dev.done();
  EXPECT_EQ(r.status, 0) << r.out;
}
