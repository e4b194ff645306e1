/*
 * Checks URL splitting, escaping, parameter masking, the logger's cutting of long records and the
 * setup of the call's globals. The conversion tests are tables of input and expected text,
 * compared through one helper that makes a missing string visible. The last two tests work on
 * process-wide state: they destroy the globals, change the environment and call Init again,
 * because settings made before Destroy must not reach the next call.
 */
#include "comm/commutil.h"

#include <string>

#include "comm/tests/commtest.h"

namespace {

using commtest::CommTest;

// The marker keeps an unset result apart from an empty one, so a table can expect either. The
// length is passed on, so the comparison does not stop at a zero byte inside the string.
std::string Text(const ref<ZelString>& s) { return s ? std::string(s->Utf8(), static_cast<size_t>(s->Utf8Length())) : "<null>"; }

TEST_F(CommTest, ParsesUrls) {
  // The rows show the rules: the port defaults to "80", a doubled slash after the port becomes
  // one, and a trailing "|" is dropped. The path keeps the query and the file loses it:
  // "/get/pkg.gz?x=1" gives the file "/pkg.gz".
  struct Case {
    const char* url;
    const char* host;
    const char* port;
    const char* path;
    const char* file;
  } cases[] = {
      {"http://svc.example/a/b.gz", "svc.example", "80", "/a/b.gz", "/b.gz"},
      {"http://10.0.0.1:8080//x/y", "10.0.0.1", "8080", "/x/y", "/y"},
      {"http://h/a/b.gz|", "h", "80", "/a/b.gz", "/b.gz"},
      {"http://h/get/pkg.gz?x=1", "h", "80", "/get/pkg.gz?x=1", "/pkg.gz"},
      {"http://h:81/", "h", "81", "/", "/"},
  };
  for (const Case& c : cases) {
    ref<ZelString> host, port, path, file;
    ASSERT_EQ(CommUtil::ParseUrl(pool, c.url, &host, &port, &path, &file), 0) << c.url;
    EXPECT_EQ(Text(host), c.host) << c.url;
    EXPECT_EQ(Text(port), c.port) << c.url;
    EXPECT_EQ(Text(path), c.path) << c.url;
    EXPECT_EQ(Text(file), c.file) << c.url;
  }
  // Refused are a URL without a path, one without "//", an empty text, and paths holding a CR, LF
  // or tab. The host staying unset shows that a refusal hands out no partial result.
  for (const char* bad : {"http://host-only", "no-slashes/a/b", "", "http://h/a\r\nX-Extra: 1/b.gz", "http://h/a\tb"}) {
    ref<ZelString> host, port, path, file;
    EXPECT_EQ(CommUtil::ParseUrl(pool, bad, &host, &port, &path, &file), 0xffff) << bad;
    EXPECT_FALSE(host);
  }
}

TEST_F(CommTest, EscapesExactlyTheReservedBytes) {
  ref<ZelString> out;
  CommUtil::EscapeUrl(&out, pool, "a b&c\t\xE9-._~:;{}|");
  EXPECT_EQ(Text(out), "a%20b%26c%09%E9-._~:;{}|");
  // Every one of the 24 reserved bytes, and the control and high ranges.
  const std::string reserved = " !\"#$%&'()*+,/<=>?@[\\]^`";
  ASSERT_EQ(reserved.size(), 24u);
  // Starts at 1 because a zero byte would end the text before it began.
  for (int byte = 1; byte < 256; ++byte) {
    char text[2] = {static_cast<char>(byte), 0};
    CommUtil::EscapeUrl(&out, pool, text);
    bool copied = byte >= 0x20 && byte <= 0x7e && reserved.find(static_cast<char>(byte)) == std::string::npos;
    char expect[4];
    snprintf(expect, sizeof expect, "%%%02X", byte);
    EXPECT_EQ(Text(out), copied ? std::string(text) : std::string(expect)) << byte;
  }
}

TEST_F(CommTest, UnescapesAndRoundTrips) {
  // "%%" gives one percent sign, an escape cut off by the end of the text is dropped ("ab%4" gives
  // "ab"), and one without hex digits stays as it is.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%41%42", "AB"}, {"100%%", "100%"}, {"ab%4", "ab"}, {"ab%", "ab"},
      {"http%3A%2F%2Fh%2Fx", "http://h/x"}, {"%zzq", "%zzq"}, {"%e9", "\xE9"},
  };
  for (const Case& c : cases) {
    ref<ZelString> out;
    CommUtil::UnescapeUrl(&out, pool, c.in);
    EXPECT_EQ(Text(out), c.out) << c.in;
  }
  ref<ZelString> escaped, back;
  CommUtil::EscapeUrl(&escaped, pool, "k=v&w=x y/z?\x01");
  CommUtil::UnescapeUrl(&back, pool, escaped->Utf8());
  EXPECT_EQ(Text(back), "k=v&w=x y/z?\x01");
}

TEST_F(CommTest, MasksTheParameterValue) {
  // One X replaces each character of the value up to the next "&", so "secret" gives six. A key
  // that is absent or empty leaves the output null.
  struct Case {
    const char* key;
    const char* text;
    const char* out;
  } cases[] = {
      {"pw=", "user=a&pw=secret", "user=a&pw=XXXXXX"},
      {"pw=", "pw=secret&next=1", "pw=XXXXXX&next=1"},
      {"pw=", "user=a", "<null>"},
      {"", "pw=secret", "<null>"},
  };
  for (const Case& c : cases) {
    ref<ZelString> out;
    CommUtil::MaskParam(&out, pool, c.key, c.text);
    EXPECT_EQ(Text(out), c.out) << c.text;
  }
}

TEST_F(CommTest, LoggerCutsLongRecordsInto256CharacterPieces) {
  std::string text(600, 'a');
  // The alphabet repeats every 26 characters, so a piece cut at the wrong place would differ: 256
  // % 26 is 22, and the second piece must start with "w".
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  CommGlobals::GetLogger()->Notice("%s", text.c_str());
  std::vector<std::string> pieces;
  // 600 characters make pieces of 256, 256 and 88, so the limit of 80 lets the last one through
  // while shorter records are left out.
  for (const std::string& t : logs->Texts())
    if (t.size() >= 80 && t.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) pieces.push_back(t);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], text.substr(0, 256));
  EXPECT_EQ(pieces[1], text.substr(256, 256));
  EXPECT_EQ(pieces[2], text.substr(512));
}

TEST_F(CommTest, WithoutResourcesOnlyThePasswordSettingsAreListedMasked) {
  CommGlobals::Destroy();
  setenv("DefHost", "svc.host", 1);
  setenv("DefPppPasswd", "s3cret", 1);
  ASSERT_EQ(CommGlobals::Init(pool), 0);
  EXPECT_TRUE(logs->Has("the dial-up texts are empty"));
  // The host is a text, not a setting.
  EXPECT_TRUE(logs->Has("(DefHostdoes not exist)"));
  // The mask has eight characters for a password of six, so it does not give the length away.
  EXPECT_TRUE(logs->Has("(DefPppPasswd=********)"));
  EXPECT_TRUE(logs->Has("(EmgHostdoes not exist)"));
  EXPECT_FALSE(logs->Has("s3cret"));
  unsetenv("DefHost");
  unsetenv("DefPppPasswd");
}

TEST_F(CommTest, FreshGlobalsForEveryCall) {
  CommGlobals::SetXferTimeout(5);
  CommGlobals::SaveLastCallId("call-7");
  EXPECT_EQ(kelutest::ReadFile(kelutest::Root() + "/var/persist/lastCallId"), "call-7\n");
  EXPECT_STREQ(CommGlobals::GetCallId(), "call-7");
  CommGlobals::Destroy();
  EXPECT_FALSE(CommGlobals::Get());
  // The variable has to be set before Init for FPal to show it, hence the second Destroy and Init
  // for the other standard.
  setenv("TV_STD", "PAL", 1);
  ASSERT_EQ(CommGlobals::Init(pool), 0);
  EXPECT_EQ(CommGlobals::GetXferTimeout(), 180);
  EXPECT_STREQ(CommGlobals::GetCallId(), "CallidNotSet");
  EXPECT_EQ(CommGlobals::FPal(), 1);
  CommGlobals::Destroy();
  setenv("TV_STD", "NTSC", 1);
  ASSERT_EQ(CommGlobals::Init(pool), 0);
  EXPECT_EQ(CommGlobals::FPal(), 0);
  unsetenv("TV_STD");
}

}  // namespace
