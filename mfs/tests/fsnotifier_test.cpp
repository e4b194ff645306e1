// Change notices through queues in the shared heap, posted by another process.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "mfs/fsautodisk.h"
#include "mfs/fsinit.h"
#include "mfs/fsnotifier.h"
#include "mfs/fsvolume.h"
#include "runtime/zeltime.h"
#include "testing/kelutest.h"

namespace {

// Mounts a freshly formatted 4 MiB image for each test, posts notices and polls back what each
// notifier's kind mask, type filter and depth let through. Posting is a static call that names no
// notifier, so a notifier has to be initialised before the notices meant for it, and each test
// deletes its own before TearDown shuts the volume down. The pid in a notice decides whether it
// counts as the process's own: two tests fill it in by hand, the last one forks a real second
// process.
class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MFS_DEBUG", "0x200", 1);
    std::string dir = kelutest::Root() + "/img";
    mkdir(dir.c_str(), 0700);
    std::string path = dir + "/hda10";
    int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    ASSERT_EQ(ftruncate(fd, 8192 * 512), 0);
    close(fd);
    setenv("KELU_DISKS", ("/dev/hda10=" + path).c_str(), 1);
    FsInitParams p = FsDefaultInitParams();
    p.nodesWantedM = 64;
    p.appSizeM = 2048;
    p.firstMediaBlockM = 64;
    ASSERT_EQ(FsFormatVolume("/dev/hda10", p), 0);
    fsInitParamsG = FsDefaultInitParams();
    setenv("MFS_DEVICE", "/dev/hda10", 1);
    FsSetCreateHeapRequest(true);
    ASSERT_EQ(FsInit(), 0);
    FsSetCreateHeapRequest(false);
  }
  void TearDown() override {
    // TearDown runs even after a failed ASSERT in SetUp, when there may be no heap to shut down.
    if (FsHeapAttached()) FsShutdown();
  }
  static MfsNotification Notice(uint32_t fsid, uint32_t kind, uint32_t pid, uint32_t type = 0) {
    MfsNotification n{};
    n.fsidM = fsid;
    n.kindM = kind;
    n.pidM = pid;
    n.objectTypeM = type;
    return n;
  }
  static int ExitCode(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal lands above 128 (signal 9 gives 137), so it can't pass for a clean exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Differs from this process's pid, so a notifier without include-own still takes the notice.
  const uint32_t other = static_cast<uint32_t>(getpid()) + 1;
};

TEST_F(NotifierTest, DepthTwoMarksTheLoss) {
  FsNotifier* n = FsNotifier::Create();
  ASSERT_EQ(n->Init(7, 2), 0);
  EXPECT_EQ(FsNotifier::NotifyAll(Notice(11, 2, other)), 0);
  EXPECT_FALSE(n->FOverflowed());
  // Accepted with 0, yet the last of the two places becomes the loss mark: 12 is never delivered,
  // and the second poll gives 0x11038 with fsid 0xFFFFFFFF instead.
  EXPECT_EQ(FsNotifier::NotifyAll(Notice(12, 2, other)), 0);
  EXPECT_TRUE(n->FOverflowed());
  EXPECT_EQ(FsNotifier::NotifyAll(Notice(13, 2, other)), 0x10012);
  EXPECT_EQ(n->GetNotificationCount(), 2u);
  MfsNotification got{};
  EXPECT_EQ(n->PollNotification(&got), 0);
  EXPECT_EQ(got.fsidM, 11u);
  EXPECT_EQ(n->PollNotification(&got), 0x11038);
  EXPECT_EQ(got.fsidM, 0xFFFFFFFFu);
  EXPECT_EQ(n->PollNotification(&got), 0x11037);
  delete n;
  EXPECT_EQ(pVolumeG->Globals()->pNotifierHeadM, nullptr);
}

TEST_F(NotifierTest, KindsTypesAndOwnNotices) {
  FsNotifier* nodes = FsNotifier::Create();
  // The mask 6 is 2 | 4, so kind 1 misses it; 0x70 below takes 0x10, 0x20 and 0x40.
  ASSERT_EQ(nodes->Init(6), 0);
  FsNotifier* objects = FsNotifier::Create();
  ASSERT_EQ(objects->Init(0x70, 100, true), 0);
  objects->AddObjectTypeToFilter(24);
  const uint32_t me = static_cast<uint32_t>(getpid());

  FsNotifier::NotifyAll(Notice(1, 1, other));       // read: nobody
  FsNotifier::NotifyAll(Notice(2, 2, other));       // created: nodes
  FsNotifier::NotifyAll(Notice(3, 4, me));          // own: nodes lacks include-own
  FsNotifier::NotifyAll(Notice(4, 0x10, other, 24));  // objects
  FsNotifier::NotifyAll(Notice(5, 0x20, other, 25));  // filtered out
  FsNotifier::NotifyAll(Notice(6, 0x40, me, 24));     // own, included
  EXPECT_EQ(nodes->GetNotificationCount(), 1u);
  EXPECT_EQ(objects->GetNotificationCount(), 2u);
  MfsNotification got{};
  EXPECT_EQ(nodes->PollNotification(&got), 0);
  EXPECT_EQ(got.fsidM, 2u);
  EXPECT_EQ(objects->PollNotification(&got), 0);
  EXPECT_EQ(got.fsidM, 4u);
  EXPECT_EQ(objects->PollNotification(&got), 0);
  EXPECT_EQ(got.fsidM, 6u);
  objects->ClearQueue();
  delete objects;
  delete nodes;
}

TEST_F(NotifierTest, AnotherProcessWakesTheWaiter) {
  FsNotifier* n = FsNotifier::Create();
  ASSERT_EQ(n->Init(4), 0);
  pid_t child = fork();
  if (child == 0) {
    usleep(100000);
    // _exit keeps the child out of the rest of the test and the fixture's TearDown.
    _exit(FsNotifier::NotifyNodeChange(77, 2, 1234, 4, 4) == 0 ? 0 : 1);
  }
  // Milliseconds to nanoseconds; LL makes the product 64-bit, as an int would overflow above 2147
  // ms.
  ZelTime timeout(kelutest::kPatienceMs * 1000000LL);
  MfsNotification got{};
  EXPECT_EQ(n->AwaitNotification(&got, &timeout), 0);
  EXPECT_EQ(got.fsidM, 77u);
  EXPECT_EQ(got.cRefM, 2u);
  EXPECT_EQ(got.modDateM, 1234u);
  EXPECT_EQ(got.typeWordM >> 24, 4u);
  // The child passed no pid: the call itself stamps the poster's.
  EXPECT_EQ(got.pidM, static_cast<uint32_t>(child));
  EXPECT_EQ(ExitCode(child), 0);
  ZelTime brief(50 * 1000 * 1000);
  EXPECT_EQ(n->AwaitNotification(&got, &brief), 0x11037);
  delete n;
}

}  // namespace
