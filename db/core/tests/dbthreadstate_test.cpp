// A forked thread's database state: its own, over its parent's database,
// made only when the child first uses the database.
#include "db/core/dbthreadstate.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "db/core/tests/dbfixture.h"
#include "runtime/spinlock.h"
#include "testing/kelutest.h"

namespace {

using dbtest::DbVolume;

// The child's exit status, or -1 when it did not end within the patience
// (then it is killed).
int WaitChild(pid_t pid) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kelutest::kPatienceMs);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child forked while another process holds the pool's lock ends at once
// when it never touches the database: a fork that allocated from the pool
// would wait on that lock (for ever, when the holder is killed).
TEST_F(DbVolume, AForkTakesNoPoolLockUntilTheChildUsesTheDatabase) {
  DbThreadGlobals* parent = DbCurrentThreadGlobals();
  ASSERT_TRUE(parent && parent->databaseM);
  ZelSpinLock::Lock(pool->LockWord());
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = WaitChild(pid);
  ZelSpinLock::Unlock(pool->LockWord());
  EXPECT_EQ(0, status);

  // Used, the child's state is its own over the parent's database.
  fflush(nullptr);
  pid = fork();
  if (pid == 0) {
    DbThreadGlobals* own = DbCurrentThreadGlobals();
    if (!own) _exit(1);
    if (own == parent) _exit(2);
    if (own->databaseM.get() != parent->databaseM.get()) _exit(3);
    if (DbCurrentThreadGlobals() != own) _exit(4);
    _exit(0);
  }
  EXPECT_EQ(0, WaitChild(pid));

  // A child that never used the database hands its parent's on to its own.
  fflush(nullptr);
  pid = fork();
  if (pid == 0) {
    pid_t grandchild = fork();
    if (grandchild == 0) {
      DbThreadGlobals* own = DbCurrentThreadGlobals();
      _exit(own && own != parent && own->databaseM.get() == parent->databaseM.get() ? 0 : 1);
    }
    _exit(WaitChild(grandchild) == 0 ? 0 : 1);
  }
  EXPECT_EQ(0, WaitChild(pid));
  EXPECT_EQ(parent, DbCurrentThreadGlobals());
}

}  // namespace
