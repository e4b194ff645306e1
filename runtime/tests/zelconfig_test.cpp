#include "runtime/zelconfig.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/kelupath.h"
#include "runtime/zelnetconfig.h"
#include "testing/kelutest.h"

namespace {

class ZelConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { path = KeluPath("/etc/test.conf"); }
  void TearDown() override { ZelConfigEnd(); }
  // Makes the test file current with the given text.
  void Use(const std::string& text) {
    kelutest::WriteFile(path, text);
    ZelConfigEnd();
    ZelConfigOpen("/etc/test.conf");
  }
  std::string path;
};

TEST_F(ZelConfigTest, BoxPathsLiveUnderTheRootAndRelativePathsStayAsTheyAre) {
  ZelConfigOpen("/etc/keluconfig/network");
  ASSERT_NE(ZelConfigCurrent(), nullptr);
  EXPECT_EQ(ZelConfigCurrent()->Path(), kelutest::Root() + "/etc/keluconfig/network");
  ZelConfigOpen("relative.conf");
  EXPECT_EQ(ZelConfigCurrent()->Path(), "relative.conf");
}

struct SectionCase {
  const char* what;
  std::string text;
  const char* section;
  int32_t found;
  int32_t entries;
  const char* key;
  const char* value;  // null: absent
};

TEST_F(ZelConfigTest, ReadsSections) {
  const std::string longLine(9000, 'x');
  const SectionCase cases[] = {
      {"plain", "host\nmail 10.1.2.3\nwww 10.1.2.4\n", "host", 1, 2, "www", "10.1.2.4"},
      {"comment and empty line inside", "host\na 1\n# note\n\nb 2\n", "host", 1, 2, "b", "2"},
      {"a single word ends it", "host\na 1\nproto\nb 2\n", "host", 1, 1, "b", nullptr},
      {"a blank line is no empty line", "host\na 1\n  \nb 2\n", "host", 1, 1, "b", nullptr},
      {"header and entries with leading blanks", "  host\n\t a 1\n", "host", 1, 1, "a", "1"},
      {"later section", "proto\ntcp 6\nhost\nmail 1.2.3.4\n", "host", 1, 1, "mail", "1.2.3.4"},
      {"value keeps its inner blanks", "host\nk  a b  c\n", "host", 1, 1, "k", "a b  c"},
      {"key in braces", "host\n{a b} v\n", "host", 1, 1, "{a b}", "v"},
      {"duplicate key: the first wins", "host\nk 1\nk 2\n", "host", 1, 2, "k", "1"},
      {"last line without newline", "host\nk v", "host", 1, 1, "k", "v"},
      {"missing section", "proto\ntcp 6\n", "host", 0, 0, "tcp", nullptr},
      {"comment is no header", "#host\nhost\nk v\n", "host", 1, 1, "k", "v"},
      // An over-long line is one line: its tail is never taken for a header
      // or an entry.
      {"long line before", longLine + "host\nk v\n", "host", 0, 0, "k", nullptr},
      {"long line ends the section", "host\na 1\n" + longLine + " x\nb 2\n", "host", 1, 1, "b",
       nullptr},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    Use(c.text);
    EXPECT_EQ(ZelConfigSelectSection(c.section), c.found);
    if (c.found) {
      EXPECT_EQ(static_cast<int32_t>(ZelConfigCurrent()->Entries().size()), c.entries);
    }
    const char* got = ZelConfigGet(c.key);
    if (c.value)
      EXPECT_STREQ(got, c.value);
    else
      EXPECT_EQ(got, nullptr);
  }
}

TEST_F(ZelConfigTest, MissingFileIsNotFound) {
  ZelConfigOpen("/etc/none.conf");
  EXPECT_EQ(ZelConfigSelectSection("host"), 0);
  EXPECT_EQ(ZelConfigGet("a"), nullptr);
  EXPECT_EQ(ZelConfigSet("a", "b"), 0);
  EXPECT_EQ(ZelConfigWrite(), 0);
}

TEST_F(ZelConfigTest, FindsKeysAndEnumeratesInFileOrder) {
  Use("s\nb 2\na 1\nc 2\n");
  ASSERT_EQ(ZelConfigSelectSection("s"), 1);
  EXPECT_STREQ(ZelConfigFindKey("2"), "b");
  EXPECT_EQ(ZelConfigFindKey("3"), nullptr);
  std::string seen;
  const char* key;
  const char* value;
  EXPECT_EQ(ZelConfigNext(&key, &value), 0);  // no cursor before the rewind
  ZelConfigRewind();
  while (ZelConfigNext(&key, &value)) seen += std::string(key) + "=" + value + ";";
  EXPECT_EQ(seen, "b=2;a=1;c=2;");
}

TEST_F(ZelConfigTest, ASectionIsReadOnce) {
  Use("s\nk old\n");
  ASSERT_EQ(ZelConfigSelectSection("s"), 1);
  kelutest::WriteFile(path, "s\nk new\n");
  EXPECT_EQ(ZelConfigSelectSection("s"), 1);
  EXPECT_STREQ(ZelConfigGet("k"), "old");
  // Opening the same file again keeps what is loaded (and what is changed).
  ZelConfigSet("k", "mine");
  ZelConfigOpen("/etc/test.conf");
  EXPECT_STREQ(ZelConfigGet("k"), "mine");
}

TEST_F(ZelConfigTest, WriteBackKeepsTheRestOfTheFile) {
  const std::string before = "# network of the box\nproto\ntcp 6\n\n";
  const std::string after = "service\nftp 21/tcp\n# end\n";
  Use(before + "  host\nmail   10.1.2.3\n# between\nwww 10.1.2.4\n" + after);
  ASSERT_EQ(ZelConfigSelectSection("host"), 1);
  EXPECT_EQ(ZelConfigSet("www", "10.9.9.9"), 0);
  EXPECT_EQ(ZelConfigSet("news", "10.1.2.5"), 1);
  ASSERT_EQ(ZelConfigWrite(), 0);
  EXPECT_EQ(kelutest::ReadFile(path),
            before + "host\nmail 10.1.2.3\n# between\nwww 10.9.9.9\nnews 10.1.2.5\n" + after);
  EXPECT_EQ(kelutest::ReadFile(path + ".cbup"), "");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second change writes over the file just written.
  EXPECT_EQ(ZelConfigSet("mail", "10.0.0.1"), 0);
  ASSERT_EQ(ZelConfigWrite(), 0);
  EXPECT_EQ(kelutest::ReadFile(path),
            before + "host\nmail 10.0.0.1\n# between\nwww 10.9.9.9\nnews 10.1.2.5\n" + after);
  ZelConfigEnd();
  ZelConfigOpen("/etc/test.conf");
  ASSERT_EQ(ZelConfigSelectSection("service"), 1);
  EXPECT_STREQ(ZelConfigGet("ftp"), "21/tcp");
}

TEST_F(ZelConfigTest, UnchangedSectionIsNotWritten) {
  Use("s\nk  v\n");
  ASSERT_EQ(ZelConfigSelectSection("s"), 1);
  EXPECT_EQ(ZelConfigWrite(), 0);
  EXPECT_EQ(kelutest::ReadFile(path), "s\nk  v\n");
}

TEST_F(ZelConfigTest, RefusesPairsThatWouldNotReadBack) {
  Use("s\nk v\n");
  ASSERT_EQ(ZelConfigSelectSection("s"), 1);
  EXPECT_EQ(ZelConfigSet("k", "two\nlines"), -1);
  EXPECT_EQ(ZelConfigSet("a key", "v"), -1);
  EXPECT_EQ(ZelConfigSet("#k", "v"), -1);
  EXPECT_EQ(ZelConfigSet("k", ""), -1);
  EXPECT_EQ(ZelConfigSet("k", " leading"), -1);
  EXPECT_EQ(ZelConfigCurrent()->Dirty(), 0);
  EXPECT_STREQ(ZelConfigGet("k"), "v");
}

TEST_F(ZelConfigTest, CloseForgetsUnwrittenChanges) {
  Use("s\nk v\n");
  ASSERT_EQ(ZelConfigSelectSection("s"), 1);
  ZelConfigSet("k", "changed");
  ZelConfigSet("n", "new");
  ZelConfigClose();
  EXPECT_STREQ(ZelConfigGet("k"), "v");
  EXPECT_EQ(ZelConfigGet("n"), nullptr);
  EXPECT_EQ(ZelConfigWrite(), 0);
  EXPECT_EQ(kelutest::ReadFile(path), "s\nk v\n");
}

// A write that fails half-way (here: the file-size limit, as a full disk
// would) leaves the original whole and the change pending.
TEST_F(ZelConfigTest, FailedWriteLeavesTheOriginalIntact) {
  std::string text = "s\nk v\n";
  for (int i = 0; i < 400; ++i) text += "# filler line " + std::to_string(i) + "\n";
  Use(text);
  ASSERT_EQ(ZelConfigSelectSection("s"), 1);
  ZelConfigSet("k", "changed");

  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 1024;
  sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int32_t result = ZelConfigWrite();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(result, -1);
  EXPECT_EQ(kelutest::ReadFile(path), text);
  EXPECT_NE(access((path + ".cbup").c_str(), F_OK), 0);
  EXPECT_EQ(ZelConfigCurrent()->Dirty(), 1);
  ASSERT_EQ(ZelConfigWrite(), 0);
  EXPECT_EQ(kelutest::ReadFile(path), "s\nk changed\n" + text.substr(6));
}

TEST_F(ZelConfigTest, WriteBackDoesNotFollowALinkAtTheTemporaryName) {
  std::string victim = kelutest::Root() + "/victim";
  kelutest::WriteFile(victim, "precious\n");
  Use("s\nk v\n");
  ASSERT_EQ(symlink(victim.c_str(), (path + ".cbup").c_str()), 0);
  ASSERT_EQ(ZelConfigSelectSection("s"), 1);
  ZelConfigSet("k", "w");
  ASSERT_EQ(ZelConfigWrite(), 0);
  EXPECT_EQ(kelutest::ReadFile(victim), "precious\n");
  EXPECT_EQ(kelutest::ReadFile(path), "s\nk w\n");
}

// --- the network database ---

class ZelNetConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kelutest::WriteFile(KeluPath(kZelNetworkConfigPath),
                        "# the box's names\n"
                        "host\n"
                        "mail 10.1.2.3\n"
                        "short 10.1.2\n"
                        "big 10.1.2.256\n"
                        "words a.b.c.d\n"
                        "loop 127.0.0.1\n"
                        "proto\n"
                        "ip 0\n"
                        "tcp 6\n"
                        "udp 0x11\n"
                        "junk six\n"
                        "service\n"
                        "ftp 21/tcp\n"
                        "domain 53/udp\n"
                        "domain 53/tcp\n"
                        "huge 70000/tcp\n"
                        "network\n"
                        "loopback 127\n"
                        "octal 010\n");
  }
  void TearDown() override { ZelConfigEnd(); }
};

std::string AddressOf(const hostent* h) {
  char text[INET_ADDRSTRLEN] = "";
  if (h && h->h_addr_list[0]) inet_ntop(AF_INET, h->h_addr_list[0], text, sizeof text);
  return text;
}

TEST_F(ZelNetConfigTest, HostsByNameAndAddress) {
  hostent* h = ZelGetHostByName("mail");
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->h_name, "mail");
  EXPECT_EQ(h->h_addrtype, AF_INET);
  EXPECT_EQ(h->h_length, 4);
  EXPECT_EQ(AddressOf(h), "10.1.2.3");
  EXPECT_EQ(h->h_addr_list[1], nullptr);
  EXPECT_EQ(h->h_aliases[0], nullptr);

  const uint8_t address[4] = {10, 1, 2, 3};
  h = ZelGetHostByAddr(address, 4, AF_INET);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(h->h_name, "mail");

  const uint8_t unknown[4] = {10, 9, 9, 9};
  h_errno = 0;
  EXPECT_EQ(ZelGetHostByAddr(unknown, 4, AF_INET), nullptr);
  EXPECT_EQ(h_errno, NO_DATA);
  h_errno = 0;
  EXPECT_EQ(ZelGetHostByAddr(address, 16, AF_INET6), nullptr);
  EXPECT_EQ(h_errno, NO_DATA);
}

TEST_F(ZelNetConfigTest, UnknownAndMalformedHostsAreNotFound) {
  for (const char* name : {"nowhere", "short", "big", "words", ""}) {
    SCOPED_TRACE(name);
    h_errno = 0;
    EXPECT_EQ(ZelGetHostByName(name), nullptr);
    EXPECT_EQ(h_errno, HOST_NOT_FOUND);
  }
  // Without the file every name is unknown.
  ZelConfigEnd();
  unlink(KeluPath(kZelNetworkConfigPath).c_str());
  EXPECT_EQ(ZelGetHostByName("mail"), nullptr);
  EXPECT_EQ(h_errno, HOST_NOT_FOUND);
}

TEST_F(ZelNetConfigTest, EnumerationSkipsMalformedEntries) {
  std::string seen;
  ZelSetHostEnt(0);
  while (hostent* h = ZelGetHostEnt()) seen += std::string(h->h_name) + "=" + AddressOf(h) + ";";
  ZelEndHostEnt();
  EXPECT_EQ(seen, "mail=10.1.2.3;loop=127.0.0.1;");

  // A lookup in between does not disturb the enumeration.
  seen.clear();
  ZelSetProtoEnt(1);
  while (protoent* p = ZelGetProtoEnt()) {
    seen += std::string(p->p_name) + "=" + std::to_string(p->p_proto) + ";";
    ZelGetProtoByName("tcp");
  }
  ZelEndProtoEnt();
  EXPECT_EQ(seen, "ip=0;tcp=6;udp=17;");

  seen.clear();
  ZelSetServEnt(0);
  while (servent* s = ZelGetServEnt())
    seen += std::string(s->s_name) + "=" + std::to_string(ntohs(static_cast<uint16_t>(s->s_port))) +
            "/" + s->s_proto + ";";
  ZelEndServEnt();
  EXPECT_EQ(seen, "ftp=21/tcp;domain=53/udp;domain=53/tcp;");

  seen.clear();
  ZelSetNetEnt(0);
  while (netent* n = ZelGetNetEnt()) seen += std::string(n->n_name) + "=" + std::to_string(n->n_net) + ";";
  ZelEndNetEnt();
  EXPECT_EQ(seen, "loopback=127;octal=8;");
}

TEST_F(ZelNetConfigTest, ProtocolsServicesAndNetworks) {
  protoent* p = ZelGetProtoByName("udp");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->p_proto, 17);
  EXPECT_EQ(ZelGetProtoByName("junk"), nullptr);
  p = ZelGetProtoByNumber(6);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->p_name, "tcp");
  EXPECT_EQ(ZelGetProtoByNumber(17), nullptr);  // compared as written: "0x11"

  servent* s = ZelGetServByName("ftp", "tcp");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->s_name, "ftp");
  EXPECT_EQ(ntohs(static_cast<uint16_t>(s->s_port)), 21);
  EXPECT_STREQ(s->s_proto, "tcp");
  EXPECT_EQ(ZelGetServByName("ftp", "udp"), nullptr);
  EXPECT_EQ(ZelGetServByName("huge", "tcp"), nullptr);
  s = ZelGetServByName("domain", "tcp");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->s_proto, "tcp");
  s = ZelGetServByPort(htons(53), "tcp");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->s_name, "domain");
  EXPECT_EQ(ZelGetServByPort(htons(21), "udp"), nullptr);
  s = ZelGetServByPort(htons(21), nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->s_proto, "tcp");

  netent* n = ZelGetNetByName("loopback");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->n_net, 127u);
  EXPECT_EQ(n->n_addrtype, AF_INET);
  n = ZelGetNetByAddr(127, AF_INET);
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->n_name, "loopback");
  EXPECT_EQ(ZelGetNetByAddr(127, AF_INET6), nullptr);
}

// The box's table stands beside the C library's: its functions keep their
// own data.
TEST_F(ZelNetConfigTest, LeavesTheCLibraryResolverAlone) {
  kelutest::WriteFile(KeluPath(kZelNetworkConfigPath), "proto\ntcp 99\n");
  protoent* ours = ZelGetProtoByName("tcp");
  ASSERT_NE(ours, nullptr);
  EXPECT_EQ(ours->p_proto, 99);
  protoent* system = ::getprotobyname("tcp");
  if (system) {
    EXPECT_EQ(system->p_proto, 6);
  }
}

}  // namespace
