/*
 * Checks pool-backed containers and fixed-point sums through their public calls. The fixture gives
 * a test a private pool and makes it the thread's current pool, so test objects come from memory
 * that goes away with the test. Reference counts are the main probe: a local ref accounts for one,
 * and what lies above that is held by a container. A shared destruction counter, set back before a
 * test, tells whether objects died when they should. The misuse cases at the end run in child
 * processes, because a failed assertion ends the process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/mempool.h"
#include "runtime/zelarray.h"
#include "runtime/zelbitarray.h"
#include "runtime/zelfixed.h"
#include "runtime/zellist.h"
#include "runtime/zelset.h"
#include "runtime/zelskiplist.h"
#include "runtime/zeltable.h"
#include "runtime/zelthread.h"

namespace {

int gDestroyed = 0;
struct Obj : ZelCore {
  explicit Obj(int32_t v) : ZelCore(kOwnerZel), value(v) {}
  ~Obj() override { gDestroyed++; }
  int32_t value;
};

// A null reference reads as -1, so a missing element fails a comparison instead of crashing the
// test. The cast is unchecked: the containers here must hold nothing but Obj.
int32_t ValueOf(const ref<ZelCore>& c) { return c ? static_cast<Obj*>(c.get())->value : -1; }

class ContainersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("containers", 1 << 23, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
    gDestroyed = 0;
  }
  // Runs even when SetUp failed, hence the null check. The thread must stop pointing at the pool
  // before the pool is destroyed, and the destructor is called by hand because the pool came from
  // CreatePrivate.
  void TearDown() override {
    ZelThread::SetCurrentPool(nullptr);
    if (pool) pool->~ZelMempool();
  }
  ref<Obj> NewObj(int32_t v) { return new (pool) Obj(v); }
  ZelMempool* pool = nullptr;
};

std::vector<uint32_t> Words(const ZelArray& a) {
  std::vector<uint32_t> w;
  for (int32_t i = 0; i < a.Count(); i++) w.push_back(a.Get(i));
  return w;
}

// --- arrays ---

TEST_F(ContainersTest, ArrayGrowsByDoublingFromEight) {
  ZelArray a(pool, kOwnerDatabase);
  EXPECT_EQ(a.Capacity(), 0);
  EXPECT_EQ(a.Data(), nullptr);
  struct Step {
    int32_t appends, capacity;
  } steps[] = {{1, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}};
  // This carries over from step to step, so appends is a running total: after the step for 8, the
  // step for 9 adds the single value 80, and that one append must move the capacity from 8 to 16.
  int32_t done = 0;
  for (const Step& s : steps) {
    for (; done < s.appends; done++) a.Append(uint32_t(done * 10));
    EXPECT_EQ(a.Capacity(), s.capacity) << s.appends << " appends";
  }
  EXPECT_EQ(pool->OwnerOf(a.Data()), int32_t(kOwnerDatabase));
  for (int32_t i = 0; i < a.Count(); i++) EXPECT_EQ(a[i], uint32_t(i * 10));
  a.SetCount(20);
  EXPECT_EQ(a.Count(), 20);
  EXPECT_EQ(a.Get(19), 0u);
  a.Set(19, 7);
  EXPECT_TRUE(a.Contains(7));
  EXPECT_FALSE(a.Contains(8));
}

TEST_F(ContainersTest, ArrayRemoveRanges) {
  struct Case {
    int32_t at, n;
    std::vector<uint32_t> left;
  } cases[] = {
      {0, 4, {}}, {4, 0, {1, 2, 3, 4}}, {1, 2, {1, 4}}, {3, 1, {1, 2, 3}}, {0, 1, {2, 3, 4}},
  };
  for (const Case& c : cases) {
    ZelArray a(pool, kOwnerZel);
    for (uint32_t v : {1u, 2u, 3u, 4u}) a.Append(v);
    a.Remove(c.at, c.n);
    EXPECT_EQ(Words(a), c.left) << c.at << "," << c.n;
  }
  ZelArray a(pool, kOwnerZel);
  for (uint32_t v : {5u, 1u, 5u, 5u, 2u}) a.Append(v);
  // The two adjacent fives matter: a loop that steps on after closing a gap would skip the second
  // of them.
  a.RemoveValue(5);
  EXPECT_EQ(Words(a), (std::vector<uint32_t>{1, 2}));
  ZelArray b(pool, kOwnerZel);
  b.Append(99);
  b.Assign(a);
  EXPECT_EQ(Words(b), (std::vector<uint32_t>{1, 2}));
}

TEST_F(ContainersTest, ArraySearch) {
  ZelArray a(pool, kOwnerZel);
  // The key comes first and a pointer to the stored element second. The values are compared, not
  // subtracted: 0 minus 3000000000 wraps to 1294967296, a positive result for the smaller key.
  ZelArrayCompare cmp = [](const void* key, const uint32_t* e) {
    uint32_t k = *static_cast<const uint32_t*>(key);
    return k < *e ? -1 : (k > *e ? 1 : 0);
  };
  int32_t index = -1;
  uint32_t key = 5;
  EXPECT_EQ(a.Search(&key, cmp, &index), 0);
  EXPECT_EQ(index, 0);
  for (uint32_t v : {10u, 20u, 30u}) a.Append(v);
  // When the key is absent, index is where it would be inserted to keep the order: 25 falls
  // between 20 at 1 and 30 at 2 and gives 2, and 35 gives 3, the count.
  struct Case {
    uint32_t key;
    int32_t found, index;
  } cases[] = {{25, 0, 2}, {20, 1, 1}, {5, 0, 0}, {10, 1, 0}, {30, 1, 2}, {35, 0, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(a.Search(&c.key, cmp, &index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
  }
}

TEST_F(ContainersTest, CoreArrayHoldsOneReferencePerElement) {
  ref<Obj> x = NewObj(1), y = NewObj(2), z = NewObj(3);
  {
    ZelCoreArray a(pool, kOwnerZel);
    a.Append(x);
    a.Append(y);
    a.Append(x);
    a.Append(z);
    EXPECT_EQ(x->RefCount(), 3);
    EXPECT_EQ(ValueOf(a.Get(1)), 2);
    EXPECT_EQ(y->RefCount(), 2);  // Get's reference is gone again
    a.RemoveValue(x);             // both occurrences, both references
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(x->RefCount(), 1);
    a.Set(0, x);  // replaces y
    EXPECT_EQ(y->RefCount(), 1);
    EXPECT_EQ(x->RefCount(), 2);
    EXPECT_TRUE(a.Contains(x));
    EXPECT_FALSE(a.Contains(y));
    a.SetCount(4);
    EXPECT_EQ(a.Get(3), nullptr);
    a.Remove(0, 2);  // releases x and z, shifts the nulls down
    EXPECT_EQ(x->RefCount(), 1);
    EXPECT_EQ(z->RefCount(), 1);
    EXPECT_EQ(a.Count(), 2);
    a.Append(z);
    a.Append(y);
    // The contents are null, null, z, y at this point. The nulls have to go first, since the
    // predicates below read value without a null check.
    a.RemoveIf([](ZelCore* c) { return c == nullptr; });
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(ValueOf(a.FindIf([](ZelCore* c) { return static_cast<Obj*>(c)->value == 2; })), 2);
    EXPECT_EQ(a.FindIf([](ZelCore* c) { return static_cast<Obj*>(c)->value == 9; }), nullptr);
    EXPECT_TRUE(a.Any([](ZelCore* c) { return static_cast<Obj*>(c)->value == 3; }));
    ZelCoreArray b(pool, kOwnerZel);
    b.Append(x);
    b.Assign(a);
    EXPECT_EQ(x->RefCount(), 1);
    EXPECT_EQ(z->RefCount(), 3);
  }  // both destructors release
  EXPECT_EQ(x->RefCount(), 1);
  EXPECT_EQ(y->RefCount(), 1);
  EXPECT_EQ(z->RefCount(), 1);
  EXPECT_EQ(gDestroyed, 0);
}

TEST_F(ContainersTest, CoreArraySort) {
  ZelCoreArray a(pool, kOwnerZel);
  for (int32_t v : {3, 1, 2}) a.Append(NewObj(v));
  // The slots hold pointers, so the comparator receives the address of a slot and must dereference
  // once more to reach the object.
  a.Sort([](const void* p, const void* q) {
    return (*static_cast<Obj* const*>(p))->value - (*static_cast<Obj* const*>(q))->value;
  });
  EXPECT_EQ(ValueOf(a[0]), 1);
  EXPECT_EQ(ValueOf(a[1]), 2);
  EXPECT_EQ(ValueOf(a[2]), 3);
}

// --- list ---

std::vector<int32_t> Walk(ZelList& l) {
  // This moves the list's own cursor and leaves it past the end, so a caller that needs a position
  // must set it again afterwards.
  std::vector<int32_t> v;
  for (l.First(); l.IsValid(); l.Next()) v.push_back(ValueOf(l.Current()));
  return v;
}

TEST_F(ContainersTest, ListOrderAndRemoval) {
  ref<Obj> a = NewObj(1), b = NewObj(2), c = NewObj(3);
  ZelList l(kOwnerMcp);
  EXPECT_TRUE(l.IsEmpty());
  EXPECT_EQ(l.GetHead(), nullptr);
  l.Append(b);
  l.Append(c);
  l.Prepend(a);
  EXPECT_EQ(Walk(l), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(a->RefCount(), 2);
  l.Remove(c);  // the tail: the previous node becomes the tail
  EXPECT_EQ(ValueOf(l.GetTail()), 2);
  // Appending right after the tail was removed shows that the tail moved back to b; otherwise c
  // would be linked behind the removed node.
  l.Append(c);
  EXPECT_EQ(Walk(l), (std::vector<int32_t>{1, 2, 3}));
  l.Remove(b);
  l.Remove(a);
  EXPECT_EQ(ValueOf(l.GetHead()), 3);
  EXPECT_EQ(ValueOf(l.GetTail()), 3);
  l.Remove(c);  // the only element: head and tail both go
  EXPECT_TRUE(l.IsEmpty());
  EXPECT_EQ(l.GetTail(), nullptr);
  EXPECT_EQ(c->RefCount(), 1);
  l.Append(a);
  l.First();
  l.Append(b);  // clears the cursor
  EXPECT_FALSE(l.IsValid());
}

TEST_F(ContainersTest, ListNodesLiveInTheElementsPoolAndFreeTogether) {
  ZelMempool* other = nullptr;
  ASSERT_EQ(ZelMempool::CreatePrivate("other", 1 << 20, nullptr, &other), 0);
  {
    ZelList l(kOwnerMcp);
    ref<Obj> far = new (other) Obj(7);
    l.Append(far);
    l.First();
    EXPECT_EQ(ValueOf(l.Current()), 7);
    // The temporaries give up their references at once, so the list is the sole owner and
    // RemoveAll must destroy 100000 objects; far survives through its local ref.
    for (int32_t i = 0; i < 100000; i++) l.Append(NewObj(i));  // long chain: no deep recursion
    l.RemoveAll();
    EXPECT_EQ(gDestroyed, 100000);
    EXPECT_EQ(far->RefCount(), 1);
  }
  other->~ZelMempool();
}

// --- table ---

TEST_F(ContainersTest, TableGrowsByTheHashRule) {
  // 10 buckets grow when a store finds count > 15: the 17th key, not the 16th.
  ZelTable t(pool, kOwnerZel);
  ref<Obj> o = NewObj(1);
  // The 16th store finds 15 entries, which is not above 15, and leaves the size alone; the store
  // of key 16 finds 16 and doubles the buckets.
  for (uint32_t k = 0; k < 16; k++) t.Add(k, o);
  EXPECT_EQ(t.Hash().BucketCount(), 10);
  t.Add(16, o);
  EXPECT_EQ(t.Hash().BucketCount(), 20);
  EXPECT_EQ(t.Count(), 17);
  EXPECT_EQ(o->RefCount(), 18);
}

TEST_F(ContainersTest, TableValuesAndReferences) {
  ref<Obj> a = NewObj(1), b = NewObj(2);
  {
    ZelTable t(pool, kOwnerZel);
    EXPECT_TRUE(t.IsEmpty());
    t.Add(5, a);
    t.Add(6, a);
    t.Add(7, b);
    t.Add(5, b);  // replaces and releases a
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(b->RefCount(), 3);
    EXPECT_EQ(ValueOf(t.Lookup(5)), 2);
    EXPECT_EQ(t.Lookup(8), nullptr);
    EXPECT_TRUE(t.Contains(6));
    EXPECT_FALSE(t.Contains(8));
    t.RemoveValue(b);
    EXPECT_EQ(t.Count(), 1);
    EXPECT_EQ(b->RefCount(), 1);
    t.Add(9, b);
    std::vector<uint32_t> keys;
    for (t.First(); t.IsValid(); t.Next()) {
      keys.push_back(t.CurrentKey());
      EXPECT_EQ(ValueOf(t.Current()), t.CurrentKey() == 6 ? 1 : 2);
    }
    EXPECT_EQ(keys, (std::vector<uint32_t>{6, 9}));  // bucket order by modulo 10
    t.Remove(6);
    EXPECT_EQ(a->RefCount(), 1);
  }
  EXPECT_EQ(b->RefCount(), 1);
  EXPECT_EQ(gDestroyed, 0);
}

TEST_F(ContainersTest, IdSetAndFixed) {
  ref<ZelIdSet> s = new (pool) ZelIdSet(kOwnerDatabase);
  s->idsM.Append(42);
  EXPECT_TRUE(s->idsM.Contains(42));
  EXPECT_EQ(pool->OwnerOf(s->idsM.Data()), int32_t(kOwnerDatabase));
  // The numbers are 16.16 fixed point: 0x10000 is 1.0, so 0x18000 is 1.5, and the difference
  // below, 1.0 - 3.0, is -0x20000.
  ZelFixed out = 0;
  ZelFixedAdd(0x18000, 0x8000, &out);  // 1.5 + 0.5
  EXPECT_EQ(out, 0x20000);
  ZelFixedSubtract(0x10000, 0x30000, &out);
  EXPECT_EQ(out, -0x20000);
  ZelFixedAdd(0x7fffffff, 1, &out);  // wraps as the plain integer sum
  EXPECT_EQ(out, INT32_MIN);
}

// --- bit array ---

TEST_F(ContainersTest, BitArrayGrowsAndTrims) {
  ZelBitArray b(pool, kOwnerZel);
  int32_t bytes = -1;
  b.SetBit(100, 0);  // nothing to clear: nothing allocated
  EXPECT_EQ(b.Data(&bytes), nullptr);
  EXPECT_EQ(b.BitCount(), 0);
  // Bit 20 lies in byte 20 / 8 = 2 at place 20 % 8 = 4, so three bytes are needed and the last one
  // holds 1 << 4 = 0x10.
  b.SetBit(20, 1);
  EXPECT_NE(b.Data(&bytes), nullptr);
  EXPECT_EQ(bytes, 3);
  EXPECT_EQ(b.BitCount(), 21);
  EXPECT_EQ(b.Data(&bytes)[2], 0x10);
  b.SetBit(3, 1);
  EXPECT_TRUE(b.TestBit(3));
  EXPECT_FALSE(b.TestBit(4));
  EXPECT_FALSE(b.TestBit(500));
  b.SetBit(20, 0);  // last byte empties: trim to bit 3
  EXPECT_EQ(b.BitCount(), 4);
  b.Data(&bytes);
  EXPECT_EQ(bytes, 1);
  b.SetBit(3, 0);
  EXPECT_EQ(b.BitCount(), 0);
  EXPECT_EQ(b.Data(&bytes), nullptr);
  EXPECT_EQ(bytes, 0);

  b.SetBit(9, 1);
  b.SetBit(2, 1);
  b.SetBit(2, 0);  // not in the last byte: no trim
  EXPECT_EQ(b.BitCount(), 10);
  ZelBitArray c(pool, kOwnerZel);
  c.Assign(b);
  EXPECT_EQ(c.BitCount(), 10);
  EXPECT_TRUE(c.TestBit(9));
  c.Resize(40);
  c.Data(&bytes);
  EXPECT_EQ(bytes, 5);
  EXPECT_FALSE(c.TestBit(39));
  c.Resize(0);
  EXPECT_EQ(c.Data(&bytes), nullptr);
}

TEST_F(ContainersTest, BitArrayFindFirst) {
  ZelBitArray b(pool, kOwnerZel);
  // With no match the result equals the bit count: 0 for this empty array and 16 for the full one
  // below. Compare the result with BitCount before using it as an index.
  EXPECT_EQ(b.FindFirst(1), 0);
  b.SetBit(11, 1);
  b.SetBit(13, 1);  // bytes 0x00, 0x28
  EXPECT_EQ(b.FindFirst(1), 11);
  EXPECT_EQ(b.FindFirst(0), 0);
  ZelBitArray full(pool, kOwnerZel);
  for (int32_t i = 0; i < 16; i++) full.SetBit(i, 1);
  EXPECT_EQ(full.FindFirst(0), 16);
  EXPECT_EQ(full.FindFirst(1), 0);
  ZelBitArray part(pool, kOwnerZel);
  for (int32_t i = 0; i < 5; i++) part.SetBit(i, 1);
  EXPECT_EQ(part.FindFirst(0), 5);  // never past the bit count
}

// --- skip list ---

int32_t CompareObj(ZelCore* a, ZelCore* b, void*) {
  // Subtraction is enough for these small values, none above 4000; with values far apart it could
  // overflow and give the wrong order.
  return static_cast<Obj*>(a)->value - static_cast<Obj*>(b)->value;
}

std::vector<int32_t> Values(ZelSkipList& l) {
  std::vector<int32_t> v;
  for (l.First(); l.IsValid(); l.Next()) v.push_back(ValueOf(l.Current()));
  return v;
}

TEST_F(ContainersTest, SkipListEqualKeysKeepInsertionOrder) {
  ZelSkipList l(&CompareObj, nullptr, pool);
  ref<Obj> five = NewObj(5), a = NewObj(100), b = NewObj(101), c = NewObj(102), d = NewObj(103);
  srandom(1);
  for (int round = 0; round < 20; round++) {  // different level draws each round
    l.Insert(five, a);
    l.Insert(five, b);
    l.Insert(five, c);
    EXPECT_EQ(Values(l), (std::vector<int32_t>{100, 101, 102}));
    EXPECT_EQ(ValueOf(l.Find(five)), 100);
    l.Remove(five, b);
    EXPECT_EQ(Values(l), (std::vector<int32_t>{100, 102}));
    l.Remove(five, d);  // never inserted
    EXPECT_EQ(l.Size(), 2);
    l.Clear();
    EXPECT_EQ(five->RefCount(), 1);
  }
  EXPECT_EQ(a->RefCount(), 1);
  ref<Obj> six = NewObj(6);
  EXPECT_EQ(l.Find(six), nullptr);
  EXPECT_FALSE(l.IsValid());  // the cursor stands on the head
}

TEST_F(ContainersTest, SkipListOrdersAndGrowsItsLevels) {
  ZelSkipList l(&CompareObj, nullptr, pool);
  EXPECT_EQ(l.LevelCount(), 4);
  EXPECT_EQ(l.Capacity(), 16);
  srandom(7);
  std::vector<ref<Obj>> keys;
  for (int32_t i = 0; i < 16; i++) {
    keys.push_back(NewObj((i * 37) % 101));
    l.Insert(keys.back(), keys.back());
    EXPECT_LE(l.CursorNode()->nLevelsM, l.LevelCount());
  }
  EXPECT_EQ(l.LevelCount(), 4);
  keys.push_back(NewObj(50));
  l.Insert(keys.back(), keys.back());  // the 17th
  EXPECT_EQ(l.LevelCount(), 5);
  EXPECT_EQ(l.Capacity(), 32);
  for (int32_t i = 17; i < 5000; i++) {
    keys.push_back(NewObj((i * 7919) % 4001));
    // The level count is read before the insert because the insert itself may raise it, and the
    // new node must fit the levels that existed before.
    int32_t before = l.LevelCount();
    l.Insert(keys.back(), keys.back());
    EXPECT_LE(l.CursorNode()->nLevelsM, before);
  }
  EXPECT_EQ(l.LevelCount(), 12);  // 16 << 8 < 5000: it would go on without the cap
  std::vector<int32_t> v = Values(l);
  ASSERT_EQ(v.size(), 5000u);
  // 4983 keys are drawn from 4001 possible values, so duplicates are certain and neighbours may be
  // equal.
  for (size_t i = 1; i < v.size(); i++) ASSERT_LE(v[i - 1], v[i]);
  for (size_t i = 0; i < keys.size(); i += 97) EXPECT_EQ(ValueOf(l.Find(keys[i])), keys[i]->value);
  l.Clear();
  EXPECT_EQ(l.LevelCount(), 4);
  EXPECT_EQ(keys[0]->RefCount(), 1);
}

// --- misuse ---

bool AnyEnd(int) { return true; }
// EXPECT_EXIT takes a predicate that accepts any exit status, where EXPECT_DEATH would demand a
// nonzero one; the message on standard error decides. The name is joined to string literals, so it
// must be a literal itself.
#define EXPECT_ZEL_ASSERT(statement, name) \
  EXPECT_EXIT(statement, AnyEnd, "Zel Assertion Failure: \n +" name ", line")

using ContainersDeathTest = ContainersTest;

TEST_F(ContainersDeathTest, MisuseAsserts) {
  ZelArray a(pool, kOwnerZel);
  a.Append(1);
  // This runs in a child process, so the array here keeps its one element for the next check.
  EXPECT_ZEL_ASSERT(a.Remove(1, 1), "Remove");
  EXPECT_ZEL_ASSERT(a.Get(1), "__vc");
  ZelList l(kOwnerZel);
  ref<Obj> o = NewObj(1);
  EXPECT_ZEL_ASSERT(l.Remove(o), "Remove");
  EXPECT_ZEL_ASSERT(l.Current(), "Current");
  ZelTable t(pool, kOwnerZel);
  EXPECT_ZEL_ASSERT(t.Add(1, nullptr), "Add");
}

}  // namespace
