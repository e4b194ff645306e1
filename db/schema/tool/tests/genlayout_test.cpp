// The generator's field rule against the record tables of the types it
// serves: Recording's full table (the rule at full grain, computed without
// generating the class), the tables of the described types, every schema
// type within the limits, and the refusals of descriptions that do not fit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db/schema/tool/gendef.h"
#include "db/schema/tool/genemit.h"
#include "db/schema/tool/genlayout.h"
#include "testing/kelutest.h"

namespace {

// Parses text and lays out its first type, with no extra classes and with the types that have no
// classes refused. Given error, it reports the outcome there ("" on success) and expects nothing
// itself, which the refusal cases need. Without error, a failure fails the test and the returned
// layout may be empty or partial.
GenLayout Layout(const std::string& text, std::string* error = nullptr) {
  std::vector<GenTypeDef> defs;
  std::string e;
  GenLayout l;
  // A failed parse short-circuits, so defs.at(0) is reached only after a good one. Both steps
  // write to the same e, so error carries parse faults and layout faults alike.
  bool ok = GenParseDefs(text, "test.def", &defs, &e) && GenComputeLayout(defs.at(0), {}, false, &l, &e);
  if (error) *error = ok ? "" : e;
  else EXPECT_TRUE(ok) << e;
  return l;
}

// "Name:h:d[=default]" per field, blank-separated; "-" for none.
std::string Fields(const GenLayout& l) {
  std::string s;
  for (const GenField& f : l.fields) {
    if (!s.empty()) s += ' ';
    // Bits below zero are kGenNone and print as "-". An optional int with default 1 and dirty bit
    // 12 gives "CanBeViewed:-:12=1": the default replaces the has-value bit.
    s += f.name + ":" + (f.hasBit < 0 ? "-" : std::to_string(f.hasBit)) + ":" +
         (f.dirtyBit < 0 ? "-" : std::to_string(f.dirtyBit));
    if (f.hasDefault) s += "=" + std::to_string(f.defaultValue);
  }
  return s;
}

// "Field:kind:h:target" per reference row.
std::string Rows(const GenLayout& l) {
  std::string s;
  // referenceRows holds indexes into fields, so the rows come out in field order. An optional
  // object with has-value bit 8 and target type 3 prints as "DefaultProgram:opt:8:3".
  for (int32_t i : l.referenceRows) {
    const GenField& f = l.fields[i];
    if (!s.empty()) s += ' ';
    const char* kind = f.cardinality == kDbCardOptional ? "opt" : f.cardinality == kDbCardSingle ? "single" : "multi";
    s += f.name + ":" + kind + ":" + (f.hasBit < 0 ? "-" : std::to_string(f.hasBit)) + ":" + std::to_string(f.target);
  }
  return s;
}

std::string Args(const GenLayout& l) {
  std::string s;
  // Names follow the argument order of New, which newArgs keeps separately from field order.
  for (int32_t i : l.newArgs) s += (s.empty() ? "" : " ") + l.fields[i].name;
  return s;
}

// Reads a file of the source tree, given relative to KELU_SOURCE_ROOT. A file that cannot be
// opened yields an empty string and no failure here, so the fault shows up only in the caller's
// checks.
std::string Source(const std::string& relative) {
  std::ifstream in(std::string(KELU_SOURCE_ROOT) + "/" + relative);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each default line takes the has-value bit away from its optional int, so of Recording's many
// optional fields only those without a default keep one. The table in the next test depends on
// this list.
const char kRecording[] =
    "type Recording\n"
    "  default CancelDate 0\n  default CancelReason 19\n  default CancelTime 0\n  default ContentType 1\n"
    "  default CreatedBy 1\n  default DeletionDate 0\n  default DeletionTime 0\n  default DiskPartitionId 10\n"
    "  default EndPadding 0\n  default ExpirationExtended 0\n  default NSecondsWakched 0\n  default NVisit 0\n"
    "  default RecordQuality 100\n  default SaveToTapeStatus 1\n  default ServiceRecordingPriority 1\n"
    "  default StartDate 0\n  default StartPadding 0\n  default StartTime 0\n  default StopDate 0\n"
    "  default StopTime 0\n  default StreamFileSize 0\n  default SubPriority 0\n"
    "  detached\n"
    "end\n";

// The catalogue spells NSecondsWatched "NSecondsWakched"; the order is the same.
TEST(GenLayoutTest, RecordingSharesDirtyBitsAboveTwentySeven) {
  GenLayout l = Layout(kRecording);
  struct Row {
    const char* name;
    uint8_t kind, card;
    int32_t hasBit, dirty;
  };
  const uint8_t I = kDbKindInt, S = kDbKindString, O = kDbKindObject;
  const uint8_t opt = kDbCardOptional, one = kDbCardSingle, many = kDbCardMulti;
  // Rows stand in field order, and the dirty bit is 5 + (k mod 27) for row k. RecordingBehavior is
  // k = 26 and gets 31, the last flag bit; RelatedPrefs is k = 27 and wraps to 5; UsedBy is k = 41
  // and gets 5 + 14 = 19. Has-value bits count only optionals without a default: ErrorString 0,
  // RecordingBehavior 1, UsedBy 2.
  const Row rows[] = {
      {"ActualShowing", O, many, -1, 5},   {"Anchors", O, many, -1, 6},
      {"AuxInfos", O, many, -1, 7},        {"BitRate", I, one, -1, 8},
      {"Bookmark", O, many, -1, 9},        {"CancelDate", I, opt, -1, 10},
      {"CancelReason", I, opt, -1, 11},    {"CancelTime", I, opt, -1, 12},
      {"Clips", O, many, -1, 13},          {"ConflictsWithRecording", O, many, -1, 14},
      {"ContentType", I, opt, -1, 15},     {"CreatedBy", I, opt, -1, 16},
      {"DeletionDate", I, opt, -1, 17},    {"DeletionTime", I, opt, -1, 18},
      {"DiskPartitionId", I, opt, -1, 19}, {"EndPadding", I, opt, -1, 20},
      {"ErrorString", S, opt, 0, 21},      {"ExpirationDate", I, one, -1, 22},
      {"ExpirationExtended", I, opt, -1, 23}, {"ExpirationTime", I, one, -1, 24},
      {"NSecondsWakched", I, opt, -1, 25}, {"NVisit", I, opt, -1, 26},
      {"Outage", O, many, -1, 27},         {"Part", O, many, -1, 28},
      {"ProgramSource", O, many, -1, 29},  {"RecordQuality", I, opt, -1, 30},
      {"RecordingBehavior", O, opt, 1, 31}, {"RelatedPrefs", O, many, -1, 5},
      {"SaveToTapeStatus", I, opt, -1, 6}, {"Score", I, one, -1, 7},
      {"SelectionType", I, one, -1, 8},    {"ServiceRecordingPriority", I, opt, -1, 9},
      {"Showing", O, one, -1, 10},         {"StartDate", I, opt, -1, 11},
      {"StartPadding", I, opt, -1, 12},    {"StartTime", I, opt, -1, 13},
      {"State", I, one, -1, 14},           {"StopDate", I, opt, -1, 15},
      {"StopTime", I, opt, -1, 16},        {"StreamFileSize", I, opt, -1, 17},
      {"SubPriority", I, opt, -1, 18},     {"UsedBy", I, opt, 2, 19},
  };
  // Must stop the test on a mismatch, since the loop indexes both arrays with the same k.
  ASSERT_EQ(l.fields.size(), std::size(rows));
  for (size_t k = 0; k < std::size(rows); k++) {
    const GenField& f = l.fields[k];
    SCOPED_TRACE(rows[k].name);
    EXPECT_EQ(f.name, rows[k].name);
    EXPECT_EQ(f.kind, rows[k].kind);
    EXPECT_EQ(f.cardinality, rows[k].card);
    EXPECT_EQ(f.hasBit, rows[k].hasBit);
    // Every field of Recording is saved, so the saved index equals the position. An unsaved field
    // would get no index and the ones after it would lag behind their position.
    EXPECT_EQ(f.savedIndex, static_cast<int32_t>(k));
    EXPECT_EQ(f.dirtyBit, rows[k].dirty);
  }
  // 42 saved fields against 27 dirty bits is what forces the sharing and brings the written bits
  // checked below into play.
  EXPECT_EQ(l.savedCount, 42);
  // Three has-value bits fit the smallest word.
  EXPECT_EQ(l.hasBitWidth, 8);
  EXPECT_EQ(l.Find("CancelReason")->defaultValue, 19);
  EXPECT_EQ(l.Find("RecordQuality")->defaultValue, 100);
  EXPECT_EQ(Rows(l),
            "ActualShowing:multi:-:7 Anchors:multi:-:115 AuxInfos:multi:-:114 Bookmark:multi:-:15 Clips:multi:-:113 "
            "ConflictsWithRecording:multi:-:14 Outage:multi:-:34 Part:multi:-:39 ProgramSource:multi:-:48 "
            "RecordingBehavior:opt:1:126 RelatedPrefs:multi:-:51 Showing:single:-:7");
  // The single subobject Showing is set later, not passed to New.
  EXPECT_EQ(Args(l), "BitRate ExpirationDate ExpirationTime Score SelectionType State");
  EXPECT_TRUE(l.primary);
  EXPECT_FALSE(l.serverIdFields);
  // On shared bits Save writes a single only once it was given a value.
  std::string written;
  // Written bits number the singles alone, in field order, objects included: Showing takes bit 5
  // although New does not take it. With seven of them, the generated Load starts writtenM at (1 <<
  // 7) - 1 = 0x7F, because whatever was loaded counts as given.
  for (const GenField& f : l.fields)
    if (f.writtenBit != kGenNone) written += f.name + ":" + std::to_string(f.writtenBit) + " ";
  EXPECT_EQ(written, "BitRate:0 ExpirationDate:1 ExpirationTime:2 Score:3 SelectionType:4 Showing:5 State:6 ");
  EXPECT_EQ(l.writtenCount, 7);
  // With so few saved fields no dirty bit is shared, so no single needs tracking.
  EXPECT_EQ(Layout("type ApgState\nend\n").writtenCount, 0);
}

// The worked example in full: fields with kinds, the word of has-value bits,
// the two rows, New's argument and the server-identity fields.
TEST(GenLayoutTest, ApgChannelAsTheWorkedExampleGivesIt) {
  std::vector<GenTypeDef> defs;
  std::string e;
  ASSERT_TRUE(GenParseDefs(Source("db/schema/types/apgchannel.def"), "apgchannel.def", &defs, &e)) << e;
  GenLayout l;
  ASSERT_TRUE(GenComputeLayout(defs.at(0), {}, false, &l, &e)) << e;
  EXPECT_EQ(l.typeCode, 87);
  // The carried common attributes come first and the type's own fields follow. The 26 saved fields
  // use dirty bits 5 to 30, one short of the 27 that fit without sharing.
  EXPECT_EQ(Fields(l),
            "ServerId:0:5 ServerVersion:1:6 Unsatisfied:-:7 AboutText:2:8 AdditionalNetworkId:3:9 ApgObjectId:4:10 "
            "BackupLogoIndex:5:11 CanBeViewed:-:12=1 Category:-:13 ChannelDefinition:-:14 ChannelPipIndicator:6:15 "
            "ConditionalDescriptorExpr:-:16 CwpDescription:7:17 DefaultProgram:8:18 FrameHeaderNetworkId:9:19 "
            "GuideInclusionExpr:-:20 LogoIndex:10:21 LongName:11:22 PipApgObjectId:-:23 PipChannelNumber:12:24 "
            "PipFrequencyIndex:13:25 PipMessageNumber:14:26 PipMessageTag:-:27 ShortName:15:28 SourceId:-:29 "
            "TransmitNetworkId:16:30");
  std::string kinds;
  for (const GenField& f : l.fields) {
    // Kind and cardinality index the two strings by their numeric values, so renumbering either
    // enum changes the letters. "om" is a multi object and "i1" a single int; "?" would mark a
    // cardinality of 0, which no field should have.
    kinds += (kinds.empty() ? "" : " ") + std::string(1, "isof"[f.kind]) + "?o1m"[f.cardinality];
  }
  EXPECT_EQ(kinds, "so io sm so io io io io im om io im so oo io im io so im io io io im so i1 io");
  // The type has 18 optional fields, and CanBeViewed gives up its bit for its default, which
  // leaves 17. That is one too many for a 16-bit word, hence the width of 32.
  EXPECT_EQ(l.hasBitCount, 17);
  EXPECT_EQ(l.hasBitWidth, 32);
  EXPECT_EQ(l.savedCount, 26);
  EXPECT_EQ(Rows(l), "ChannelDefinition:multi:-:88 DefaultProgram:opt:8:3");
  // Both fields are object attributes with a reference row; subobjectLink tells the link to a
  // subobject from the plain reference.
  EXPECT_TRUE(l.Find("DefaultProgram")->target == 3 && !l.Find("DefaultProgram")->subobjectLink);
  EXPECT_TRUE(l.Find("ChannelDefinition")->subobjectLink);
  // SourceId is the only single of the type, the one "i1" above, so it is the only value New asks
  // for.
  EXPECT_EQ(Args(l), "SourceId");
  EXPECT_TRUE(l.primary && l.detached && l.serverIdFields && !l.readOnly);
  EXPECT_EQ(l.members.size(), 1u);
}

// The expected layout of one type, written in the formats of Fields, Rows and Args; width is
// hasBitWidth, 0 when the type has no has-value bits at all.
struct TypeTable {
  const char* type;
  const char* fields;
  const char* rows;
  const char* args;
  int32_t width;
};

TEST(GenLayoutTest, DescribedTypesMatchTheirTables) {
  // Anchor's Recording shows a field that is loaded but not saved: it has a has-value bit and a
  // reference row but no dirty bit, and Number before it keeps its own place in the count.
  // ApgState shows the opposite case, three defaults with dirty bits and no has-value bits, so
  // that MarkerTransponder gets has-value bit 0.
  const TypeTable tables[] = {
      {"Anchor", "Flags:-:5=0 Number:-:6 OffsetNanos:-:7=0 OffsetSeconds:-:8=0 Recording:0:-", "Recording:opt:0:14",
       "Number", 8},
      {"OrqMiniGuide", "ChannelId:-:5 Description:0:6 Name:-:7 Url:-:8", "Url:multi:-:105", "ChannelId Name", 8},
      {"ApgBoot",
       "ServerId:0:5 ServerVersion:1:6 Unsatisfied:-:7 CaScid:2:8 Networks:-:9 PipScid:3:10 RootCategorySystem:4:11",
       "Networks:multi:-:79 RootCategorySystem:opt:4:77", "", 8},
      {"ApgNetwork", "NetworkId:-:5 Satellite:-:6", "Satellite:multi:-:80", "NetworkId", 0},
      {"ApgFrequency", "Lnb:-:5 Parameters:-:6", "", "Parameters", 0},
      {"ApgCategorySystem", "ServerId:0:5 ServerVersion:1:6 Unsatisfied:-:7 Labels:-:8 Title:-:9",
       "Labels:multi:-:81", "Title", 8},
      {"ApgCategoryLabel", "AboutText:0:5 FCoreSet:-:6 Index:-:7 Label:-:8 Subcategory:1:9",
       "Subcategory:opt:1:77", "FCoreSet Index Label", 8},
      {"ApgChannelDefinition",
       "AboutText:-:5 ChannelExpression:-:6 FrequencyIndex:0:7 LanguageCode:-:8 NumberOfStreams:-:9 Scid:-:10 "
       "ServiceLabel:-:11 ServiceType:-:12 Spi:-:13 StreamType:-:14",
       "", "NumberOfStreams ServiceType Spi", 8},
      {"ApgDealerPip", "ServerId:0:5 ServerVersion:1:6 Unsatisfied:-:7 MessageTag:-:8 Pip:-:9", "", "MessageTag", 8},
      {"ApgPip", "ServerId:0:5 ServerVersion:1:6 Unsatisfied:-:7 Pip:-:8", "", "", 8},
      {"ApgProgram", "Category:-:5 CwpDescription:-:6", "", "", 0},
      {"ApgSatellite", "Direction:-:5 Frequency:-:6 OrbitalPosition:-:7", "Frequency:multi:-:78",
       "Direction OrbitalPosition", 0},
      {"ApgSchedule",
       "ServerId:0:5 ServerVersion:1:6 Unsatisfied:-:7 ApgObjectId:-:8 Duration:-:9 Showing:-:10 StartTime:-:11",
       "Showing:multi:-:7", "ApgObjectId Duration StartTime", 8},
      {"ApgScheduleEvent", "EventPipIndicator:0:5 PipMessageNumber:1:6", "", "", 8},
      {"ApgState",
       "ForcedPgdChangeEnable:-:5=1 ForcedPgdChangeRecheckSeconds:-:6=1800 ForcedPgdChangeTimeGMT:-:7=43200 "
       "MarkerTransponder:0:8",
       "", "", 8},
      {"ApgUpdateList",
       "ServerId:0:5 ServerVersion:1:6 Unsatisfied:-:7 ApgChannelObjectId:-:8 ApgChannelVersion:-:9 NetworkId:-:10",
       "", "NetworkId", 8},
      {"ApgUser", "BlockedChannel:-:5", "BlockedChannel:multi:-:87", "", 0},
  };
  // The descriptions of all four files gather in one vector, so this relies on GenParseDefs adding
  // to defs instead of replacing what it holds.
  std::vector<GenTypeDef> defs;
  std::string e;
  for (const char* file : {"anchor.def", "apgboot.def", "apgchannel.def", "apgguide.def"})
    ASSERT_TRUE(GenParseDefs(Source(std::string("db/schema/types/") + file), file, &defs, &e)) << e;
  for (const TypeTable& t : tables) {
    SCOPED_TRACE(t.type);
    // Looked up by name, so types can be moved within or between the four files without touching
    // the table. The assertion that follows guards the dereference of def.
    auto def = std::find_if(defs.begin(), defs.end(), [&](const GenTypeDef& d) { return d.name == t.type; });
    ASSERT_NE(def, defs.end());
    GenLayout l;
    ASSERT_TRUE(GenComputeLayout(*def, {}, false, &l, &e)) << e;
    EXPECT_EQ(Fields(l), t.fields);
    EXPECT_EQ(Rows(l), t.rows);
    EXPECT_EQ(Args(l), t.args);
    EXPECT_EQ(l.hasBitWidth, t.width);
  }
}

// Whatever a later description says, no schema type can exceed the 32
// has-value bits or make two families collide.
TEST(GenLayoutTest, EverySchemaTypeWithClassesGenerates) {
  int32_t types = 0;
  std::set<int32_t> widths;
  // Codes start at 1 because 0 is no type: as a target it means that any type is accepted.
  for (uint16_t code = 1; code < kDbSchemaTypeCount; code++) {
    if (!GenFHasClasses(code, {})) continue;
    types++;
    GenTypeDef def;
    def.name = DbTypeName(code);
    // Carrying all the common attributes, with no default or nofield line to take a has-value bit
    // away, gives the highest count a description can reach. A type that passes here therefore
    // stays within 32 bits under any description.
    def.carry = {"ServerId", "ServerVersion", "Unsatisfied", "Expiration", "Version"};
    GenLayout l;
    std::string e;
    ASSERT_TRUE(GenComputeLayout(def, {}, false, &l, &e)) << e;
    EXPECT_LE(l.hasBitCount, 32) << def.name;
    int32_t n = l.hasBitCount;
    // The width is the smallest word that holds the bits: 8 bits need 8, 9 need 16, and 17 need
    // 32.
    EXPECT_EQ(l.hasBitWidth, n == 0 ? 0 : n <= 8 ? 8 : n <= 16 ? 16 : 32) << def.name;
    widths.insert(l.hasBitWidth);
    GenContext c;
    // The names are checked as if every type with classes were generated together.
    for (uint16_t other = 1; other < kDbSchemaTypeCount; other++)
      if (GenFHasClasses(other, {})) c.generated.insert(other);
    EXPECT_TRUE(GenCheckNames(l, c, &e)) << e;
  }
  // A fixed count, so adding a schema type or changing the list of types without classes has to be
  // matched here.
  EXPECT_EQ(types, 108);
  EXPECT_EQ(widths, (std::set<int32_t>{8, 16, 32}));  // every type carries some here
}

TEST(GenLayoutTest, DescriptionsThatDoNotFitAreRefused) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each error is a fragment that must occur in the message, so a case may leave out the place.
  // Faults in the syntax name their own line (test.def:2 for frobnicate), while faults against the
  // schema name the line of the type. The default cases fail for different reasons: MessageTag is
  // a single, ServerId a string, and Recording is not saved.
  const Case cases[] = {
      {"type NoSuchType\nend\n", "test.def:1: type NoSuchType: no such schema type"},
      {"type Test1\nend\n", "among those without classes"},
      {"type ApgState\n  carry Bits\nend\n", "carry Bits is not a common attribute"},
      {"type ApgState\n  carry ServerId ServerId\nend\n", "carry ServerId twice"},
      {"type ApgState\n  default Nothing 1\nend\n", "default Nothing names no field"},
      {"type ApgDealerPip\n  default MessageTag 1\nend\n", "default MessageTag is not a saved optional int"},
      {"type ApgDealerPip\n  carry ServerId\n  default ServerId 1\nend\n", "is not a saved optional int"},
      {"type Anchor\n  default Recording 0\nend\n", "default Recording is not a saved optional int"},
      {"type ApgState\n  nofield Nothing\nend\n", "nofield Nothing is not an attribute"},
      {"type ApgProgram\n  bytes CwpDescription\nend\n", "bytes CwpDescription is not a multi int field"},
      {"type ApgUser\n  new BlockedChannel\nend\n", "new BlockedChannel is not a settable"},
      {"type Anchor\n  new Recording\nend\n", "new Recording is not a settable"},
      {"type OrqMiniGuide\n  readonly\n  detached\nend\n", "readonly with detached or new"},
      {"type ApgProgram\n  fetchdefault \"/Apg\"\nend\n", "fetchdefault on a subobject type"},
      {"type ApgState\n  frobnicate\nend\n", "test.def:2: unknown or malformed line: frobnicate"},
      {"type ApgState\n  default MarkerTransponder x\nend\n", "is not a 32-bit integer: x"},
      {"type ApgState\n", "test.def:1: type ApgState has no end"},
      {"  detached\n", "test.def:1: detached outside a type"},
      {"type ApgState\n  member \"int F();\nend\n", "test.def:2: unterminated quote"},
      {"type Station\n  after Name Nothing\nend\n", "after Name: Nothing names no field"},
      {"type Station\n  after Nothing Name\nend\n", "after Nothing names no field"},
      {"type Showing\n  detachednew Date\nend\n", "detachednew without detached"},
      {"type Showing\n  detached\n  detachednew Genre\nend\n", "detachednew Genre is not a settable"},
      {"type DatabaseState\n  nonew\n  new GcCompletionDate\nend\n", "nonew with detached, new or readonly"},
      {"type Channel\n  nonew\n  detached\nend\n", "nonew with detached, new or readonly"},
  };
  for (const Case& c : cases) {
    std::string error;
    // Passing error keeps Layout from failing the test itself. A description that is wrongly
    // accepted leaves error empty, and the search below then finds nothing.
    Layout(c.text, &error);
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
  }
}

// A stored order that departs from the names' byte order moves fields and
// with them the has-value and dirty bits; NewDetached may take fewer values.
TEST(GenLayoutTest, PlacementsAndDetachedArguments) {
  // In byte order CallSign would follow AffiliationIndex at index 3 with dirty bit 8. The after
  // line puts OrqChannel and OrqUrl there, so OrqChannel takes bit 8 and CallSign moves to index 5
  // and bit 10.
  GenLayout station = Layout(
      "type Station\n  carry ServerId\n  after AffiliationIndex OrqChannel OrqUrl\n  detached\n"
      "  detachednew Name\nend\n");
  std::vector<std::string> names;
  // Starts at 1 to pass over the carried ServerId.
  for (size_t i = 1; i < 6; i++) names.push_back(station.fields[i].name);
  EXPECT_EQ(names, (std::vector<std::string>{"Affiliation", "AffiliationIndex", "OrqChannel", "OrqUrl", "CallSign"}));
  EXPECT_EQ(station.Find("OrqChannel")->hasBit, 3);
  EXPECT_EQ(station.Find("OrqChannel")->dirtyBit, 8);
  EXPECT_EQ(station.Find("CallSign")->dirtyBit, 10);
  // New still takes both values; detachednew narrows NewDetached alone.
  ASSERT_EQ(station.newArgs.size(), 2u);
  ASSERT_EQ(station.detachedArgs.size(), 1u);
  EXPECT_EQ(station.fields[station.detachedArgs[0]].name, "Name");
  // Without the line NewDetached takes New's values.
  GenLayout day = Layout("type StationDay\n  detached\nend\n");
  EXPECT_EQ(day.detachedArgs, day.newArgs);
  // A writable type whose objects are made elsewhere has setters and no New.
  GenLayout state = Layout("type DatabaseState\n  nonew\nend\n");
  // No New does not mean read-only: nonew and readonly are separate properties, and only the
  // latter removes the writing side.
  EXPECT_FALSE(state.hasNew);
  EXPECT_FALSE(state.readOnly);
}

TEST(GenLayoutTest, WordsCommentsAndQuotes) {
  std::vector<GenTypeDef> defs;
  std::string e;
  // Covers a comment line, a trailing comment and a tab as indentation. Inside quotes a # is text,
  // and \" stands for a quote that does not end the string.
  ASSERT_TRUE(GenParseDefs("# a comment\ntype ApgState   # trailing\n\tdefault MarkerTransponder -5\n"
                           "  member \"int F(const char* s = \\\"#\\\");\"\n  new\nend\n",
                           "t.def", &defs, &e))
      << e;
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].defaults.at(0).value, -5);
  EXPECT_EQ(defs[0].members.at(0), "int F(const char* s = \"#\");");
  // A bare new line sets the flag with an empty list. That differs from having no such line, where
  // the arguments are taken from the type's singles.
  EXPECT_TRUE(defs[0].hasNewArgs);
  EXPECT_TRUE(defs[0].newArgs.empty());
}

// The program itself: a bad description fails the build with its place; a
// second run over unchanged descriptions rewrites nothing.
TEST(GenLayoutTest, TheGeneratorNamesTheFaultAndKeepsUnchangedFiles) {
  std::string root = kelutest::Root();
  std::string program = kelutest::Program("db/schema/tool/dbschemagen");
  kelutest::WriteFile(root + "/bad.def", "type ApgState\n  default Nothing 1\nend\n");
  // mkdir creates one level at a time, so the parents come first.
  mkdir((root + "/out").c_str(), 0700);
  mkdir((root + "/out/db").c_str(), 0700);
  mkdir((root + "/out/db/schema").c_str(), 0700);
  // The program takes the output root and then the description; its messages go to a file so the
  // test can read them.
  std::string run = program + " " + root + "/out " + root + "/bad.def 2>" + root + "/err";
  // std::system returns a wait status, from which the exit code has to be extracted.
  EXPECT_EQ(WEXITSTATUS(std::system(run.c_str())), 1);
  EXPECT_NE(kelutest::ReadFile(root + "/err").find("bad.def:1: type ApgState: default Nothing names no field"),
            std::string::npos);

  kelutest::WriteFile(root + "/good.def", Source("db/schema/types/apgguide.def"));
  run = program + " " + root + "/out " + root + "/good.def";
  ASSERT_EQ(std::system(run.c_str()), 0);
  std::string header = root + "/out/db/schema/dbapgstate.h";
  // The member starts at 0 even though its description gives the default 43200. Defaults reach the
  // record through SetDefaults on creation and through GetIntOr on loading.
  EXPECT_NE(kelutest::ReadFile(header).find("int32_t ForcedPgdChangeTimeGMTM = 0;"), std::string::npos);
  struct stat before {};
  ASSERT_EQ(stat(header.c_str(), &before), 0);
  // Emptying one output between the runs proves that the second run really writes: this file must
  // be restored, while the header, whose contents still match, must be left alone.
  ASSERT_EQ(truncate((root + "/out/db/schema/dbschemaclasses_gen.cpp").c_str(), 0), 0);
  ASSERT_EQ(std::system(run.c_str()), 0);
  struct stat after {};
  ASSERT_EQ(stat(header.c_str(), &after), 0);
  // Both parts of the time are compared, because a rewrite within the same second would change
  // only the nanoseconds.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_NE(kelutest::ReadFile(root + "/out/db/schema/dbschemaclasses_gen.cpp").find("kFetchTable"),
            std::string::npos);
}

}  // namespace
