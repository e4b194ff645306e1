// Pools shared with a separately started program (poolpeer).
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/mempool.h"
#include "runtime/osmempool.h"
#include "runtime/poolregistry.h"
#include "runtime/zelcore.h"
#include "testing/kelutest.h"

namespace {

// A running poolpeer with its standard input and output on pipes.
class Peer {
 public:
  // Starts the peer with one pipe as its standard input and another as its standard output. The
  // parent closes the ends it does not use; if it held on to out[1], ReadLine would never see end
  // of file after the peer exits. If a pipe cannot be made, pidM stays -1 and the destructor has
  // nothing to reap.
  explicit Peer(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    std::string program = kelutest::Program("poolpeer");
    pidM = fork();
    if (pidM == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]); close(in[1]); close(out[0]); close(out[1]);
      // Log records would land in the answers on standard output.
      setenv("SILENT_LOG", "1", 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only when execv fails; _exit skips the exit handlers and buffered output inherited
      // from the test process.
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toM = in[1];
    fromM = out[0];
  }
  ~Peer() {
    if (toM >= 0) close(toM);
    if (fromM >= 0) close(fromM);
    if (pidM > 0 && !waitedM) {
      kill(pidM, SIGKILL);
      waitpid(pidM, nullptr, 0);
    }
  }
  // One line of its output, without the newline.
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(fromM, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void Go() { ASSERT_EQ(1, write(toM, "g", 1)); }
  // Folds death by a signal into the result as a shell does: SIGKILL gives 128 + 9 = 137. Setting
  // waitedM keeps the destructor from signalling a process id that has already been reaped.
  int Wait() {
    int status = 0;
    waitpid(pidM, &status, 0);
    waitedM = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pidM = -1;
  int toM = -1;
  int fromM = -1;
  bool waitedM = false;
};

std::string Hex(const void* p) {
  char buf[32];
  snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

constexpr int32_t kKey = 0x10000;

}  // namespace

TEST(SharedPoolTest, PeerAttachesAtTheSameAddressAndFindsThePublishedObject) {
  ZelMempool* pool = nullptr;
  ASSERT_EQ(0, ZelMempool::CreateNamedShared("fs", &pool));
  ZelCore* object = MakeMempoolItem<ZelCore>(pool, kKey, kOwnerZel);
  ASSERT_EQ(1, object->RefCount());

  Peer peer({"lookup", "fs", std::to_string(kKey)});
  std::string line = peer.ReadLine();
  EXPECT_EQ(0, peer.Wait()) << line;
  // The expected text holds the creator's own addresses, so both programs must map the pool at the
  // same place; count=1 shows that the lookup adds no reference.
  EXPECT_EQ("pool=" + Hex(pool) + " object=" + Hex(object) + " count=1", line);

  // A key nobody published.
  Peer other({"lookup", "fs", "0x10007"});
  EXPECT_EQ("pool=" + Hex(pool) + " object=(nil) count=-1", other.ReadLine());
  EXPECT_EQ(3, other.Wait());

  // The peers detached without removing what the creator still uses.
  std::string path = ZelOsMempool::KeyFilePath("fs");
  EXPECT_EQ(0, access(path.c_str(), F_OK));
  EXPECT_EQ(object, pool->GetRegistry()->Unregister(kKey));
  ZelFreeToPool(object);
  uint32_t key = 0;  // the third big-endian word
  std::string rec = kelutest::ReadFile(path);
  ASSERT_EQ(12u, rec.size());
  for (int i = 8; i < 12; i++) key = (key << 8) | static_cast<uint8_t>(rec[i]);
  // With size 0 and no flags, shmget finds an existing segment and never creates one, so the same
  // call tests for existence before and after the pool is destroyed.
  ASSERT_GE(shmget(static_cast<key_t>(key), 0, 0), 0);
  pool->~ZelMempool();
  EXPECT_LT(shmget(static_cast<key_t>(key), 0, 0), 0);
  EXPECT_NE(0, access(path.c_str(), F_OK));
}

TEST(SharedPoolTest, RefUnrefFromTwoProgramsLeavesTheCountUnchanged) {
  ZelMempool* pool = nullptr;
  ASSERT_EQ(0, ZelMempool::CreateNamedShared("fs", &pool));
  ZelCore* object = MakeMempoolItem<ZelCore>(pool, kKey, kOwnerZel);
  // This second reference keeps the count at two or more while three programs run their pairs, so
  // it cannot reach zero midway. Updates that were not atomic could get lost and shift the final
  // count.
  ref<ZelCore> held(object);
  ASSERT_EQ(2, object->RefCount());

  constexpr long kPairs = 1000000;
  Peer a({"refloop", "fs", std::to_string(kKey), std::to_string(kPairs)});
  Peer b({"refloop", "fs", std::to_string(kKey), std::to_string(kPairs)});
  // A peer prints ready only after attaching and finding the object, so startup time does not keep
  // the three loops from overlapping.
  ASSERT_EQ("ready", a.ReadLine());
  ASSERT_EQ("ready", b.ReadLine());
  a.Go();
  b.Go();
  for (long i = 0; i < kPairs; i++) {
    ZelCore::Ref(object);
    ZelCore::Unref(object);
  }
  EXPECT_EQ(0, a.Wait());
  EXPECT_EQ(0, b.Wait());
  EXPECT_EQ(2, object->RefCount());

  // The count falls from 2 to 1 here, and Unregister gives up the last reference, so the object is
  // freed only at 0.
  held = nullptr;
  EXPECT_EQ(object, pool->GetRegistry()->Unregister(kKey));
  EXPECT_EQ(0, object->RefCount());
  ZelFreeToPool(object);
  pool->~ZelMempool();
}

TEST(SharedPoolTest, PeerAttachFailsOnceTheSegmentIsGone) {
  ZelMempool* pool = nullptr;
  ASSERT_EQ(0, ZelMempool::CreateShared("osd", 0x4000, reinterpret_cast<void*>(0x7fbf0000), &pool));
  std::string rec = kelutest::ReadFile(ZelOsMempool::KeyFilePath("osd"));
  ASSERT_EQ(12u, rec.size());
  uint32_t key = 0;  // the third big-endian word
  for (int i = 8; i < 12; i++) key = (key << 8) | static_cast<uint8_t>(rec[i]);
  // Removed under its users; the key file stays behind.
  ASSERT_EQ(0, shmctl(shmget(static_cast<key_t>(key), 0, 0), IPC_RMID, nullptr));
  // The key file still holds the key, but after IPC_RMID no segment can be found under it, so
  // Attach fails and the peer exits with 2. The creator's own mapping lasts until it detaches.
  Peer peer({"lookup", "osd", "1"});
  EXPECT_EQ("status=0x50003", peer.ReadLine());
  EXPECT_EQ(2, peer.Wait());
  pool->~ZelMempool();
}

TEST(SharedPoolTest, FileSystemHeapIsSmallOnTheOneAnalogTunerUnit) {
  // The capability probe runs once per process, so each unit is a fresh peer.
  struct Case {
    const char* device;  // null: no capture driver
    const char* want;
  } cases[] = {
      {"kind=1 digital=0 analog=1", "address=0x7fee4000 size=0x59000"},
      {"kind=2 digital=1 analog=1", "address=0x7fee4000 size=0x80000"},
      {"kind=1 digital=0 analog=2", "address=0x7fee4000 size=0x80000"},
      {nullptr, "address=0x7fee4000 size=0x80000"},
  };
  std::string device = kelutest::Root() + "/dev/mswitch0";
  for (const Case& c : cases) {
    unlink(device.c_str());
    if (c.device) kelutest::WriteFile(device, c.device);
    Peer peer({"findnamed", "fs"});
    EXPECT_EQ(c.want, peer.ReadLine()) << (c.device ? c.device : "(none)");
    EXPECT_EQ(0, peer.Wait());
  }
  Peer unknown({"findnamed", "tvfonts"});
  EXPECT_EQ("status=0x50010", unknown.ReadLine());
  EXPECT_EQ(2, unknown.Wait());
}
