// The "dbquery" services on a running box: switcherstart -m mounts the volume
// through mfsd; a second client of the volume serves the services there (its
// database, the bus handler thread, the cache's task manager) over a lineup
// and signed policy data, and a third process is the client. The client
// notes every message it gets, in order, and asks the server to change the
// policy data between its steps. Server and mfsd are dbquerybox_probe: the
// file system's shared objects need the same program on both sides.
#include "db/query/dbqueryservices.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/query/dbquerybustypes.h"
#include "events/TvBusTransport.h"
#include "events/tvbushandler.h"
#include "events/tvmarshal.h"
#include "events/tvmarshalcallouts.h"
#include "security/tvsectypes.h"
#include "shell/tests/boxshell.h"

namespace {

// --- the client ---

// Every message of the client's sessions as one word: c<number> (c0: a
// reply without a channel), p<group>, r (reset), s<start>,<held>,<above>,<below>;
// the session's letter in front.
struct Log {
  std::vector<std::string> words;
};
struct Tag {
  Log* log;
  char letter;
  int closes = 0;
};

ZelStatus ClientEvent(TvBusSession* s, uint32_t length, void* payload, void* userData) {
  auto* tag = static_cast<Tag*>(userData);
  TvMarshalCallouts* callouts = TvBusConnectionGetCallouts(TvBusSessionGetConnection(s));
  uint32_t type = TvStreamTypeId(payload, length);
  void* message = nullptr;
  if (ZelStatus status = TvUnmarshal(callouts, payload, length, &message)) return status;
  std::string word(1, tag->letter);
  if (type == kDbChannelFromUriReplyId) {
    auto* reply = static_cast<DbChannelFromUriReply*>(message);
    word += "c" + std::to_string(reply->channel ? reply->channel->number : 0);
  } else if (type == kTvSecPolicyDataId) {
    auto* record = static_cast<TvSecPolicyDataRecord*>(message);
    word += "p" + std::to_string(record->vPermission.count ? record->vPermission.elements[0].idGroup : 0);
  } else if (type == kDbQueryResetNoticeId) {
    word += "r";
  } else if (type == kDbQuerySettledNoticeId) {
    auto* n = static_cast<DbQuerySettledNotice*>(message);
    word += "s" + std::to_string(n->start) + "," + std::to_string(n->held) + "," + std::to_string(n->moreAbove) +
            "," + std::to_string(n->moreBelow);
  } else {
    word += "?" + std::to_string(type);
  }
  // A range request wakes its query twice (its window, then its prefetch):
  // a query that settles between the two says so twice, the same words.
  std::vector<std::string>& words = tag->log->words;
  bool repeated = type == kDbQuerySettledNoticeId && !words.empty() && words.back() == word;
  if (!repeated) words.push_back(word);
  if (message) callouts->free(message, callouts->userData);
  return kZelOk;
}

void ClientClosed(TvBusSession*, void* userData) { static_cast<Tag*>(userData)->closes++; }

class Client {
 public:
  Client(TvBusConnection* c, int commands, int acks) : c_(c), commands_(commands), acks_(acks) {}

  // Handles events until the log holds `words` words (or the session
  // closed); the bound only keeps a broken server from holding the test.
  bool Until(size_t words, const Tag* tag = nullptr) {
    for (int i = 0; i < 900 && log_.words.size() < words && !(tag && tag->closes); i++) {
      ZelTime timeout(50 * 1000 * 1000LL);
      TvBusProcessOneEvent(c_, &timeout);
    }
    return log_.words.size() >= words;
  }
  // Opens a session and sends one message until it is answered: the switcher
  // refuses sessions until the server has registered.
  TvBusSession* Open(char letter, uint32_t protocol, uint32_t checksum, uint32_t type, const void* record) {
    Tag* tag = &tags_[letter];
    *tag = Tag{&log_, letter};
    size_t before = log_.words.size();
    for (int attempt = 0; attempt < 1200; attempt++) {
      TvBusSession* session = nullptr;
      tag->closes = 0;
      if (TvBusOpenSession(c_, protocol, checksum, &ClientEvent, &ClientClosed, tag, nullptr, &session)) return nullptr;
      if (TvBusSendMessage(session, type, record) == kZelOk && Until(before + 1, tag)) return session;
      if (!tag->closes) TvBusCloseSession(session);
      usleep(50000);  // the server's registration is not an event we can see
    }
    return nullptr;
  }
  TvBusSession* Policy(char letter, const DbQueryRangeRequest& range) {
    return Open(letter, kDbSecurityPolicyQueryProtocol, kDbSecurityPolicyQueryChecksum, kDbQueryRangeRequestId,
                &range);
  }
  void Uri(char letter, const char* uri) {
    DbChannelFromUriRequest request = {uri};
    TvBusSession* s = Open(letter, kDbChannelFromUriProtocol, kDbChannelFromUriChecksum, kDbChannelFromUriRequestId,
                           &request);
    if (s) TvBusCloseSession(s);
  }
  // Sends and waits for `more` words more.
  void Send(TvBusSession* s, uint32_t type, const void* record, size_t more) {
    size_t before = log_.words.size();
    if (s && TvBusSendMessage(s, type, record) == kZelOk) Until(before + more);
  }
  // Has the server store policy data; once stored, waits for `more` words.
  void Store(const std::string& command, size_t more = 0) {
    size_t before = log_.words.size();
    std::string line = command + "\n";
    char ack = 0;
    if (write(commands_, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && read(acks_, &ack, 1) == 1)
      Until(before + more);
  }
  std::string Line() const {
    std::string line;
    for (const std::string& w : log_.words) line += (line.empty() ? "" : " ") + w;
    return line;
  }

 private:
  TvBusConnection* c_;
  int commands_, acks_;
  Log log_;
  std::map<char, Tag> tags_;  // nodes stay put: sessions keep their address
};

constexpr DbQueryRangeRequest kFirst = {1, 0, 1, 0, 0};

// --- the box ---

class BusServices : public boxshell::BoxShell {
 protected:
  void SetUp() override {
    setenv("kelukeys", "false", 1);
    setenv("KELU_KEY", KeluDefaultKey("Test"), 1);
    unsetenv("TVBUS_SERVER");
    // The server's idle queries validate again at once rather than after 30 s.
    setenv("DB_QUERY_IDLE_MS", "300", 1);
    // Nor is the server's store held off while the queries read.
    setenv("MFS_HOLDOFF_SECONDS", "0", 1);
    BoxShell::SetUp();
    ASSERT_EQ(unlink(Tvbin("mfsd").c_str()), 0);
    Install("mfsd", "dbquerybox_probe");
    Install("dbqserver", "dbquerybox_probe");
    StartBox();
  }
  void TearDown() override {
    // The server stops its services at the end of its commands.
    for (int fd : {commands_[1], ready_[0], acks_[0]})
      if (fd >= 0) close(fd);
    if (server_ > 0) {
      EXPECT_EQ(Wait(server_, 60000), 0) << kelutest::ReadFile(Root() + "/server.err");
    }
    BoxShell::TearDown();
  }
  pid_t Fork(const std::function<int()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      setpgid(0, 0);
      ZelThread::SetCurrentGroupId(getpid());
      _exit(body());
    }
    setpgid(pid, pid);
    return pid;
  }
  // The server on the box's volume; answers its ready line. Only its own
  // ends of the pipes reach it (it stops at the end of its commands).
  std::string StartServer(bool policy) {
    for (int* p : {commands_, ready_, acks_}) EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
    int in = commands_[0], out = ready_[1], acks = acks_[1];
    for (int fd : {in, out, acks}) fcntl(fd, F_SETFD, 0);
    server_ = shelltest::Spawn({Tvbin("dbqserver"), std::to_string(in), std::to_string(out), std::to_string(acks),
                                policy ? "1" : "0"},
                               BoxEnv(), "server");
    for (int fd : {in, out, acks}) close(fd);
    std::string line;
    char c = 0;
    while (read(ready_[0], &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Runs the client's steps in a process of its own; answers what it saw.
  std::string RunClient(const std::function<void(Client*)>& steps) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    int commands = commands_[1], acks = acks_[0];
    pid_t pid = Fork([&] {
      close(p[0]);
      ZelMempool* pool = nullptr;
      if (ZelMempool::CreatePrivate("dbqclient", 1 << 22, nullptr, &pool) != kZelOk) return 30;
      ZelThread::SetCurrentPool(pool);
      TvMarshalCallouts* callouts = TvNewMarshalCalloutsWithLookup(pool, &DbQueryTypeLookup, nullptr);
      TvBusConnection* c = nullptr;
      if (TvBusConnect(callouts, &c) != kZelOk) return 31;
      Client client(c, commands, acks);
      steps(&client);
      std::string line = client.Line();
      return write(p[1], line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 32;
    });
    close(p[1]);
    std::string line;
    char buf[256];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) line.append(buf, static_cast<size_t>(n));
    close(p[0]);
    EXPECT_EQ(Wait(pid, 120000), 0);
    return line;
  }

  int commands_[2] = {-1, -1}, ready_[2] = {-1, -1}, acks_[2] = {-1, -1};
  pid_t server_ = 0;
};

TEST_F(BusServices, TheChannelAndOnlyVerifiedPolicyReachASecondProcess) {
  EXPECT_EQ(StartServer(true), "ready 10800/9E8E1C09 14100/A98782A8");
  std::string seen = RunClient([](Client* c) {
    c->Uri('U', "KELU:Shared");
    c->Uri('U', "KELU:Nobody");
    TvBusSession* a = c->Policy('A', kFirst);
    c->Until(4);
    // The request message changes nothing: the same query sees the change
    // at its next validation and says so.
    DbQueryRequest request = {5};
    c->Send(a, kDbQueryRequestId, &request, 0);
    c->Store("s8", 1);
    c->Send(a, kDbQueryRangeRequestId, &kFirst, 2);
    // Unsigned data, and data under another's signature: no record. Each
    // request goes after the validation that saw the change, whenever that is.
    c->Store("u9", 1);
    c->Send(a, kDbQueryRangeRequestId, &kFirst, 1);
    c->Store("t9", 1);
    c->Send(a, kDbQueryRangeRequestId, &kFirst, 1);
  });
  // channel 3 (the favourite of the URI's surf channels), none for the other
  EXPECT_EQ(seen, "Uc3 Uc0 Ap7 As0,1,0,0 Ar Ap8 As0,1,0,0 Ar As0,0,0,0 Ar As0,0,0,0");
}

// The missing data is watched through its longest existing prefix; closing
// a session while its query fetches stops that query, and the service goes on.
TEST_F(BusServices, DataArrivingLaterResetsTheQueryAndAClosedSessionsQueryStops) {
  EXPECT_EQ(StartServer(false), "ready 10800/9E8E1C09 14100/A98782A8");
  std::string seen = RunClient([](Client* c) {
    TvBusSession* a = c->Policy('A', kFirst);
    c->Store("s7", 1);
    c->Send(a, kDbQueryRangeRequestId, &kFirst, 2);
    c->Store("s8");
    TvBusSendMessage(a, kDbQueryRangeRequestId, &kFirst);
    TvBusCloseSession(a);
    TvBusSession* b = c->Policy('B', kFirst);
    c->Until(6);
    c->Store("s9", 1);
    c->Send(b, kDbQueryRangeRequestId, &kFirst, 2);
  });
  EXPECT_EQ(seen, "As0,0,0,0 Ar Ap7 As0,1,0,0 Bp8 Bs0,1,0,0 Br Bp9 Bs0,1,0,0");
}

// A unit on the satellite guide (a board with a built-in receiver) has no
// lookup by URI.
TEST_F(BusServices, SatelliteGuideUnitsAnswerNoChannel) {
  KeluMakeDirs(Root() + "/dev");
  kelutest::WriteFile(Root() + "/dev/mswitch0", "kind=2 digital=1 analog=1\n");
  StartServer(false);
  EXPECT_EQ(RunClient([](Client* c) { c->Uri('U', "KELU:Shared"); }), "Uc0");
}

}  // namespace
