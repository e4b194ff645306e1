// The volume header image and its checks, ids, sector routing, the entry
// gate's protection, a second process attaching, and the panic stop.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mfs/fsautodisk.h"
#include "mfs/fscrc.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fsphysdisk.h"
#include "mfs/fszone.h"
#include "mfs/fsvolheader.h"
#include "mfs/fsvolume.h"
#include "mfs/tests/bitcrc.h"
#include "mfs/tmsystem.h"
#include "platform/diskio.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

// Tests the volume layer at two levels: header images built and judged purely in memory, and
// mounts on two image files mapped as /dev/hda10 and /dev/hda11. A mounted test starts from a
// fresh format, calls Mount, then compares what pVolumeG and the globals in the heap say with
// bytes read straight from the image files. Where a crash, a reboot or a second process is needed
// it forks: the child answers by its exit code or a file, and what it writes to the shared heap
// stays visible to the parent, which puts such fields back.
uint32_t Be(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

FsVolumeHeader SampleHeader() {
  FsVolumeHeader h{};
  h.fingerprintM = kFsStateClean;
  for (int i = 0; i < 6; i++) h.geometryM[i] = 0x100 + i;
  strcpy(h.devNamesM, "/dev/hda10 /dev/hda11");
  uint32_t v = 0x1000;
  // The list follows the order of the words in the image: seventeen fields get 0x1000 to 0x1010,
  // and the last one lands at 164 + 16 * 4 = 228. Distinct values make a field written at
  // another's offset show up.
  for (uint32_t* w : {&h.totalPagesM, &h.nodesWantedM, &h.tranLogStartM, &h.tranLogSizeM,
                      &h.tranLogSyncM, &h.sysLogStartM, &h.sysLogSizeM, &h.sysLogSyncM, &h.zoneMapM,
                      &h.zoneMapBackupM, &h.zoneMapSizeM, &h.zonePagesM, &h.zoneBlockM, &h.idNextM,
                      &h.tranGenerationM, &h.tranSequenceM, &h.maxStreamsM})
    *w = v++;
  return h;
}

TEST(VolumeHeader, ImageHasEveryFieldAtItsOffset) {
  uint8_t image[232];
  SampleHeader().EncodeSealed(image);
  EXPECT_EQ(Be(image + 0), 0u);
  EXPECT_EQ(Be(image + 4), 0xABBAFEEDu);
  for (int i = 0; i < 6; i++) EXPECT_EQ(Be(image + 12 + 4 * i), 0x100u + i);
  EXPECT_STREQ(reinterpret_cast<char*>(image + 36), "/dev/hda10 /dev/hda11");
  for (uint32_t off = 164, v = 0x1000; off <= 228; off += 4, v++) EXPECT_EQ(Be(image + off), v) << off;
  // CRC: register 0, no final inversion, computed over the placeholder.
  uint8_t copy[232];
  memcpy(copy, image, 232);
  // The sealed image already holds the result in bytes 8 to 11, so the placeholder goes back in
  // before the CRC is computed again.
  copy[8] = 0xDE, copy[9] = 0xAD, copy[10] = 0xF0, copy[11] = 0x0D;
  EXPECT_EQ(Be(image + 8), BitCrc(copy, 232));
  // The common CRC-32 starts from all ones, inverts at the end and gives 0xCBF43926 for these
  // digits; this value pins the variant without either step.
  EXPECT_EQ(ZelCrc32Update(0, "123456789", 9), 0x2DFD2D88u);
  FsVolumeHeader back;
  back.Decode(image);
  EXPECT_EQ(back.maxStreamsM, 0x1010u);
  EXPECT_EQ(back.crcM, Be(image + 8));
}

// The register runs eight bytes a step: every length around the step, at
// every alignment, split anywhere, must give the bit-by-bit CRC.
TEST(VolumeHeader, CrcOfAnyLengthAlignmentAndSplitIsTheBitwiseOne) {
  uint8_t data[64];
  // 37 is odd, so the 64 bytes all differ and a byte taken from the wrong place changes the input.
  for (uint32_t i = 0; i < sizeof data; i++) data[i] = static_cast<uint8_t>(i * 37 + 11);
  for (uint32_t at = 0; at < 8; at++) {
    for (uint32_t n = 0; at + n <= sizeof data; n++) {
      uint32_t want = BitCrc(data + at, n);
      ASSERT_EQ(ZelCrc32Update(0, data + at, n), want) << at << " " << n;
      // For n = 25 the parts are 8 and 17 bytes. Below n = 3 the first part is empty and must hand
      // the register on unchanged. Chaining works because the result is the bare register, with no
      // final inversion to undo.
      uint32_t split = n / 3;
      ASSERT_EQ(ZelCrc32Update(ZelCrc32Update(0, data + at, split), data + at + split, n - split), want)
          << at << " " << n;
    }
  }
}

// Each case spoils one thing in a header that is otherwise accepted, so a failure names the rule.
// The CRC is not among the rules: crcM stays 0 here and the header "as made" still passes.
TEST(VolumeHeader, Validity) {
  struct Case {
    const char* what;
    void (*spoil)(FsVolumeHeader*);
    bool valid;
  };
  const Case cases[] = {
      {"as made", [](FsVolumeHeader*) {}, true},
      {"each state", [](FsVolumeHeader* h) { h->fingerprintM = kFsStateLogsBad; }, true},
      {"high word", [](FsVolumeHeader* h) { h->stateHighM = 1; }, false},
      {"fingerprint", [](FsVolumeHeader* h) { h->fingerprintM = 0x37353032; }, false},
      {"name 0x80", [](FsVolumeHeader* h) { h->devNamesM[0] = static_cast<char>(0x80); }, false},
      {"name 0x1F", [](FsVolumeHeader* h) { h->devNamesM[0] = 0x1F; }, false},
      {"name blank", [](FsVolumeHeader* h) { h->devNamesM[0] = ' '; }, true},
      {"log start", [](FsVolumeHeader* h) { h->tranLogStartM = 2; }, false},
      {"log size", [](FsVolumeHeader* h) { h->tranLogSizeM = 0; }, false},
      {"system log start", [](FsVolumeHeader* h) { h->sysLogStartM++; }, false},
      {"system log size", [](FsVolumeHeader* h) { h->sysLogSizeM = 0; }, false},
  };
  for (const Case& c : cases) {
    FsVolumeHeader h{};
    h.fingerprintM = kFsStateClean;
    strcpy(h.devNamesM, "/dev/hda10");
    h.tranLogStartM = 1;
    h.tranLogSizeM = 1000;
    // The system log begins where the transaction log ends: 1 + 1000 = 1001. Moving either start
    // by one breaks this.
    h.sysLogStartM = 1001;
    h.sysLogSizeM = 120;
    c.spoil(&h);
    EXPECT_EQ(FsVolume::HeaderSeemsValid(&h), c.valid) << c.what;
  }
}

class MountedTest : public ::testing::Test {
 protected:
  // Sizes in sectors of 512 bytes, 32 MiB and 100 MiB. The volume numbers its sectors through both
  // partitions, so media sector 0 is volume sector 65536.
  static constexpr uint32_t kApp = 65536, kMedia = 204800;
  void SetUp() override {
    // Set again for each test, because the environment outlives a test and one of them changes
    // this value.
    setenv("MFS_DEBUG", "0x200", 1);
    unsetenv("MFS_BACKING_STORE");
    KeluDiskFaults::Reset();
    std::string dir = kelutest::Root() + "/img";
    mkdir(dir.c_str(), 0700);
    app = dir + "/hda10";
    media = dir + "/hda11";
    for (auto [path, sectors] : {std::pair{app, kApp}, std::pair{media, kMedia}}) {
      // Truncating to nothing and then extending leaves a file that reads as zeros, so no header
      // of an earlier test survives.
      int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
      ASSERT_EQ(ftruncate(fd, static_cast<off_t>(sectors) * 512), 0);
      close(fd);
    }
    setenv("KELU_DISKS", ("/dev/hda10=" + app + ":/dev/hda11=" + media).c_str(), 1);
    FsInitParams p = FsDefaultInitParams();
    p.nodesWantedM = 1024;
    ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", p), 0);
  }
  void TearDown() override {
    // Some tests shut down themselves, and a refused mount may leave no heap attached; only an
    // attached one is shut down here.
    if (FsHeapAttached()) FsShutdown();
    KeluDiskFaults::Reset();
  }
  // Starts the file system with default parameters and returns the status of FsInit. With create
  // it builds the heap, without it attaches to the existing one. The request is withdrawn
  // afterwards, so a later bare FsInit attaches.
  ZelStatus Mount(bool create) {
    fsInitParamsG = FsDefaultInitParams();
    setenv("MFS_DEVICE", "/dev/hda10 /dev/hda11", 1);
    FsSetCreateHeapRequest(create);
    ZelStatus s = FsInit();
    FsSetCreateHeapRequest(false);
    return s;
  }
  // Reads the backing file directly, past the volume, so it shows what really reached the image.
  // The number counts within the first partition and must be below kApp.
  std::vector<uint8_t> Sector(uint32_t s) {
    std::vector<uint8_t> b(512);
    int fd = open(app.c_str(), O_RDONLY);
    EXPECT_EQ(pread(fd, b.data(), 512, static_cast<off_t>(s) * 512), 512);
    close(fd);
    return b;
  }
  // Folds a death by signal into the exit code as a shell does: a child killed by SIGSEGV (11)
  // gives 139.
  static int ExitCode(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string app, media;
};

TEST_F(MountedTest, IdsAndTheirLimits) {
  ASSERT_EQ(Mount(true), 0);
  // A reference into the live header, so assigning to its fields moves the counters that the id
  // calls use.
  FsVolumeHeader& h = pVolumeG->Globals()->hdrM;
  EXPECT_EQ(FsIdNext(), 1u);
  EXPECT_EQ(FsIdNext(), 2u);
  pVolumeG->SetIdNext(99);
  EXPECT_EQ(FsIdNext(), 100u);
  pVolumeG->SetIdNext(5);  // never goes back
  EXPECT_EQ(FsIdNext(), 101u);
  h.idNextM = 0x7FFFFFFE;
  EXPECT_EQ(FsIdNext(), 0x7FFFFFFEu);  // the largest fsid; the next call would assert

  TranId first = FsNextTranId();
  EXPECT_EQ(first.generationM, 2u);  // the format's 1, raised by the mount
  // The count wraps from 0xFFFFFFFF to 0 and carries into the generation, so the pair (generation,
  // count) keeps rising.
  h.tranSequenceM = 0xFFFFFFFF;
  TranId last = FsNextTranId();
  TranId wrapped = FsNextTranId();
  EXPECT_EQ(last.tranCountM, 0xFFFFFFFFu);
  EXPECT_EQ(wrapped.generationM, last.generationM + 1);
  EXPECT_EQ(wrapped.tranCountM, 0u);
  // A noted id that is ahead of the counters pulls them forward: after count 7 in the later
  // generation the next id has count 8.
  pVolumeG->NoteTranId(TranId{wrapped.generationM + 3, 7});
  TranId after = FsNextTranId();
  EXPECT_EQ(after.generationM, wrapped.generationM + 3);
  EXPECT_EQ(after.tranCountM, 8u);
  pVolumeG->NoteTranId(TranId{1, 1});  // older: no change
  EXPECT_EQ(FsNextTranId().tranCountM, 9u);
}

TEST_F(MountedTest, SectorRouting) {
  ASSERT_EQ(Mount(true), 0);
  alignas(8) uint8_t buffer[1024];
  uint32_t part = 0, left = 0;
  // Sector 65546 is sector 10 of the second disk, with 204800 - 10 = 204790 sectors left from
  // there to its end.
  FsDisk* d = pVolumeG->FindDisk(kApp + 10, &part, &left);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d, pVolumeG->FirstDisk()->Next());
  EXPECT_EQ(part, 10u);
  EXPECT_EQ(left, kMedia - 10);
  EXPECT_EQ(pVolumeG->FindDisk(kApp + kMedia, nullptr, nullptr), nullptr);

  // Clears the count of the mount's own transfers, so the check for 0 below proves that the bad
  // requests are refused before any reach a disk.
  KeluDiskFaults::Reset();
  // 513 bytes need a second sector, and that one lies on the other partition: a request may not
  // cross the border.
  EXPECT_EQ(pVolumeG->Read(kApp - 1, buffer, 513), 0x1102B);
  EXPECT_EQ(pVolumeG->Read(kApp + kMedia, buffer, 512), 0x1102A);
  // The buffer is aligned to 8, so two bytes on is certain to be misaligned.
  EXPECT_EQ(pVolumeG->Write(5, buffer + 2, 512), 0x10003);
  EXPECT_EQ(pVolumeG->Readv(kApp - 1, 2, nullptr, 0, 0), 0x1102B);
  EXPECT_EQ(KeluDiskFaults::Transfers(), 0u);
  // A write to the media partition lands at its own sector.
  memset(buffer, 0xA5, 512);
  EXPECT_EQ(pVolumeG->Write(kApp + 3, buffer, 512), 0);
  std::vector<uint8_t> b(512);
  int fd = open(media.c_str(), O_RDONLY);
  ASSERT_EQ(pread(fd, b.data(), 512, 3 * 512), 512);
  close(fd);
  EXPECT_EQ(b[0], 0xA5);
  EXPECT_EQ(b[511], 0xA5);

  uint32_t at, af, mt, mf;
  pVolumeG->GetSpace(&at, &af, &mt, &mf);
  EXPECT_EQ(at, af);
  // The media zone covers its whole partition, and a fresh format leaves all of it free.
  EXPECT_EQ(mt, kMedia);
  EXPECT_EQ(mf, kMedia);
  EXPECT_GT(at, 0u);
  EXPECT_EQ(pVolumeG->FindZone(kApp + 5)->Owner(), fsZoneMedia);
}

// Only the transaction daemon is meant to sync; anyone else is logged.
TEST_F(MountedTest, ASyncOutsideTheDaemonIsLogged) {
  ASSERT_EQ(Mount(true), 0);
  TmSystem* tm = TmSystem::Get();
  ASSERT_NE(tm, nullptr);
  int32_t daemon = tm->nDaemonPidM;
  std::string outPath = kelutest::Root() + "/sync.out";
  // Each sync's log records, written to standard output.
  auto syncLog = [&] {
    int fd = open(outPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    fflush(stdout);
    int saved = dup(1);
    dup2(fd, 1);
    close(fd);
    ZelLogToStdout(1);
    ZelStatus s = pVolumeG->Sync();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    ZelLogToStdout(0);
    return s == 0 ? kelutest::ReadFile(outPath) : std::string("sync failed");
  };
  // Without a thread record the caller is -1.
  EXPECT_NE(syncLog().find("FsVolume[" + std::to_string(getpid()) + "]: Non-daemon Sync() by -1"),
            std::string::npos);
  pid_t child = fork();
  if (child == 0) {
    ZelMempool* pool = nullptr;
    if (ZelMempool::CreatePrivate("syncthread", 1 << 20, nullptr, &pool) != 0) _exit(1);
    // The log names the caller by its thread record, so the child needs one of its own; the parent
    // stays without.
    ZelThread::SetCurrent(ZelThread::CreateMainThread(pool, "synctest"));
    tm->nDaemonPidM = getpid() + 1;  // a daemon elsewhere
    std::string other = syncLog();
    tm->nDaemonPidM = getpid();
    std::string own = syncLog();
    if (other.find("Non-daemon Sync() by " + std::to_string(getpid())) == std::string::npos) _exit(2);
    if (own.find("Non-daemon") != std::string::npos) _exit(3);
    _exit(0);
  }
  EXPECT_EQ(ExitCode(child), 0);
  // The child changed this field in the shared heap, so the real daemon's pid is put back.
  tm->nDaemonPidM = daemon;
}

TEST_F(MountedTest, ASecondProcessAttachesWithoutReadingTheDisk) {
  ASSERT_EQ(Mount(true), 0);
  FsVolumeGlobals* globals = pVolumeG->Globals();
  uint32_t generation = globals->hdrM.tranGenerationM;
  pid_t child = fork();
  if (child == 0) {
    FsShutdown();  // the copy of the parent's; the heap stays for the parent
    KeluDiskFaults::Reset();
    if (Mount(false) != 0) _exit(1);
    // The heap is mapped at the same address in both processes, so plain pointers can be compared.
    if (pVolumeG->Globals() != globals) _exit(2);
    // Only the mount that creates the heap raises the generation; attaching leaves it alone.
    if (pVolumeG->Globals()->hdrM.tranGenerationM != generation) _exit(3);
    if (KeluDiskFaults::Transfers() != 0) _exit(4);
    if (FsHeapCreated()) _exit(5);
    if (pVolumeG->FirstDisk()->Next() == nullptr) _exit(6);  // partitions attached
    FsShutdown();
    _exit(0);
  }
  EXPECT_EQ(ExitCode(child), 0);
  EXPECT_EQ(pVolumeG->Globals()->hdrM.tranGenerationM, generation);
}

// A first partition that fails to open is given back with its heap lock.
TEST_F(MountedTest, AFailedPartitionLeavesNothingInTheHeap) {
  ASSERT_EQ(Mount(true), 0);
  mkdir((kelutest::Root() + "/notadisk").c_str(), 0700);
  uint32_t before = FsHeapFreeBytes();
  pid_t child = fork();
  if (child == 0) {
    FsShutdown();  // the copy of the parent's; the heap stays for the parent
    fsInitParamsG = FsDefaultInitParams();
    setenv("MFS_DEVICE", "/notadisk", 1);
    // Mount withdrew the create request, so this start attaches to the parent's heap, and anything
    // it failed to give back would show in the parent's free count.
    _exit(FsInit() == 0x1000A ? 0 : 1);  // a pseudo-disk over a folder: EISDIR
  }
  EXPECT_EQ(ExitCode(child), 0);
  EXPECT_EQ(FsHeapFreeBytes(), before);
}

TEST_F(MountedTest, DebugFlagsProtectTheHeapOutsideTheGate) {
  setenv("MFS_DEBUG", "0x300", 1);
  ASSERT_EQ(Mount(true), 0);
  EXPECT_EQ(pVolumeG->DebugFlags(), 0x300u);
  FsVolumeGlobals* g = pVolumeG->Globals();
  uint32_t protects = g->nProtectCountM;
  {
    // The gates nest by depth: 1, 2, back to 1, then 0. Only the last step protects the heap
    // again, hence one more protect and not two.
    FsGimme outer;
    FsGimme inner;
    g->reservedM = 1;  // writable inside
  }
  EXPECT_EQ(g->nProtectCountM, protects + 1);  // once, when the depth returned to 0

  pid_t child = fork();
  if (child == 0) {
    // Done in a child because the fault kills the process. Reaching the exit below gives 0 and
    // fails the check.
    g->reservedM = 2;  // outside the gate: faults
    _exit(0);
  }
  EXPECT_EQ(ExitCode(child), 128 + SIGSEGV);
  // Not locked into memory either.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmLck:", 0) == 0) {
      EXPECT_NE(line.find(" 0 kB"), std::string::npos) << line;
    }
  }
  // No gate is open here, so the heap is made writable by hand before the shutdown.
  FsHeap()->SetReadWrite();
  FsShutdown();
}

TEST_F(MountedTest, PanicStopMarksBothCopiesOnly) {
  ASSERT_EQ(Mount(true), 0);
  for (auto [kind, print] : {std::pair{2, 0x37353134u}, std::pair{3, 0x37353135u}, std::pair{1, 0x37353033u}}) {
    pVolumeG->PanicStop(kind);
    // The header is kept twice, in the first and the last sector of the first partition.
    auto p = Sector(0), s = Sector(kApp - 1);
    EXPECT_EQ(Be(p.data() + 4), print);
    EXPECT_TRUE(std::equal(p.begin(), p.begin() + 232, s.begin()));
    EXPECT_TRUE(FsCrcValid(p.data(), 232, 8));
  }
  EXPECT_EQ(pVolumeG->Globals()->hdrM.fingerprintM, kFsStateClean);  // the live image is untouched
  // The shutdown must not write a clean state over the mark: the next mount still finds it and
  // refuses.
  FsShutdown();
  EXPECT_EQ(Mount(true), 0x11036);
}

// An unreadable label is not rewritten from whatever the buffer held.
TEST_F(MountedTest, PanicStopWithAnUnreadableLabelWritesNothing) {
  ASSERT_EQ(Mount(true), 0);
  // Puts a known mark on the disk first. Kind 3 would write a different fingerprint, so a stray
  // write by the second call could not go unnoticed.
  pVolumeG->PanicStop(1);
  auto marked = Sector(0);
  KeluDiskFaults::Reset();
  KeluDiskFaults::FailTransfer(1);
  testing::internal::CaptureStderr();
  pVolumeG->PanicStop(3);
  std::string err = testing::internal::GetCapturedStderr();
  KeluDiskFaults::Reset();
  EXPECT_NE(err.find("Can't read filesystem label for panic-stop!\n"), std::string::npos) << err;
  EXPECT_NE(err.find("When panic-stopping, header on disk seems bad!\n"), std::string::npos) << err;
  EXPECT_EQ(Sector(0), marked);
  EXPECT_EQ(Be(Sector(kApp - 1).data() + 4), 0x37353033u);
}

// The whole road of a file-system assertion: the messages, both header
// copies marked, the reboot, and what the next start can mount.
TEST_F(MountedTest, AFileSystemAssertionStopsTheBoxUntilRepaired) {
  ASSERT_EQ(Mount(true), 0);
  std::string errPath = kelutest::Root() + "/assert.err";
  pid_t child = fork();
  if (child == 0) {
    int fd = open(errPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    // The child never returns from the assertion, so its messages go to a file that the parent can
    // read afterwards.
    dup2(fd, 2);
    FsAssert(0 == 1);
  }
  ExitCode(child);  // the reboot stand-in ends it
  std::string err = kelutest::ReadFile(errPath);
  EXPECT_NE(err.find("Filesystem assert: "), std::string::npos) << err;
  EXPECT_NE(err.find("Filesystem flagged as inconsistent!\n"), std::string::npos) << err;
  auto p = Sector(0), s = Sector(kApp - 1);
  EXPECT_EQ(Be(p.data() + 4), 0x37353033u);
  EXPECT_TRUE(std::equal(p.begin(), p.begin() + 232, s.begin()));
  EXPECT_NE(kelutest::ReadFile(kelutest::Root() + "/var/log/reboots"), "");
  // The dead child is still recorded as the holder in the shared heap; the parent clears it before
  // shutting down.
  pVolumeG->Globals()->nPanicStopHolderM = 0;
  FsShutdown();

  testing::internal::CaptureStderr();
  EXPECT_EQ(Mount(true), 0x11036);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Filesystem is inconsistent - cannot mount!\n"),
            std::string::npos);
  // Mount would reset the parameters to their defaults and lose the repair level, so its steps are
  // repeated here.
  fsInitParamsG = FsDefaultInitParams();
  fsInitParamsG.repairLevelM = REPAIR_MOUNT;
  setenv("MFS_DEVICE", "/dev/hda10 /dev/hda11", 1);
  FsSetCreateHeapRequest(true);
  EXPECT_EQ(FsInit(), 0);
  FsSetCreateHeapRequest(false);
  FsShutdown();
}

TEST_F(MountedTest, AnAssertionWhileReplayingTheLogsMarksThemBad) {
  ASSERT_EQ(Mount(true), 0);
  pid_t child = fork();
  if (child == 0) {
    // This flag alone changes the mark: the same assertion without it leaves 0x37353033, with it
    // 0x37353134.
    pVolumeG->Globals()->fProcessingLogsM = 1;
    FsAssert(0 == 1);
  }
  ExitCode(child);  // the reboot stand-in ends it
  auto p = Sector(0), s = Sector(kApp - 1);
  EXPECT_EQ(Be(p.data() + 4), 0x37353134u);
  EXPECT_TRUE(std::equal(p.begin(), p.begin() + 232, s.begin()));
  // The panic-stop holder stays recorded for every other process.
  EXPECT_EQ(pVolumeG->Globals()->nPanicStopHolderM, child);
  pVolumeG->Globals()->nPanicStopHolderM = 0;
  EXPECT_NE(kelutest::ReadFile(kelutest::Root() + "/var/log/reboots"), "");
}

}  // namespace
