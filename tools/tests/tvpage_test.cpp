// The page server's request checks: a request is served only with the token,
// a loopback Host on our port, and a path of the fixed set. The server
// itself on real sockets: slow clients neither lock good ones out nor hold
// a connection past the head's deadline.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "../tvpagerequest.h"
#include "testing/kelutest.h"

namespace {

const std::string kToken = "00112233445566778899aabbccddeeff";
constexpr int kPort = 8123;

std::string Head(const std::string& line, const std::string& headers = "Host: 127.0.0.1:8123\r\n") {
  return line + "\r\n" + headers + "\r\n";
}

TEST(TvPageRequestTest, StatusOfEachRequest) {
  const std::string t = "t=" + kToken;
  struct Case {
    std::string head;
    int status;
  } cases[] = {
      {Head("GET /?" + t + " HTTP/1.1"), 200},
      {Head("GET /screen.png?" + t + "&n=12 HTTP/1.1"), 200},
      {Head("POST /key?" + t + "&k=PLAY HTTP/1.1"), 200},
      {Head("GET /?" + t + " HTTP/1.0", "host: localhost:8123\r\n"), 200},
      {Head("GET /?" + t + " HTTP/1.1", "Host: [::1]:8123\r\n"), 200},
      {Head("GET /?" + t + " HTTP/1.1", "Host: 127.0.0.1\r\n"), 200},
      // No token, a wrong one, one a byte short or long, an empty one.
      {Head("GET / HTTP/1.1"), 403},
      {Head("GET /?t=00112233445566778899aabbccddeefe HTTP/1.1"), 403},
      {Head("GET /?t=00112233445566778899aabbccddeef HTTP/1.1"), 403},
      {Head("GET /?" + t + "0 HTTP/1.1"), 403},
      {Head("GET /?t= HTTP/1.1"), 400},
      // Another site's name (rebinding), another port, two Hosts, none.
      {Head("GET /?" + t + " HTTP/1.1", "Host: evil.example:8123\r\n"), 403},
      {Head("GET /?" + t + " HTTP/1.1", "Host: 127.0.0.1.evil.example\r\n"), 403},
      {Head("GET /?" + t + " HTTP/1.1", "Host: 127.0.0.1:8124\r\n"), 403},
      {Head("GET /?" + t + " HTTP/1.1", "Host: 127.0.0.1:\r\n"), 403},
      {Head("GET /?" + t + " HTTP/1.1", "Host: 127.0.0.1:8123\r\nHost: evil.example\r\n"), 403},
      {Head("GET /?" + t + " HTTP/1.1", ""), 403},
      // Paths outside the set are never files; methods per path.
      {Head("GET /etc/passwd?" + t + " HTTP/1.1"), 404},
      {Head("GET /../screen.png?" + t + " HTTP/1.1"), 404},
      {Head("GET /key?" + t + "&k=PLAY HTTP/1.1"), 405},
      {Head("POST /?" + t + " HTTP/1.1"), 405},
      // Malformed lines and queries.
      {Head("GET /?" + t), 400},
      {Head("GET /?" + t + " HTTP/2"), 400},
      {Head("GET http://127.0.0.1/?" + t + " HTTP/1.1"), 400},
      {Head("POST /key?" + t + "&k=PL%41Y HTTP/1.1"), 400},
      {Head("POST /key?" + t + "&k=PLAY&k=STOP HTTP/1.1"), 400},
      {Head("GET /?" + t + "&flag HTTP/1.1"), 400},
      {"GET /?" + t + " HTTP/1.1", 400},
  };
  for (const Case& c : cases) {
    tvpage::Request req;
    EXPECT_EQ(tvpage::Check(c.head, kToken, kPort, &req), c.status) << c.head;
  }
}

TEST(TvPageRequestTest, TokenComparison) {
  EXPECT_TRUE(tvpage::TokenMatches(kToken, kToken));
  EXPECT_FALSE(tvpage::TokenMatches("", kToken));
  EXPECT_FALSE(tvpage::TokenMatches(kToken.substr(1), kToken));
  EXPECT_FALSE(tvpage::TokenMatches(kToken + "0", kToken));
  // No token made: nothing matches, not even nothing.
  EXPECT_FALSE(tvpage::TokenMatches("", ""));
}

TEST(TvPageRequestTest, QueryAndHostAreParsed) {
  tvpage::Request req;
  ASSERT_TRUE(tvpage::ParseRequest(
      "POST /key?t=ab&f=LIVETV HTTP/1.1\r\nUser-Agent: x\r\nHOST:  localhost:80 \r\n\r\n", &req));
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/key");
  EXPECT_EQ(req.query.at("f"), "LIVETV");
  EXPECT_EQ(req.host, "localhost:80");
  EXPECT_EQ(req.hostCount, 1);
}

// The screen's name comes from its state dump: the title a viewer reads on
// it, or for the screens without one their name and what they show; never
// "context N".
TEST(TvPageScreenNameTest, TitleOfEachScreen) {
  struct Case {
    const char* what;
    std::string dump, name;
  } cases[] = {
      {"live TV, its channel and program",
       "context {\n    id {6}\n    watchMode {LIVETV}\n    title {Morning News}\n    callSign {KFOR}\n"
       "    pTextM {(null)}\n    pLostSignalM {\n        pTextM {No signal}\n    }\n}\n",
       "Live TV: KFOR, Morning News"},
      {"live TV before the banner knows anything",
       "context {\n    id {6}\n    title {}\n    pTextM {(null)}\n}\n", "Live TV"},
      {"a recording playing",
       "context {\n    id {121}\n    title {Run recording}\n}\n", "Playing a recording: Run recording"},
      {"a titled screen", "context {\n    id {7}\n    pPageTitleCtrlM {\n        pTextM {Now Playing}\n    }\n}\n",
       "Now Playing"},
      {"a title after an empty text",
       "context {\n    id {2}\n    a {\n        pTextM {(null)}\n    }\n    b {\n        pTextM {KELU CENTRAL}\n"
       "    }\n}\n",
       "KELU CENTRAL"},
      {"a dialog", "dialog {\n    pTitleM {\n        pTextM {Confirm Recording}\n    }\n}\n", "Confirm Recording"},
      {"an untitled dialog", "dialog {\n    nItems {2}\n}\n", "a dialog"},
      {"an untitled screen", "context {\n    id {44}\n}\n", "a screen without a title"},
      {"a nested id is not the screen's", "context {\n    x {\n        id {6}\n    }\n}\n",
       "a screen without a title"},
      {"no dump yet", "", "unknown"},
      {"a long title is cut", "context {\n    id {7}\n    pTextM {" + std::string(300, 'x') + "}\n}\n",
       std::string(200, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(tvpage::ScreenName(c.dump), c.name) << c.what;
}

// tvpage started with the given head deadline; its port and token from the
// URL it prints.
class TvPageServerTest : public ::testing::Test {
 protected:
  void Start(const char* headMs) {
    int out[2];
    ASSERT_EQ(0, pipe(out));
    server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
      dup2(out[1], 1);
      close(out[0]);
      setenv("TVPAGE_HEAD_MS", headMs, 1);
      std::string program = kelutest::Program("tvpage");
      execl(program.c_str(), program.c_str(), "-d", "/dev/ttyS7", nullptr);
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[256] = {};
    ASSERT_NE(nullptr, fgets(line, sizeof line, f));
    fclose(f);
    char printed[64] = {};
    ASSERT_EQ(2, sscanf(line, "tvpage: http://127.0.0.1:%d/?t=%63s", &port, printed)) << line;
    token = printed;
  }
  void TearDown() override {
    for (int fd : open) close(fd);
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }
  int Connect() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    open.push_back(fd);
    return fd;
  }
  void Send(int fd, const std::string& bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
  }
  // Everything the server sends until it closes.
  static std::string Reply(int fd) {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
    return got;
  }
  std::string Get(const std::string& query) {
    int fd = Connect();
    Send(fd, "GET /?" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    return Reply(fd);
  }

  pid_t server = -1;
  int port = 0;
  std::string token;
  std::vector<int> open;
};

TEST_F(TvPageServerTest, SlowClientsDoNotLockGoodOnesOut) {
  // A deadline no slow client here reaches: only making room serves the rest.
  Start("3600000");
  for (int i = 0; i < 20; i++) Send(Connect(), "GET /?t=");
  EXPECT_EQ(0u, Get("t=" + token).rfind("HTTP/1.1 200 OK\r\n", 0));
  EXPECT_EQ(0u, Get("t=" + token).rfind("HTTP/1.1 200 OK\r\n", 0));
  EXPECT_EQ(0u, Get("t=00112233445566778899aabbccddeeff").rfind("HTTP/1.1 403 Forbidden\r\n", 0));
}

TEST_F(TvPageServerTest, AHeadTrickledAByteAtATimeMeetsItsDeadline) {
  Start("300");
  int fd = Connect();
  const std::string head = "GET /?t=" + token + "&" + std::string(4000, 'x');
  // Each byte well within the time one receive may take; the whole head
  // well beyond its deadline. The server ends it long before the last.
  bool closed = false;
  for (size_t i = 0; i < head.size() && !closed; i++) {
    closed = send(fd, &head[i], 1, MSG_NOSIGNAL) != 1;
    timespec pause{0, 10000000};
    nanosleep(&pause, nullptr);
    char b;
    closed = closed || recv(fd, &b, 1, MSG_DONTWAIT | MSG_PEEK) >= 0;
  }
  EXPECT_TRUE(closed) << "a trickled head keeps its connection";
}

}  // namespace
