// mfsd as the box runs it: switcherstart -m starts the real daemon (keluapp
// under its names in KELU_ROOT/tvbin) over a formatted image; stand-ins of
// our own record what the repair path runs. Fixture as in the switcher's test.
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
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/fsvolume.h"
#include "mfs/tmsystem.h"
#include "mfs/tmtrans.h"
#include "mfs/tests/badlogrecord.h"
#include "testing/kelurun.h"
#include "events/tests/switcherbox.h"
#include "testing/kelutest.h"

extern char** environ;

namespace {

using boxtest::Env;
using boxtest::Eventually;
using boxtest::Has;
using boxtest::Outcome;

class MfsdTest : public boxtest::SwitcherBoxTest {};

// The box's disks: a sparse application/media pair and the environment that
// maps and names them.
class MfsdBox : public MfsdTest {
 protected:
  void SetUp() override {
    MfsdTest::SetUp();
    disks_ = MakeDiskPair();
    Install("mfsd", "keluapp");
  }
  Env BoxEnv(Env more = {}) {
    more.push_back({"KELU_DISKS", disks_});
    more.push_back({"MFS_DEVICE", "/dev/hda10 /dev/hda11"});
    return more;
  }
  int Format() {
    pid_t pid = fork();
    if (pid == 0) {
      setenv("KELU_DISKS", disks_.c_str(), 1);
      setenv("SILENT_LOG", "1", 1);
      std::string mkmfs = kelutest::Program("mkmfs");
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl(mkmfs.c_str(), "mkmfs", "/dev/hda10", "/dev/hda11", static_cast<char*>(nullptr));
      _exit(127);
    }
    // 128 MiB of writes: on a machine whose disk is busy, twice the patience.
    return Wait(pid, 2 * kelutest::kPatienceMs);
  }
  // A stand-in that notes its name and arguments in the "ran" file.
  void StandIn(const std::string& name, int status) {
    std::string path = Tvbin(name);
    kelutest::WriteFile(path, "#!/bin/sh\necho \"" + name + " $*\" >> \"$KELU_ROOT/var/testsvc/ran\"\nexit " +
                                  std::to_string(status) + "\n");
    ASSERT_EQ(chmod(path.c_str(), 0700), 0);
  }
  // A program of tvbin, waited for through the fixture's reaper (which reaps
  // every child, so kelutest::RunProgram would lose the status).
  Outcome RunTool(const std::string& name, const std::vector<std::string>& args) {
    std::string path = Tvbin(name), err = Root() + "/out/" + name + ".err";
    std::vector<std::string> store = {path};
    store.insert(store.end(), args.begin(), args.end());
    Env env = BoxEnv();
    pid_t pid = fork();
    if (pid == 0) {
      for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int null = open("/dev/null", O_RDWR);
      if (e < 0 || null < 0) _exit(126);
      dup2(null, 0);
      dup2(null, 1);
      dup2(e, 2);
      std::vector<char*> argv;
      for (auto& a : store) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    Outcome r;
    r.status = Wait(pid);
    r.err = kelutest::ReadFile(err);
    return r;
  }
  static std::string Ran() { return kelutest::ReadFile(SvcDir() + "/ran"); }
  static std::string Reboots() { return kelutest::ReadFile(Root() + "/var/log/reboots"); }
  static pid_t MfsdPid() {
    pid_t found = 0;
    DIR* d = opendir("/proc");
    while (dirent* e = readdir(d)) {
      pid_t pid = static_cast<pid_t>(atoi(e->d_name));
      if (pid <= 1) continue;
      std::string cmd = kelutest::ReadFile(std::string("/proc/") + e->d_name + "/cmdline");
      if (cmd.find(Root() + "/tvbin/mfsd") == 0 || cmd == "mfsd" + std::string(1, '\0')) found = pid;
    }
    closedir(d);
    return found;
  }
  std::string disks_;
};

TEST_F(MfsdBox, MountsPostsAndDeclaresThenItsDeathEndsTheSwitcher) {
  ASSERT_EQ(Format(), 0);
  Outcome s = Start({"-m"}, BoxEnv());
  // The start returns only after mfsd posted key 1234 of "MfsdSemaphore".
  ASSERT_EQ(s.status, 0) << s.err << s.out;
  pid_t switcher = SwitcherPid();
  ASSERT_GT(switcher, 1);
  pid_t mfsd = 0;
  ASSERT_TRUE(Eventually([&] { return (mfsd = MfsdPid()) > 1; }));
  // The daemon lives on: a mounted volume repairs nothing.
  usleep(300000);
  EXPECT_EQ(kill(mfsd, 0), 0);
  EXPECT_EQ(Ran(), "");
  EXPECT_EQ(Reboots(), "");

  // A client attaches the daemon's heap and commits; the daemon syncs.
  pid_t client = fork();
  if (client == 0) {
    for (auto& [k, v] : BoxEnv()) setenv(k.c_str(), v.c_str(), 1);
    FsSetCreateHeapRequest(false);
    if (FsInit() != kZelOk) _exit(2);
    TmSystem* system = TmSystem::Get();
    if (!system) _exit(3);
    // Commits until the log is past half: the commit that finds it so wakes
    // the daemon, which syncs.
    uint32_t before = system->nSyncCountM;
    for (int i = 0; i < 20000 && system->nSyncCountM == before; i++) {
      TmTransaction t;
      uint8_t data[700] = {1, 2, 3};
      uint32_t fsid = 0;
      if (FsFile::Put(&t, data, sizeof data, &fsid) != kZelOk || FsFile::Ref(&t, fsid) != kZelOk) _exit(4);
      if (t.Commit() != kZelOk) _exit(5);
      for (int w = 0; w < 20 && system->nSyncCountM == before && pVolumeG->LogPressure() >= 2; w++)
        usleep(10000);
    }
    _exit(system->nSyncCountM != before ? 0 : 6);
  }
  EXPECT_EQ(Wait(client), 0);

  ASSERT_EQ(KeluSignalBoxProcess(mfsd, SIGKILL), 0);
  EXPECT_EQ(Wait(switcher), 1);
  EXPECT_TRUE(Has(SwitcherLog(), "The Mfs Daemon has died! ")) << SwitcherLog();
}

TEST_F(MfsdBox, IllVolumeRunsThePictureTheRepairAndTheCheckThenReboots) {
  // The images are not formatted: the mount fails.
  StandIn("osdwriter", 0);
  StandIn("fsfix", 0);
  StandIn("mfscheck", 0);
  // Every attempt starts from a fresh heap: the default backing store goes.
  kelutest::WriteFile(Root() + "/tmp/fsmem", "old heap");
  Start({"-m"}, BoxEnv());
  ASSERT_TRUE(Eventually([] { return !Reboots().empty(); })) << Ran();
  EXPECT_EQ(Ran(), "osdwriter " + Root() + "/tvbin/SevereError.png\nfsfix -nokill -salvage -syslog\n" +
                       "mfscheck -nokill -fix -syslog\n");
  EXPECT_NE(access((Root() + "/tmp/fsmem").c_str(), F_OK), 0);
  std::string log = SwitcherLog();
  for (const char* line : {"Unable to initialize MFS", "Running fsfix", "Running mfscheck",
                           "KELU_ROOT is set -- exec'ing "})
    EXPECT_TRUE(Has(log, line)) << line << "\n" << log;
}

TEST_F(MfsdBox, AnInconsistentVolumeIsRepairedAndTheNextMfsdMountsIt) {
  ASSERT_EQ(Format(), 0);
  // A process of the box marks the volume as needing repair.
  pid_t marker = fork();
  if (marker == 0) {
    for (auto& [k, v] : BoxEnv()) setenv(k.c_str(), v.c_str(), 1);
    FsSetCreateHeapRequest(true);
    if (FsInit() != kZelOk) _exit(2);
    ZelStatus s = pVolumeG->SetCondition(kFsConditionInconsistent);
    FsShutdown();
    _exit(s == kZelOk ? 0 : 3);
  }
  ASSERT_EQ(Wait(marker), 0);
  StandIn("osdwriter", 0);
  Install("fsfix", "keluapp");
  Install("mfscheck", "keluapp");
  Start({"-m"}, BoxEnv());
  ASSERT_TRUE(Eventually([] { return !Reboots().empty(); })) << Ran();
  EXPECT_EQ(Ran(), "osdwriter " + Root() + "/tvbin/SevereError.png\n");
  std::string log = SwitcherLog();
  EXPECT_TRUE(Has(log, "fsfix appears to have terminated normally")) << log;
  EXPECT_TRUE(Has(log, "mfscheck appears to have terminated normally")) << log;
  // The reboot stand-in stopped the box; the next start mounts the volume.
  ASSERT_TRUE(Eventually([] { return MfsdPid() == 0; }));
  std::string reboots = Reboots();
  Outcome s = Start({"-m"}, BoxEnv());
  ASSERT_EQ(s.status, 0) << s.err << s.out;
  ASSERT_TRUE(Eventually([] { return MfsdPid() > 1; }));
  usleep(300000);
  EXPECT_EQ(Reboots(), reboots);
  EXPECT_EQ(Ran(), "osdwriter " + Root() + "/tvbin/SevereError.png\n");
  pid_t switcher = SwitcherPid();
  ASSERT_GT(switcher, 1);
  ASSERT_EQ(KeluSignalBoxProcess(MfsdPid(), SIGKILL), 0);
  EXPECT_EQ(Wait(switcher), 1);
}

// A log record no roll-forward can apply: the mount fails, the repair cuts
// the log there and the check runs, so the next start mounts instead of
// meeting the record again.
TEST_F(MfsdBox, AnUnreplayableLogRecordIsCutByTheRepairAndTheNextMfsdMounts) {
  ASSERT_EQ(Format(), 0);
  pid_t writer = fork();
  if (writer == 0) {
    for (auto& [k, v] : BoxEnv()) setenv(k.c_str(), v.c_str(), 1);
    FsSetCreateHeapRequest(true);
    if (FsInit() != kZelOk) _exit(2);
    uint32_t fsid = 0;
    {
      TmTransaction t;
      uint8_t data[100] = {9};
      if (FsFile::Put(&t, data, sizeof data, &fsid) != kZelOk || FsFile::Ref(&t, fsid) != kZelOk) _exit(3);
      if (t.Commit() != kZelOk) _exit(4);
    }
    if (badlog::AppendUnreplayableCommit(fsid + 1) != kZelOk) _exit(5);
    // The box stops here: the header still points the roll-forward at it.
    _exit(0);
  }
  ASSERT_EQ(Wait(writer), 0);
  StandIn("osdwriter", 0);
  Install("fsfix", "keluapp");
  Install("mfscheck", "keluapp");
  Start({"-m"}, BoxEnv());
  ASSERT_TRUE(Eventually([] { return !Reboots().empty(); })) << Ran();
  std::string log = SwitcherLog();
  EXPECT_TRUE(Has(log, "Unable to initialize MFS")) << log;
  EXPECT_TRUE(Has(log, "fsfix appears to have terminated normally")) << log;
  EXPECT_TRUE(Has(log, "mfscheck appears to have terminated normally")) << log;
  ASSERT_TRUE(Eventually([] { return MfsdPid() == 0; }));
  std::string reboots = Reboots();
  Outcome s = Start({"-m"}, BoxEnv());
  ASSERT_EQ(s.status, 0) << s.err << s.out;
  ASSERT_TRUE(Eventually([] { return MfsdPid() > 1; }));
  EXPECT_EQ(Reboots(), reboots);
  EXPECT_EQ(Ran(), "osdwriter " + Root() + "/tvbin/SevereError.png\n");
  pid_t switcher = SwitcherPid();
  ASSERT_GT(switcher, 1);
  ASSERT_EQ(KeluSignalBoxProcess(MfsdPid(), SIGKILL), 0);
  EXPECT_EQ(Wait(switcher), 1);
}

TEST_F(MfsdBox, RepairNologAndAFailedFsfixSkipTheCheck) {
  ASSERT_EQ(Format(), 0);
  StandIn("osdwriter", 0);
  StandIn("fsfix", 3);
  StandIn("mfscheck", 0);
  // A named backing store is the one removed; the default name is left.
  kelutest::WriteFile(Root() + "/tmp/fsmem", "keep");
  kelutest::WriteFile(Root() + "/tmp/store", "old heap");
  Start({"-m"}, BoxEnv({{"REPAIRMFS", "nolog"}, {"MFS_BACKING_STORE", "store"}}));
  ASSERT_TRUE(Eventually([] { return !Reboots().empty(); })) << Ran();
  EXPECT_EQ(Ran(), "osdwriter " + Root() + "/tvbin/SevereError.png\nfsfix -nokill -salvage -syslog -nolog\n");
  EXPECT_NE(access((Root() + "/tmp/store").c_str(), F_OK), 0);
  EXPECT_EQ(kelutest::ReadFile(Root() + "/tmp/fsmem"), "keep");
  std::string log = SwitcherLog();
  EXPECT_FALSE(Has(log, "Initializing MFS")) << log;
  EXPECT_TRUE(Has(log, "fsfix appears to have exited abnormally")) << log;
  EXPECT_TRUE(Has(log, "fsfix failed reported errors, rebooting")) << log;
}

TEST_F(MfsdBox, AMissingPictureWriterDoesNotStopTheRepair) {
  StandIn("fsfix", 0);
  StandIn("mfscheck", 0);
  Start({"-m"}, BoxEnv());
  ASSERT_TRUE(Eventually([] { return !Reboots().empty(); })) << Ran();
  EXPECT_EQ(Ran(), "fsfix -nokill -salvage -syslog\nmfscheck -nokill -fix -syslog\n");
}

TEST_F(MfsdBox, ARepairToolThatCannotRunEndsTheStartInsteadOfHangingIt) {
  // No fsfix: mfsd ends with 42 before posting; the switcher sees it.
  StandIn("osdwriter", 0);
  Outcome s = Start({"-m"}, BoxEnv());
  EXPECT_NE(s.status, 0);
  EXPECT_TRUE(Has(s.out, "The Mfs Daemon has died! ")) << s.out;
  EXPECT_EQ(Reboots(), "");
}

TEST_F(MfsdBox, BackingStoreNameOutsideTheTemporaryFolderIsRefused) {
  ASSERT_EQ(Format(), 0);
  kelutest::WriteFile(Root() + "/victim", "keep");
  Outcome s = Start({"-m"}, BoxEnv({{"MFS_BACKING_STORE", "../victim"}}));
  EXPECT_NE(s.status, 0);
  EXPECT_EQ(kelutest::ReadFile(Root() + "/victim"), "keep");
}

TEST_F(MfsdBox, MfsassertUsageAndOwnUserOnly) {
  ASSERT_EQ(Format(), 0);
  Install("mfsassert", "keluapp");
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"-plz"}, {"x", "-please"}}) {
    Outcome r = RunTool("mfsassert", args);
    EXPECT_EQ(r.status, 1) << args.size() << r.err;
    EXPECT_EQ(r.err, "usage: " + Tvbin("mfsassert") +
                         " -please\n   -please\n      marks your mfs very dirty and reboots\n"
                         "      your box so it can be cleaned\n");
  }
  // A box owned by another user: its volume is not ours to mark.
  struct stat root;
  ASSERT_EQ(stat(Root().c_str(), &root), 0);
  ASSERT_EQ(chown(Root().c_str(), root.st_uid + 1, root.st_gid), 0);
  Outcome r = RunTool("mfsassert", {"-please"});
  ASSERT_EQ(chown(Root().c_str(), root.st_uid, root.st_gid), 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "only the box's own user may mark the volume")) << r.err;
  EXPECT_EQ(Reboots(), "");
}


TEST_F(MfsdBox, MfsassertPleaseMarksTheVolumeAndReboots) {
  ASSERT_EQ(Format(), 0);
  Install("mfsassert", "keluapp");
  ASSERT_EQ(Start({"-m"}, BoxEnv()).status, 0);
  Outcome r = RunTool("mfsassert", {"-please"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Has(r.err, "Filesystem assert")) << r.err;
  EXPECT_TRUE(Has(r.err, "Filesystem flagged as inconsistent!")) << r.err;
  EXPECT_TRUE(Eventually([] { return !Reboots().empty(); })) << r.err;
}

}  // namespace
