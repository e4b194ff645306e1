// The "dbquery" services over a real switcher: this process serves them
// (bus handler thread, the cache's task manager) over a volume with a
// lineup and signed policy data, and a second process is the client.
#include "db/query/dbqueryservices.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "db/query/dbquerybustypes.h"
#include "db/query/tests/lineupfixture.h"
#include "db/query/tests/policyfixture.h"
#include "events/TvBusTransport.h"
#include "events/evtswitcher.h"
#include "events/tvbushandler.h"
#include "events/tvmarshal.h"
#include "events/tvmarshalcallouts.h"
#include "platform/kelupath.h"
#include "runtime/defaultkeys.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "security/tests/secfixture.h"
#include "security/tvsectypes.h"

namespace {

// What the client saw, as one line for the test to compare.
struct Seen {
  int32_t channel = -1;  // 0: a reply without a channel
  int32_t policyGroup = -1;
  std::vector<int32_t> settled;
  int32_t closes = 0;
};

ZelStatus ClientEvent(TvBusSession* s, uint32_t length, void* payload, void* userData) {
  auto* seen = static_cast<Seen*>(userData);
  TvMarshalCallouts* callouts = TvBusConnectionGetCallouts(TvBusSessionGetConnection(s));
  uint32_t type = TvStreamTypeId(payload, length);
  void* message = nullptr;
  if (ZelStatus status = TvUnmarshal(callouts, payload, length, &message)) return status;
  if (type == kDbChannelFromUriReplyId) {
    auto* reply = static_cast<DbChannelFromUriReply*>(message);
    seen->channel = reply->channel ? reply->channel->number : 0;
  } else if (type == kTvSecPolicyDataId) {
    auto* record = static_cast<TvSecPolicyDataRecord*>(message);
    seen->policyGroup = record->vPermission.count ? static_cast<int32_t>(record->vPermission.elements[0].idGroup) : 0;
  } else if (type == kDbQuerySettledNoticeId) {
    auto* n = static_cast<DbQuerySettledNotice*>(message);
    seen->settled = {n->start, n->held, n->moreAbove, n->moreBelow};
  }
  if (message) callouts->free(message, callouts->userData);
  return kZelOk;
}

void ClientClosed(TvBusSession*, void* userData) { static_cast<Seen*>(userData)->closes++; }

bool Pump(TvBusConnection* c, const std::function<bool()>& done) {
  for (int i = 0; i < 100 && !done(); i++) {
    ZelTime timeout(50 * 1000 * 1000LL);
    TvBusProcessOneEvent(c, &timeout);
  }
  return done();
}

// Opens a session and sends one message until the server answers (the
// switcher refuses sessions until the server has registered).
bool Ask(TvBusConnection* c, uint32_t protocol, uint32_t checksum, uint32_t type, const void* record, Seen* seen,
         const std::function<bool()>& done) {
  for (int attempt = 0; attempt < 50; attempt++) {
    TvBusSession* session = nullptr;
    seen->closes = 0;
    if (TvBusOpenSession(c, protocol, checksum, &ClientEvent, &ClientClosed, seen, nullptr, &session)) return false;
    if (TvBusSendMessage(session, type, record) == kZelOk && Pump(c, [&] { return done() || seen->closes > 0; }) &&
        done())
      return true;
    if (!seen->closes) TvBusCloseSession(session);
    usleep(50000);
  }
  return false;
}

// The second process: asks both services and writes what it saw.
int Client(int out) {
  ZelMempool* pool = nullptr;
  if (ZelMempool::CreatePrivate("dbqclient", 1 << 22, nullptr, &pool) != kZelOk) return 30;
  ZelThread::SetCurrentPool(pool);
  TvMarshalCallouts* callouts = TvNewMarshalCalloutsWithLookup(pool, &DbQueryTypeLookup, nullptr);
  TvBusConnection* c = nullptr;
  if (TvBusConnect(callouts, &c) != kZelOk) return 31;
  Seen seen;
  DbChannelFromUriRequest request = {"KELU:Shared"};
  Ask(c, kDbChannelFromUriProtocol, kDbChannelFromUriChecksum, kDbChannelFromUriRequestId, &request, &seen,
      [&] { return seen.channel >= 0; });
  DbQueryRangeRequest range = {1, 0, 1, 0, 0};
  Ask(c, kDbSecurityPolicyQueryProtocol, kDbSecurityPolicyQueryChecksum, kDbQueryRangeRequestId, &range, &seen,
      [&] { return !seen.settled.empty(); });
  std::string line = std::to_string(seen.channel) + " " + std::to_string(seen.policyGroup);
  for (int32_t v : seen.settled) line += " " + std::to_string(v);
  if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 32;
  return 0;
}

struct BusServicesTest : lineuptest::LineupVolume {
  void SetUp() override {
    setenv("kelukeys", "false", 1);
    setenv("KELU_KEY", KeluDefaultKey("Test"), 1);
    unsetenv("TVBUS_SERVER");
    lineuptest::LineupVolume::SetUp();
    KeluMakeDirs(KeluTmpDir());
    cacheFlagsM |= kDbCachePollTask;
    MakeLineup({{2, {"kelu:shared"}, true, false, false}, {3, {"kelu:shared"}, true, true, false}});
    secfixture::KeyPair key;
    ASSERT_TRUE(secfixture::ReadKey(&key, secfixture::PolicyKeyPath()));
    policytest::Bytes policy = policytest::PolicyStream(7, kDbSecurityPolicyQueryProtocol);
    policytest::Store(pool, "TvSecPolicyData2", policy, secfixture::Sign(key, key.name, policy));
    StartSwitcher();
    services = new (pool) DbQueryServices();
    ASSERT_EQ(services->StartServices(pool, &DbQueryTypeLookup), 0);
  }
  void TearDown() override {
    if (services) services->StopServices(pool);
    services = nullptr;
    for (pid_t p : children) kill(-p, SIGKILL), kill(p, SIGKILL);
    for (pid_t p : children) waitpid(p, nullptr, 0);
    lineuptest::LineupVolume::TearDown();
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
    children.push_back(pid);
    return pid;
  }
  void StartSwitcher() {
    pid_t pid = Fork([] {
      ZelMempool* own = nullptr;
      if (ZelMempool::CreatePrivate("switcher", 0x200000, nullptr, &own) != kZelOk) return 20;
      ZelThread::SetCurrentPool(own);
      auto* s = new (own) EvtSwitcher(own, 0);
      ref<EvtSwitcher> held = s;
      if (s->Start() != 0) return 21;
      s->Loop();
      return 0;
    });
    std::string path = KeluTmpDir() + "/S_EventSwitcherSocket" + std::to_string(pid);
    for (int i = 0; i < 500 && access(path.c_str(), F_OK) != 0; i++) usleep(10000);
    ASSERT_EQ(access(path.c_str(), F_OK), 0) << path;
  }

  ref<DbQueryServices> services;
  std::vector<pid_t> children;
};

TEST_F(BusServicesTest, ASecondProcessGetsTheChannelAndTheVerifiedPolicy) {
  ref<TvBusHandlerZelImpl> handler = services->GetHandler();
  ASSERT_EQ(handler->servicesM.Count(), 2);
  auto* uri = static_cast<TvBusServiceZelImpl*>(handler->servicesM.Get(0).get());
  auto* policy = static_cast<TvBusServiceZelImpl*>(handler->servicesM.Get(1).get());
  EXPECT_EQ(uri->ProtocolId(), 0x10800u);
  EXPECT_EQ(uri->Checksum(), 0x9E8E1C09u);
  EXPECT_EQ(policy->ProtocolId(), 0x14100u);
  EXPECT_EQ(policy->Checksum(), 0xA98782A8u);

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t client = Fork([&] {
    close(p[0]);
    return Client(p[1]);
  });
  close(p[1]);
  std::string line;
  char buf[128];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) line.append(buf, static_cast<size_t>(n));
  close(p[0]);
  int status = 0;
  ASSERT_EQ(waitpid(client, &status, 0), client);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // channel 3 (the favourite of the URI), group 7, settled {0, 1, 0, 0}
  EXPECT_EQ(line, "3 7 0 1 0 0");
}

}  // namespace
