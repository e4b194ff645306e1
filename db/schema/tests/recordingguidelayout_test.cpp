// The record layouts of the recording, guide, series and clip types, checked
// row by row against tables written down independently of the generator:
// field order, has-value bit, dirty bit and generator default.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "db/cache/dbcached.h"
#include "db/core/dbschema.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbclipplaylist.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dboutage.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbresourcegroup.h"
#include "db/schema/dbscartsettings.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "db/schema/dbsubrecording.h"
#include "db/schema/dbtypelayout.h"
#include "runtime/mempool.h"

namespace {

// A marker for the tables below only: the test turns it into kDbNoHasBit or kDbNotSaved before
// comparing with a layout.
constexpr int kNone = -1;      // no has-value bit / derived: no dirty bit
// Rows with this value skip the dirty bit comparison altogether, whatever the layout holds.
constexpr int kAnyDirty = -2;  // read-only types: dirty bits are never used
// Kept apart from 0, because 0 is a real default in many rows, such as CancelDate.
constexpr int64_t kNoDefault = INT64_MIN;

// One expected field. Its place in the list counts too, as the test compares row i with field i of
// the layout.
struct Row {
  const char* field;
  int hasBit;
  // Numbers run from 5 to 31 and then start again at 5, so one number can occur twice in a type.
  // Recording has 42 fields: the first 27 take 5 to 31, ending with RecordingBehavior, and the
  // other 15 take 5 to 19, from RelatedPrefs to UsedBy.
  int dirtyBit;  // flag bit number
  // A row that leaves this out states that the layout must have no default, which the test checks
  // as well.
  int64_t byDefault = kNoDefault;
};

struct TypeCase {
  const char* type;
  std::vector<Row> rows;
};

// The expected layouts, built on the first call and kept until the program ends, so the returned
// reference stays valid. When a field is added to a type, its row goes at the field's position,
// and the has-value and dirty bits of later rows move up with it. A derived field such as
// Program's Recording takes no dirty bit: NetworkSource has 31, OriginalAirDate 5, Producer 6, and
// RootServerId after Recording goes on with 7.
const std::vector<TypeCase>& Cases() {
  static const std::vector<TypeCase> cases = {
      {"Recording",
       {{"ActualShowing", kNone, 5},
        {"Anchors", kNone, 6},
        {"AuxInfos", kNone, 7},
        {"BitRate", kNone, 8},
        {"Bookmark", kNone, 9},
        {"CancelDate", kNone, 10, 0},
        {"CancelReason", kNone, 11, 19},
        {"CancelTime", kNone, 12, 0},
        {"Clips", kNone, 13},
        {"ConflictsWithRecording", kNone, 14},
        {"ContentType", kNone, 15, 1},
        {"CreatedBy", kNone, 16, 1},
        {"DeletionDate", kNone, 17, 0},
        {"DeletionTime", kNone, 18, 0},
        {"DiskPartitionId", kNone, 19, 10},
        {"EndPadding", kNone, 20, 0},
        {"ErrorString", 0, 21},
        {"ExpirationDate", kNone, 22},
        {"ExpirationExtended", kNone, 23, 0},
        {"ExpirationTime", kNone, 24},
        {"NSecondsWakched", kNone, 25, 0},
        {"NVisit", kNone, 26, 0},
        {"Outage", kNone, 27},
        {"Part", kNone, 28},
        {"ProgramSource", kNone, 29},
        {"RecordQuality", kNone, 30, 100},
        {"RecordingBehavior", 1, 31},
        {"RelatedPrefs", kNone, 5},
        {"SaveToTapeStatus", kNone, 6, 1},
        {"Score", kNone, 7},
        {"SelectionType", kNone, 8},
        {"ServiceRecordingPriority", kNone, 9, 1},
        {"Showing", kNone, 10},
        {"StartDate", kNone, 11, 0},
        {"StartPadding", kNone, 12, 0},
        {"StartTime", kNone, 13, 0},
        {"State", kNone, 14},
        {"StopDate", kNone, 15, 0},
        {"StopTime", kNone, 16, 0},
        {"StreamFileSize", kNone, 17, 0},
        {"SubPriority", kNone, 18, 0},
        {"UsedBy", 2, 19}}},
      {"RecordingBehavior",
       {{"DiskBehavior", kNone, 5},
        {"PresentationBehavior", kNone, 6},
        {"ProgramGuideBehavior", kNone, 7},
        {"TunerBehavior", kNone, 8}}},
      {"RecordingPart",
       {{"Begin", 0, 5},
        {"Checksum", 1, 6},
        {"CommercialSkipOffset", kNone, 7},
        {"End", 2, 8},
        {"File", kNone, 9}}},
      {"SubRecording",
       {{"DurationNanos", kNone, kAnyDirty, 0},
        {"DurationSeconds", kNone, kAnyDirty, 0},
        {"OffsetNanos", kNone, kAnyDirty, 0},
        {"OffsetSeconds", kNone, kAnyDirty, 0},
        {"Recording", 0, kAnyDirty}}},
      {"Outage", {{"DurationMs", kNone, 5}, {"Reason", kNone, 6}, {"StartTimeMs", kNone, 7}}},
      {"ResourceGroup",
       {{"ServerId", 0, kAnyDirty},
        {"ServerVersion", 1, kAnyDirty},
        {"Unsatisfied", kNone, kAnyDirty},
        {"CompressedFile", 2, kAnyDirty},
        {"Id", kNone, kAnyDirty},
        {"Name", 3, kAnyDirty}}},
      {"ScartSettings",
       {{"AutoVcrBypass", kNone, 5, 1},
        {"AuxInput", kNone, 6, 2},
        {"TvAudioLevel", kNone, 7, 6},
        {"TvOutput", kNone, 8, 1},
        {"TvScartCtrlActive", kNone, 9, 1}}},
      // OrqRating stands out of name order, between AltEpisodeNum and
      // ApgProgram; Recording is derived; the own Bits is an ordinary field.
      {"Program",
       {{"ServerId", 0, 5},
        {"ServerVersion", 1, 6},
        {"Unsatisfied", kNone, 7},
        {"Actor", kNone, 8},
        {"Advisory", kNone, 9},
        {"AltEpisodeNum", 2, 10},
        {"OrqRating", 3, 11},
        {"ApgProgram", 4, 12},
        {"Bits", 5, 13},
        {"Choreographer", kNone, 14},
        {"ColorCode", 6, 15},
        {"Country", 7, 16},
        {"DescLanguage", 8, 17},
        {"Description", 9, 18},
        {"Director", kNone, 19},
        {"EpisodeNum", 10, 20},
        {"EpisodeTitle", 11, 21},
        {"ExecProducer", kNone, 22},
        {"Genre", kNone, 23},
        {"GuestStar", kNone, 24},
        {"Host", kNone, 25},
        {"IsEpisode", kNone, 26, 0},
        {"MovieRunTime", 12, 27},
        {"MovieYear", 13, 28},
        {"MpaaRating", 14, 29},
        {"NetworkData", kNone, 30},
        {"NetworkSource", 15, 31},
        {"OriginalAirDate", 16, 5},
        {"Producer", kNone, 6},
        {"Recording", kNone, kNone},
        {"RootServerId", 17, 7},
        {"Series", 18, 8},
        {"ShortDescription", 19, 9},
        {"ShowType", 20, 10},
        {"SourceType", 21, 11},
        {"StarRating", 22, 12},
        {"Title", kNone, 13},
        {"TmsId", 23, 14},
        {"TvRating", 24, 15},
        {"Url", 25, 16},
        {"Writer", kNone, 17}}},
      {"Showing",
       {{"ApgScheduleEvent", 0, 5},
        {"Bits", 1, 6},
        {"Date", kNone, 7},
        {"Dolby", 2, 8},
        {"DontIndex", kNone, 9, 0},
        {"Duration", kNone, 10},
        {"Live", 3, 11},
        {"NetworkData", kNone, 12},
        {"PartCount", kNone, 13, 1},
        {"PartIndex", kNone, 14, 0},
        {"Premiere", 4, 15},
        {"Program", kNone, 16},
        {"Reason", kNone, 17, 1},
        {"SeriesId", 5, kNone},
        {"Station", kNone, 18},
        {"Time", kNone, 19},
        {"TvRating", 6, 20}}},
      // The five Orq attributes stand between AffiliationIndex and CallSign.
      {"Station",
       {{"ServerId", 0, 5},
        {"ServerVersion", 1, 6},
        {"Unsatisfied", kNone, 7},
        {"Affiliation", 2, 8},
        {"AffiliationIndex", 3, 9},
        {"OrqChannel", 4, 10},
        {"OrqDescription", 5, 11},
        {"OrqMiniGuide", 6, 12},
        {"OrqStationType", 7, 13},
        {"OrqUrl", kNone, 14},
        {"CallSign", kNone, 15},
        {"City", 8, 16},
        {"Country", 9, 17},
        {"DmaName", 10, 18},
        {"DmaNum", 11, 19},
        {"FccChannelNum", 12, 20},
        {"LogoIndex", 13, 21},
        {"Name", kNone, 22},
        {"PayPerView", kNone, 23, 0},
        {"State", 14, 24},
        {"TmsId", 15, 25},
        {"Uri", kNone, 26},
        {"ZipCode", 16, 27}}},
      {"StationDay",
       {{"ServerId", 0, 5},
        {"ServerVersion", 1, 6},
        {"Unsatisfied", kNone, 7},
        {"ApgSchedule", kNone, 8},
        {"Day", kNone, 9},
        {"Duration", 2, 10},
        {"StartTime", 3, 11},
        {"Station", kNone, 12}}},
      {"Series",
       {{"ServerId", 0, 5},
        {"ServerVersion", 1, 6},
        {"Unsatisfied", kNone, 7},
        {"Episodic", kNone, 8, 1},
        {"Genre", kNone, 9},
        {"ThumbData", kNone, 10},
        {"Title", kNone, 11},
        {"TmsId", 2, 12}}},
      {"Episodia",
       {{"CaptureRequestName", 0, 5},
        {"DayOfWeekLocal", kNone, 6},
        {"Duration", kNone, 7, 0},
        {"EndTimePadding", kNone, 8, 0},
        {"KeepTime", kNone, 9, 172800},
        {"MaxRecordings", kNone, 10, 0},
        {"Priority", kNone, 11, 5000},
        {"ProcessedDate", kNone, 12},
        {"ProcessedStation", kNone, 13},
        {"ProcessedTime", kNone, 14},
        {"Program", 1, 15},
        {"RecordQuality", kNone, 16, 100},
        {"Series", 2, 17},
        {"ShowStatus", kNone, 18, 0},
        {"StartTimeLocal", kNone, 19, 0},
        {"StartTimePadding", kNone, 20, 0},
        {"Station", 3, 21},
        {"Theme", 4, 22},
        {"Type", kNone, 23, 1}}},
      {"Clip",
       {{"Authorized", kNone, 5},
        {"AuxInfo", kNone, 6},
        {"ClipName", kNone, 7},
        {"DurationNanos", kNone, 8, 0},
        {"DurationSeconds", kNone, 9, 0},
        {"EndAnchorNumber", 0, 10},
        {"Number", kNone, 11, 0},
        {"OffsetNanos", kNone, 12, 0},
        {"OffsetSeconds", kNone, 13, 0},
        {"Recording", 1, kNone},
        {"StartAnchorNumber", 2, 14}}},
      {"ClipPlayList", {{"ClipToPlay", kNone, 5}, {"Description", 0, 6}, {"Name", 1, 7}}},
  };
  return cases;
}

// The rows of GetReferenceTable: field, kind, target type code.
struct RefCase {
  const char* type;
  // Rows stand in the order of the type's own table, since the test walks both side by side. An
  // empty list is a check too: the table must then end at once.
  std::vector<std::tuple<const char*, uint8_t, const char*>> rows;
};

// The kinds agree with the has-value bits in Cases: an optional reference has one, while single
// and multi references have none. Recording's RecordingBehavior is optional and has bit 1; its
// Showing is single and has no bit.
const std::vector<RefCase>& RefCases() {
  static const std::vector<RefCase> cases = {
      {"Recording",
       {{"ActualShowing", kDbRefMulti, "Showing"},
        {"Anchors", kDbRefMulti, "Anchor"},
        {"AuxInfos", kDbRefMulti, "AuxInfo"},
        {"Bookmark", kDbRefMulti, "Bookmark"},
        {"Clips", kDbRefMulti, "Clip"},
        {"ConflictsWithRecording", kDbRefMulti, "Recording"},
        {"Outage", kDbRefMulti, "Outage"},
        {"Part", kDbRefMulti, "RecordingPart"},
        {"ProgramSource", kDbRefMulti, "Episodia"},
        {"RecordingBehavior", kDbRefOptional, "RecordingBehavior"},
        {"RelatedPrefs", kDbRefMulti, "PrefsElement"},
        {"Showing", kDbRefSingle, "Showing"}}},
      {"Program",
       {{"ApgProgram", kDbRefOptional, "ApgProgram"},
        {"Recording", kDbRefMulti, "Recording"},
        {"Series", kDbRefOptional, "Series"},
        {"Url", kDbRefOptional, "Url"}}},
      {"Showing",
       {{"ApgScheduleEvent", kDbRefOptional, "ApgScheduleEvent"}, {"Program", kDbRefSingle, "Program"}, {"Station", kDbRefSingle, "Station"}}},
      {"Station", {{"OrqUrl", kDbRefMulti, "Url"}}},
      {"StationDay", {{"ApgSchedule", kDbRefMulti, "ApgSchedule"}, {"Station", kDbRefSingle, "Station"}}},
      {"Series", {}},
      {"Episodia",
       {{"ProcessedStation", kDbRefMulti, "Station"},
        {"Program", kDbRefOptional, "Program"},
        {"Series", kDbRefOptional, "Series"},
        {"Station", kDbRefOptional, "Station"},
        {"Theme", kDbRefOptional, "Theme"}}},
      {"Clip", {{"AuxInfo", kDbRefMulti, "AuxInfo"}, {"Recording", kDbRefOptional, "Recording"}}},
      {"SubRecording", {{"Recording", kDbRefOptional, "Recording"}}},
      {"RecordingPart", {}},
      {"ClipPlayList", {}},
      {"Outage", {}},
      {"ScartSettings", {}},
      {"ResourceGroup", {}},
  };
  return cases;
}

// Ties a type's name to the two functions that build its record and a handle on it, so that
// ReferenceTable can work from the name alone.
struct Factory {
  const char* type;
  DbDataFactory makeData;
  DbHandleFactory makeHandle;
};
// A type listed in RefCases needs an entry here; without one ReferenceTable returns null and the
// test stops at that type.
const Factory kFactories[] = {
    {"Recording", DbRecordingBase::MakeData, DbRecordingBase::MakeHandle},
    {"RecordingBehavior", DbRecordingBehaviorBase::MakeData, DbRecordingBehaviorBase::MakeHandle},
    {"RecordingPart", DbRecordingPartBase::MakeData, DbRecordingPartBase::MakeHandle},
    {"SubRecording", DbSubRecordingBase::MakeData, DbSubRecordingBase::MakeHandle},
    {"Outage", DbOutageBase::MakeData, DbOutageBase::MakeHandle},
    {"ResourceGroup", DbResourceGroupBase::MakeData, DbResourceGroupBase::MakeHandle},
    {"ScartSettings", DbScartSettingsBase::MakeData, DbScartSettingsBase::MakeHandle},
    {"Program", DbProgramBase::MakeData, DbProgramBase::MakeHandle},
    {"Showing", DbShowingBase::MakeData, DbShowingBase::MakeHandle},
    {"Station", DbStationBase::MakeData, DbStationBase::MakeHandle},
    {"StationDay", DbStationDayBase::MakeData, DbStationDayBase::MakeHandle},
    {"Series", DbSeriesBase::MakeData, DbSeriesBase::MakeHandle},
    {"Episodia", DbEpisodiaBase::MakeData, DbEpisodiaBase::MakeHandle},
    {"Clip", DbClipBase::MakeData, DbClipBase::MakeHandle},
    {"ClipPlayList", DbClipPlayListBase::MakeData, DbClipPlayListBase::MakeHandle},
};

// The type's static rows, through a handle in no job.
const DbReferenceRow* ReferenceTable(ZelMempool* pool, const char* type) {
  for (const Factory& f : kFactories) {
    // Compares the text, because equal string literals need not share one address.
    if (strcmp(f.type, type) != 0) continue;
    ref<DbCachedData> data;
    f.makeData(&data, pool);
    // The record is set up as a new object before the handle is made on it; nothing is read from a
    // database.
    data->InitNew();
    ref<DbCached> handle;
    f.makeHandle(&handle, pool, data, 0);
    // The record and handle are released on return. The pointer stays good because the rows are
    // static and belong to neither.
    return handle->GetReferenceTable();
  }
  // No factory has this name; the caller asserts on the null.
  return nullptr;
}

// Looks a field up by its position value, which is what a reference row carries, and not by its
// index in the array. Returns null when no field has that position.
const DbFieldLayout* FieldAt(const DbTypeLayout* layout, uint32_t position) {
  for (uint32_t i = 0; i < layout->fieldCount; i++)
    if (layout->fields[i].position == position) return &layout->fields[i];
  return nullptr;
}

const DbTypeLayout* LayoutOf(const char* type) {
  // Code 0 means that the name is unknown, and it gives null instead of a lookup by type 0.
  uint16_t code = DbTypeCodeByName(type);
  return code ? DbGetTypeLayout(code) : nullptr;
}

// Compares each type's layout with its table, field by field, and counts the expected has-value
// bits on the way to check the width of the has-value word at the end.
TEST(RecordingGuideLayout, FieldsHaveTheirOrderBitsAndDefaults) {
  for (const TypeCase& c : Cases()) {
    SCOPED_TRACE(c.type);
    const DbTypeLayout* layout = LayoutOf(c.type);
    ASSERT_NE(layout, nullptr);
    // Has to stop the test on a mismatch, since the loop uses one index for both lists and would
    // read past the shorter one.
    ASSERT_EQ(layout->fieldCount, c.rows.size());
    int hasBits = 0;
    for (size_t i = 0; i < c.rows.size(); i++) {
      const Row& want = c.rows[i];
      const DbFieldLayout& got = layout->fields[i];
      SCOPED_TRACE(want.field);
      EXPECT_STREQ(got.name, want.field);
      // The table's -1 becomes the layout's own constant for a field without a has-value bit;
      // other numbers are compared as they are.
      EXPECT_EQ(got.hasBit, want.hasBit == kNone ? kDbNoHasBit : want.hasBit);
      // A separate test is needed because kAnyDirty is no value a layout should have; for these
      // rows only the dirty bit goes unchecked.
      if (want.dirtyBit != kAnyDirty) {
        EXPECT_EQ(got.dirtyBit, want.dirtyBit == kNone ? kDbNotSaved : want.dirtyBit);
      }
      // Checked in both directions: a default missing from the layout fails, and so does one the
      // table doesn't list. The value itself is compared only where one is expected.
      EXPECT_EQ(got.hasDefault != 0, want.byDefault != kNoDefault);
      if (want.byDefault != kNoDefault) {
        EXPECT_EQ(got.defaultValue, want.byDefault);
      }
      if (want.hasBit != kNone) hasBits++;
    }
    // The width is the smallest of 0, 8, 16 and 32 that holds the bits. Showing has 7 and gets 8,
    // StationDay has 4 and also gets 8, while Station's 17 are one too many for 16 and need 32, as
    // do Program's 26.
    EXPECT_EQ(layout->hasBitWidth, hasBits == 0 ? 0 : hasBits <= 8 ? 8 : hasBits <= 16 ? 16 : 32);
  }
}

// Rows through a handle's own table, field positions named through the layout.
TEST(RecordingGuideLayout, ReferenceTablesListTheTargetedObjectFields) {
  ZelMempool* pool = nullptr;
  // One private pool of 1 << 20 (1048576) bytes serves the records and handles of all the types in
  // the loop.
  ASSERT_EQ(ZelMempool::CreatePrivate("reftables", 1u << 20, nullptr, &pool), 0);
  for (const RefCase& c : RefCases()) {
    SCOPED_TRACE(c.type);
    const DbTypeLayout* layout = LayoutOf(c.type);
    ASSERT_NE(layout, nullptr);
    const DbReferenceRow* row = ReferenceTable(pool, c.type);
    ASSERT_NE(row, nullptr);
    // Expected rows and the type's table advance together, one row++ for each pass, so a missing,
    // extra or reordered row shows up at the first place where they differ.
    for (const auto& [field, kind, target] : c.rows) {
      SCOPED_TRACE(field);
      // Target 0 marks the end of a table. Stopping here keeps row from running past the end when
      // the table is shorter than expected.
      ASSERT_NE(row->target, 0u);
      // The row's field value packs a position and a has-value bit. The position leads to the
      // layout's field, whose name and has-value bit are then compared with the row.
      const DbFieldLayout* f = FieldAt(layout, DbFieldPosition(row->field));
      ASSERT_NE(f, nullptr);
      EXPECT_STREQ(f->name, field);
      EXPECT_EQ(row->kind, kind);
      EXPECT_EQ(DbFieldHasBit(row->field), f->hasBit);
      // The table names its targets and the row holds a type code, so the name is translated
      // first.
      EXPECT_EQ(row->target, DbTypeCodeByName(target));
      row++;
    }
    // After the expected rows the end mark must follow, or the type has references the table
    // doesn't list. For a type with no rows, such as Series, the loop doesn't run and this checks
    // the very first row.
    EXPECT_EQ(row->target, 0u);
  }
  // Runs after the last type, when ReferenceTable has already released each record and handle it
  // made in the pool.
  pool->~ZelMempool();
}

}  // namespace
