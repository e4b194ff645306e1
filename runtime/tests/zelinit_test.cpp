// Ordering, limits and the start-up sequence in forked children: the record
// tables are process globals, so each case changes them only in a child.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelinit.h"
#include "runtime/zelthread.h"

namespace {

ZelStatus Note(const char* step, const char* name) {
  printf("%s %s\n", step, name);
  return kZelOk;
}

#define TEST_RECORD(id)                                                   \
  ZelStatus id##Init1(ZelMempool*) { return Note("init1", #id); }         \
  ZelStatus id##Init2(ZelMempool*) { return Note("init2", #id); }         \
  void id##Fini1() { Note("fini1", #id); }                                \
  void id##Fini2() { Note("fini2", #id); }

TEST_RECORD(A)
TEST_RECORD(B)
TEST_RECORD(C)
TEST_RECORD(D)

ZelStatus FailInit1(ZelMempool*) {
  Note("init1", "Fail");
  return errZelNoNamedPool;
}

// A diamond: B and C both need A; D needs B and C.
extern ZelInitInfo aInfoG, bInfoG, cInfoG, dInfoG;
ZelInitInfo* const kOnA[] = {&aInfoG};
ZelInitInfo* const kOnBC[] = {&bInfoG, &cInfoG};
ZelInitInfo aInfoG("A", AInit1, AInit2, AFini1, AFini2, 0, nullptr);
ZelInitInfo bInfoG("B", BInit1, BInit2, BFini1, BFini2, 1, kOnA);
ZelInitInfo cInfoG("C", CInit1, CInit2, CFini1, CFini2, 1, kOnA);
ZelInitInfo dInfoG("D", DInit1, DInit2, DFini1, DFini2, 2, kOnBC);
ZelInitInfo failInfoG("Fail", FailInit1, nullptr, nullptr, nullptr, 1, kOnA);
constexpr int kStaticRecords = 5;

int argcG = 1;
char progName[] = "/tvbin/zelinit_test";
char* argvG[] = {progName, nullptr};

TEST(ZelInit, HexString) {
  struct {
    uint32_t value;
    const char* text;
  } cases[] = {{0, "0x0"}, {0x50010, "0x50010"}, {0xffffffffu, "0xffffffff"}, {0x10009, "0x10009"}};
  for (const auto& c : cases) EXPECT_STREQ(ZelHexString(c.value), c.text);
  // One buffer: the next call overwrites the text of the last.
  const char* first = ZelHexString(1);
  ZelHexString(2);
  EXPECT_STREQ(first, "0x2");
}

TEST(ZelInit, SharedDependencyPlacedOnceAtFirstCompletion) {
  logtest::ChildResult r = logtest::RunChild([] {
    // Listed directly and through B and C: placed once, before its users.
    static ZelInitInfo* const deps[] = {&dInfoG, &aInfoG, &cInfoG};
    static ZelInitInfo info("personality", 3, deps);
    BuildInitInfo(&dInfoG);  // already placed records are not placed again
    if (InitializeProgram(&argcG, argvG, 0x100000, &info) != kZelOk) _exit(3);
    printf("pool %s\n", ZelThread::CurrentPool()->Name());
    CommonShutdown();
  });
  ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.err;
  EXPECT_EQ(r.out,
            "init1 A\ninit1 B\ninit1 C\ninit1 D\n"
            "init2 A\ninit2 B\ninit2 C\ninit2 D\n"
            "pool zelinit_test\n"
            "fini1 D\nfini1 C\nfini1 B\nfini1 A\n"
            "fini2 D\nfini2 C\nfini2 B\nfini2 A\n");
}

TEST(ZelInit, FailingInitIsAnsweredAndNothingShutsDown) {
  logtest::ChildResult r = logtest::RunChild([] {
    static ZelInitInfo* const deps[] = {&failInfoG, &bInfoG};
    static ZelInitInfo info("personality", 2, deps);
    ZelStatus status = InitializeProgram(&argcG, argvG, 0x100000, &info);
    printf("status %s\n", ZelHexString(status));
    // The pool and main thread stay; the process just ends.
  });
  EXPECT_EQ(r.out, "init1 A\ninit1 Fail\nstatus 0x50010\n");
  EXPECT_EQ(r.err, "");
}

bool AnyEnd(int) { return true; }

TEST(ZelInitDeathTest, ThirtyFirstRecordIsAnAssertion) {
  // Registration stops at 30 with an assertion, never a silent drop.
  EXPECT_EXIT(
      {
        for (int n = kStaticRecords + 1; n <= 31; n++) {
          new ZelInitInfo("extra", 0, nullptr);
          fprintf(stderr, "n=%d\n", n);
        }
      },
      AnyEnd, "n=30\nZel Assertion Failure: \n +RegisterInitInfo, line");
}

}  // namespace
