// Object id lists over word arrays, and the dumper's form of them.
#include "db/core/dbidlist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/mempool.h"
#include "runtime/zeldumper.h"

namespace {

// Copies the raw word array out, so a test can compare the stored layout, two words per id, with a
// literal vector.
std::vector<uint32_t> Words(const DbIdList& l) {
  std::vector<uint32_t> w;
  for (int32_t i = 0; i < l.Words().Count(); i++) w.push_back(l.Words().Get(i));
  return w;
}

// A subobject id of -1 as it reads back from the unsigned word array.
constexpr uint32_t kMinus1 = 0xFFFFFFFF;

class DbIdListTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ZelMempool::CreatePrivate("dbidlist", 1 << 20, nullptr, &pool), 0); }
  // The lists are locals of the test bodies, so they are destroyed before the pool goes.
  void TearDown() override { pool->~ZelMempool(); }
  ZelMempool* pool = nullptr;
};

TEST_F(DbIdListTest, ReferencesAreWordPairs) {
  DbIdList l(pool);
  l.Append({5, -1});
  l.Append({5, 12});
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(Words(l), (std::vector<uint32_t>{5, kMinus1, 5, 12}));
  EXPECT_TRUE(l.GetAt(1) == (DbObjId{5, 12}));
  uint32_t* p = l.GetFsId(1);
  EXPECT_EQ(p[0], 5u);
  EXPECT_EQ(p[1], 12u);
  EXPECT_EQ(pool->OwnerOf(l.Words().Data()), 3);
}

TEST_F(DbIdListTest, RemoveAndContainsMatchBothWords) {
  DbIdList l(pool);
  for (DbObjId id : {DbObjId{5, -1}, DbObjId{5, 12}, DbObjId{5, 12}}) l.Append(id);
  EXPECT_FALSE(l.FContains({5, 7}));
  EXPECT_FALSE(l.FContains({6, 12}));
  EXPECT_TRUE(l.FContains({5, 12}));
  // Takes out one of the two equal ids; the other stays.
  l.Remove({5, 12});
  EXPECT_EQ(Words(l), (std::vector<uint32_t>{5, kMinus1, 5, 12}));
  l.Remove({12, 5});  // none: nothing
  EXPECT_EQ(l.Count(), 2);

  for (DbObjId id : {DbObjId{7, 1}, DbObjId{8, 2}}) l.Append(id);
  // Position and count are in ids, not words: {5, 12} and {7, 1} go.
  l.RemoveRange(1, 2);
  EXPECT_EQ(Words(l), (std::vector<uint32_t>{5, kMinus1, 8, 2}));
  // A count of zero is accepted even at the end position, 2 of 2.
  l.RemoveRange(2, 0);
  EXPECT_EQ(l.Count(), 2);
}

TEST_F(DbIdListTest, AssignClearAndSort) {
  DbIdList a(pool), b(pool);
  for (DbObjId id : {DbObjId{9, 3}, DbObjId{2, -1}, DbObjId{9, 1}}) a.Append(id);
  b.Append({1, 1});
  b.Assign(a);
  EXPECT_EQ(Words(b), Words(a));
  a.Clear();
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(b.Count(), 3);

  // Static, so the lambda can count its calls without a capture.
  static int calls;
  calls = 0;
  auto compare = [](const void* x, const void* y) {
    calls++;
    const DbObjId* p = static_cast<const DbObjId*>(x);
    const DbObjId* q = static_cast<const DbObjId*>(y);
    if (p->idFile != q->idFile) return p->idFile < q->idFile ? -1 : 1;
    return p->idSubobject < q->idSubobject ? -1 : p->idSubobject > q->idSubobject;
  };
  // Clear left this list empty, so the comparator must not run.
  a.Sort(compare);
  EXPECT_EQ(calls, 0);
  b.Sort(compare);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(Words(b), (std::vector<uint32_t>{2, kMinus1, 9, 1, 9, 3}));
}

TEST_F(DbIdListTest, DumperPrintsSignedPairs) {
  DbIdList l(pool), empty(pool);
  l.Append({5, -1});
  // The file id's top bit is set, so it prints as -2147483648.
  l.Append({0x80000000u, 12});
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  {
    ZelDumper d(f);
    d.Begin("object");
    d.DumpIdList("ids", &l);
    d.DumpIdList("none", &empty);
    d.DumpIdList("null", nullptr);
    d.End();
  }
  // Closing flushes the stream and settles data and size, so it precedes reading them.
  fclose(f);
  std::string out(data, size);
  free(data);
  EXPECT_EQ(out,
            "object {\n"
            "    ids {5/-1 -2147483648/12}\n"
            "    none {}\n"
            "    null {}\n"
            "}\n");
}

// Accepts any exit status, which leaves the stderr pattern to decide the death test.
bool AnyEnd(int) { return true; }

TEST_F(DbIdListTest, OutOfRangeAsserts) {
  DbIdList l(pool);
  l.Append({5, -1});
  // With one id stored, index 1 is the first one out of range.
  EXPECT_EXIT(l.GetAt(1), AnyEnd, "Zel Assertion Failure: \n +__vc, line");
}

}  // namespace
