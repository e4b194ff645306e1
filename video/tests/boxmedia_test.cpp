// The video side with the box's own media pipeline over the board's memory
// windows (files as the simulators make them, no devices behind them), in a
// shared pool as vismora gives it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "media/capture/tvmomthreadpool.h"
#include "media/clips/momglobals.h"
#include "media/manager/mediamanagerguts.h"
#include "platform/avdecoder.h"
#include "platform/captureboard.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "testing/kelutest.h"
#include "video/medialink.h"
#include "video/tests/videofixture.h"

namespace videotest {
namespace {

constexpr uint32_t kVideoPoolBytes = 0xfff000;
constexpr uintptr_t kVideoPoolAddress = 0x58000000;

// The probe's answer goes out on this pipe, made before the workers fork.
int probeFdG = -1;

// Copies the window's first byte into the pipe, or 'F' when this process
// cannot read the window (the kernel answers EFAULT).
void ProbeWindow(uintptr_t address) {
  if (write(probeFdG, reinterpret_cast<const void*>(address), 1) == 1) return;
  char failed = 'F';
  ssize_t ignored = write(probeFdG, &failed, 1);
  (void)ignored;
}

struct BoxMediaTest : VideoTest {
  BoxMediaTest() { listen = false; }
  int fds[2] = {-1, -1};
  ZelMempool* videoPool = nullptr;
  uintptr_t savedNext = 0;
  void SetUp() override {
    VideoTest::SetUp();
    kelutest::WriteFile(kelutest::Root() + "/dev/mswitch0", "kind=1 digital=0 analog=1\n");
    ZelHwCap::ResetProbeForTesting();
    MakeFile("/dev/mem", kCaptureBoardMemBytes);
    MakeFile("/dev/mem2", kKeluMem2Bytes);
    ASSERT_EQ(0, ZelMempool::CreateShared("boxvideo", kVideoPoolBytes, reinterpret_cast<void*>(kVideoPoolAddress),
                                          &videoPool));
    savedNext = ZelMempool::NextAddress();
    ZelMempool::SetNextAddress(kVideoPoolAddress);
    ASSERT_EQ(0, pipe(fds));
    probeFdG = fds[1];
  }
  void TearDown() override {
    TvVideoGuts::EnableBoxMedia(0);
    unsetenv("INPUT_COUNT");
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
    // The pipeline's forked workers end once it is shut down.
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    ZelMempool::SetNextAddress(savedNext);
    if (videoPool) videoPool->~ZelMempool();
    VideoTest::TearDown();
    ZelHwCap::ResetProbeForTesting();
  }
  static void MakeFile(const char* name, uint64_t bytes) {
    std::string path = kelutest::Root() + name;
    int fd = open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, static_cast<off_t>(bytes)));
    // A mark to read back through the mapping.
    ASSERT_EQ(1, pwrite(fd, "W", 1, 0));
    close(fd);
  }
};

// The clip caches write from and read into the windows in the pool's
// workers: a worker forked before the windows were mapped moved nothing
// (every live-cache write failed).
TEST_F(BoxMediaTest, TheClipCachesWorkersSeeTheBoardsMemoryWindows) {
  setenv("INPUT_COUNT", "1", 1);
  TvVideoGuts::EnableBoxMedia(1);
  ref<TvVideoManager> video = StartVideoSide(videoPool, control, nullptr);
  ASSERT_TRUE(video);
  auto* side = static_cast<TvVideoGuts*>(video.get());
  ASSERT_NE(nullptr, side->GetMediaManager());
  auto* mm = static_cast<MediaManagerGuts*>(static_cast<TvMediaManagerLink*>(side->GetMediaManager())->Media());
  ASSERT_TRUE(mm->pOutputM[0]);
  void* window = mm->pOutputM[0]->pMapAddressM;
  ASSERT_NE(nullptr, window);
  EXPECT_EQ('W', *static_cast<char*>(window));

  ref<MOMGlobals> globals;
  GetMOMGlobals(&globals);
  ASSERT_TRUE(globals);
  ref<TvMomThreadPool> workers;
  globals->GetThreadPool(&workers);
  ASSERT_TRUE(workers);
  ref<ZelThread> thread;
  ASSERT_EQ(0, workers->Dispatch(ProbeWindow, reinterpret_cast<uintptr_t>(window), &thread));
  char got = 0;
  ASSERT_EQ(1, read(fds[0], &got, 1));
  EXPECT_EQ('W', got);

  thread = nullptr;
  workers = nullptr;
  globals = nullptr;
  video = nullptr;
  ShutdownVideoManager();
}

}  // namespace
}  // namespace videotest
