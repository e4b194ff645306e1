/*
 * Exercises the string and byte hashes, the chained tables with their iterator, the replacement
 * hash and the open-addressing HashTable. The string hash is held against fixed numbers and
 * against a second, plain implementation of lookup2. HashTest gives the pool-based tests a new
 * pool, made current for the thread, and those tests read reference counts to see who owns what.
 * The open-addressing tests need no pool: they pass integers as pointers, or record what the free
 * functions receive. Many expected sizes depend on the exact number of stores, because growth is
 * decided before the new entry goes in.
 */
#include "runtime/hash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

// A counted object that counts its own destructions.
int gDestroyed = 0;
struct Obj : ZelCore {
  explicit Obj(uint32_t v) : ZelCore(kOwnerZel), value(v) {}
  ~Obj() override { gDestroyed++; }
  uint32_t value;
};

class HashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("hash", 1 << 22, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
    gDestroyed = 0;
  }
  void TearDown() override {
    // The thread must let go of the pool before the pool is destroyed, or its current pool would
    // be a dangling pointer.
    ZelThread::SetCurrentPool(nullptr);
    if (pool) pool->~ZelMempool();
  }
  // The returned ref holds the object's only reference, so a count of 1 in the tests means that no
  // table holds it any more.
  ref<Obj> NewObj(uint32_t v) { return new (pool) Obj(v); }
  ref<ZelString> Str(const char* text) {
    ref<ZelString> s;
    ZelString::Create(&s, pool, text);
    return s;
  }
  // Keys in iteration order.
  static std::vector<uint32_t> Order(_ZelHashTable* table) {
    std::vector<uint32_t> keys;
    for (ZelHashIterator it(table); it.IsValid(); it.Next()) keys.push_back(uint32_t(it.CurrentKey()));
    return keys;
  }
  ZelMempool* pool = nullptr;
};

// --- lookup2, written out plainly from the published description ---

uint32_t RefWord(const std::vector<uint8_t>& d, size_t at, size_t n) {
  uint32_t w = 0;
  for (size_t i = 0; i < n; i++) w |= uint32_t(d[at + i]) << (8 * i);
  return w;
}

// Runs the nine mixing steps as one loop by rotating the roles of the three words. Step 0 changes
// x using y and z, step 1 changes y using z and x, step 2 changes z using x and y, and then the
// round repeats with the next shifts. The order matters, since each step uses words already
// changed by the steps before it.
void RefMix(uint32_t* x, uint32_t* y, uint32_t* z) {
  const int shifts[9] = {13, 8, 13, 12, 16, 5, 3, 10, 15};
  uint32_t* v[3] = {x, y, z};
  for (int step = 0; step < 9; step++) {
    uint32_t* target = v[step % 3];
    uint32_t* first = v[(step + 1) % 3];
    uint32_t* second = v[(step + 2) % 3];
    *target -= *first;
    *target -= *second;
    // x and z take a right shift of the word before them; y a left shift.
    if (step % 3 == 1)
      *target ^= *second << shifts[step];
    else
      *target ^= *second >> shifts[step];
  }
}

uint32_t RefLookup2(const std::string& text, uint32_t initial) {
  std::vector<uint8_t> d(text.begin(), text.end());
  uint32_t x = 0x9e3779b9, y = 0x9e3779b9, z = initial;
  size_t at = 0;
  for (; d.size() - at >= 12; at += 12) {
    x += RefWord(d, at, 4);
    y += RefWord(d, at + 4, 4);
    z += RefWord(d, at + 8, 4);
    RefMix(&x, &y, &z);
  }
  // Between 0 and 11 bytes are left here. A text of 13 bytes has gone through one whole block and
  // leaves 1, which lands in the low byte of x.
  size_t rest = d.size() - at;
  z += uint32_t(d.size());
  x += RefWord(d, at, rest < 4 ? rest : 4);
  if (rest > 4) y += RefWord(d, at + 4, rest - 4 < 4 ? rest - 4 : 4);
  // The tail bytes start at the second byte of z because the low byte is taken by the length added
  // above. That leaves room for three, which is enough for a rest of 11.
  if (rest > 8) z += RefWord(d, at + 8, rest - 8) << 8;
  RefMix(&x, &y, &z);
  return z;
}

TEST(Lookup2, KnownValues) {
  // Computed apart from this code, from the algorithm's description.
  struct Case {
    const char* text;
    uint32_t initial;
    uint32_t hash;
  } cases[] = {
      {"", 0x00000000u, 0xbd49d10du},
      {"a", 0x00000000u, 0x29eec818u},
      {"abc", 0x00000000u, 0x251e4793u},
      {"hello", 0x00000000u, 0xb706399eu},
      {"Four score and seven years ago", 0x00000000u, 0x50f2424bu},
      {"0123456789ab", 0x00000000u, 0x92f31ad0u},
      {"0123456789abc", 0x00000000u, 0x88c1bd29u},
      {"Four score and seven years ago", 0x00000001u, 0x89deae7eu},
      {"abcdefghijk", 0x12345678u, 0xaeaaa6a3u},
      {"abcdefghijklmnopqrstuvwxyz0123", 0xdeadbeefu, 0x47734a74u},
  };
  for (const Case& c : cases) {
    // The hash takes its start value and returns its result through the same variable, so each
    // case needs its own copy.
    uint32_t v = c.initial;
    ZelHashBytesJenkins(c.text, &v);
    EXPECT_EQ(v, c.hash) << '"' << c.text << '"';
    EXPECT_EQ(RefLookup2(c.text, c.initial), c.hash) << '"' << c.text << '"';
    if (c.initial == 0) {
      EXPECT_EQ(ZelHashString(c.text), c.hash);
    }
  }
}

// Lengths 0 to 40 reach each tail length from 0 to 11 at least three times, with up to three whole
// blocks in front.
TEST(Lookup2, MatchesPlainVersionAtEveryTailLength) {
  std::string text;
  for (int len = 0; len <= 40; len++) {
    for (uint32_t initial : {0u, 1u, 0x9e3779b9u, 0xffffffffu}) {
      uint32_t v = initial;
      ZelHashBytesJenkins(text.c_str(), &v);
      EXPECT_EQ(v, RefLookup2(text, initial)) << "length " << len;
    }
    // The text is passed as a C string, so a zero byte would end it early. None occurs in this
    // range: length 18 appends 254, and length 19 wraps round to 5.
    text.push_back(char(0x80 + len * 7));  // high bytes catch sign extension
  }
}

// With no bytes to add and a length of 0, the three start words reach the last mix unchanged. Null
// must hash like the empty string.
TEST(Lookup2, EmptyAndNullAreTheFinalMixAlone) {
  uint32_t x = 0x9e3779b9, y = 0x9e3779b9, z = 0;
  RefMix(&x, &y, &z);
  EXPECT_EQ(ZelHashString(""), z);
  EXPECT_EQ(ZelHashString(nullptr), z);
}

// For each byte the value is rotated left by 5 and then XORed with the byte. For "ab" that is
// 0x61, then 0xc20 ^ 0x62 = 0xc42. The length is passed separately, so a zero byte counts as data:
// 0x80000001 rotates to 0x30 and the XOR leaves it there.
TEST(HashBytes, RotateAndXor) {
  struct Case {
    const char* bytes;
    uint32_t length, initial, expected;
  } cases[] = {
      {"", 0, 7, 7},
      {"a", 1, 0, 0x61},
      {"ab", 2, 0, 0x62 ^ (0x61 << 5)},
      {"\0", 1, 0x80000001u, 0x30},  // the top bit wraps round to bit 4
  };
  for (const Case& c : cases) {
    uint32_t v = c.initial;
    ZelHashBytes(c.bytes, c.length, &v);
    EXPECT_EQ(v, c.expected);
  }
}

// --- the chained table ---

TEST_F(HashTest, BucketCountAndPowerOfTwoFlag) {
  // A request for 0 buckets still gives 1, so there is a bucket to index.
  struct Case {
    int32_t requested, buckets, pow2;
  } cases[] = {{0, 1, 1}, {1, 1, 1}, {2, 2, 1}, {10, 10, 0}, {16, 16, 1}, {17, 17, 0}};
  for (const Case& c : cases) {
    ZelHashIntToInt t(pool, c.requested, 0);
    EXPECT_EQ(t.BucketCount(), c.buckets) << c.requested;
    EXPECT_EQ(t.IsPowerOfTwo(), c.pow2) << c.requested;
    EXPECT_TRUE(t.IsEmpty());
  }
}

TEST_F(HashTest, ModuloIndexingSurvivesGrowthAndChainsAreNewestFirst) {
  ZelHashIntToInt t(pool, 10, 1);
  // 10 buckets by modulo: 13 goes to bucket 3 (a mask would give 9).
  for (uint32_t k : {25u, 13u, 7u, 40u, 3u, 23u}) t.Store(k, k * 2);
  // Buckets are walked upwards: 40 in bucket 0, then 23, 3 and 13 in bucket 3 with the newest
  // first, 25 in bucket 5 and 7 in bucket 7.
  EXPECT_EQ(Order(&t), (std::vector<uint32_t>{40, 23, 3, 13, 25, 7}));
  // The table holds 6 entries, and its threshold is (3 * 10) / 2 = 15. Keys 100 to 109 bring the
  // count to 16, and the store of 110 then doubles the buckets and ends the loop.
  for (uint32_t k = 100; t.BucketCount() == 10; k++) t.Store(k, 0);
  EXPECT_EQ(t.BucketCount(), 20);
  EXPECT_FALSE(t.IsPowerOfTwo());
  // 33 mod 20 is 13 (33 & 19 would be 1): it shares bucket 13, behind the newer 13.
  ZelHashIntToInt u(pool, 20, 0);
  for (uint32_t k : {33u, 13u, 1u}) u.Store(k, 0);
  EXPECT_EQ(Order(&u), (std::vector<uint32_t>{1, 13, 33}));
  uint32_t v = 0;
  for (uint32_t k : {25u, 13u, 7u, 40u, 3u, 23u}) {
    ASSERT_TRUE(t.LookupValue(k, &v));
    EXPECT_EQ(v, k * 2);
  }
}

// With 8 buckets the threshold is 12: the 13th store sees a count of 12 and leaves the size alone,
// the 14th sees 13 and doubles it. With 1 bucket, 3 / 2 rounds down to 1, so the third store is
// the first to grow the table.
TEST_F(HashTest, GrowthThresholds) {
  // Grows before a store when count > (3 * buckets) / 2.
  struct Case {
    int32_t buckets, autoGrow;
    uint32_t stores;
    int32_t expected;
  } cases[] = {
      {8, 1, 13, 8},  {8, 1, 14, 16}, {10, 1, 16, 10}, {10, 1, 17, 20}, {1, 1, 2, 1},
      {1, 1, 3, 2},   {1, 1, 4, 2},   {1, 1, 5, 4},   {8, 0, 100, 8},  {16, 1, 25, 16}, {16, 1, 26, 32},
  };
  for (const Case& c : cases) {
    ZelHashIntToInt t(pool, c.buckets, c.autoGrow);
    for (uint32_t k = 0; k < c.stores; k++) t.Store(k * 7, k);
    EXPECT_EQ(t.BucketCount(), c.expected) << c.buckets << " buckets, " << c.stores << " stores";
    EXPECT_EQ(t.Count(), int32_t(c.stores));
  }
}

TEST_F(HashTest, ReplacingAnEqualKeyAlsoRunsTheGrowthTest) {
  ZelHashIntToInt t(pool, 8, 1);
  for (uint32_t k = 0; k < 13; k++) t.Store(k, k);
  EXPECT_EQ(t.BucketCount(), 8);
  t.Store(5, 500);  // count 13 > 12, though nothing new is counted
  EXPECT_EQ(t.BucketCount(), 16);
  EXPECT_EQ(t.Count(), 13);
  uint32_t v = 0;
  EXPECT_TRUE(t.LookupValue(5, &v));
  EXPECT_EQ(v, 500u);
}

TEST_F(HashTest, StoredCoresHoldOneReferenceEach) {
  ref<Obj> a = NewObj(1), b = NewObj(2);
  {
    ZelHashIntToCore<Obj> t(pool, 4, 1);
    t.Store(1, a);
    t.Store(2, a);
    EXPECT_EQ(a->RefCount(), 3);
    t.Store(1, b);  // replaces and releases a's first reference
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(b->RefCount(), 2);
    Obj* found = nullptr;
    EXPECT_TRUE(t.LookupValue(1, &found));
    EXPECT_EQ(found, b.get());
    EXPECT_EQ(t.RemoveKey(7), 0);  // missing: nothing changes
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(t.RemoveKey(2), 1);
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(t.LookupPair(2), nullptr);
    t.Store(3, a);
    t.RemoveAll();
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(b->RefCount(), 1);
    EXPECT_EQ(t.BucketCount(), 4);
    EXPECT_TRUE(t.IsEmpty());
    t.Store(4, b);
  }  // the destructor releases what is left
  EXPECT_EQ(b->RefCount(), 1);
  // No ref is kept here, so the table's reference is the only one and the object must die with the
  // table.
  Obj* raw = new (pool) Obj(9);
  {
    ZelHashIntToCore<Obj> t(pool, 4, 1);
    t.Store(9, raw);
  }
  EXPECT_EQ(gDestroyed, 1);  // the table held the only reference
}

TEST_F(HashTest, RemovingThroughTheIteratorVisitsEveryEntryOnce) {
  // 7 buckets and no growth: long chains, removals at head, middle and tail.
  ZelHashIntToInt t(pool, 7, 0);
  for (uint32_t k = 0; k < 100; k++) t.Store(k, k);
  std::multiset<uint32_t> visited;
  ZelHashIterator it(&t);
  while (it.IsValid()) {
    uint32_t key = uint32_t(it.CurrentKey());
    visited.insert(key);
    // RemoveCurrent already moves the iterator to the following entry. Calling Next after it as
    // well would skip one, so Next is only for entries that stay.
    if (key % 3 != 1)
      EXPECT_EQ(it.RemoveCurrent(), 1);
    else
      it.Next();
  }
  EXPECT_EQ(visited.size(), 100u);
  for (uint32_t k = 0; k < 100; k++) EXPECT_EQ(visited.count(k), 1u) << k;
  // The keys that stay are 1, 4, 7 and so on up to 97, which makes 33.
  EXPECT_EQ(t.Count(), 33);
  for (uint32_t k : Order(&t)) EXPECT_EQ(k % 3, 1u);
  // Past the end, the iterator's calls return 0 and leave the table as it is.
  EXPECT_EQ(it.RemoveCurrent(), 0);
  EXPECT_EQ(it.Current(), 0u);
  EXPECT_EQ(it.Next(), 0);
}

TEST_F(HashTest, ReplaceCurrentNeedsAnEqualKey) {
  ref<Obj> a = NewObj(1), b = NewObj(1), c = NewObj(2);
  ZelHashTableOfCores<uint32_t, Obj> t(
      pool, 3, 1, [](Obj* o) { return o->value; }, &ZelHashU32, &ZelCompareU32);
  t.Store(a);
  ZelHashIterator it(&t);
  ASSERT_TRUE(it.IsValid());
  // The entry is swapped in place, so a new one with another key would sit under the wrong key. c
  // has key 2 and is refused without a change to any count; b has key 1 and takes over the
  // reference slot of a.
  EXPECT_EQ(it.ReplaceCurrent(reinterpret_cast<uintptr_t>(c.get())), 0);
  EXPECT_EQ(it.ReplaceCurrent(reinterpret_cast<uintptr_t>(b.get())), 1);
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(b->RefCount(), 2);
  EXPECT_EQ(c->RefCount(), 1);
  EXPECT_EQ(t.LookupEntry(1), b.get());
  EXPECT_EQ(it.CurrentKey(), 1u);
}

// Mode 1 picks the nearest power of two and goes up from the midpoint: 5 gives 4, but 6 gives 8,
// and 11 gives 8, but 12 gives 16. Mode 0 takes the entry count itself, with at least 1 bucket.
// The flag follows the resulting size, so 8 entries in mode 0 still set it.
TEST_F(HashTest, ResizeToFit) {
  struct Case {
    uint32_t entries;
    int32_t pow2Mode, buckets, flag;
  } cases[] = {
      {0, 1, 1, 1}, {1, 1, 1, 1},  {5, 1, 4, 1},   {6, 1, 8, 1}, {11, 1, 8, 1},
      {12, 1, 16, 1}, {0, 0, 1, 1}, {5, 0, 5, 0},   {8, 0, 8, 1}, {100, 0, 100, 0},
  };
  for (const Case& c : cases) {
    ZelHashIntToInt t(pool, 10, 1);
    for (uint32_t k = 0; k < c.entries; k++) t.Store(k * 13, k);
    t.ResizeToFit(c.pow2Mode);
    EXPECT_EQ(t.BucketCount(), c.buckets) << c.entries << " entries, mode " << c.pow2Mode;
    EXPECT_EQ(t.IsPowerOfTwo(), c.flag) << c.entries << " entries, mode " << c.pow2Mode;
    uint32_t v = 0;
    for (uint32_t k = 0; k < c.entries; k++) {
      ASSERT_TRUE(t.LookupValue(k * 13, &v));
      EXPECT_EQ(v, k);
    }
  }
}

TEST_F(HashTest, SimpleTableDropsTheKeyFunctionsExtraReference) {
  // Entries keyed by a counted string that the key function hands out anew.
  struct Named : ZelCore {
    explicit Named(ZelString* n) : ZelCore(kOwnerZel), name(n) {}
    ref<ZelString> name;
  };
  using Table = ZelSimpleHashTable<ZelString*, Named, ZelCoreOwner, ZelCoreOwner, ZelCoreOwner>;
  ref<ZelString> key = Str("tuner");
  ref<Named> n = new (pool) Named(key);
  // The key function adds a reference on each call, so the table has to release the key once it
  // has used it. A missed release would show as a count above 2 on key below.
  Table t(
      pool, 4, 1, [](Named* e) { return static_cast<ZelString*>(ZelCore::Ref(e->name)); }, &ZelHashStringRef,
      &ZelCompareStringRef);
  t.Store(n);
  // A second string object with the same text: the lookups must match by content, not by address.
  ref<ZelString> probe = Str("tuner");
  EXPECT_EQ(t.LookupEntry(probe), n.get());
  EXPECT_EQ(key->RefCount(), 2);  // ours and the entry's, none left by KeyOf
  EXPECT_EQ(n->RefCount(), 2);
  EXPECT_EQ(t.RemoveKey(probe), 1);
  EXPECT_EQ(n->RefCount(), 1);
}

TEST_F(HashTest, StringKeyedTables) {
  ref<ZelString> k1 = Str("alpha"), k2 = Str("beta"), v1 = Str("one");
  {
    ZelHashStringToString t(pool, 17, 1);
    t.Store(k1, v1);
    EXPECT_EQ(k1->RefCount(), 2);
    EXPECT_EQ(v1->RefCount(), 2);
    // LookupValue lends the pointer without adding a reference. Nothing releases out, yet v1 is
    // back to 1 after the block.
    ZelString* out = nullptr;
    ref<ZelString> probe = Str("alpha");
    EXPECT_TRUE(t.LookupValue(probe, &out));
    EXPECT_EQ(out, v1.get());
    EXPECT_FALSE(t.LookupValue(k2, &out));
    EXPECT_EQ(t.Hash(reinterpret_cast<uintptr_t>(probe.get())), ZelHashString("alpha"));
  }
  EXPECT_EQ(k1->RefCount(), 1);
  EXPECT_EQ(v1->RefCount(), 1);

  ZelHashStringToInt counts(pool, 17, 1);
  counts.Store(k1, -5);
  int32_t n = 0;
  EXPECT_TRUE(counts.LookupValue(k1, &n));
  EXPECT_EQ(n, -5);

  ZelStringSet set(pool, 17, 1);
  set.Store(k2);
  ref<ZelString> same = Str("beta");
  set.Store(same);  // equal text replaces the first string
  EXPECT_EQ(set.Count(), 1);
  EXPECT_EQ(k2->RefCount(), 1);
  EXPECT_EQ(same->RefCount(), 2);
  EXPECT_EQ(set.LookupEntry(k2), same.get());

  // Null sorts after any string.
  EXPECT_GT(ZelCompareStringRef(nullptr, k1), 0);
  EXPECT_LT(ZelCompareStringRef(k1, nullptr), 0);
  ref<ZelString> decimal = Str("123");
  // 615 is 123 * 5: the text is read as a decimal number and multiplied by 5.
  EXPECT_EQ(ZelHashStringDecimal(decimal), 615u);
}

TEST_F(HashTest, U32SetHoldsZero) {
  ZelU32Set set(pool, 4, 1);
  // Zero is an ordinary member here and not a mark for an empty place; the repeated 7 is counted
  // once.
  set.Add(0);
  set.Add(7);
  set.Add(7);
  EXPECT_EQ(set.Count(), 2);
  EXPECT_TRUE(set.Contains(0));
  EXPECT_TRUE(set.Contains(7));
  EXPECT_FALSE(set.Contains(8));
}

// The fatal path "reboots" (ends with status 0) after five seconds: keep these few.
bool AnyEnd(int) { return true; }
// The statement runs in a child process. Any exit status is accepted, so the printed message, with
// the function name in it, decides the result.
#define EXPECT_ZEL_ASSERT(statement, name) \
  EXPECT_EXIT(statement, AnyEnd, "Zel Assertion Failure: \n +" name ", line")

using HashDeathTest = HashTest;

TEST_F(HashDeathTest, MisuseAsserts) {
  ZelHashIntToInt t(pool, 4, 0);
  EXPECT_ZEL_ASSERT(t._GrowTable(-1), "_GrowTable");
  EXPECT_ZEL_ASSERT(HashTable::CmpString("a", "a"), "HashTable::CmpString");
}

// --- the replacement hash ---

TEST_F(HashTest, ReplacementHashOverwritesItsSlot) {
  struct Slot {
    uint32_t key, data;
  };
  // The last argument, 8, reaches the hash function as user, so the slot is key % 8: keys 3 and 11
  // both give slot 3, and key 4 gives slot 4.
  ZelReplacementHash<uint32_t, Slot> cache(
      pool, kOwnerApg, sizeof(Slot), 8, [](uint32_t key, uintptr_t user) { return uint32_t(key % user); }, 8);
  EXPECT_EQ(pool->OwnerOf(cache.Slot(0)), int32_t(kOwnerApg));
  EXPECT_EQ(cache.Lookup(3)->key, 0u);  // zero-filled
  cache.Store(3, Slot{3, 30});
  cache.Store(11, Slot{11, 110});  // same slot: replaces, no chain
  // Lookup returns the slot whatever key it holds, so a caller has to compare the stored key
  // before using the data.
  EXPECT_EQ(cache.Lookup(3)->key, 11u);
  EXPECT_EQ(cache.Lookup(3), cache.Lookup(11));
  cache.Store(4, Slot{4, 40});
  int slots = 0, used = 0;
  ZelReplacementHash<uint32_t, Slot>::Iterator it(&cache);
  // The iterator also stops at slots that were never stored to. They are told apart here by key 0,
  // which works because no entry is stored under 0.
  for (it.First(); it.IsValid(); it.Next(), slots++) used += it.Current()->key != 0;
  EXPECT_EQ(slots, 8);
  EXPECT_EQ(used, 2);
  cache.Clear();
  EXPECT_EQ(cache.Lookup(4)->data, 0u);
}

// --- open addressing ---

void* W(uintptr_t v) { return reinterpret_cast<void*>(v); }

TEST(HashTableTest, RebuildRules) {
  HashTable t("ints", &HashTable::HashInt, &HashTable::CmpInt, nullptr, nullptr);
  EXPECT_EQ(t.Capacity(), 128u);
  for (uintptr_t k = 0; k < 64; k++) t.Insert(W(k), W(k + 1));
  t.Insert(W(64), W(65));  // 64 live: no rebuild
  EXPECT_EQ(t.Capacity(), 128u);
  EXPECT_EQ(t.LiveCount(), 65u);
  t.Insert(W(65), W(66));  // 65 live: doubles first
  EXPECT_EQ(t.Capacity(), 256u);
  for (uintptr_t k = 0; k < 66; k++) EXPECT_EQ(t.Lookup(W(k)), W(k + 1)) << k;

  HashTable u("ints", &HashTable::HashInt, &HashTable::CmpInt, nullptr, nullptr);
  for (uintptr_t k = 0; k < 64; k++) u.Insert(W(k), W(k + 1));
  // This leaves 59 live and 5 deleted slots. Inserting 100 finds 64 in use, which is still half of
  // 128, so nothing is rebuilt. Inserting 101 finds 60 live and 5 deleted, 65 together, and
  // rebuilds; the live entries alone do not pass half, so the size stays.
  for (uintptr_t k = 0; k < 5; k++) u.Remove(W(k));
  u.Insert(W(100), W(101));
  EXPECT_EQ(u.LiveCount(), 60u);
  EXPECT_EQ(u.DeletedCount(), 5u);
  u.Insert(W(101), W(102));  // rebuilt at the same size, without deleted slots
  EXPECT_EQ(u.Capacity(), 128u);
  EXPECT_EQ(u.DeletedCount(), 0u);
  EXPECT_EQ(u.LiveCount(), 61u);
  EXPECT_EQ(u.Lookup(W(3)), nullptr);
  EXPECT_EQ(u.Lookup(W(10)), W(11));
  EXPECT_EQ(u.Lookup(W(101)), W(102));
}

TEST(HashTableTest, ProbingPassesDeletedSlots) {
  // Every key hashes to slot 0: one probe run.
  HashTable t("run", [](const void*) { return 0u; }, &HashTable::CmpInt, nullptr, nullptr);
  for (uintptr_t k = 1; k <= 5; k++) t.Insert(W(k), W(k * 10));
  t.Remove(W(2));
  EXPECT_EQ(t.Lookup(W(2)), nullptr);
  EXPECT_EQ(t.Lookup(W(5)), W(50));
  // The search must go on past the deleted slot of key 2 and find the 5 already there. Stopping at
  // the free place would store the key twice and make the live count 5.
  t.Insert(W(5), W(55));
  EXPECT_EQ(t.LiveCount(), 4u);
  EXPECT_EQ(t.Lookup(W(5)), W(55));
  std::set<uintptr_t> keys;
  // The position of this walk is kept in the table itself, so two walks over one table cannot run
  // at the same time.
  for (t.First(); t.IsValid(); t.Next()) keys.insert(reinterpret_cast<uintptr_t>(t.Key()));
  EXPECT_EQ(keys, (std::set<uintptr_t>{1, 3, 4, 5}));
}

TEST(HashTableTest, StringKeysAndFreeFunctions) {
  // Static, because the lambdas must capture nothing to be passed as plain functions. The values
  // outlive the test, hence the reset.
  static int freedKeys, freedValues;
  freedKeys = freedValues = 0;
  HashTable t(
      "names", &HashTable::HashString, &HashTable::CmpString,
      [](void* p) {
        freedKeys++;
        free(p);
      },
      [](void* p) {
        freedValues++;
        free(p);
      });
  t.Insert(strdup("one"), strdup("1"));
  t.Insert(strdup("two"), strdup("2"));
  // Compared as text, not by address.
  EXPECT_STREQ(static_cast<char*>(t.Lookup("one")), "1");
  t.Insert(strdup("one"), strdup("uno"));  // frees the given key and the old value
  EXPECT_EQ(freedKeys, 1);
  EXPECT_EQ(freedValues, 1);
  EXPECT_STREQ(static_cast<char*>(t.Lookup("one")), "uno");
  // Two pairs are left, so each counter goes from 1 to 3.
  t.Clear();
  EXPECT_EQ(freedKeys, 3);
  EXPECT_EQ(freedValues, 3);
  EXPECT_EQ(t.LiveCount(), 0u);
  EXPECT_EQ(t.Lookup("two"), nullptr);
}

TEST(HashTableTest, KeysAreFreedExactlyOnce) {
  static std::multiset<void*> freed;
  freed.clear();
  // Only records the address, since the keys are arrays on the stack. A multiset keeps repeats, so
  // a key freed twice would show.
  HashTable t("keys", &HashTable::HashString, &HashTable::CmpString, [](void* p) { freed.insert(p); }, nullptr);
  char stored[] = "stored", other[] = "stored", second[] = "second";
  t.Insert(stored, W(1));
  t.Insert(stored, W(2));  // the stored key itself: it stays
  EXPECT_TRUE(freed.empty());
  EXPECT_EQ(t.Lookup("stored"), W(2));
  t.Remove(other);  // both the given copy and the slot's key go
  EXPECT_EQ(freed, (std::multiset<void*>{stored, other}));
  t.Insert(second, W(3));
  freed.clear();
  t.Remove(second);  // the very key: freed once
  EXPECT_EQ(freed, std::multiset<void*>{second});
}

TEST(HashTableTest, ReadyMadeHashes) {
  EXPECT_EQ(HashTable::HashInt(W(7)), 35u);
  EXPECT_EQ(HashTable::HashIntString("42"), 210u);
  EXPECT_EQ(HashTable::HashString("hello"), 0xb706399eu);
  // Keys compare as unsigned: as a signed 32-bit value 0xffffffff would be -1, and the answer
  // would be 1.
  EXPECT_EQ(HashTable::CmpInt(W(1), W(0xffffffffu)), -1);
  EXPECT_EQ(HashTable::CmpInt(W(5), W(5)), 0);
  EXPECT_EQ(HashTable::CmpInt(W(6), W(5)), 1);
}

}  // namespace
