// The page server's request checks: a request is served only with the token,
// a loopback Host on our port, and a path of the fixed set.
#include <gtest/gtest.h>

#include <string>

#include "../tvpagerequest.h"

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

}  // namespace
