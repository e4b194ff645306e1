// Segments under pools, on the host's real System V shared memory.
#include "runtime/osmempool.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "testing/kelutest.h"

namespace {

struct ShmEntry {
  bool found = false;
  unsigned perms = 0;
  unsigned long size = 0;
  int nattch = 0;
};

// The host's view of a segment, by id, from /proc/sysvipc/shm.
ShmEntry ShmById(int shmid) {
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    long long key;
    int id;
    std::string perms;
    unsigned long size;
    int cpid, lpid, nattch;
    ss >> key >> id >> perms >> size >> cpid >> lpid >> nattch;
    if (id != shmid) continue;
    ShmEntry e;
    e.found = true;
    e.perms = static_cast<unsigned>(strtoul(perms.c_str(), nullptr, 8));
    e.size = size;
    e.nattch = nattch;
    return e;
  }
  return ShmEntry{};
}

// The private segment this process made most recently at the address.
int PrivateShmAt(const void* address) {
  std::ifstream in("/proc/self/maps");
  std::string line;
  char want[32];
  snprintf(want, sizeof want, "%lx-", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
  while (std::getline(in, line)) {
    if (line.rfind(want, 0) != 0) continue;
    // "... /SYSV00000000 (deleted)": the inode field is the segment id.
    std::istringstream ss(line);
    std::string range, perms, offset, dev;
    long inode;
    ss >> range >> perms >> offset >> dev >> inode;
    return static_cast<int>(inode);
  }
  return -1;
}

std::string MapPerms(const void* address) {
  std::ifstream in("/proc/self/maps");
  std::string line;
  char want[32];
  snprintf(want, sizeof want, "%lx-", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
  while (std::getline(in, line))
    if (line.rfind(want, 0) == 0) return line.substr(line.find(' ') + 1, 4);
  return "";
}

// An independent reader of the key file's image: three big-endian words.
uint32_t BeWord(const std::string& data, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; i++) v = (v << 8) | static_cast<uint8_t>(data[at + i]);
  return v;
}

ZelPoolKeyRecord ReadKeyFile(const std::string& path) {
  ZelPoolKeyRecord rec{};
  std::string data = kelutest::ReadFile(path);
  EXPECT_EQ(12u, data.size()) << path;
  if (data.size() == 12) rec = {BeWord(data, 0), BeWord(data, 4), BeWord(data, 8)};
  return rec;
}

std::string KeyFileImage(const ZelPoolKeyRecord& rec) {
  std::string out;
  for (uint32_t w : {rec.address, rec.size, rec.key})
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(w >> shift);
  return out;
}

uint32_t KeyOfFile(const std::string& path) {
  struct stat st;
  EXPECT_EQ(0, stat(path.c_str(), &st)) << path;
  return 0x53000000u | static_cast<uint32_t>(st.st_ino & 0xffffff);
}

bool SegmentExists(uint32_t key) { return shmget(static_cast<key_t>(key), 0, 0) >= 0; }

// Leaves a shared pool behind the way a crashed program does.
void CreateAndAbandon(const char* name, uint32_t size, void* address) {
  pid_t pid = fork();
  if (pid == 0) {
    ZelMempool* pool = nullptr;
    _exit(ZelMempool::CreateShared(name, size, address, &pool) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void* const kTestAddress = reinterpret_cast<void*>(0x60000000);

}  // namespace

TEST(OsMempoolTest, KeyFilePathFollowsDirectoryAndPrefix) {
  struct Case {
    const char* dir;  // null: unset
    const char* prefix;
    std::string want;
  } cases[] = {
      {nullptr, "t_", KeluRoot() + "/var/tmp/t_osd.mpkey"},
      {"/tmp", "t_", "/tmp/t_osd.mpkey"},
      {"/tmp/", "t_", "/tmp/t_osd.mpkey"},
      {"/x/y", nullptr, "/x/y/osd.mpkey"},
      {"", "", KeluRoot() + "/var/tmp/osd.mpkey"},
  };
  for (const Case& c : cases) {
    if (c.dir) setenv("ZEL_POOL_DIR", c.dir, 1); else unsetenv("ZEL_POOL_DIR");
    if (c.prefix) setenv("ZEL_POOL_PREFIX", c.prefix, 1); else unsetenv("ZEL_POOL_PREFIX");
    EXPECT_EQ(c.want, ZelOsMempool::KeyFilePath("osd")) << (c.dir ? c.dir : "(unset)");
  }
}

TEST(OsMempoolTest, PrivatePoolAtSystemAddressIsMarkedRemovedAndGoesWithIt) {
  ZelMempool* pool = nullptr;
  ASSERT_EQ(0, ZelMempool::CreatePrivate("priv", 0x10000, nullptr, &pool));
  ASSERT_NE(nullptr, pool);
  // (size + page + 31) / page whole pages, all of them the pool's.
  EXPECT_EQ(17u * 4096, pool->Size());
  EXPECT_STREQ("priv", pool->Name());
  EXPECT_EQ(pool, ZelMempool::FromAddress(pool));
  int shmid = PrivateShmAt(pool);
  ASSERT_GE(shmid, 0);
  ShmEntry e = ShmById(shmid);
  ASSERT_TRUE(e.found);
  EXPECT_EQ(17ul * 4096, e.size);
  EXPECT_TRUE(e.perms & SHM_DEST) << std::oct << e.perms;
  EXPECT_EQ(0600u, e.perms & 0777);
  void* p = pool->Alloc(100, kOwnerZel);
  memset(p, 1, 100);
  pool->Free(p);

  pool->~ZelMempool();
  EXPECT_FALSE(ShmById(shmid).found);
  EXPECT_EQ(nullptr, ZelMempool::FromAddress(pool));
}

TEST(OsMempoolTest, PrivatePoolOutlivesCreatorInForkedThread) {
  ZelMempool* pool = nullptr;
  ASSERT_EQ(0, ZelMempool::CreatePrivate("inherit", 0x4000, nullptr, &pool));
  int shmid = PrivateShmAt(pool);
  int toChild[2];
  ASSERT_EQ(0, pipe(toChild));
  pid_t pid = fork();
  if (pid == 0) {
    char c;
    close(toChild[1]);
    if (read(toChild[0], &c, 1) != 1) _exit(2);
    // The creator has detached; the memory is still ours.
    _exit(strcmp(pool->Name(), "inherit") == 0 ? 0 : 1);
  }
  close(toChild[0]);
  pool->~ZelMempool();
  EXPECT_TRUE(ShmById(shmid).found);
  ASSERT_EQ(1, write(toChild[1], "x", 1));
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(toChild[1]);
  EXPECT_FALSE(ShmById(shmid).found);
}

TEST(OsMempoolTest, OversizedRequestIsClipped) {
  ZelMempool* pool = nullptr;
  testing::internal::CaptureStderr();
  ZelStatus status = ZelMempool::CreatePrivate("big", 0x1000000, nullptr, &pool);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(0, status);
  EXPECT_EQ("ZelOsMempool::Allocate - clipping mempool size from 16777216 to 16773120\n", err);
  // 0xfff000 plus a page plus 31, in whole pages; the pool takes all of
  // it that 24-bit block sizes can describe.
  EXPECT_EQ(0x1000000ul, ShmById(PrivateShmAt(pool)).size);
  EXPECT_EQ(0xfffff0u, pool->Size());
  pool->~ZelMempool();
}

TEST(OsMempoolTest, CreateAtNextAddressMovesTheAddressDown) {
  uintptr_t saved = ZelMempool::NextAddress();
  EXPECT_EQ(0x7fb68000u, saved);
  ZelMempool::SetNextAddress(0x70000000);
  ZelMempool* a = nullptr;
  ZelMempool* b = nullptr;
  ASSERT_EQ(0, ZelMempool::CreateAtNextAddress("main", 0x100000, &a));
  EXPECT_EQ(reinterpret_cast<ZelMempool*>(0x6fef8000), a);
  EXPECT_EQ(0x6fef8000u, ZelMempool::NextAddress());
  ASSERT_EQ(0, ZelMempool::CreateAtNextAddress("second", 0x1234, &b));
  // 0x6fef8000 - 0x1234 - 0x8000 = 0x6feeedcc, down to a multiple of 0x4000.
  EXPECT_EQ(reinterpret_cast<ZelMempool*>(0x6feec000), b);
  EXPECT_EQ(0x6feec000u, ZelMempool::NextAddress());
  b->~ZelMempool();
  a->~ZelMempool();
  ZelMempool::SetNextAddress(saved);
}

TEST(OsMempoolTest, FindNamedTable) {
  struct Case {
    const char* name;
    uintptr_t address;
    uint32_t size;
  } cases[] = {
      {"MfsdSemaphore", 0x7ff6c000, 0x3000},
      {"fs", 0x7fee4000, 0x80000},  // no capture driver: not the small unit
      {"osd", 0x7fbf0000, 0x2e9000},
      {"tvfont", 0x7fb68000, 0x80000},
  };
  for (const Case& c : cases) {
    void* address = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(0, ZelMempool::FindNamed(c.name, &address, &size)) << c.name;
    EXPECT_EQ(c.address, reinterpret_cast<uintptr_t>(address)) << c.name;
    EXPECT_EQ(c.size, size) << c.name;
  }
  void* address = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(0x50010, ZelMempool::FindNamed("nonesuch", &address, &size));
  EXPECT_EQ(0x50010, ZelMempool::FindNamed("FS", &address, &size));
  ZelMempool* pool = nullptr;
  EXPECT_EQ(0x50010, ZelMempool::CreateNamedShared("nonesuch", &pool));
  EXPECT_EQ(nullptr, pool);
}

TEST(OsMempoolTest, NamedSharedPoolWritesItsKeyFileAndGoesWithItsLastUser) {
  ZelMempool* pool = nullptr;
  ASSERT_EQ(0, ZelMempool::CreateNamedShared("fs", &pool));
  std::string path = kelutest::Root() + "/var/tmp/t_fs.mpkey";
  EXPECT_EQ(path, ZelOsMempool::KeyFilePath("fs"));
  struct stat st;
  ASSERT_EQ(0, lstat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // Independent decoding: three big-endian words, address / size / key.
  ZelPoolKeyRecord rec = ReadKeyFile(path);
  const uint32_t segment = (0x80000 + 4096 + 31) / 4096 * 4096;
  EXPECT_EQ(0x7fee4000u, rec.address);
  EXPECT_EQ(segment, rec.size);
  EXPECT_EQ(KeyOfFile(path), rec.key);

  EXPECT_EQ(reinterpret_cast<ZelMempool*>(0x7fee4000 + 32), pool);
  EXPECT_EQ(segment - 32, pool->Size());
  char name[32] = "fs";
  EXPECT_EQ(0, memcmp(reinterpret_cast<void*>(0x7fee4000), name, 32));
  int shmid = shmget(static_cast<key_t>(rec.key), 0, 0);
  ASSERT_GE(shmid, 0);
  ShmEntry e = ShmById(shmid);
  EXPECT_EQ(1, e.nattch);
  EXPECT_EQ(0600u, e.perms & 0777);
  EXPECT_FALSE(e.perms & SHM_DEST);

  pool->~ZelMempool();
  EXPECT_FALSE(SegmentExists(rec.key));
  EXPECT_NE(0, access(path.c_str(), F_OK));
}

TEST(OsMempoolTest, ForcedCreateOfPoolInUseIsRefused) {
  ZelSetLogMin(pridebug);
  ZelMempool* pool = nullptr;
  ASSERT_EQ(0, ZelMempool::CreateShared("busy", 0x4000, kTestAddress, &pool));
  std::string path = ZelOsMempool::KeyFilePath("busy");
  std::string before = kelutest::ReadFile(path);
  ZelMempool* again = nullptr;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ZelStatus status = ZelMempool::CreateShared("busy", 0x4000, kTestAddress, &again);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0x50001, status);
  EXPECT_EQ(nullptr, again);
  EXPECT_NE(std::string::npos, out.find("Forced creation of " + path + " requested, but segment still active"));
  EXPECT_EQ("Couldn't CreateSharedMemoryFile() " + path + " -- check permissions\n", err);
  EXPECT_EQ(before, kelutest::ReadFile(path));
  EXPECT_STREQ("busy", pool->Name());
  pool->~ZelMempool();
}

TEST(OsMempoolTest, StaleSegmentIsReplacedOnlyWhenForced) {
  CreateAndAbandon("stale", 0x4000, kTestAddress);
  std::string path = ZelOsMempool::KeyFilePath("stale");
  ZelPoolKeyRecord old = ReadKeyFile(path);
  ASSERT_TRUE(SegmentExists(old.key));

  ZelMempool* pool = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(0x50001, ZelMempool::Create("stale", 0x4000, 0, kTestAddress, 1, &pool));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(SegmentExists(old.key));
  int oldId = shmget(static_cast<key_t>(old.key), 0, 0);

  ASSERT_EQ(0, ZelMempool::Create("stale", 0x4000, 1, kTestAddress, 1, &pool));
  EXPECT_NE(oldId, shmget(static_cast<key_t>(old.key), 0, 0));
  void* p = pool->Alloc(64, kOwnerZel);
  EXPECT_NE(nullptr, p);
  pool->Free(p);
  pool->~ZelMempool();
  EXPECT_FALSE(SegmentExists(old.key));
}

// A segment of another name under the key a key file's inode gives, as
// another process's live pool on a reused inode (or an inode equal in its
// low 24 bits) holds it.
struct ForeignSegment {
  uint32_t key;
  std::string name;
  int id = -1;
  char* attached = nullptr;
  ForeignSegment(uint32_t k, bool attach, const char* n = "somebody-else") : key(k), name(n) {
    id = shmget(static_cast<key_t>(key), 0x4000 + 4096, IPC_CREAT | IPC_EXCL | 0600);
    if (id < 0) return;
    char* p = static_cast<char*>(shmat(id, nullptr, 0));
    memset(p, 0, 32);
    strcpy(p, name.c_str());
    if (attach)
      attached = p;
    else
      shmdt(p);
  }
  ~ForeignSegment() {
    if (attached) shmdt(attached);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  }
  // Still there under its key, with its own name.
  bool Intact() const {
    if (id < 0 || shmget(static_cast<key_t>(key), 0, 0) != id) return false;
    void* p = shmat(id, nullptr, SHM_RDONLY);
    if (p == reinterpret_cast<void*>(-1)) return false;
    bool same = strcmp(static_cast<char*>(p), name.c_str()) == 0;
    shmdt(p);
    return same;
  }
};

// Whether a forked attacher of the pool, through its key file, finds the
// word the creator wrote: 0 when it does. The child leaves the segment it
// inherited first, so it attaches as a process of its own would.
uint32_t ChildReads(const char* name, const uint32_t* word) {
  pid_t pid = fork();
  if (pid == 0) {
    if (shmdt(kTestAddress) != 0) _exit(4);
    ZelMempool* pool = nullptr;
    if (ZelMempool::Attach(name, &pool) != 0) _exit(1);
    _exit(*word == 0x5eed ? 0 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

// The pool takes the next free key past another pool's segment under its
// key file's key, records it, and every attacher finds the pool there; its
// release takes its own segment and key file only. The foreign segment in
// use or left unused, and the creation forced or not, alike.
TEST(OsMempoolTest, AnotherPoolsSegmentUnderTheKeySendsThePoolToTheNextFreeKey) {
  ZelSetLogMin(pridebug);
  for (bool attached : {true, false}) {
    for (int32_t forced : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "attached " << attached << " forced " << forced);
      std::string path = ZelOsMempool::KeyFilePath("victim");
      kelutest::WriteFile(path, "");
      const uint32_t derived = KeyOfFile(path);
      ForeignSegment other(derived, attached);
      ASSERT_GE(other.id, 0);

      ZelMempool* pool = nullptr;
      testing::internal::CaptureStdout();
      ZelStatus status = ZelMempool::Create("victim", 0x4000, forced, kTestAddress, 1, &pool);
      std::string out = testing::internal::GetCapturedStdout();
      ASSERT_EQ(0, status) << out;
      EXPECT_NE(std::string::npos, out.find("belongs to another pool")) << out;
      const ZelPoolKeyRecord rec = ReadKeyFile(path);
      EXPECT_EQ(derived & 0xff000000u, rec.key & 0xff000000u);
      EXPECT_GT(rec.key & 0xffffffu, derived & 0xffffffu);
      EXPECT_LT((rec.key & 0xffffffu) - (derived & 0xffffffu), static_cast<uint32_t>(ZelOsMempool::kKeyProbes));
      EXPECT_TRUE(other.Intact());

      auto* word = static_cast<uint32_t*>(pool->Alloc(sizeof(uint32_t), kOwnerZel));
      *word = 0x5eed;
      EXPECT_EQ(0u, ChildReads("victim", word));

      // This pool's own segment, still attached under the key taken, is
      // refused as before.
      ZelMempool* again = nullptr;
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      EXPECT_EQ(0x50001, ZelMempool::CreateShared("victim", 0x4000, kTestAddress, &again));
      testing::internal::GetCapturedStderr();
      EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("segment still active"));

      pool->Free(word);
      pool->~ZelMempool();
      EXPECT_FALSE(SegmentExists(rec.key));
      EXPECT_NE(0, access(path.c_str(), F_OK));
      EXPECT_TRUE(other.Intact());
    }
  }
}

// A crashed pool's segment under a key taken past another pool's is found
// through its key file: a forced creation replaces it once the inode's key
// is free again (none left behind), and RemoveSegment removes it and leaves
// the other pool's alone.
TEST(OsMempoolTest, AKeyTakenPastACollisionIsFollowedThroughTheKeyFile) {
  ZelSetLogMin(pridebug);
  std::string path = ZelOsMempool::KeyFilePath("moved");
  // A crashed pool under a key taken past another pool's segment.
  auto abandonPastForeign = [&](std::unique_ptr<ForeignSegment>* other, uint32_t* derived, uint32_t* moved) {
    kelutest::WriteFile(path, "");
    *derived = KeyOfFile(path);
    *other = std::make_unique<ForeignSegment>(*derived, false);
    ASSERT_GE((*other)->id, 0);
    testing::internal::CaptureStdout();
    CreateAndAbandon("moved", 0x4000, kTestAddress);
    testing::internal::GetCapturedStdout();
    *moved = ReadKeyFile(path).key;
    ASSERT_NE(*derived, *moved);
    ASSERT_TRUE(SegmentExists(*moved));
  };
  std::unique_ptr<ForeignSegment> other;
  uint32_t derived = 0, moved = 0;

  abandonPastForeign(&other, &derived, &moved);
  EXPECT_EQ(0, ZelMempool::RemoveSegment("moved"));
  EXPECT_FALSE(SegmentExists(moved));
  EXPECT_TRUE(other->Intact());
  EXPECT_NE(0, access(path.c_str(), F_OK));
  other.reset();

  // The other pool gone, the pool comes back under its inode's key, and
  // its old segment goes with the forced creation.
  abandonPastForeign(&other, &derived, &moved);
  other.reset();
  ZelMempool* pool = nullptr;
  ASSERT_EQ(0, ZelMempool::Create("moved", 0x4000, 1, kTestAddress, 1, &pool));
  EXPECT_EQ(derived, ReadKeyFile(path).key);
  EXPECT_FALSE(SegmentExists(moved));
  pool->~ZelMempool();
  EXPECT_FALSE(SegmentExists(derived));
}

// Every box names its pools alike: a segment of this pool's name under a
// key its key file does not record is another box's pool, in use or not.
// The pool takes the next free key and leaves it whole.
TEST(OsMempoolTest, AnotherBoxsPoolOfTheSameNameIsNeverTakenForItsOwn) {
  ZelSetLogMin(pridebug);
  for (bool attached : {true, false}) {
    SCOPED_TRACE(testing::Message() << "attached " << attached);
    std::string path = ZelOsMempool::KeyFilePath("twin");
    kelutest::WriteFile(path, "");
    const uint32_t derived = KeyOfFile(path);
    // This pool's own record names a key past its inode's, free now.
    const uint32_t recorded = 0x53000000u | ((derived + 9) & 0xffffffu);
    kelutest::WriteFile(path, KeyFileImage({0x60000000u, 0x4000 + 4096, recorded}));
    ForeignSegment other(derived, attached, "twin");
    ASSERT_GE(other.id, 0);
    ZelMempool* pool = nullptr;
    testing::internal::CaptureStdout();
    ZelStatus status = ZelMempool::Create("twin", 0x4000, 1, kTestAddress, 1, &pool);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(0, status) << out;
    EXPECT_NE(std::string::npos, out.find("belongs to another pool")) << out;
    EXPECT_NE(derived, ReadKeyFile(path).key);
    EXPECT_TRUE(other.Intact());
    pool->~ZelMempool();
    EXPECT_TRUE(other.Intact());
  }
}

// Once a segment under the key holds this pool's name it is a stale copy of
// ours (a damaged key file records no other): a forced creation replaces it
// under the same key.
TEST(OsMempoolTest, ForcedCreateReplacesAStaleCopyOfItsOwnUnderItsKey) {
  std::string path = ZelOsMempool::KeyFilePath("victim");
  kelutest::WriteFile(path, "");
  uint32_t key = KeyOfFile(path);
  int other = shmget(static_cast<key_t>(key), 0x4000 + 4096, IPC_CREAT | IPC_EXCL | 0600);
  ASSERT_GE(other, 0);
  char* p = static_cast<char*>(shmat(other, nullptr, 0));
  memset(p, 0, 32);
  strcpy(p, "victim");
  shmdt(p);
  ZelMempool* pool = nullptr;
  ASSERT_EQ(0, ZelMempool::CreateShared("victim", 0x4000, kTestAddress, &pool));
  EXPECT_NE(other, shmget(static_cast<key_t>(key), 0, 0));
  EXPECT_EQ(key, ReadKeyFile(path).key);
  pool->~ZelMempool();
}

TEST(OsMempoolTest, ShortKeyFileIsReportedAndRewritten) {
  ZelSetLogMin(pridebug);
  std::string path = ZelOsMempool::KeyFilePath("short");
  kelutest::WriteFile(path, std::string(11, 'x'));
  ZelMempool* pool = nullptr;
  testing::internal::CaptureStdout();
  ZelStatus status = ZelMempool::CreateShared("short", 0x4000, kTestAddress, &pool);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(0, status);
  EXPECT_NE(std::string::npos, out.find("Invalid existing key file " + path + " on create")) << out;
  ZelPoolKeyRecord rec = ReadKeyFile(path);
  EXPECT_EQ(0x60000000u, rec.address);
  EXPECT_EQ(KeyOfFile(path), rec.key);
  pool->~ZelMempool();

  // A longer damaged file is cut back to its 12 bytes as well.
  kelutest::WriteFile(path, std::string(20, 'y'));
  ASSERT_EQ(0, ZelMempool::CreateShared("short", 0x4000, kTestAddress, &pool));
  EXPECT_EQ(12u, kelutest::ReadFile(path).size());
  pool->~ZelMempool();
}

TEST(OsMempoolTest, KeyFileIsNeverFollowedThroughALink) {
  std::string path = ZelOsMempool::KeyFilePath("linked");
  std::string target = kelutest::Root() + "/elsewhere";
  kelutest::WriteFile(target, "precious");
  ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
  ZelMempool* pool = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(0x50002, ZelMempool::CreateShared("linked", 0x4000, kTestAddress, &pool));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ("precious", kelutest::ReadFile(target));
}

TEST(OsMempoolTest, SharedPoolNeedsAnAddressItCanRecord) {
  // The system puts a segment above 4 GB, which the key file cannot hold.
  ZelMempool* pool = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(0x50002, ZelMempool::CreateShared("nowhere", 0x4000, nullptr, &pool));
  testing::internal::GetCapturedStderr();
  std::string path = ZelOsMempool::KeyFilePath("nowhere");
  EXPECT_FALSE(SegmentExists(KeyOfFile(path)));
}

TEST(OsMempoolTest, AttachFailures) {
  ZelMempool* pool = nullptr;
  // No key file.
  EXPECT_EQ(0x50004, ZelMempool::Attach("absent", &pool));
  // A key file too short to read.
  kelutest::WriteFile(ZelOsMempool::KeyFilePath("cut"), "12345");
  EXPECT_EQ(0x50004, ZelMempool::Attach("cut", &pool));

  // The segment was removed while the key file remained.
  CreateAndAbandon("gone", 0x4000, kTestAddress);
  std::string path = ZelOsMempool::KeyFilePath("gone");
  ZelPoolKeyRecord rec = ReadKeyFile(path);
  ASSERT_EQ(0, shmctl(shmget(static_cast<key_t>(rec.key), 0, 0), IPC_RMID, nullptr));
  EXPECT_EQ(0x50003, ZelMempool::Attach("gone", &pool));
  EXPECT_EQ(nullptr, pool);

  // A record whose size disagrees with the segment is refused, not trusted.
  CreateAndAbandon("liar", 0x4000, kTestAddress);
  std::string liar = ZelOsMempool::KeyFilePath("liar");
  rec = ReadKeyFile(liar);
  rec.size += 4096;
  kelutest::WriteFile(liar, KeyFileImage(rec));
  EXPECT_EQ(0x50003, ZelMempool::Attach("liar", &pool));
}

TEST(OsMempoolTest, AttachInForkedChildSeesTheSamePool) {
  CreateAndAbandon("again", 0x4000, kTestAddress);
  ZelMempool* pool = nullptr;
  ASSERT_EQ(0, ZelMempool::Attach("again", &pool));
  EXPECT_EQ(reinterpret_cast<ZelMempool*>(0x60000000 + 32), pool);
  EXPECT_STREQ("again", pool->Name());
  void* p = pool->Alloc(32, kOwnerZel);
  pool->Free(p);
  std::string path = ZelOsMempool::KeyFilePath("again");
  uint32_t key = ReadKeyFile(path).key;
  // The only user leaves: key file and segment go.
  pool->~ZelMempool();
  EXPECT_FALSE(SegmentExists(key));
  EXPECT_NE(0, access(path.c_str(), F_OK));
}

TEST(OsMempoolTest, RemoveSegmentAndKeyFileCleanUpAfterACrash) {
  CreateAndAbandon("crashed", 0x4000, kTestAddress);
  std::string path = ZelOsMempool::KeyFilePath("crashed");
  uint32_t key = ReadKeyFile(path).key;
  EXPECT_EQ(0, ZelMempool::RemoveSegment("crashed"));
  EXPECT_FALSE(SegmentExists(key));
  EXPECT_NE(0, access(path.c_str(), F_OK));
  EXPECT_EQ(0x50004, ZelMempool::RemoveSegment("crashed"));

  kelutest::WriteFile(ZelOsMempool::KeyFilePath("leftover"), "x");
  EXPECT_EQ(0, ZelMempool::RemoveKeyFile("leftover"));
  EXPECT_NE(0, access(ZelOsMempool::KeyFilePath("leftover").c_str(), F_OK));
  EXPECT_EQ(0, ZelMempool::RemoveKeyFile("leftover"));

  // The operation on a pool uses its name; the segment goes when we detach.
  ZelMempool* pool = nullptr;
  ASSERT_EQ(0, ZelMempool::CreateShared("self", 0x4000, kTestAddress, &pool));
  key = ReadKeyFile(ZelOsMempool::KeyFilePath("self")).key;
  EXPECT_EQ(0, pool->RemoveSegment());
  EXPECT_FALSE(SegmentExists(key));
  pool->~ZelMempool();
}

TEST(OsMempoolTest, ProtectionAndLocking) {
  ZelMempool* pool = nullptr;
  ASSERT_EQ(0, ZelMempool::CreateShared("guard", 0x4000, kTestAddress, &pool));
  // The region widens to the page below the header: the segment start.
  EXPECT_EQ("rw-s", MapPerms(kTestAddress));
  pool->SetReadOnly();
  EXPECT_EQ("r--s", MapPerms(kTestAddress));
  pool->SetReadWrite();
  EXPECT_EQ("rw-s", MapPerms(kTestAddress));
  pool->LockInMemory();
  pool->UnlockFromMemory();
  pool->~ZelMempool();
}
