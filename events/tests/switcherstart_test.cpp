// switcherstart run as the real keluapp under its name, with test services
// (kelu_testservice) and a stand-in mfsd under KELU_ROOT/tvbin by the
// table's names. The test process is the subreaper of everything it starts,
// so the background switcher and its services are reaped here and killed in
// TearDown whatever happened.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "events/evtswitcher.h"
#include "events/evtwire.h"
#include "events/svclauncher.h"
#include "platform/boxprocess.h"
#include "platform/kelupath.h"
#include "runtime/defaultkeys.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "events/tests/switcherbox.h"
#include "testing/kelutest.h"

extern char** environ;

namespace {

using boxtest::Env;
using boxtest::Eventually;
using boxtest::Has;
using boxtest::Outcome;

std::string UsageText(const std::string& n) {
  return "Usage:\n\n    " + n + " -w\n\n        Just waits until the switcher is ready.  Doesn't start it.\n\n    " +
         n + " [-f] [-m] [-h heapsize] [-F]\n\n        Starts the event switcher.\n" +
         "        -f will kill any switcher already running\n        -m will also start mfsd\n" +
         "        -h sets the size of the mempool for the switcher\n" +
         "        -F runs in foreground (doesn't return until switcher exits)\n\n    " + n +
         " -k\n\n        Stopts the event switcher.\n\n    " + n +
         " -l\n\n        Tells an already running switcher to launch applications.\n\n    " + n +
         " -q\n        Returns 0 if switcher is alive, non-zero otherwise.\n\n";
}

bool IsLowerHex32(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "name phase," for every "Launching /tvbin/<name> phase <n>" of the log.
std::string Launches(const std::string& log) {
  std::string out;
  const std::string mark = "Launching /tvbin/";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    size_t end = log.find('\n', at);
    std::string line = log.substr(at + mark.size(), end - at - mark.size());
    size_t phase = line.find(" phase ");
    out += line.substr(0, phase) + " " + line.substr(phase + 7) + ",";
  }
  return out;
}

// Every process whose parent is this test.
class SwitcherStart : public boxtest::SwitcherBoxTest {};

TEST_F(SwitcherStart, UsageAndRequestsWithoutSwitcher) {
  const std::string usage = UsageText(Tvbin("switcherstart"));
  struct Case {
    std::vector<std::string> args;
    std::string exactPrefix;  // "" : only the usage must end the output
  };
  const Case cases[] = {
      {{"-x"}, ""},
      {{"-h"}, ""},  // -h wants its number
      {{"stray"}, "extra argument: \"stray\"\n\n"},
      {{"-q", "-h", "12", "more"}, "extra argument: \"more\"\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Outcome r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.err.size(), usage.size());
    EXPECT_EQ(r.err.substr(r.err.size() - usage.size()), usage);
    if (!c.exactPrefix.empty()) {
      EXPECT_EQ(r.err, c.exactPrefix + usage);
    }
  }

  // Nothing to talk to: every request says so in its status.
  Outcome q = Run({"-q"});
  EXPECT_EQ(q.status, 1);
  EXPECT_EQ(q.err, "");
  Outcome l = Run({"-l"});
  EXPECT_EQ(l.status, 1);
  EXPECT_TRUE(Has(l.err, "0x190001")) << l.err;
  Outcome k = Run({"-k"});
  EXPECT_EQ(k.status, 1);
  EXPECT_TRUE(Has(k.err, "0x190001")) << k.err;
}

TEST_F(SwitcherStart, BackgroundStartAnswersThenStopTellsClientsToDie) {
  Outcome s = Start();
  ASSERT_EQ(s.status, 0) << s.err;
  pid_t switcher = SwitcherPid();
  ASSERT_GT(switcher, 1) << "the launcher returned before its switcher was there";
  // Every row is reported: nothing is installed.
  EXPECT_TRUE(Has(SwitcherErr(), "Not going to start Test service with NULL executable\n"));
  EXPECT_TRUE(Has(SwitcherErr(), "Not going to start Mcp (/tvbin/mcp isn't an existing executable)\n"));

  EXPECT_EQ(Run({"-q"}).status, 0);
  Outcome w = Run({"-w"});
  EXPECT_EQ(w.status, 0) << w.err;

  // A second switcher cannot take over, in the foreground or the background.
  Outcome f = Run({"-F"});
  EXPECT_EQ(f.status, 1);
  EXPECT_TRUE(Has(f.err, "Event switcher returned error: 0x1\n")) << f.err;
  Outcome again = Run({});
  EXPECT_NE(again.status, 0);
  EXPECT_TRUE(Has(again.err, "0x5000c")) << again.err;
  EXPECT_EQ(SwitcherPid(), switcher);

  int client = Connect();
  ASSERT_GE(client, 0);
  pid_t stop = Spawn({"-k"}, {}, "stop");
  EXPECT_EQ(Wait(switcher), 1);
  EXPECT_EQ(NextWord0(client), EvtControlWord0(CLIENT_DIE));
  close(client);
  EXPECT_EQ(Wait(stop), 0) << kelutest::ReadFile(Root() + "/out/stop.err");
  EXPECT_EQ(Run({"-q"}).status, 1);
}

TEST_F(SwitcherStart, ForceStopsTheRunningSwitcherFirst) {
  ASSERT_EQ(Start().status, 0);
  pid_t old = SwitcherPid();
  ASSERT_GT(old, 1);
  pid_t start = Spawn({"-f"}, {}, "force");
  EXPECT_EQ(Wait(old), 1);
  EXPECT_EQ(Wait(start), 0) << kelutest::ReadFile(Root() + "/out/force.err");
  pid_t now = SwitcherPid();
  EXPECT_GT(now, 1);
  EXPECT_NE(now, old);
}

TEST_F(SwitcherStart, LaunchesPhaseByPhaseWithFreshKeys) {
  // Phone Home holds phase 40 on until it has sent both its acknowledgements.
  SvcFile("vrphonehome.hold", "");
  SvcFile("vrphonehome.acks", "2 2");
  const std::vector<std::string> names = {"mcp", "vrphonehome", "EpgManager", "thttpd", "vismora"};
  StartAndLaunch(names);

  ASSERT_TRUE(Eventually([] { return Order() == "mcp\nvrphonehome\n"; })) << Order();
  ASSERT_TRUE(Eventually([this] { return Has(SwitcherLog(), "is service Phone Home"); }));
  usleep(300000);
  EXPECT_EQ(Order(), "mcp\nvrphonehome\n") << "a phase started before Phone Home acknowledged";

  unlink((SvcDir() + "/vrphonehome.hold").c_str());
  ASSERT_TRUE(Eventually([this] { return Has(SwitcherLog(), "Service Vis Mora has finished startup"); }))
      << SwitcherLog();
  // Epg Manager does not wait, so thttpd follows it at once and Epg Manager
  // may note itself (and acknowledge) at any time after; Vis Mora waits for
  // thttpd.
  ASSERT_TRUE(Eventually([this] {
    return Has(SwitcherLog(), "Unexpected Acknowledgement by service Epg Manager") && Has(Order(), "EpgManager\n");
  })) << SwitcherLog();
  std::string log = SwitcherLog();
  EXPECT_EQ(Launches(log), "mcp 10,vrphonehome 20,EpgManager 40,thttpd 60,vismora 80,");
  std::string order = Order();
  size_t epg = order.find("EpgManager\n");
  std::string others = order.substr(0, epg) + order.substr(epg + 11);
  EXPECT_EQ(others, "mcp\nvrphonehome\nthttpd\nvismora\n") << order;
  EXPECT_GE(epg, std::string("mcp\nvrphonehome\n").size()) << "Epg Manager before its phase: " << order;
  EXPECT_TRUE(Has(log, "First CLIENT_STARTUP event, current 1, total 2")) << log;
  EXPECT_TRUE(Has(log, "Another CLIENT_STARTUP event, current 2, total 2"));
  EXPECT_TRUE(Has(log, "Service Phone Home has finished startup"));

  // Each program got its own fresh key, and the switcher knew it by it.
  std::set<std::string> keys;
  for (const std::string& n : names) {
    std::string key = Seen(n, "key");
    EXPECT_TRUE(IsLowerHex32(key)) << n << " saw " << key;
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), names.size());
  EXPECT_NE(Seen("mcp", "key"), KeluDefaultKey("mcp"));
  for (const char* service : {"Mcp", "Phone Home", "Epg Manager", "thttpd", "Vis Mora"})
    EXPECT_TRUE(Has(log, std::string("is service ") + service)) << service;
  EXPECT_EQ(Seen("mcp", "cwd"), Root());
  EXPECT_EQ(Seen("vismora", "cwd"), Root() + "/tvbin");

  // Only the first request launches.
  EXPECT_EQ(Run({"-l"}).status, 0);
  usleep(200000);
  EXPECT_EQ(Launches(SwitcherLog()), Launches(log));
}

struct EnvCase {
  const char* label;
  Env env;
  std::vector<std::string> installed;
  std::string order;          // what starts, in order
  std::string message;        // on the switcher's standard error, or ""
  const char* defaultKeyOf;   // the first service keeps this default key, or null
};

class SwitcherStartEnv : public SwitcherStart, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(SwitcherStartEnv, ChoosesServicesAndKeys) {
  const EnvCase& c = GetParam();
  StartAndLaunch(c.installed, c.env);
  ASSERT_TRUE(Eventually([&] { return Order() == c.order; })) << Order();
  if (!c.message.empty()) {
    EXPECT_TRUE(Has(SwitcherErr(), c.message)) << SwitcherErr();
  }
  std::string first = c.order.substr(0, c.order.find('\n'));
  std::string key = Seen(first, "key");
  if (c.defaultKeyOf) {
    EXPECT_EQ(key, KeluDefaultKey(c.defaultKeyOf));
  } else {
    EXPECT_TRUE(IsLowerHex32(key)) << key;
    if (const char* fixed = KeluDefaultKey(first.c_str())) {
      EXPECT_NE(key, fixed);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwitcherStartEnv,
    ::testing::Values(
        // Phase 20 starts without waiting for the disabled phase 10.
        EnvCase{"dont_start_mcp", {{"dont_start_mcp", "1"}}, {"mcp", "vrphonehome"}, "vrphonehome\n",
                "Not going to start Mcp\n", nullptr},
        // Programs started by hand with their defaults stay recognisable.
        EnvCase{"kelukeys", {{"kelukeys", "false"}}, {"mcp"}, "mcp\n", "", "mcp"},
        EnvCase{"gravik", {{"TVUI", "gravik"}}, {"vismora", "gravik"}, "gravik\n", "", nullptr},
        EnvCase{"vismora", {{"TVUI", "vismora"}}, {"vismora", "gravik"}, "vismora\n", "", nullptr}),
    [](const ::testing::TestParamInfo<EnvCase>& param) { return std::string(param.param.label); });

TEST_F(SwitcherStart, ServiceThatCannotStartFailsTheLaunchButNotLaterPhases) {
  Install("mcp");
  Install("vrphonehome");
  ASSERT_EQ(Start().status, 0);
  // Gone after the switcher built its table.
  ASSERT_EQ(unlink(Tvbin("mcp").c_str()), 0);
  Outcome l = Run({"-l"});
  EXPECT_NE(l.status, 0);
  EXPECT_TRUE(Has(l.err, "Launching the services failed: 0x190102")) << l.err;
  EXPECT_TRUE(Eventually([] { return Order() == "vrphonehome\n"; })) << Order();
  EXPECT_TRUE(Has(SwitcherLog(), "Couldn't launch /tvbin/mcp: 0x50008")) << SwitcherLog();
}

TEST_F(SwitcherStart, StartsMfsdFirstAndEndsWithIt) {
  Install("mfsd", "kelu_mfsd_standin");
  Install("mcp");
  Outcome s = Start({"-m"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_TRUE(Has(kelutest::ReadFile(SvcDir() + "/mfsd.seen"), "posted\n"));
  ASSERT_TRUE(Eventually([] { return Has(kelutest::ReadFile(SvcDir() + "/mfsd.seen"), "connected\n"); }));
  pid_t switcher = SwitcherPid();
  ASSERT_GT(switcher, 1);
  pid_t mfsd = static_cast<pid_t>(atoi(Seen("mfsd", "pid").c_str()));
  ASSERT_GT(mfsd, 1);
  // The daemon the switcher started took no key and the services were not
  // launched with it.
  EXPECT_EQ(Order(), "");

  ASSERT_EQ(KeluSignalBoxProcess(mfsd, SIGKILL), 0);
  EXPECT_EQ(Wait(switcher), 1);
  EXPECT_TRUE(Has(SwitcherLog(), "The Mfs Daemon has died! ")) << SwitcherLog();
}

TEST_F(SwitcherStart, MfsdThatDiesBeforePostingEndsTheStart) {
  Install("mfsd", "kelu_mfsd_standin");
  Outcome s = Start({"-m"}, {{"KELU_TEST_MFSD_FAIL", "1"}});
  EXPECT_NE(s.status, 0);
  EXPECT_TRUE(Has(s.out, "The Mfs Daemon has died! ")) << s.out;
  EXPECT_TRUE(Has(s.out, "Terminated with Prejudice!"));
  EXPECT_EQ(Run({"-q"}).status, 1);
}

// A switcher of the test's own on the switcher's socket name, to see -w
// and -k tell a wrong or missing answer from success.
class FakeSwitcher {
 public:
  // answerPing: the word 0 to answer a PING with, 0 to close instead.
  explicit FakeSwitcher(uint32_t answerPing) : answer_(answerPing) {
    path_ = kelutest::Root() + "/tmp/S_" + kEvtSwitcherSocketName + std::to_string(getpid());
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    bool ok = bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(listener_, 5) == 0;
    EXPECT_TRUE(ok);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeSwitcher() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
    for (int fd : kept_) close(fd);
    unlink(path_.c_str());
  }

 private:
  static bool ReadAll(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
      ssize_t got = recv(fd, p, n, 0);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  void Serve() {
    for (;;) {
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      uint8_t hs[kEvtHandshakeSize];
      uint8_t event[kEvtWireEventSize];
      if (!ReadAll(fd, hs, sizeof hs)) {
        close(fd);
        continue;
      }
      uint32_t transport = EvtGetWireWord(hs, kEvtHandshakeTransportOffset);
      if (transport == EVT_TRANSPORT_EVENT && ReadAll(fd, event, sizeof event) && answer_ != 0) {
        memset(event, 0, sizeof event);
        EvtPutWireWord(event, 0, answer_);
        ssize_t sent = send(fd, event, sizeof event, MSG_NOSIGNAL);
        (void)sent;
      }
      // Asked to stop, it stays; anything else is dropped.
      if (transport == EVT_TRANSPORT_TERMINATE) kept_.push_back(fd);
      else close(fd);
    }
  }
  uint32_t answer_;
  std::string path_;
  int listener_ = -1;
  std::thread thread_;
  std::vector<int> kept_;
};

TEST_F(SwitcherStart, WaitAndStopReportASwitcherThatMisbehaves) {
  {
    FakeSwitcher fake(EvtControlWord0(CLIENT_DIE));
    Outcome w = Run({"-w"});
    EXPECT_EQ(w.status, 1);
    EXPECT_TRUE(Has(w.err, "Waiting for the event switcher failed: 0x40006")) << w.err;
    // It takes the stop request and stays.
    Outcome k = Run({"-k"});
    EXPECT_EQ(k.status, 1);
    EXPECT_TRUE(Has(k.err, "Stopping the event switcher failed: 0x190101")) << k.err;
  }
  FakeSwitcher mute(0);
  Outcome w = Run({"-w"});
  EXPECT_EQ(w.status, 1);
  EXPECT_TRUE(Has(w.err, "Waiting for the event switcher failed: 0x50006")) << w.err;
}

TEST_F(SwitcherStart, MfsdThatCannotStartReboots) {
  Outcome s = Start({"-m"});
  EXPECT_NE(s.status, 0);
  EXPECT_TRUE(Has(s.out, "Couldn't start the Mfs Daemon, bye-bye!")) << s.out;
  EXPECT_NE(kelutest::ReadFile(Root() + "/var/log/reboots"), "");
}

// The keys in this process: the services of a switcher that is not run.
class ServiceKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("svckeys", 0x100000, nullptr, &pool_), 0);
    ZelThread::SetCurrentPool(pool_);
  }
  void TearDown() override {
    unsetenv("kelukeys");
    ZelThread::SetCurrentPool(nullptr);
    pool_->~ZelMempool();
  }
  // Builds the table as the switcher's start does and answers the keys.
  std::vector<std::string> BuildKeys() {
    std::vector<std::string> keys;
    ref<EvtSwitcher> switcher = new (pool_) EvtSwitcher(pool_, 0);
    EvtBuildServices(switcher);
    EXPECT_EQ(switcher->aServicesM.Count(), EvtServiceRowCount());
    for (int32_t i = 0; i < switcher->aServicesM.Count(); i++) {
      auto* s = static_cast<EvtService*>(switcher->aServicesM.Get(i).get());
      keys.push_back(std::string(reinterpret_cast<const char*>(s->aKeyM), kEvtKeySize));
    }
    return keys;
  }
  ZelMempool* pool_ = nullptr;
};

TEST_F(ServiceKeys, EqualDrawsAreDrawnAgain) {
  // The random device yields A, A, B, A, B, C, D, ...: the second service
  // must skip A, the third A and B.
  std::string device = kelutest::Root() + "/dev/urandom";
  ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
  int fd = open(device.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  auto chunk = [](char c) { return std::string(kEvtKeySize, c); };
  std::string feed = chunk('A') + chunk('A') + chunk('B') + chunk('A') + chunk('B');
  for (char c = 'C'; c < 'C' + EvtServiceRowCount(); c++) feed += chunk(c);
  ASSERT_EQ(write(fd, feed.data(), feed.size()), static_cast<ssize_t>(feed.size()));
  std::vector<std::string> keys = BuildKeys();
  close(fd);
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(keys[0], chunk('A'));
  EXPECT_EQ(keys[1], chunk('B'));
  EXPECT_EQ(keys[2], chunk('C'));
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
}

TEST_F(ServiceKeys, KelukeysFalseKeepsEveryRowsOwnDefault) {
  setenv("kelukeys", "false", 1);
  std::vector<std::string> keys = BuildKeys();
  ASSERT_EQ(static_cast<int32_t>(keys.size()), EvtServiceRowCount());
  for (int32_t i = 0; i < EvtServiceRowCount(); i++) {
    const EvtServiceRow& row = EvtServiceRowAt(i);
    SCOPED_TRACE(row.name);
    ASSERT_NE(KeluDefaultKey(row.keyOf), nullptr) << "a row without a key of its own";
    uint8_t expected[kEvtKeySize];
    EvtDecodeKey(KeluDefaultKey(row.keyOf), expected);
    EXPECT_EQ(keys[i], std::string(reinterpret_cast<const char*>(expected), kEvtKeySize));
  }
  // No two rows alike, and none the zero key a keyless client presents.
  std::set<std::string> distinct(keys.begin(), keys.end());
  EXPECT_EQ(distinct.size(), keys.size());
  EXPECT_EQ(distinct.count(std::string(kEvtKeySize, '\0')), 0u);
}

}  // namespace
