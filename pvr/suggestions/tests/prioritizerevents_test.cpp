// The prioritizer's event table and the hold before it is ready.
#include "pvr/suggestions/prioritizerevents.h"

#include <gtest/gtest.h>

#include "pvr/suggestions/prioritizertriggers.h"

namespace {

using A = PrioritizerAction;

// Near misses such as 23/0, 23/5 and 29/1 sit beside the real subtypes, so an entry that matched
// on type alone would fail here. An event with no action maps to kNone, whose key is 0.
TEST(PrioritizerEvents, Table) {
  const struct {
    uint16_t type, sub;
    A action;
    uint32_t key;
  } cases[] = {
      {23, 1, A::kRemoveExplicitRecordings, 0x7000F}, {23, 3, A::kRemoveExplicitRecordings, 0x7000F},
      {23, 4, A::kRemoveExplicitRecordings, 0x7000F}, {23, 10, A::kRemoveUnrecordableEntries, 0x70011},
      {23, 0, A::kNone, 0},                            {23, 5, A::kNone, 0},
      {29, 0, A::kFlushTop100, 0x7000B},               {29, 2, A::kFlushPrefs, 0x7000A},
      {29, 4, A::kDoBatch, 0x70008},                   {29, 8, A::kPrefsCommit, 0x7000D},
      {29, 9, A::kRemoveOld, 0x70010},                 {29, 12, A::kPreplog, 0x7000E},
      {29, 1, A::kNone, 0},                            {35, 0, A::kTeachKelu, 0x70012},
      {35, 1, A::kTeachKelu, 0x70012},                 {22, 0, A::kNone, 0},
  };
  for (const auto& c : cases) {
    EvtEvent e = EvtEvent::Make(c.type, c.sub);  // levels 0: valid
    auto d = DispatchPrioritizerEvent(e);
    EXPECT_EQ(d.action, c.action) << c.type << "/" << c.sub;
    EXPECT_EQ(PrioritizerActionKey(d.action), c.key) << c.type << "/" << c.sub;
  }
  // The run event's count and pause come back in the dispatch result: 1 and 1000 here.
  EvtEvent quick = MakeRunEvent(6, 1, 1000);
  auto d = DispatchPrioritizerEvent(quick);
  EXPECT_EQ(d.action, A::kDoQuick);
  EXPECT_EQ(d.quickCount, 1);
  EXPECT_EQ(d.quickPauseMicros, 1000);
  EXPECT_EQ(PrioritizerActionKey(A::kDoQuick), 0x70009u);
  // 23/6 is kept out of the table because its outcome depends on the payload: byte 12 holds the
  // level, and 2 is accepted where 4 turns the same event into kNone.
  EvtEvent element = EvtEvent::Make(23, 6);
  element.SetByte(12, 2);
  EXPECT_EQ(DispatchPrioritizerEvent(element).action, A::kViewerPrefChanged);
  EXPECT_EQ(DispatchPrioritizerEvent(element).element.level, 2);
  element.SetByte(12, 4);  // a foreign record out of range
  EXPECT_EQ(DispatchPrioritizerEvent(element).action, A::kNone);
}

TEST(PrioritizerEvents, HeldUntilReadyInOrder) {
  HeldEvents held;
  EvtEvent a = MakeRunEvent(6, 3, 77), b = EvtEvent::Make(23, 6), c = EvtEvent::Make(35, 1);
  b.SetWord(1, 99);
  // Before SetReady, 3 is returned both for an event that is held and for one that is ignored, so
  // only the list from SetReady tells them apart.
  EXPECT_EQ(held.Classify(a), 3);
  EXPECT_EQ(held.Classify(EvtEvent::Make(22)), 3);  // not ours: not kept
  EXPECT_EQ(held.Classify(b), 3);
  EXPECT_EQ(held.Classify(c), 3);
  EXPECT_FALSE(held.FReady());
  auto out = held.SetReady();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[0] == a);
  EXPECT_TRUE(out[1] == b);
  EXPECT_TRUE(out[2] == c);
  // Once ready, an event of ours gets 4 and is no longer stored, which is why the second SetReady
  // below finds nothing.
  EXPECT_EQ(held.Classify(a), 4);
  EXPECT_EQ(held.Classify(EvtEvent::Make(22)), 3);
  EXPECT_TRUE(held.SetReady().empty());
}

}  // namespace
