/*
 * Checks how reference-counted objects live in a ZelMempool: where a payload starts, which owner
 * is charged, when the last reference destroys the object and which misuse ends the process. The
 * fixture formats two pools over memory it allocates itself, so a test can tell the pool a block
 * came from apart from the current one. Tests compare pool counters before and after, while
 * nDestroyedG counts destructor runs. The last test has two processes counting on one object at
 * once.
 */
#include "runtime/zelcore.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "runtime/mempool.h"
#include "runtime/mempool_internal.h"
#include "runtime/zelthread.h"

namespace {

// Accepts every way of ending, exit code or signal, so the death tests rest on the stderr pattern
// alone.
bool Ends(int) { return true; }

int nDestroyedG = 0;

class Probe : public ZelCore {
 public:
  explicit Probe(int32_t owner) : ZelCore(owner) {}
  ~Probe() override { nDestroyedG++; }
  int32_t value = 7;
};

class ZelCoreTest : public ::testing::Test {
 protected:
  static ZelMempool* MakePool(const char* name, void** region) {
    *region = aligned_alloc(16, 64 * 1024);
    return ZelMempool::Format(*region, 64 * 1024, name);
  }
  void SetUp() override {
    nDestroyedG = 0;
    pool = MakePool("objects", &region);
    other = MakePool("other", &otherRegion);
  }
  void TearDown() override {
    // Both pools are forgotten before free() takes away the memory they are formatted over.
    ZelThread::SetCurrentPool(nullptr);
    ZelMempool::Forget(pool);
    ZelMempool::Forget(other);
    free(region);
    free(otherRegion);
  }
  uint32_t* St(ZelMempool* p) { return ZelMempoolInternals::Stats(p); }
  ZelMempool* pool = nullptr;
  ZelMempool* other = nullptr;
  void* region = nullptr;
  void* otherRegion = nullptr;
};

TEST_F(ZelCoreTest, ObjectStartsAtItsPayloadAndIsChargedToItsOwner) {
  uint32_t bytes = St(pool)[kStatBytes];
  Probe* p = new (pool) Probe(kOwnerDatabase);
  EXPECT_EQ(p->Pool(), pool);
  EXPECT_EQ(p->RefCount(), 0);
  EXPECT_EQ(pool->OwnerOf(p), kOwnerDatabase);
  // Size() covers 8 bytes more than the payload, and kStatBytes is charged with the payload alone.
  uint32_t payload = ZelBlock::OfPayload(p)->Size() - 8;
  EXPECT_GE(payload, sizeof(Probe));
  EXPECT_EQ(St(pool)[kStatOwnerBlocks + kOwnerDatabase], 1u);
  EXPECT_EQ(St(pool)[kStatBytes], bytes + payload);
  // A new object starts at count 0, so Ref makes it 1 and Unref brings it back to 0, which
  // destroys it.
  ZelCore::Unref(ZelCore::Ref(p));
  EXPECT_EQ(nDestroyedG, 1);
  EXPECT_EQ(St(pool)[kStatOwnerBlocks + kOwnerDatabase], 0u);
  EXPECT_EQ(St(pool)[kStatBytes], bytes);
}

TEST_F(ZelCoreTest, NullReferencesDoNothing) {
  EXPECT_EQ(ZelCore::Ref(nullptr), nullptr);
  ZelCore::Unref(nullptr);
  ZelFreeToPool(nullptr);
  ZelSpore::operator delete(nullptr);
  ref<ZelCore> r;
  r = nullptr;
  EXPECT_FALSE(r);
}

TEST_F(ZelCoreTest, ReleasedOnceIntoItsOwnPool) {
  // The wrong pool is made current on purpose: the release must go to the object's own pool and
  // leave the bytes of this one unchanged.
  ZelThread::SetCurrentPool(other);
  uint32_t otherBytes = St(other)[kStatBytes];
  Probe* raw = new (pool) Probe(kOwnerMom);
  // Fetched while the object lives and read after its release; the region stays allocated until
  // TearDown.
  ZelBlock* h = ZelBlock::OfPayload(raw);
  {
    ref<Probe> a(raw);
    ref<Probe> b = a;
    EXPECT_EQ(raw->RefCount(), 2);
    b = b;  // self-assignment keeps the object
    EXPECT_EQ(raw->RefCount(), 2);
    // The move hands b's reference to c, so the count stays 2; a and c drop theirs at the closing
    // brace.
    ref<Probe> c(std::move(b));
    EXPECT_EQ(raw->RefCount(), 2);
  }
  EXPECT_EQ(nDestroyedG, 1);
  EXPECT_EQ(h->Owner(), kOwnerFree);
  EXPECT_EQ(St(pool)[kStatOwnerBlocks + kOwnerMom], 0u);
  EXPECT_EQ(St(other)[kStatBytes], otherBytes);
  pool->CheckConsistency();
  other->CheckConsistency();
}

TEST_F(ZelCoreTest, QueryAnswersOnlyItsOwnInterface) {
  ref<Probe> p(new (pool) Probe(kOwnerZel));
  ref<ZelCore> answer;
  p->Query(ZelCore::InterfaceId(), &answer);
  EXPECT_EQ(answer.get(), p.get());
  EXPECT_EQ(p->RefCount(), 2);
  ref<ZelCore> none;
  // Interface ids are function addresses, so the address of an unrelated function serves as an
  // unknown id.
  p->Query(reinterpret_cast<void*>(&ZelSpinLock::Lock), &none);
  EXPECT_EQ(none.get(), nullptr);
  EXPECT_EQ(p->RefCount(), 2);
  EXPECT_EQ(ZelCore::InterfaceId(), reinterpret_cast<void*>(&ZelCore::InterfaceId));
}

TEST_F(ZelCoreTest, UnconstructedBlockStaysUnassigned) {
  uint32_t blocks = St(pool)[kStatBlocks];
  // Calling operator new directly runs no constructor, so no owner is named and the block is not
  // yet counted in kStatBlocks.
  void* raw = operator new(sizeof(Probe), pool);
  EXPECT_EQ(pool->OwnerOf(raw), kOwnerUnassigned);
  EXPECT_EQ(St(pool)[kStatBlocks], blocks);
  void* array = operator new[](100, pool);
  EXPECT_EQ(pool->OwnerOf(array), kOwnerUnassigned);
  ZelFreeToPool(raw);
  operator delete[](array, pool);
  EXPECT_EQ(St(pool)[kStatBlocks], blocks);
  pool->CheckConsistency();
}

TEST_F(ZelCoreTest, DeletingAReferencedObjectFails) {
  Probe* p = new (pool) Probe(kOwnerZel);
  ZelCore::Ref(p);
  EXPECT_EXIT(delete p, Ends, "__dl");
}

TEST_F(ZelCoreTest, ObjectOutsideEveryPoolFails) {
  EXPECT_EXIT({ Probe onStack(kOwnerZel); }, Ends, "ZelSpore");
  EXPECT_EXIT(operator new(16, static_cast<ZelMempool*>(nullptr)), Ends, "__nw");
}

TEST(ZelCoreSharedTest, TwoProcessesCountingTheSameObjectLeaveTheCount) {
  ZelMempool* shared = nullptr;
  ASSERT_EQ(ZelMempool::CreatePrivate("counted", 64 * 1024, nullptr, &shared), 0);
  ref<ZelCore> object(new (shared) ZelCore(kOwnerZel));
  ZelCore* o = object.get();
  constexpr int kRounds = 200000;
  pid_t child = fork();
  if (child == 0) {
    for (int i = 0; i < kRounds; i++) {
      ZelCore::Ref(o);
      ZelCore::Unref(o);
    }
    // _exit runs no destructors, so the child's copy of the reference held by object is not
    // dropped.
    _exit(0);
  }
  for (int i = 0; i < kRounds; i++) {
    ZelCore::Ref(o);
    ZelCore::Unref(o);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Both loops are balanced, so only the reference held by object remains; an update lost between
  // the processes would give another number.
  EXPECT_EQ(o->RefCount(), 1);
  object = nullptr;
  shared->CheckConsistency();
  shared->~ZelMempool();
}

}  // namespace
