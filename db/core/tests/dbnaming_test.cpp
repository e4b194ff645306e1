// Names: the table of names that indexing gives each type, the common and
// special names, the refusal of unsound and reserved names, what indexing
// writes into other objects and takes back, and the builders and parsers of
// the name vocabulary.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "db/core/dbidlist.h"
#include "db/core/dbindexnames.h"
#include "db/core/dbindexobject.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbstatus.h"
#include "db/core/tests/dbfixture.h"
#include "runtime/zeltime.h"

namespace {

using dbtest::DbVolume;
using NameList = std::vector<std::string>;

// An attribute is looked up by type and name together, so the helpers below pass the object's own
// type: "Name" on type 16 and "Name" on type 65 are two separate lookups.
DbAttrId Id(uint16_t type, const char* name) { return DbAttrIdByName(type, name); }

// {F} the fsid in decimal, {X} in %08x, {x} in %x, {S} the other object's fsid.
std::string Expand(std::string s, uint32_t fsid, uint32_t other) {
  // Sixteen bytes hold the longest 32-bit value in either base: ten decimal digits or eight hex
  // digits, plus the terminator.
  char dec[16], hex8[16], hex[16], dec2[16];
  snprintf(dec, sizeof dec, "%u", fsid);
  snprintf(hex8, sizeof hex8, "%08x", fsid);
  snprintf(hex, sizeof hex, "%x", fsid);
  snprintf(dec2, sizeof dec2, "%u", other);
  // Tokens are case sensitive: for fsid 26, "{X}" becomes "0000001a", "{x}" becomes "1a" and "{F}"
  // becomes "26".
  for (auto [token, text] : {std::pair{"{F}", dec}, {"{X}", hex8}, {"{x}", hex}, {"{S}", dec2}}) {
    // Each token is three characters long, hence the fixed 3. The search restarts from the front
    // after a replacement and still ends, because the inserted digits contain no brace.
    for (size_t at; (at = s.find(token)) != std::string::npos;) s.replace(at, 3, text);
  }
  return s;
}

// One row of a naming table: how to build an object of a type, and the names it must end up with.
// NamesOf compares the whole list, so a surplus name, a lacking name or another order fails the
// row.
struct NameCase {
  const char* what;
  uint16_t type;
  // Sets the attributes; answers the fsid that {S} stands for, or 0.
  std::function<uint32_t(DbObject*)> fill;
  // May hold the tokens that Expand fills in, because the fsid is not known until the object has
  // been created.
  NameList want;
};

// Adds a value rather than replacing one, so calling it or Int twice for one attribute leaves two
// values; the "message" row relies on that to get two names.
void Str(DbObject* o, const char* name, const char* v) { o->AddStringUtf8(Id(o->GetType(), name), v); }
void Int(DbObject* o, const char* name, int32_t v) { o->AddInt(Id(o->GetType(), name), v); }
// Creates a subobject inside o and hangs it on the given attribute. The returned ref lets a case
// go on filling it in while the same transaction is open. A failure is reported with EXPECT
// because ASSERT cannot be used in a function that returns a value.
ref<DbObject> Sub(DbObject* o, const char* attr, uint16_t type) {
  ref<DbObject> s;
  EXPECT_EQ(DbDatabase::CreateSubobject(DbVolume::pool, type, o, &s), 0);
  o->AddObject(Id(o->GetType(), attr), s);
  return s;
}

// Objects are written with the ignore-schema switch, so a case sets only
// what its names read.
struct Naming : DbVolume {
  // The base fixture is set up before the switch is turned on, so the objects a test makes are
  // written with the schema ignored.
  void SetUp() override {
    DbVolume::SetUp();
    DbSetIgnoreSchema(true);
  }
  // Creates the row's object, fills the tokens in the wanted names, and compares them with the
  // names the volume holds for that fsid. It then looks up each name it got, so the link is
  // checked both from object to name and from name to object.
  NameList NamesOf(const NameCase& c) {
    uint32_t other = 0;
    ZelStatus err = 0;
    // The fill callback runs inside Make, and its answer is kept in other so that "{S}" can be
    // expanded once Make has returned.
    uint32_t fsid = Make(c.type, [&](DbObject* o) { other = c.fill(o); }, &err);
    EXPECT_EQ(err, 0) << c.what;
    NameList want;
    for (const std::string& w : c.want) want.push_back(Expand(w, fsid, other));
    NameList got = Names(fsid);
    // EXPECT and not ASSERT, so one wrong row does not hide the results of the rows after it.
    EXPECT_EQ(got, want) << c.what;
    for (const std::string& n : got) EXPECT_EQ(Named(n.c_str()), fsid) << n;
    return got;
  }
};

TEST_F(Naming, TableOfNames) {
  // At 33 characters this is too long for an inner component of a registry path but still accepted
  // as the last one. The two registry rows using it differ in just that position: the first falls
  // back to the orphan name, the second is named normally.
  const std::string longComponent(33, 'c');
  // An object that gets no other name is listed as "/Database/Orphan" plus its fsid, so that name
  // in a row means its attributes gave none. Some derived values: "The Band" loses its article and
  // is padded to ten characters, the theme name is cut to its first 20 characters, and "a-b"
  // becomes "ab240", where 240 is 97 + 45 + 98, the byte sum with the dropped hyphen included.
  const NameCase cases[] = {
      {"genre", 53, [](DbObject* o) { Int(o, "Value", 5); return 0u; }, {"/Genre/5"}},
      {"enum sanitized", 16, [](DbObject* o) { Str(o, "Name", "a/b\\c"); return 0u; }, {"/Enum/a_b_c"}},
      {"setup", 43, [](DbObject*) { return 0u; }, {"/Setup"}},
      {"data set with a path", 65,
       [](DbObject* o) { Str(o, "Name", "x"); o->AddStringUtf8(kDbAttrPath, "/My/Path"); return 0u; },
       {"/DataSet/x", "/My/Path"}},
      {"orphan", 3, [](DbObject*) { return 0u; }, {"/Database/Orphan{F}"}},
      {"server id with A", 3,
       [](DbObject* o) { o->AddStringUtf8(kDbAttrServerId, "A123"); o->AddInt(kDbAttrServerVersion, 2); return 0u; },
       {"/Server/A123:3:2:0"}},
      {"server id", 3, [](DbObject* o) { o->AddStringUtf8(kDbAttrServerId, "123"); return 0u; }, {"/Server/123"}},
      {"uuid", 3, [](DbObject* o) { o->AddStringUtf8(kDbAttrUuid, "u/1"); return 0u; }, {"/Uuid/u_1"}},
      {"rubbish", 53, [](DbObject* o) { Int(o, "Value", 5); o->SetBit(kDbAttrBits, 0, true); return 0u; },
       {"/Rubbish/{F}"}},
      {"registry", 125,
       [](DbObject* o) { Str(o, "Client", "abc"); Str(o, "Path", "/a/b"); Int(o, "Data", 7); return 0u; },
       {"/State/Registry/abc/a/b 7"}},
      {"registry, long inner component", 125,
       [&](DbObject* o) { Str(o, "Client", "abc"); Str(o, "Path", ("/" + longComponent + "/b").c_str()); return 0u; },
       {"/Database/Orphan{F}"}},
      {"registry, long last component", 125,
       [&](DbObject* o) { Str(o, "Client", "abc"); Str(o, "Path", ("/b/" + longComponent).c_str()); return 0u; },
       {"/State/Registry/abc/b/" + longComponent + " 0"}},
      {"pending", 14, [](DbObject* o) { Int(o, "State", 1); Int(o, "Score", 5); return 0u; },
       {"/Recording/Pending/1995:{F}"}},
      {"pending, packed score", 14,
       [](DbObject* o) { Int(o, "State", 1); Int(o, "Score", 0x10000005); return 0u; },
       {"/Recording/Pending/2018:{F}"}},
      {"user recording", 14, [](DbObject* o) { Int(o, "State", 4); Int(o, "UsedBy", 3); return 0u; },
       {"/Recording/ByUser/Radizure/{F}"}},
      {"now showing", 14,
       [](DbObject* o) {
         // Start date and time are counted down from 99999 so that later recordings sort first:
         // 100 becomes 99899 and 200 becomes 99799. The expiration date is written as it is,
         // 00300, so the earliest sorts first. With no program there is no title, which leaves the
         // empty field in "1::".
         Int(o, "State", 4);
         Int(o, "StartDate", 100);
         Int(o, "StartTime", 200);
         Int(o, "ExpirationDate", 300);
         Int(Sub(o, "RecordingBehavior", 126), "PresentationBehavior", 1);
         return 0u;
       },
       {"/Recording/NowShowingByClassic/2:99899:99799:{F}", "/Recording/NowShowingByExpiration/2:00300:00000:{F}",
        "/Recording/NowShowingByTitle/1::99899:99799:{F}"}},
      {"active, padded", 14,
       [](DbObject* o) {
         // Padding moves the start back across midnight: 100 seconds into day 10, less 200, is
         // -100, which is written as day 9, second 86300 (86400 - 100).
         Int(o, "State", 6);
         Int(o, "StartPadding", 200);
         ref<DbObject> showing = Sub(o, "Showing", 7);
         Int(showing, "Date", 10);
         Int(showing, "Time", 100);
         Int(Sub(o, "RecordingBehavior", 126), "DiskBehavior", 0);
         return 0u;
       },
       {"/Recording/Active/4:00009:86300:{F}"}},
      {"schedule without showings", 6,
       [](DbObject* o) {
         // The station is an object with an fsid of its own, not a subobject, and the name begins
         // with that fsid. It is returned so that "{S}" expands to it. Day 7 gives 00007, and the
         // fields for which nothing was set are written as zeros.
         ref<DbObject> station;
         EXPECT_EQ(DbDatabase::CreateObject(DbVolume::pool, 5, &station), 0);
         o->AddObject(Id(6, "Station"), station);
         Int(o, "Day", 7);
         return station->GetFsId();
       },
       {"/Schedule/{S}:00007:00000:00000:0:{F}"}},
      {"clip", 113,
       [](DbObject* o) { Str(o, "ClipName", "/a/b"); Int(o, "Authorized", 1); return 0u; },
       {"/Clips/Auth/a/b:{X}", "/Clips/FsId/{X}"}},
      {"anchor", 115, [](DbObject* o) { Int(o, "Number", 3); return 0u; }, {"/Anchor/00000003:{X}\n"}},
      {"theme", 75, [](DbObject* o) { Str(o, "Name", "A very long theme name indeed"); return 0u; },
       {"/Theme/A very long theme na~{F}"}},
      {"person", 52,
       [](DbObject* o) { Str(o, "Name", "The Band"); Int(o, "Role", 1); Int(o, "Star", 1); return 0u; },
       {"/Person/1/BAND      :{F}", "/Star/1/BAND      :{F}"}},
      {"postal code", 50,
       [](DbObject* o) { Str(o, "PostalCode", "12345"); Str(o, "Location", "X Y"); return 0u; },
       {"/PostalCode/12345~X Y"}},
      {"capture request", 109,
       [](DbObject* o) { Int(o, "Processed", 1); Str(o, "TmsId", "EP1"); Str(o, "Name", "n"); return 0u; },
       {"/CaptureRequest/Processed/EP1:4:2~{F}", "/CaptureRequest/Name/n:{X}"}},
      {"raw channel id makes directories", 104, [](DbObject* o) { Str(o, "ChannelId", "a/b"); return 0u; },
       {"/Orq/OrqMiniGuide/a/b"}},
      {"active software", 12, [](DbObject* o) { Str(o, "Name", "S"); Int(o, "Active", 1); return 0u; },
       {"/SwSystem/S", "/SwSystem/ACTIVE"}},
      {"menu item", 121, [](DbObject*) { return 0u; }, {"/MenuItem/1/{X}:99999"}},
      {"icebox", 147, [](DbObject*) { return 0u; }, {"/Avalanche/Icebox/I{F}"}},
      {"showcase", 18, [](DbObject*) { return 0u; }, {"/Showcase/0000270f:{F}"}},
      {"correlation", 69, [](DbObject* o) { Str(o, "SeriesId", "S1"); return 0u; },
       {"/Correlation/-1/S1", "/Correlation/All/S1"}},
      {"preference by number", 51,
       [](DbObject* o) { Str(o, "Viewer", "v"); Int(o, "Type", 3); Int(o, "IntKeyValue", 4); return 0u; },
       {"/Preference/v/3/4"}},
      {"preference by text", 51,
       [](DbObject* o) { Str(o, "Viewer", "v"); Int(o, "Type", 5); Str(o, "StringKeyValue", "a-b"); return 0u; },
       {"/Preference/v/5/ab240"}},
      {"headend", 23,
       [](DbObject* o) { Str(o, "TmsHeadendId", "H"); Str(o, "PostalCode", "1"); return 0u; },
       {"/Headend/{F}", "/HeadendTms/H", "/HeadendPostalCode/1~{F}"}},
      {"station", 5, [](DbObject* o) { Str(o, "TmsId", "T"); Str(o, "Uri", "u:1"); return 0u; },
       {"/StationTms/T:{x}", "/Uri/Station/u:1:{x}"}},
  };
  for (const NameCase& c : cases) NamesOf(c);
}

// Continues the table for further types, mostly with one attribute or none. Rows with several
// attributes spell out their own lambda.
TEST_F(Naming, MoreRowsOfTheTable) {
  // These makers return a fill callback for the common one-attribute rows. The inner lambda
  // captures by value because the maker's parameters are gone by the time NamesOf calls it.
  auto named = [](const char* attr, const char* v) {
    return [=](DbObject* o) { Str(o, attr, v); return 0u; };
  };
  auto numbered = [](const char* attr, int32_t v) {
    return [=](DbObject* o) { Int(o, attr, v); return 0u; };
  };
  auto none = [](DbObject*) { return 0u; };
  const NameCase cases[] = {
      {"loop set", 10, named("Name", "l"), {"/Resource/LoopSet/l"}},
      {"module", 13, none, {"/SwModule/{F}"}},
      {"package", 20, named("Name", "p/q"), {"/Package/p_q~{F}"}},
      {"image", 22, named("Name", "i"), {"/Resource/Image/i"}},
      {"font", 32, named("Name", "f"), {"/Resource/Font/f"}},
      {"object type", 40, named("Name", "T"), {"/ObjectType/T"}},
      {"component code", 46, named("Code", "c"), {"/Component/Code/c"}},
      {"component", 47,
       [](DbObject* o) { Int(o, "Type", 4); Str(o, "Name", "n"); return 0u; }, {"/Component/Type/4/n"}},
      {"sound", 49, named("Name", "s"), {"/Resource/Sound/s"}},
      {"ir format", 57, numbered("Id", 3), {"/Component/Ir/Format/3"}},
      {"ir blast data", 58,
       [](DbObject* o) { Str(o, "DevType", "tv"); Int(o, "Code", 9); return 0u; }, {"/Component/Ir/tv/9"}},
      {"video clip without file", 60, named("Name", "v"),
       {"/Resource/VideoClip/v:{F}:0:0", "/Recording/DiskUsed/11/{F}:0"}},
      {"ir format of the box", 62, named("DeviceName", "d"), {"/Component/Ir/KeluFormat/d"}},
      {"message", 64,
       [](DbObject* o) {
         // Destination holds two values here, and the object gets one name per value, in two
         // different directories but with the same date, time and fsid in the leaf.
         Int(o, "DateGenerated", 3);
         Int(o, "TimeGenerated", 4);
         Int(o, "Destination", 2);
         Int(o, "Destination", 1);
         return 0u;
       },
       {"/MessageItem/PreKeluCentral/00003~00004~{F}", "/MessageItem/MessageBoard/00003~00004~{F}"}},
      {"data set", 65, named("Name", "d"), {"/DataSet/d"}},
      {"area code", 66, named("DBAreaCode", "212"), {"/AreaCode/212"}},
      {"user", 68, none, {"/User/{F}"}},
      {"database state", 74, none, {"/State/Database"}},
      {"guide boot", 76, none, {"/ApgBoot"}},
      {"bit rate", 83, numbered("ProgramGuideSource", 2), {"/BitrateEstimate/2"}},
      {"interface state", 84, none, {"/State/Vismora"}},
      {"audio background", 89, named("Name", "a"), {"/Resource/AudioBackground/a"}},
      {"satellite", 94, none, {"/State/SatConfig"}},
      {"update list", 96, numbered("NetworkId", 8), {"/ApgNetwork/ULO8"}},
      {"logo group", 97,
       [](DbObject* o) { Int(o, "LogoSpace", 1); Int(o, "Size", 2); Int(o, "Palette", 3); return 0u; },
       {"/LogoGroup/1:2:3"}},
      {"nv ram", 98, numbered("Index", 4), {"/State/NvRam/4"}},
      {"table", 99, named("Name", "t"), {"/Table/t"}},
      {"dealer", 100, none, {"/State/DealerPip"}},
      {"update history", 103, none, {"/State/UpdateHistory"}},
      {"capture request cancelled", 109, numbered("Processed", 2), {"/CaptureRequest/Cancelled/{F}"}},
      {"capture request unprocessed", 109, named("Name", "n"),
       {"/CaptureRequest/Unprocessed/0000:~{F}", "/CaptureRequest/Name/n:{X}"}},
      {"guide state", 110, none, {"/State/Apg"}},
      {"disk configuration", 112,
       [](DbObject* o) { Str(o, "Id", "d1"); Int(o, "Active", 1); return 0u; },
       {"/Config/DiskConfigurations/d1", "/Config/DiskConfigurations/Active"}},
      {"aux info", 114, named("Name", "x"), {"/AuxInfo/x:{X}"}},
      {"media", 117, none, {"/State/Media"}},
      {"broadcast data", 119, none, {"/State/Avalanche"}},
      {"modem", 120, none, {"/State/Modem"}},
      {"link tag", 122, none, {"/LinkTag/{X}"}},
      {"lead", 123, named("Name", "l"), {"/LeadGeneration/l:{X}"}},
      {"resource", 127, named("ContentHash", "ab12"), {"/QeloRes/SHA1/ab12:{X}"}},
      {"resource state", 130, numbered("Status", 2), {"/QeloRes/State/Active"}},
      {"resource state, other", 130, numbered("Status", 3), {"/Database/Orphan{F}"}},
      {"signed file", 132, named("Name", "s"), {"/Service/SignedFile/s"}},
      {"av", 133, none, {"/State/AvConfig"}},
      {"general", 134, none, {"/State/GeneralConfig"}},
      {"phone", 135, none, {"/State/PhoneConfig"}},
      {"location", 136, none, {"/State/LocationConfig"}},
      {"arm", 137, none, {"/State/ArmConfig"}},
      {"correlation part", 139, named("Name", "c/d"), {"/CorrelationIndexPart/c/d"}},
      {"service", 140, none, {"/State/ServiceConfig"}},
      {"broadcast guide", 141, none, {"/State/EpgBroadcastConfig"}},
      {"clock", 145, none, {"/State/AutoClockAdjustConfig"}},
      {"live cache", 146, none, {"/State/LiveCacheConfig"}},
      {"series pass, special", 48, numbered("Type", 6), {"/Episodia/Special/006~{F}"}},
      {"series pass, clips", 48,
       [](DbObject* o) { Int(o, "Type", 5); Int(o, "Priority", 7); Str(o, "CaptureRequestName", "c"); return 0u; },
       {"/Episodia/CaptureRequestName/c~{F}", "/Episodia/KeluClip/007~{F}"}},
      {"cancelled recording", 14,
       [](DbObject* o) {
         // Unlike the now-showing names, a cancelled recording keeps its date and time as they
         // are: 10 and 20 become 00010 and 00020, so these sort with the oldest first.
         Int(o, "State", 2);
         ref<DbObject> showing = Sub(o, "Showing", 7);
         Int(showing, "Date", 10);
         Int(showing, "Time", 20);
         return 0u;
       },
       {"/Recording/Cancelled/00010:00020:0:{F}"}},
      {"recording in progress on disk", 14,
       [](DbObject* o) { Int(o, "State", 3); Int(o, "StreamFileSize", 5); return 0u; },
       {"/Recording/InProgress/{F}"}},
      {"completed recording on disk", 14,
       [](DbObject* o) { Int(o, "State", 5); Int(o, "StreamFileSize", 5); return 0u; },
       {"/Recording/DiskUsed/10/{F}:5"}},
      {"live cache recording", 14,
       [](DbObject* o) { Int(o, "State", 7); Int(Sub(o, "RecordingBehavior", 126), "DiskBehavior", 12); return 0u; },
       {"/Recording/InProgress/{F}", "/Recording/LiveCache/{F}"}},
  };
  for (const NameCase& c : cases) NamesOf(c);
}

// Texts from outside that would make unsound names give no name; valid
// ones stay byte-identical.
TEST_F(Naming, UnsoundNamesAreRefused) {
  // A refused name does not fail the write: the object is still stored and gets the orphan name
  // instead. The types used here take their text raw, whereas a type whose text is sanitized, such
  // as the "enum sanitized" row, has the odd bytes replaced and keeps its name.
  const NameCase cases[] = {
      {"dot dot", 104, [](DbObject* o) { Str(o, "ChannelId", ".."); return 0u; }, {"/Database/Orphan{F}"}},
      {"control byte", 104, [](DbObject* o) { Str(o, "ChannelId", "a\x01"); return 0u; }, {"/Database/Orphan{F}"}},
      {"empty component", 69, [](DbObject* o) { Str(o, "SeriesId", "x//y"); return 0u; }, {"/Database/Orphan{F}"}},
      {"empty raw", 139, [](DbObject* o) { Str(o, "Name", ""); return 0u; }, {"/Database/Orphan{F}"}},
      {"high bytes kept", 104, [](DbObject* o) { Str(o, "ChannelId", "caf\xc3\xa9"); return 0u; },
       {"/Orq/OrqMiniGuide/caf\xc3\xa9"}},
  };
  for (const NameCase& c : cases) NamesOf(c);
}

// The name check at its edges: each part between slashes is checked, the
// last one too, and only a final newline is let through by a format.
TEST(SoundName, PartsAreCheckedToTheEnd) {
  // Only a part that is exactly "." or ".." is refused, so "/.a/..b/..." is sound. Allowing a
  // newline drops one at the very end and nothing more: "/a/\n" still has an empty last part, and
  // in "/a\nb" the newline is in the middle. Bytes of 0x80 and above pass, while 0x1f and 0x7f do
  // not.
  const struct {
    const char* path;
    bool formatNewline, sound;
  } cases[] = {
      {"/a", false, true},          {"/Genre/12", false, true},    {"/", false, false},
      {"a/b", false, false},        {"//a", false, false},         {"/a//b", false, false},
      {"/a/", false, false},        {"/.", false, false},          {"/a/..", false, false},
      {"/a/../b", false, false},    {"/.a/..b/...", false, true},  {"/a\x7f", false, false},
      {"/a\x1f/b", false, false},   {"/caf\xc3\xa9", false, true}, {"/a\n", false, false},
      {"/a\n", true, true},         {"/a/\n", true, false},        {"/\n", true, false},
      {"/a\nb", true, false},
  };
  // Needs neither a volume nor a pool, so this is a plain TEST without a fixture.
  for (const auto& c : cases) EXPECT_EQ(DbFSoundName(c.path, c.formatNewline), c.sound) << c.path;
}

TEST_F(Naming, LoadedObjectsTakeNoReservedName) {
  // From here until the switch is turned off, objects are named as if they came from a load, and
  // names reserved for the box are withheld from them.
  DbSetLoadedNamesChecked(true);
  NamesOf({"setup", 43, [](DbObject*) { return 0u; }, {"/Database/Orphan{F}"}});
  NamesOf({"state path", 3, [](DbObject* o) { o->AddStringUtf8(kDbAttrPath, "/State/Media"); return 0u; },
           {"/Database/Orphan{F}"}});
  // Names are refused one by one: the object keeps "/SwSystem/S" and loses just the reserved
  // "/SwSystem/ACTIVE", so it does not become an orphan.
  NamesOf({"active software", 12, [](DbObject* o) { Str(o, "Name", "S"); Int(o, "Active", 1); return 0u; },
           {"/SwSystem/S"}});
  // Must come before the next case, which shows that the same type 43 object does get "/Setup"
  // when the check is off.
  DbSetLoadedNamesChecked(false);
  NamesOf({"setup of the box", 43, [](DbObject*) { return 0u; }, {"/Setup"}});
  // A reserved directory is matched by whole components: "/State" itself counts, but "/Stated"
  // does not, although it begins with the same letters.
  EXPECT_TRUE(DbFReservedName("/State"));
  EXPECT_FALSE(DbFReservedName("/Stated"));
}

// A secondary copy waits under its fsid while it has unresolved
// references; once it replaces the primary it takes the primary's names.
TEST_F(Naming, SecondaryWaitsThenTakesOver) {
  // Committed in a transaction of its own, so "/Genre/5" exists before the copy is made.
  uint32_t fsid = Make(53, [](DbObject* o) { Int(o, "Value", 5); });
  ASSERT_NE(fsid, 0u);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> old, copy;
              ZelStatus err = DbDatabase::OpenPrimaryObject(pool, fsid, &old);
              // The copy lives under the same fsid as the primary, which is why the lookups below
              // expect one fsid for both the waiting name and the genre name.
              if (!err) err = DbCreateSecondaryObject(pool, 53, old, &copy);
              if (err) return err;
              copy->AddStringUtf8(kDbAttrServerId, "9");
              // This reference is what makes the copy wait. Nothing in this test creates an object
              // named "/Server/10", so it stays unresolved until the attribute is removed by hand.
              copy->AddStringUtf8(kDbAttrUnsatisfied, "/Server/10");
              copy->AddInt(Id(53, "Value"), 6);
              return kZelOk;
            }),
            0);
  char waiting[32];
  snprintf(waiting, sizeof waiting, "/Database/Waiting%u", fsid);
  EXPECT_EQ(Named(waiting), fsid);
  // While the copy waits, the primary keeps its own name, and the copy's new value 6 has no effect
  // on the names yet.
  EXPECT_EQ(Named("/Genre/5"), fsid);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> old, copy;
              ZelStatus err = DbDatabase::OpenPrimaryObject(pool, fsid, &old);
              // The -2 selects the secondary copy of this fsid, where OpenPrimaryObject gives the
              // primary.
              if (!err) err = DbActive::OpenObject(pool, fsid, -2, &copy);
              if (err) return err;
              // Done before the replacement: with the reference still present the object would
              // count as unresolved and go on waiting under its fsid.
              copy->RemoveAttribute(kDbAttrUnsatisfied);
              CompleteReplacement(old, copy);
              return kZelOk;
            }),
            0);
  // After the takeover, the waiting name and the name made from the old value 5 are both gone, and
  // the fsid is found under the copy's value 6 and its server id.
  EXPECT_EQ(Named(waiting), 0u);
  EXPECT_EQ(Named("/Genre/5"), 0u);
  EXPECT_EQ(Named("/Genre/6"), fsid);
  EXPECT_EQ(Named("/Server/9"), fsid);
}

// What indexing writes into other objects is recorded and taken back, so
// re-indexing leaves one copy; a change to a used object re-indexes its user.
TEST_F(Naming, IndexValuesAreTakenBack) {
  uint32_t fsid = 0;
  // Builds a type 1 object with a type 2 subobject below it. Indexing the first writes values into
  // the second, and those values are what check counts.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> t1;
              ZelStatus err = DbDatabase::CreateObject(pool, 1, &t1);
              if (err) return err;
              fsid = t1->GetFsId();
              Int(Sub(t1, "OMS", 2), "I", 1);
              return kZelOk;
            }),
            0);
  // Checks the values that indexing left in the subobject, then touches the primary so that it is
  // indexed again when the transaction commits. A second call therefore sees the result of a
  // re-index: if the old values were not taken back first, the counts would be 2 and not 1.
  auto check = [&](int32_t want) {
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> t1, t2;
                ZelStatus err = DbActive::OpenObject(pool, fsid, -1, &t1);
                if (!err) err = t1->GetObjectUnderConstruction(Id(1, "OMS"), 0, &t2);
                if (err) return err;
                EXPECT_EQ(t2->GetCount(Id(2, "IndexInt")), want);
                EXPECT_EQ(t2->GetCount(Id(2, "IndexString")), want);
                EXPECT_EQ(t2->GetCount(Id(2, "IndexObject")), want);
                // The value is read only when one is expected, so that a call with 0 would check
                // the counts alone.
                if (want) {
                  EXPECT_EQ(t2->GetInt(Id(2, "IndexInt")), 37);
                }
                // The primary keeps one record for each value it wrote elsewhere, one each for
                // IndexInt, IndexString and IndexObject, hence three times want. These records are
                // what lets the next indexing find and remove the values.
                EXPECT_EQ(t1->GetCount(kDbAttrIndexAttr), 3 * want);
                // Nothing in the object has changed, so without this the transaction would give no
                // reason to index it again.
                t1->Touch();
                return kZelOk;
              }),
              0);
  };
  // The first call sees what creation wrote and the second what the first call's touch led to, so
  // both are needed.
  check(1);
  check(1);

  // A series pass uses its theme: a change to the theme re-indexes it, and
  // the theme still lists the pass once.
  uint32_t theme = Make(75, [](DbObject* o) { Str(o, "Name", "t"); });
  uint32_t pass = 0;
  // The pass refers to the theme, and indexing the pass then lists it in the theme's Episodia
  // attribute.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> p, t;
              ZelStatus err = DbDatabase::CreateObject(pool, 48, &p);
              if (!err) err = DbDatabase::OpenPrimaryObject(pool, theme, &t);
              if (err) return err;
              pass = p->GetFsId();
              p->AddObject(Id(48, "Theme"), t);
              return kZelOk;
            }),
            0);
  // Two renames, so that the theme is changed again after its user has already been re-indexed
  // once. A back reference that was added without being taken back would show up as a count above
  // 1.
  for (const char* name : {"u", "v"}) {
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> t;
                ZelStatus err = DbDatabase::OpenPrimaryObject(pool, theme, &t);
                if (!err) t->SetStringUtf8(Id(75, "Name"), name);
                return err;
              }),
              0);
    // Read in a new transaction, so that the rename and the re-indexing it causes have been
    // committed.
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> t;
                ZelStatus err = DbDatabase::OpenPrimaryObject(pool, theme, &t);
                if (err) return err;
                EXPECT_EQ(t->GetCount(Id(75, "Episodia")), 1);
                EXPECT_EQ(t->GetObjId(Id(75, "Episodia")).idFile, pass);
                return kZelOk;
              }),
              0);
  }
  // The fixed part is 20 characters and an fsid has at most ten digits, so 31 bytes with the
  // terminator fit in 32.
  char user[32];
  snprintf(user, sizeof user, "/Episodia/User/5000~%u", pass);
  EXPECT_EQ(Named(user), pass);
}

// A recording reads its program without using it: a new title leaves its
// name until a change to the recording or its showing (a subobject change
// marks the primary) re-indexes it.
TEST_F(Naming, RecordingFollowsItsShowingNotItsProgram) {
  uint32_t program = Make(3, [](DbObject* o) { Str(o, "Title", "Alpha"); });
  // The program is attached to the showing subobject and not to the recording itself, so its title
  // is reached through the showing when the name is built.
  uint32_t rec = Make(14, [&](DbObject* o) {
    ref<DbObject> p;
    ASSERT_EQ(DbDatabase::OpenPrimaryObject(pool, program, &p), 0);
    Int(o, "State", 4);
    Int(Sub(o, "RecordingBehavior", 126), "PresentationBehavior", 1);
    ref<DbObject> showing = Sub(o, "Showing", 7);
    showing->AddObject(Id(7, "Program"), p);
  });
  ASSERT_NE(rec, 0u);
  // Takes the digit and title key out of the by-title name. The prefix is 29 characters long, the
  // digit is at 29 and its colon at 30, so the search from 31 finds the colon that ends the title.
  // For "1:ALPHA:..." that colon is at 36, and the 7 characters from 29 are "1:ALPHA". With no
  // such name the answer is empty.
  auto title = [&] {
    for (const std::string& n : Names(rec))
      if (n.rfind("/Recording/NowShowingByTitle/", 0) == 0) return n.substr(29, n.find(':', 31) - 29);
    return std::string();
  };
  EXPECT_EQ(title(), "1:ALPHA");
  // Reads the recording's version in its own transaction. An unchanged version shows that the
  // recording was not written again, which the name alone could not prove.
  auto version = [&] {
    int32_t v = 0;
    Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      ZelStatus err = DbDatabase::OpenPrimaryObject(pool, rec, &o);
      if (!err) v = o->GetInt(kDbAttrVersion);
      return err;
    });
    return v;
  };
  // Runs one edit on an object in its own transaction, so that indexing has finished before the
  // caller looks at names or versions.
  auto change = [&](uint32_t fsid, auto fn) {
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                ZelStatus err = DbDatabase::OpenPrimaryObject(pool, fsid, &o);
                if (!err) fn(o.get());
                return err;
              }),
              0);
  };
  // The program now says "Beta", but the recording's name still carries the old title and its
  // version stays 1, as nothing marked the recording as changed.
  change(program, [](DbObject* p) { p->SetStringUtf8(Id(3, "Title"), "Beta"); });
  EXPECT_EQ(title(), "1:ALPHA");
  EXPECT_EQ(version(), 1);
  change(rec, [](DbObject* r) {
    ref<DbObject> showing;
    ASSERT_EQ(r->GetObject(Id(14, "Showing"), 0, &showing), 0);
    // The duration has nothing to do with the title. Any write to the showing is enough to index
    // the recording again, and that is when the new title is read.
    showing->SetInt(Id(7, "Duration"), 60);
  });
  EXPECT_EQ(title(), "1:BETA");
  EXPECT_EQ(version(), 2);  // the subobject's change raised its primary's
}

// A clip shared by two recordings names the first of them only: its
// Recording attribute holds one value.
TEST_F(Naming, SharedClipKeepsOneRecording) {
  // Made first and committed, because both recordings open it by fsid.
  uint32_t clip = Make(113, [](DbObject* o) { Int(o, "Authorized", 0); });
  uint32_t recordings[2] = {};
  // Each recording is created in its own transaction, so the first has already been written into
  // the clip when the second is indexed.
  for (uint32_t& r : recordings) {
    r = Make(14, [&](DbObject* o) {
      ref<DbObject> c;
      ASSERT_EQ(DbDatabase::OpenPrimaryObject(pool, clip, &c), 0);
      o->AddObject(Id(14, "Clips"), c);
      Int(o, "State", 4);
    });
    ASSERT_NE(r, 0u);
  }
  EXPECT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> c;
              ZelStatus err = DbDatabase::OpenPrimaryObject(pool, clip, &c);
              if (err) return err;
              // The second recording neither adds a value nor replaces the first one, so the count
              // stays 1 and the fsid is that of recordings[0]. The -1 refers to the recording
              // itself and not to one of its subobjects.
              EXPECT_EQ(c->GetCount(Id(113, "Recording")), 1);
              EXPECT_EQ(c->GetObjId(Id(113, "Recording")).idFile, recordings[0]);
              EXPECT_EQ(c->GetObjId(Id(113, "Recording")).idSubobject, -1);
              return kZelOk;
            }),
            0);
}

// --- the vocabulary, without a volume ---

struct Vocabulary : ::testing::Test {
  ZelMempool* pool = nullptr;
  ZelMempool* saved = nullptr;
  void SetUp() override {
    saved = ZelThread::CurrentPool();
    // 4u << 20 is 4 MiB.
    ASSERT_EQ(ZelMempool::CreatePrivate("dbnames", 4u << 20, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
  }
  void TearDown() override {
    // The thread's previous pool is put back first, so that the thread is not left pointing at a
    // pool that no longer exists.
    ZelThread::SetCurrentPool(saved);
    // The pool came from CreatePrivate and not from new, so its destructor is called directly and
    // there is no delete.
    pool->~ZelMempool();
  }
  std::string S(const ref<ZelString>& s) { return s->Utf8(); }
  ref<ZelString> Z(const char* text) {
    ref<ZelString> s;
    ZelString::Create(&s, pool, text);
    return s;
  }
};

TEST_F(Vocabulary, SanitizerAndKeys) {
  ref<ZelString> out, in = Z("a/b\\c");
  DbSanitizeNameComponent(&out, pool, in, false);
  EXPECT_EQ(S(out), "a_b_c");
  // The last argument decides whether slashes survive. With true the text may span several
  // directories, but the backslash is still replaced.
  DbSanitizeNameComponent(&out, pool, in, true);
  EXPECT_EQ(S(out), "a/b_c");
  // Replacement works by byte and not by character: one accented letter in UTF-8 is two bytes and
  // gives two underscores.
  DbSanitizeNameComponent(&out, pool, Z("\xc3\xa9"), false);
  EXPECT_EQ(S(out), "__");
  ref<ZelString> clean = Z("ok text");
  DbSanitizeNameComponent(&out, pool, clean, false);
  // Text that needs no change comes back as the very same string object, which is why the pointers
  // are compared and not the contents.
  EXPECT_EQ(out.get(), clean.get());

  // The key is upper case and exactly ten characters, padded or cut. A leading article is dropped
  // only if a word follows, so "THE" and "A" stay while "a b" becomes "B". A hyphen vanishes and a
  // space turns into one: "Blue-Sky Mornings" becomes "BLUESKY-MORNINGS", cut to "BLUESKY-MO".
  struct { const char* in; const char* key; } names[] = {
      {"The Band", "BAND      "}, {"Blue-Sky Mornings", "BLUESKY-MO"}, {"A", "A         "}, {"THE", "THE       "},
      {"a b", "B         "},
  };
  for (auto& c : names) {
    // Ten key characters plus the terminator.
    char key[11];
    DbMakeNameKey(c.in, key);
    EXPECT_STREQ(key, c.key) << c.in;
  }
  // Title keys are not padded and keep their spaces. Accented letters are folded to plain ones,
  // punctuation is dropped, and the double space after the article leaves no blank at the front.
  struct { const char* in; const char* key; } titles[] = {
      {"The  Blue Sky", "BLUE SKY"}, {"\xc3\x89t\xc3\xa9!", "ETE"}, {"the end", "END"},
  };
  for (auto& c : titles) {
    DbMakeTitleKey(&out, pool, Z(c.in));
    EXPECT_EQ(S(out), c.key) << c.in;
  }
  DbMakeTitleKey40(&out, pool, Z(std::string(50, 'x').c_str()));
  EXPECT_EQ(S(out), std::string(40, 'X'));
  uint32_t sum = 0;
  // The sum covers the bytes of the input, not those of the key: 97 + 45 + 98 = 240, though the
  // hyphen is missing from "ab". It keeps apart texts that shrink to the same letters, such as
  // "ab" with 195.
  DbMakeAlnumKey(&out, pool, "a-b", &sum);
  EXPECT_EQ(S(out), "ab");
  EXPECT_EQ(sum, 240u);
}

TEST_F(Vocabulary, Builders) {
  ref<ZelString> s;
  // Compares whatever the last builder left in s, so it has to follow each builder call directly.
  auto is = [&](const char* want) {
    EXPECT_EQ(S(s), want);
  };
  // Builds the last component alone, while DbActiveEntry below gives the whole path. Day and
  // second are padded to five digits so that names sort by time.
  DbActiveLeaf(&s, pool, 5, 12, 345, 77);
  is("1:00012:00345:77");
  EXPECT_EQ(DbActiveStateOfLeaf(s->Utf8()), 4);  // 4 and 5 share the digit
  DbActiveEntry(&s, pool, 3, 1, 2, 9);
  is("/Recording/Active/3:00001:00002:9");
  // Numbers too large for five digits are held at 99999, so 100001 does not widen the field and
  // upset the sorting.
  DbNoReRecordEntry(&s, pool, "A1f", 2, 100001, 5);
  is("/Recording/NoReRecord/A1f:2:99999:00000005");
  // The leading zero of the id is dropped, and 17 is padded to 00017.
  DbNoReRecordEntry(&s, pool, "0123", 1, 17, 5);
  is("/Recording/NoReRecord/123:1:00017:00000005");
  // Day and second are counted down from 99999 here: 99990 gives 00009 and 99000 gives 00999. The
  // slash in the id is replaced so that it does not start a new directory.
  DbTmsIdEntry(&s, pool, "E/1", 99990, 99000, 3);
  is("/Recording/TmsId/E_1:00009:00999:3");
  DbRecordingEpisodiaEntry(&s, pool, 42, 99998, 99997, 3);
  is("/Recording/Episodia/00000042/00001:00002:3");
  // The title is turned into its key, and a zero day and second give the largest value, 99999.
  DbNowShowingTitleEntry(&s, pool, 1, 0, 0, 3, Z("The Sky"));
  is("/Recording/NowShowingByTitle/1:SKY:99999:99999:3");
  DbScheduleEntry(&s, pool, 12, 3, 4, 5, 1, 99);
  is("/Schedule/12:00003:00004:00005:1:99");
  // Slashes in a clip name are kept as directories and just the backslash is replaced. The signed
  // file path further down replaces the slash as well.
  DbClipNotAuthPath(&s, pool, "a/b\\");
  is("/Clips/NotAuth/a/b_");
  // A registry value is part of the name itself, after a space, and may be negative. DbSettingName
  // and DbSettingNumber take the two apart again.
  DbRegistryEntry(&s, pool, "c", "/p", -1);
  is("/State/Registry/c/p -1");
  DbCaptureRequestUnprocessedEntry(&s, pool, "0000", 8);
  is("/CaptureRequest/Unprocessed/0000:~8");
  DbSignedFilePath(&s, pool, "x/y");
  is("/Service/SignedFile/x_y");
  DbFixedPathString(&s, pool, DbFixedPath::kStateMedia);
  is("/State/Media");
  EXPECT_STREQ(DbStripLeadingSlash("/a"), "a");
  // A lone slash is left as it is, so the result is not empty.
  EXPECT_STREQ(DbStripLeadingSlash("/"), "/");
}

TEST_F(Vocabulary, Parsers) {
  uint32_t station = 0;
  ZelTime start, end;
  bool complete = false;
  // A nonzero answer means the name could not be parsed. Both rejected names lack fields: the
  // first is one long run of digits, the second stops after the start time.
  EXPECT_EQ(DbParseScheduleName(std::string(51, '1').c_str(), &station, &start, &end, &complete), 1);
  EXPECT_EQ(DbParseScheduleName("12:00003:00004", &station, &start, &end, &complete), 1);
  // The fields are station, start day, start second, duration in seconds, the complete flag and an
  // fsid, which is not returned.
  ASSERT_EQ(DbParseScheduleName("12:00003:00004:00005:1:99", &station, &start, &end, &complete), 0);
  ZelTime want;
  want.FromDaySeconds(3, 4);
  EXPECT_EQ(station, 12u);
  EXPECT_EQ(start.Value(), want.Value());
  // ZelTime values are in nanoseconds, so 5 seconds are 5000000000.
  EXPECT_EQ(end.Value() - start.Value(), int64_t{5} * 1000000000);
  EXPECT_TRUE(complete);
  // Fields other than plain digits read as strtol reads them: signs, spaces,
  // trailing text, empty fields and values past 32 bits.
  struct Odd {
    const char* name;
    uint32_t station;
    int32_t day, second, duration;
    bool complete;
  };
  // Numbers are read as 64-bit and then cut to 32 bits: 4294967297 is 2^32 + 1 and gives station
  // 1, 99999999999 gives duration 1215752191, and -2 gives station 4294967294. An empty field
  // reads as 0, and "10" in the flag field still counts as complete.
  const Odd odd[] = {
      {"-2:+3: 4:5x::", static_cast<uint32_t>(-2), 3, 4, 5, false},
      {"7:::0:0:", 7, 0, 0, 0, false},
      {"4294967297:1234567890:10:99999999999:1:", static_cast<uint32_t>(4294967297ul), 1234567890, 10,
       static_cast<int32_t>(99999999999l), true},
      {"000000000012:00003:00004:00005:10:", 12, 3, 4, 5, true},
  };
  for (const Odd& o : odd) {
    ASSERT_EQ(DbParseScheduleName(o.name, &station, &start, &end, &complete), 0) << o.name;
    want.FromDaySeconds(o.day, o.second);
    EXPECT_EQ(station, o.station) << o.name;
    EXPECT_EQ(start.Value(), want.Value()) << o.name;
    // Widened before multiplying, because a duration of 1215752191 seconds in nanoseconds is far
    // beyond 32 bits.
    EXPECT_EQ(end.Value() - start.Value(), int64_t{o.duration} * 1000000000) << o.name;
    EXPECT_EQ(complete, o.complete) << o.name;
  }

  uint32_t fsid = 0;
  int32_t a = 0, b = 0;
  DbParseDiskUsedLeaf("77:1024", &fsid, &a);
  EXPECT_EQ(fsid, 77u);
  EXPECT_EQ(a, 1024);
  // fsid still holds 77 from the call before, so this shows that text without a number sets it to
  // 0 and does not leave the old value.
  DbParseDiskUsedLeaf("x", &fsid, &a);
  EXPECT_EQ(fsid, 0u);
  // The leading state digit is skipped, so a is the day and b the second.
  DbParseActiveLeaf("1:00012:00345:77", &a, &b);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 345);
  DbParseHistoryLeaf("00010:00020:5", &a, &b);
  EXPECT_EQ(a, 10);
  // The history leaf may carry a letter and a colon in front; the day is found in both forms.
  DbParseHistoryLeaf("A:00011:00020:5", &a, &b);
  EXPECT_EQ(a, 11);
  // The first field is hexadecimal, so 0000000a is 10, and the second is decimal.
  DbParseMenuItemLeaf("0000000a:00123", &fsid, &a);
  EXPECT_EQ(fsid, 10u);
  EXPECT_EQ(a, 123);
  // Without a second field the number is 99999, the same value the "menu item" row shows for an
  // item with no number set, so such items sort last.
  DbParseMenuItemLeaf("0000000a", &fsid, &a);
  EXPECT_EQ(a, 99999);
  // The number follows the space; a leaf with no space has the value 0.
  EXPECT_EQ(DbSettingNumber("leaf 42"), 42);
  EXPECT_EQ(DbSettingNumber("leaf"), 0);
  ref<ZelString> name;
  DbSettingName(&name, pool, "leaf 42");
  EXPECT_EQ(S(name), "leaf");
}

TEST_F(Vocabulary, RegistryNames) {
  // A trailing slash and a lone "/" are accepted, but a hyphen is not. A component of 33
  // characters is too long unless it is the last, which matches the two registry rows in
  // TableOfNames.
  struct { std::string path; bool ok; } paths[] = {
      {"/a/", true}, {"/", true}, {"a/b", false}, {"//x", false}, {"/a-b", false},
      {"/" + std::string(33, 'c') + "/x", false}, {"/x/" + std::string(33, 'c'), true},
  };
  for (auto& c : paths) EXPECT_EQ(DbRegistryFValidPath(c.path.c_str()), c.ok) << c.path;
  // The last component has a limit too: 128 characters after the slash are refused where 33 were
  // accepted.
  EXPECT_FALSE(DbRegistryFValidPath(("/" + std::string(128, 'c')).c_str()));
  // An empty client is valid, although an empty raw text is not, as the last check of this test
  // shows.
  EXPECT_TRUE(DbRegistryFValidClient(""));
  EXPECT_TRUE(DbRegistryFValidClient("a_1"));
  EXPECT_FALSE(DbRegistryFValidClient("a b"));
  EXPECT_FALSE(DbRegistryFValidClient(std::string(33, 'a').c_str()));
  ref<ZelString> dir, leaf;
  // Splits a setting into its directory and the start of its leaf. The leaf ends in the space that
  // comes before the value, so "b " matches "b 7" but not a setting called "bc".
  DbRegistrySplit(pool, "abc", "/a/b", &dir, &leaf);
  EXPECT_EQ(S(dir), "/State/Registry/abc/a");
  EXPECT_EQ(S(leaf), "b ");
  EXPECT_TRUE(DbFSafeRawText("a b"));
  // Refuses empty text, the two dot names, and the control bytes newline and 0x7f. A space inside
  // the text is fine.
  for (const char* bad : {"", ".", "..", "a\nb", "\x7f"}) EXPECT_FALSE(DbFSafeRawText(bad)) << bad;
}

}  // namespace

// Only the installed system is "/SwSystem/ACTIVE": a downloaded one whose
// Name is "ACTIVE" is not named after it, even outside a load.
TEST_F(Naming, ADownloadedSystemNamedActiveDoesNotTakeTheInstalledPath) {
  // serverId 0: the box's own object, without a ServerId.
  auto system = [](const char* name, int32_t active, int32_t serverId) {
    return [=](DbObject* o) {
      Str(o, "Name", name);
      if (active) Int(o, "Active", active);
      // The number is appended to the fixed prefix, so 1 gives "A00000011". It differs from case
      // to case, which keeps the "/Server" names apart.
      if (serverId) o->AddStringUtf8(kDbAttrServerId, ("A0000001" + std::to_string(serverId)).c_str());
      return 0u;
    };
  };
  // The Name alone gives no "/SwSystem" entry at all here. In the server name, 12 is the type and
  // -1 stands where the version goes, as no ServerVersion was set; the "server id with A" row
  // shows the same field as 2.
  NamesOf({"downloaded, named ACTIVE", 12, system("ACTIVE", 0, 1), {"/Server/A00000011:12:-1:0"}});
  // With Active set the path is given because of that attribute, and it is listed once although
  // the Name spells the same path.
  NamesOf({"downloaded, named ACTIVE, active", 12, system("ACTIVE", 1, 2),
           {"/SwSystem/ACTIVE", "/Server/A00000012:12:-1:0"}});
  // Being downloaded does not by itself cost a system its "/SwSystem" name; another Name is used
  // as usual.
  NamesOf({"downloaded, other name", 12, system("S", 0, 3), {"/SwSystem/S", "/Server/A00000013:12:-1:0"}});
}
