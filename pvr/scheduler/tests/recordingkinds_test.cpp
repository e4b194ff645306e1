// The stored and logged vocabulary: tags per column, names at the edges of
// their tables, and what each simulation outcome is committed as.
#include "pvr/scheduler/recordingkinds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One number is looked up in two separate tables, so 3 is "Ppv" as a tuner behaviour but "KFs" or
// "KHs" as a disk behaviour. The columns differ in two ways: an unknown tuner value is "UKN" for a
// simulated recording but empty for a list entry, and disk values 2 and 3 have a different middle
// letter.
TEST(RecordingKinds, TagsDifferOnlyWhereTheColumnsDo) {
  struct Case {
    int32_t value;
    const char* simTuner;
    const char* listTuner;
    const char* simDisk;
    const char* listDisk;
  };
  // Tags that are not empty are three characters wide, padded with a space where needed ("Qz ",
  // "Kl ", "LC "). The comparison is exact, so the padding counts.
  const Case cases[] = {
      {0, "UKN", "", "UKN", "UKN"},       {1, "Exp", "Exp", "Ppv", "Ppv"},   {2, "Qz ", "Qz ", "KFe", "KHe"},
      {3, "Ppv", "Ppv", "KFs", "KHs"},    {4, "Wtc", "Wtc", "Kl ", "Kl "},   {6, "Kec", "Kec", "UKN", "UKN"},
      {7, "Fzy", "Fzy", "Wtc", "Wtc"},    {8, "UKN", "", "PlY", "PlY"},      {10, "UKN", "", "Fzy", "Fzy"},
      {11, "UKN", "", "UKN", "UKN"},      {12, "Epg", "Epg", "LC ", "LC "},  {13, "Tme", "Tme", "UKN", "UKN"},
      {14, "Exp", "Exp", "UKN", "UKN"},   {15, "UKN", "", "Blz", "Blz"},     {-1, "UKN", "", "UKN", "UKN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_STREQ(c.simTuner, TvTunerBehaviorTag(c.value, TvTagColumn::kSimRecording));
    EXPECT_STREQ(c.listTuner, TvTunerBehaviorTag(c.value, TvTagColumn::kListEntry));
    EXPECT_STREQ(c.simDisk, TvDiskBehaviorTag(c.value, TvTagColumn::kSimRecording));
    EXPECT_STREQ(c.listDisk, TvDiskBehaviorTag(c.value, TvTagColumn::kListEntry));
  }
}

TEST(RecordingKinds, CancelReasonNamesAndTheirEdges) {
  EXPECT_STREQ("SwitchToLiveTv", TvCancelReasonName(1));
  EXPECT_STREQ("Unknown", TvCancelReasonName(kCancelUnknown));
  EXPECT_STREQ("ProgramSourceModified", TvCancelReasonName(25));
  EXPECT_STREQ("NoSignal", TvCancelReasonName(28));
  // 28 is the last reason with a name. 29, which the outcome functions below give for kind 9, is
  // already past the names, while kCancelUnknown has a name of its own.
  for (int32_t reason : {0, -1, 29, 33, 1000})
    EXPECT_STREQ("INVALID CANCEL REASON", TvCancelReasonName(reason)) << reason;
}

TEST(RecordingKinds, EventKindNames) {
  EXPECT_STREQ("START", TvSimEventKindName(kSimEventStart));
  EXPECT_STREQ("CANCELLED_MAXRECORDINGS", TvSimEventKindName(kSimEventCancelledMaxRecordings));
  EXPECT_STREQ("STOP_EARLY", TvSimEventKindName(kSimEventStopEarly));
  for (int32_t kind : {8, 14, -1}) EXPECT_STREQ("XXX", TvSimEventKindName(kind)) << kind;
}

TEST(RecordingKinds, ConflictOutcomeKeepsAMeaningfulCallerReason) {
  struct Case {
    int32_t kind, callerReason;
    bool cancel;
    int32_t reason;
  };
  // Kinds 6 and 9 keep the caller's reason unless it is 9 or 19: 6 with 14 stays 14, but 6 with 19
  // becomes 20. Kinds 5 and 7 ignore even 14 and give 23 and 2.
  const Case cases[] = {
      {5, 14, true, 23}, {6, 19, true, 20}, {6, 9, true, 20},  {6, 14, true, 14}, {7, 14, true, 2},
      {8, 19, true, 25}, {9, 19, true, 29}, {9, 9, true, 29},  {9, 13, true, 13}, {11, 19, false, 0},
      {0, 19, false, 0}, {3, 19, false, 0}, {13, 19, false, 0}, {2, 19, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << "/" << c.callerReason);
    TvConflictOutcome out = TvConflictOutcomeFor(c.kind, c.callerReason);
    EXPECT_EQ(c.cancel, out.cancel);
    // The reason has a meaning only for a cancel. The 0 in the other cases is a filler and is not
    // compared.
    if (c.cancel) {
      EXPECT_EQ(c.reason, out.reason);
    }
  }
}

// No caller's reason comes in here, so the kind alone decides. Kinds 5, 6, 7 and 9 give the same
// reasons as the conflict defaults above, but 8 gives 19 instead of 25, and 2, which cancels
// nothing there, is saved here with 19.
TEST(RecordingKinds, UnscheduledCandidateOutcome) {
  struct Case {
    int32_t kind;
    bool save;
    int32_t reason;
    const char* text;
    bool namesKept;
  };
  const char* unknown = "Unknown - discovered in SaveUnscheduledNoRetry";
  const Case cases[] = {
      {5, true, 23, "Not enough disk space available", false},
      {6, true, 20, "Tuner conflict with %s", true},
      {7, true, 2, "Duplicate of - %s", true},
      {8, true, 19, unknown, false},
      {9, true, 29, "Max recordings for source exceeded", false},
      {11, false, 0, nullptr, false},
      {2, true, 19, unknown, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TvUnscheduledOutcome out = TvUnscheduledOutcomeFor(c.kind);
    EXPECT_EQ(c.save, out.save);
    if (!c.save) continue;
    EXPECT_EQ(c.reason, out.reason);
    EXPECT_STREQ(c.text, out.errorFormat);
    // In these cases namesKept is true exactly where the text has a %s to fill, kinds 6 and 7.
    // Changing one without the other would break that pairing.
    EXPECT_EQ(c.namesKept, out.namesKept);
  }
}

}  // namespace
