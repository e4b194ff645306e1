// Fonts fetched over HTTP from a loopback server in the test: error pages,
// headers split across reads, and limits on what a server may send.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/tests/fontmodule.h"
#include "graphics/tvfonthttp.h"
#include "runtime/tests/logcapture.h"

using namespace fonttest;

namespace {

// Answers each connection in turn with the next handler; a handler gets
// the connection after its request was read.
class HttpServer {
 public:
  using Handler = std::function<void(int connection)>;
  explicit HttpServer(std::vector<Handler> handlers) : handlersM(std::move(handlers)) {
    fdM = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fdM, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fdM, reinterpret_cast<sockaddr*>(&a), &len);
    portM = ntohs(a.sin_port);
    listen(fdM, 4);
    threadM = std::thread([this] { Serve(); });
  }
  // Each connection gets the next canned response.
  explicit HttpServer(const std::vector<std::string>& responses) : HttpServer(Canned(responses)) {}
  ~HttpServer() {
    shutdown(fdM, SHUT_RDWR);
    threadM.join();
    for (std::thread& t : connectionsM) t.join();
    close(fdM);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(portM) + path; }
  // Writes the whole response; false when the client went away.
  static bool Send(int c, const std::string& r) {
    for (size_t at = 0; at < r.size();) {
      ssize_t n = send(c, r.data() + at, r.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }
  std::vector<std::string> requests;

 private:
  static std::vector<Handler> Canned(const std::vector<std::string>& responses) {
    std::vector<Handler> out;
    // One write: on loopback the client then reads it in 4096-byte pieces.
    for (const std::string& r : responses) out.push_back([r](int c) { Send(c, r); });
    return out;
  }
  // Connections are served side by side, the handlers taken in the order
  // the connections arrive.
  void Serve() {
    for (const Handler& handler : handlersM) {
      int c = accept(fdM, nullptr, nullptr);
      if (c < 0) return;
      connectionsM.emplace_back([this, c, &handler] {
        std::string request;
        char ch;
        while (request.find("\r\n\r\n") == std::string::npos && read(c, &ch, 1) == 1) request += ch;
        {
          std::lock_guard<std::mutex> lock(mutexM);
          requests.push_back(request);
        }
        handler(c);
        close(c);
      });
    }
  }
  std::vector<Handler> handlersM;
  std::vector<std::thread> connectionsM;
  std::mutex mutexM;
  int fdM = -1;
  int portM = 0;
  std::thread threadM;
};

std::string Header(const std::string& status, const std::string& extra = "") {
  return "HTTP/1.0 " + status + "\r\n" + extra + "\r\n";
}

struct FetchCase {
  const char* what;
  std::string response;
  int32_t result;
  std::string body;
};

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override { ZelMempool::CreatePrivate("fetch", 4 << 20, nullptr, &pool); }
  void TearDown() override { pool->~ZelMempool(); }
  ZelMempool* pool = nullptr;
};

TEST_F(FetchTest, ResponsesAndLimits) {
  std::string font = BuiltInFace("Verdana");
  std::string cl = "Content-Length: " + std::to_string(font.size()) + "\r\n";
  // The blank line straddles the first 4096-byte read.
  std::string pad = "X-Pad: " + std::string(4094 - 17 - 7, 'a') + "\r\n";
  std::string big(kTvHttpMaxBody + 1, 'b');
  FetchCase cases[] = {
      {"plain", Header("200 OK", cl) + font, 0, font},
      {"no length, grows", Header("200 OK") + font, 0, font},
      {"split header", Header("200 OK", pad) + font, 0, font},
      {"cut short of its length", Header("200 OK", cl) + font.substr(0, font.size() / 2), kTvHttpIoError, ""},
      {"error page", Header("404 Not Found", cl) + font, kTvHttpNotOk, ""},
      {"other version", "HTTP/1.1 200 OK\r\n\r\n" + font, kTvHttpNotOk, ""},
      {"nothing", "", kTvHttpNotOk, ""},
      {"endless header", "HTTP/1.0 200 OK\r\n" + std::string(kTvHttpMaxHeader + 100, 'h'), kTvHttpTooLarge, ""},
      {"huge length", Header("200 OK", "Content-Length: 99999999999\r\n") + "x", kTvHttpTooLarge, ""},
      {"body past the limit", Header("200 OK") + big, kTvHttpTooLarge, ""},
  };
  std::vector<std::string> responses;
  for (auto& c : cases) responses.push_back(c.response);
  HttpServer server(responses);
  for (auto& c : cases) {
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint32_t length = 7;
    int32_t result = TvFontFetchHttp(server.Url("/fonts/x.ttf").c_str(), pool, &data, &length, 1);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), c.body) << c.what;
    if (data) pool->Free(data);
  }
  ASSERT_FALSE(server.requests.empty());
  EXPECT_EQ(server.requests[0], "GET /fonts/x.ttf HTTP/1.0 \r\n\r\n");
}

// The test's clock: the server moves it on before each byte it trickles.
std::atomic<int64_t> gNowMsG{0};
int64_t TestClock() { return gNowMsG.load(); }

// A server that sends a byte every 29 s, each within the 30 s a read may
// wait, for as long as the client listens: the whole fetch still ends at
// its deadline, with nothing kept.
TEST_F(FetchTest, ATricklingServerRunsIntoTheDeadline) {
  TvFontSetFetchClock(TestClock);
  {
    HttpServer server(std::vector<HttpServer::Handler>{[](int c) {
      bool listening = HttpServer::Send(c, Header("200 OK", "Content-Length: 100000\r\n"));
      while (listening) {
        gNowMsG += 29000;
        listening = HttpServer::Send(c, "x");
      }
    }});
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    uint32_t length = 7;
    EXPECT_EQ(TvFontFetchHttp(server.Url("/slow.ttf").c_str(), pool, &data, &length, 1), kTvHttpTimedOut);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
  }
  TvFontSetFetchClock(nullptr);
}

TEST_F(FetchTest, BadUrlsAndClosedPorts) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int closedPort = ntohs(a.sin_port);
  close(s);
  uint8_t* data;
  uint32_t length;
  struct { std::string url; int32_t result; } cases[] = {
      {"http://127.0.0.1:80", kTvHttpBadUrl},
      {"http://127.0.0.1:notaport/x", kTvHttpBadUrl},
      {"http:///x", kTvHttpBadUrl},
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/x.ttf", kTvHttpNoConnect},
  };
  for (auto& c : cases) EXPECT_EQ(TvFontFetchHttp(c.url.c_str(), pool, &data, &length, 1), c.result) << c.url;
}

// A program measuring text with a font another program is still fetching
// does not wait on that fetch: the server holds the first program's answer
// until the second one has measured (fetching it for itself), and the first
// one then finds the font in place.
TEST(FontFetchSharedTest, AFetchHoldsNoLockOthersWaitOn) {
  InstallBuiltInFaces();
  int urlPipe[2], widthPipe[2];
  ASSERT_EQ(pipe(urlPipe), 0);
  ASSERT_EQ(pipe(widthPipe), 0);
  std::u16string text = U("Hello");
  pid_t first = fork();
  if (first == 0) {
    close(urlPipe[1]);
    close(widthPipe[0]);
    std::string url;
    char ch;
    while (read(urlPipe[0], &ch, 1) == 1 && ch != '\n') url += ch;
    Process p;
    p.Start("fetcher");
    TvFontManagerInit(p.pool);
    {
      TvFontHandle font;
      TvFontManager::Get()->GetFont(&font, url.c_str(), 20, 1, 0, 0);
      dprintf(widthPipe[1], "%d\n", font->GetTextWidth(W(text)));
    }
    TvFontManagerShutdown();
    p.Stop();
    _exit(0);
  }
  close(urlPipe[0]);
  close(widthPipe[1]);

  std::string answer = Header("200 OK") + BuiltInFace("Monaco");
  std::promise<void> requested, measured;
  std::future<void> hasMeasured = measured.get_future();
  bool heldUntilMeasured = false;
  HttpServer server(std::vector<HttpServer::Handler>{
      [&](int c) {
        requested.set_value();
        // Bounded only for the failing case, where the measure waits on us.
        heldUntilMeasured = hasMeasured.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        HttpServer::Send(c, answer);
      },
      [&](int c) { HttpServer::Send(c, answer); },
  });
  std::string line = server.Url("/Monaco.ttf") + "\n";
  ASSERT_EQ(write(urlPipe[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  requested.get_future().wait();  // the first program is inside its fetch

  Process p;
  p.Start("measurer");
  ASSERT_EQ(TvFontManagerInit(p.pool), 0);
  {
    TvFontHandle font;
    TvFontManager::Get()->GetFont(&font, server.Url("/Monaco.ttf").c_str(), 20, 1, 0, 0);
    EXPECT_EQ(font->GetTextWidth(W(text)), 60);
  }
  measured.set_value();
  std::string firstWidth = logtest::ReadAll(widthPipe[0]);
  int status = 0;
  waitpid(first, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(firstWidth, "60\n");
  EXPECT_TRUE(heldUntilMeasured);
  TvFontManagerShutdown();
  p.Stop();
  close(urlPipe[1]);
  close(widthPipe[0]);
}

TEST_F(FontModuleTest, HttpFontsDrawAndErrorPagesDoNot) {
  std::string font = BuiltInFace("Monaco");
  HttpServer server({Header("200 OK") + font, Header("404 Not Found") + font});
  std::u16string text = U("Hello");
  EXPECT_EQ(Font(server.Url("/Monaco.ttf").c_str(), 20)->GetTextWidth(W(text)), 60);
  EXPECT_EQ(Font(server.Url("/Missing.ttf").c_str(), 20)->GetTextWidth(W(text)), 0);
}

}  // namespace
