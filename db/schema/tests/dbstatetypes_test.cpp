// Audio/video and clock settings and the broadcast-data client's objects,
// through jobs on a volume.
#include <gtest/gtest.h>

#include <vector>

#include "db/schema/dbautoclockadjustconfig.h"
#include "db/schema/dbavalancheicebox.h"
#include "db/schema/dbavalancheiceboxsection.h"
#include "db/schema/dbavalanchestate.h"
#include "db/schema/dbavconfig.h"
#include "db/schema/dbbroadcasttime.h"
#include "db/schema/tests/typesfixture.h"
#include "mfs/fsfile.h"
#include "mfs/tmtrans.h"

namespace typestest {
namespace {

using StateTypesTest = TypesVolume;

// Each row gives a field's name, attribute id, has-value bit, dirty bit and default, with kNone
// where there is none. The type code is the upper half of the attribute id: 133 is 0x85, so its
// attributes are 0x8500xx. Dirty bits run up from 5 in name order, while has-value bits go just to
// optional fields without a default.
TEST_F(StateTypesTest, LayoutsFollowTheTables) {
  ExpectLayout(133, true, 8,
               {{"AlternateBitrates", 0x850016, kNone, 5, 0},
                {"AspectRatio", 0x850014, kNone, 6, 1},
                {"AudioLanguage", 0x850013, kNone, 7, 1},
                {"AudioSource", 0x850011, kNone, 8, 1},
                {"DolbyDigital", 0x850012, kNone, 9, 0},
                {"RecordQuality", 0x850019, kNone, 10, 100},
                {"RfOutputChannel", 0x850015, kNone, 11, 60},
                {"ScartSettings", 0x850018, 0, 12, kNone},
                {"SoundVolume", 0x850010, kNone, 13, 66},
                {"TunerCount", 0x850017, 1, 14, kNone}},
               {{"ScartSettings", kDbRefOptional, 102}}, Loose<DbAvConfig>().get());
  // Two of the reference rows name type 142, the broadcast time laid out next. BroadcastTime is a
  // list, so it has no has-value bit; the two optional references take bits 0 and 1.
  ExpectLayout(145, true, 8,
               {{"BroadcastTime", 0x910012, kNone, 5, kNone},
                {"EnableAutoClockAdjust", 0x910010, kNone, 6, 0},
                {"LastCaptureTime", 0x910013, 0, 7, kNone},
                {"Station", 0x910011, 1, 8, kNone}},
               {{"BroadcastTime", kDbRefMulti, 142}, {"LastCaptureTime", kDbRefOptional, 142}, {"Station", kDbRefOptional, 5}},
               Loose<DbAutoClockAdjustConfig>().get());
  // Duration and StartTime have neither a has-value bit nor a default, because New takes both as
  // arguments and they are present from the start.
  ExpectLayout(142, false, 8,
               {{"Date", 0x8e0010, 0, 5, kNone},
                {"DayOfWeek", 0x8e0013, 1, 6, kNone},
                {"Duration", 0x8e0012, kNone, 7, kNone},
                {"StartTime", 0x8e0011, kNone, 8, kNone}},
               {}, Loose<DbBroadcastTime>().get());
  ExpectLayout(147, true, 8,
               {{"Active", 0x930013, 0, 5, kNone},
                {"DataFormat", 0x930012, 1, 6, kNone},
                {"FileName", 0x930010, 2, 7, kNone},
                {"IceboxType", 0x930011, 3, 8, kNone},
                {"MfsId", 0x930015, 4, 9, kNone},
                {"Path", 0x930016, 5, 10, kNone},
                {"Recording", 0x930014, 6, 11, kNone},
                {"Sections", 0x930017, kNone, 12, kNone}},
               {{"Recording", kDbRefOptional, 14}, {"Sections", kDbRefMulti, 148}}, Loose<DbAvalancheIcebox>().get());
  ExpectLayout(148, false, 8,
               {{"FileId", 0x940011, kNone, 5, kNone},
                {"FileIndex", 0x940013, 0, 6, kNone},
                {"FileName", 0x940010, 1, 7, kNone},
                {"FileType", 0x940012, 2, 8, kNone}},
               {}, Loose<DbAvalancheIceboxSection>().get());
  // LastStatus has a default and takes no has-value bit, so the numbering skips it:
  // LastSuccessDirectoryDate has dirty bit 10 but has-value bit 4. The other eight fields use up
  // bits 0 to 7.
  ExpectLayout(119, true, 8,
               {{"LastAttemptedDirectoryDate", 0x770017, 0, 5, kNone},
                {"LastAttemptedDirectoryTime", 0x770018, 1, 6, kNone},
                {"LastAttemptedDownloadDate", 0x770012, 2, 7, kNone},
                {"LastAttemptedDownloadTime", 0x770013, 3, 8, kNone},
                {"LastStatus", 0x770014, kNone, 9, 0},
                {"LastSuccessDirectoryDate", 0x770015, 4, 10, kNone},
                {"LastSuccessDirectoryTime", 0x770016, 5, 11, kNone},
                {"LastSuccessDownloadDate", 0x770010, 6, 12, kNone},
                {"LastSuccessDownloadTime", 0x770011, 7, 13, kNone}},
               {}, Loose<DbAvalancheState>().get());

  ref<DbCached> out;
  DbFieldIndex a, b, c;
  // These four are the primary types. They still refuse creation through the generic handle slot;
  // the tests below make them with the typed New instead.
  for (ref<DbCached> h : {Loose<DbAvConfig>(), Loose<DbAutoClockAdjustConfig>(), Loose<DbAvalancheIcebox>(),
                          Loose<DbAvalancheState>()}) {
    EXPECT_EQ(h->CreatePrimaryObject(&out), errDbCannotCreate);
    EXPECT_EQ(h->GetServerIdFields(&a, &b, &c), errDbNoServerIdentity);
  }
  // One clock adjustment serves as parent for both subobject types, even for the section, which is
  // made under an icebox further down. The expected answer is a refusal either way.
  ref<DbCached> parent = Loose<DbAutoClockAdjustConfig>();
  EXPECT_EQ(Loose<DbBroadcastTime>()->CreateSubobject(parent.get(), &out), errDbCannotCreate);
  EXPECT_EQ(Loose<DbAvalancheIceboxSection>()->CreateSubobject(parent.get(), &out), errDbCannotCreate);
}

// AvConfig's eight defaults, as stored attributes: none while they hold.
constexpr DbAttrId kAvDefaulted[] = {0x850016, 0x850014, 0x850013, 0x850011,
                                     0x850012, 0x850019, 0x850015, 0x850010};

// Follows one defaulted field through its cycle: not stored at 66, stored at 70, and removed again
// once it returns to 66.
TEST_F(StateTypesTest, AvConfigDefaultsStayOutOfTheObject) {
  ref<DbAvConfig> found;
  ZelStatus missing = kZelOk;
  // The failed look-up is expected, so its status is kept in a variable and the job itself reports
  // success. Returning it would make the job fail instead.
  ASSERT_EQ(Job([&] {
              missing = DbAvConfig::FetchDefault(&found);
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(missing, errDbNotFound);
  EXPECT_EQ(found.get(), nullptr);
  ref<DbAvConfig> av;
  ASSERT_EQ(Commit([&] { return DbAvConfig::New(&av); }), 0);
  DbObjId id = av->GetObjectRef();
  for (DbAttrId attr : kAvDefaulted) EXPECT_EQ(Count(id, attr), 0) << std::hex << attr;

  // Checks every default and the given volume, then flips the volume between 66 and 70 for the
  // next call. The order of calls matters: check(66) leaves 70 behind, which is what check(70)
  // expects to find.
  auto check = [&](int32_t volume) {
    return Commit([&]() -> ZelStatus {
      ref<DbAvConfig> h;
      if (ZelStatus s = DbAvConfig::FetchDefault(&h)) return s;
      EXPECT_TRUE(h->GetObjectRef() == id);
      EXPECT_EQ(h->GetAlternateBitrates(), 0);
      EXPECT_EQ(h->GetAspectRatio(), 1);
      EXPECT_EQ(h->GetAudioLanguage(), 1);
      EXPECT_EQ(h->GetAudioSource(), 1);
      EXPECT_EQ(h->GetDolbyDigital(), 0);
      EXPECT_EQ(h->GetRecordQuality(), 100);
      EXPECT_EQ(h->GetRfOutputChannel(), 60);
      EXPECT_EQ(h->GetSoundVolume(), volume);
      // These two have no default to fall back on, so an unset value shows only through the Has
      // calls.
      EXPECT_FALSE(h->HasTunerCount());
      EXPECT_FALSE(h->HasScartSettings());
      h->SetSoundVolume(volume == 66 ? 70 : 66);
      return ZelStatus{kZelOk};
    });
  };
  ASSERT_EQ(check(66), 0);
  Stored(id, [](DbObject* o) { EXPECT_EQ(IntOf(o, 0x850010), 70); });
  ASSERT_EQ(check(70), 0);
  // Setting a field back to its default must take the attribute out of the stored object, not
  // store a 66.
  EXPECT_EQ(Count(id, 0x850010), 0);
}

// Clearing drops the has-value bit, and the commit then removes the attribute.
TEST_F(StateTypesTest, ClearedTunerCountIsRemovedAndKeptInMemory) {
  ref<DbAvConfig> av;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              if (ZelStatus s = DbAvConfig::New(&av)) return s;
              av->SetTunerCount(2);
              return ZelStatus{kZelOk};
            }),
            0);
  DbObjId id = av->GetObjectRef();
  Stored(id, [](DbObject* o) { EXPECT_EQ(IntOf(o, 0x850017), 2); });
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbAvConfig> h;
              if (ZelStatus s = DbAvConfig::Fetch(id, &h)) return s;
              h->ClearTunerCount();
              EXPECT_FALSE(h->HasTunerCount());
              // The getter does not look at the has-value bit and still returns the old 2, so a
              // caller has to ask HasTunerCount first.
              EXPECT_EQ(h->GetTunerCount(), 2);
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(Count(id, 0x850017), 0);
}

// Builds a list with a repeated reference and a single reference to one of the same subobjects,
// then checks both in the stored object and through fetched handles.
TEST_F(StateTypesTest, BroadcastTimesOfTheClockAdjustment) {
  ref<DbAutoClockAdjustConfig> config;
  DbObjId first{}, second{};
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              if (ZelStatus s = DbAutoClockAdjustConfig::New(&config)) return s;
              ref<DbBroadcastTime> t1, t2;
              // The duration comes before the start time, so t1 lasts 600 and starts at 3600. Both
              // are plain integers, and swapping them would still compile.
              if (ZelStatus s = DbBroadcastTime::New(config.get(), 600, 3600, &t1)) return s;
              if (ZelStatus s = DbBroadcastTime::NewIn(config.get(), 900, 7200, &t2)) return s;
              EXPECT_EQ(t1->GetDuration(), 600);
              EXPECT_EQ(t1->GetStartTime(), 3600);
              EXPECT_FALSE(t1->HasDate());
              EXPECT_FALSE(t1->HasDayOfWeek());
              t2->SetDate(20000);
              first = t1->GetObjectRef();
              second = t2->GetObjectRef();
              // The three calls give t1, t2, t1. Removing t1 once leaves t2, t1, so the stored
              // list below starts with second; dropping the last match would leave t1, t2.
              config->AddBroadcastTime(t1.get());
              config->AddBroadcastTime(t2.get());
              config->AddBroadcastTime(t1.get());
              // Only the first of two equal references goes.
              config->RemoveBroadcastTime(t1.get());
              config->SetLastCaptureTime(t2.get());
              return ZelStatus{kZelOk};
            }),
            0);
  DbObjId id = config->GetObjectRef();
  Stored(id, [&](DbObject* o) {
    ASSERT_EQ(o->GetCount(0x910012), 2);
    EXPECT_TRUE(RefOf(o, 0x910012, 0) == second);
    EXPECT_TRUE(RefOf(o, 0x910012, 1) == first);
    EXPECT_TRUE(RefOf(o, 0x910013) == second);
    EXPECT_EQ(o->GetCount(0x910010), 0);  // EnableAutoClockAdjust 0
  });
  Stored(first, [](DbObject* o) {
    EXPECT_EQ(IntOf(o, 0x8e0012), 600);
    EXPECT_EQ(IntOf(o, 0x8e0011), 3600);
    // A date was set on t2 alone, so t1 must have no Date attribute at all, rather than a zero.
    EXPECT_EQ(o->GetCount(0x8e0010), 0);
  });
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbAutoClockAdjustConfig> h;
              if (ZelStatus s = DbAutoClockAdjustConfig::Fetch(id, &h)) return s;
              ref<DbBroadcastTime> t;
              if (ZelStatus s = h->GetLastCaptureTimeObject(&t)) return s;
              EXPECT_TRUE(t->HasDate());
              EXPECT_EQ(t->GetDate(), 20000);
              // Index 1 is t1 after the removal, recognised by its duration of 600. The same ref
              // is reused, so it no longer holds the capture time.
              if (ZelStatus s = h->GetBroadcastTimeObject(1, &t)) return s;
              EXPECT_EQ(t->GetDuration(), 600);
              return ZelStatus{kZelOk};
            }),
            0);
}

TEST_F(StateTypesTest, IceboxSectionsAndTheirFileIds) {
  ref<DbAvalancheIcebox> box;
  ref<DbAvalancheIceboxSection> section;
  uint32_t file = 0;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              if (ZelStatus s = DbAvalancheIcebox::New(&box)) return s;
              if (ZelStatus s = DbAvalancheIceboxSection::New(box.get(), &section)) return s;
              // The file is written in the job's own transaction, and its id comes back in file
              // for SetMfsId. The 9 is the length of "directory".
              if (ZelStatus s = FsFile::Put(TmTransaction::Current(), "directory", 9, &file)) return s;
              box->SetMfsId(file);
              box->AddSections(section.get());
              // The list 1, 2, 1, 3, 1 becomes 2, 3, with the order of the rest kept. This differs
              // from RemoveBroadcastTime, which drops a single match.
              for (int32_t v : {1, 2, 1, 3, 1}) section->AddFileId(v);
              section->RemoveFileId(1);  // every equal element
              section->SetFileName(Text("guide.bin").get());
              return ZelStatus{kZelOk};
            }),
            0);
  DbObjId boxId = box->GetObjectRef(), sectionId = section->GetObjectRef();
  Stored(sectionId, [](DbObject* o) {
    ASSERT_EQ(o->GetCount(0x940011), 2);
    EXPECT_EQ(IntOf(o, 0x940011, 0), 2);
    EXPECT_EQ(IntOf(o, 0x940011, 1), 3);
    EXPECT_EQ(TextOf(o, 0x940010), "guide.bin");
  });
  // MfsId is stored as a file attribute, so it is read with GetFileAt and not as an integer.
  Stored(boxId, [&](DbObject* o) { EXPECT_EQ(o->GetFileAt(0x930015, 0), file); });

  // The directory's file is an optional file: cleared, it is removed.
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbAvalancheIcebox> h;
              if (ZelStatus s = DbAvalancheIcebox::Fetch(boxId, &h)) return s;
              EXPECT_TRUE(h->HasMfsId());
              EXPECT_EQ(h->GetMfsId(), file);
              ref<DbAvalancheIceboxSection> s0;
              if (ZelStatus s = h->GetSectionsObject(0, &s0)) return s;
              EXPECT_EQ(s0->GetFileIdCount(), 2);
              h->ClearMfsId();
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(Count(boxId, 0x930015), 0);
}

TEST_F(StateTypesTest, AvalancheStateFillsItsWholeHasValueByte) {
  ref<DbAvalancheState> state;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              if (ZelStatus s = DbAvalancheState::New(&state)) return s;
              // The values 1 to 8 are set in the order of has-value bits 0 to 7, so a field stored
              // under the wrong attribute shows up as a wrong number.
              state->SetLastAttemptedDirectoryDate(1);
              state->SetLastAttemptedDirectoryTime(2);
              state->SetLastAttemptedDownloadDate(3);
              state->SetLastAttemptedDownloadTime(4);
              state->SetLastSuccessDirectoryDate(5);
              state->SetLastSuccessDirectoryTime(6);
              state->SetLastSuccessDownloadDate(7);
              state->SetLastSuccessDownloadTime(8);
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(state->Data()->hasValueM, 0xFF);
  for (uint32_t bit = 0; bit < 8; bit++) EXPECT_TRUE(state->Data()->IsSet(bit)) << bit;
  // Bits past the byte must read false even though all eight inside it are set. An index cut to
  // eight bits would turn 256 into bit 0 and wrongly read true.
  for (uint32_t bit : {8u, 9u, 31u, 255u, 256u}) EXPECT_FALSE(state->Data()->IsSet(bit)) << bit;

  DbObjId id = state->GetObjectRef();
  // Listed in the order of the setter calls above, so that entry i must hold i + 1. Reordering
  // either side breaks the loop below.
  const std::vector<DbAttrId> stored = {0x770017, 0x770018, 0x770012, 0x770013, 0x770015, 0x770016, 0x770010, 0x770011};
  Stored(id, [&](DbObject* o) {
    for (size_t i = 0; i < stored.size(); i++) EXPECT_EQ(IntOf(o, stored[i]), static_cast<int32_t>(i + 1));
    EXPECT_EQ(o->GetCount(0x770014), 0);  // LastStatus 0
  });
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbAvalancheState> h;
              if (ZelStatus s = DbAvalancheState::Fetch(id, &h)) return s;
              // A handle fetched by id must show the same full byte, with LastStatus still
              // answering its default 0 although nothing is stored for it.
              EXPECT_EQ(h->Data()->hasValueM, 0xFF);
              EXPECT_TRUE(h->HasLastAttemptedDirectoryDate());
              EXPECT_TRUE(h->HasLastSuccessDownloadTime());
              EXPECT_EQ(h->GetLastSuccessDownloadTime(), 8);
              EXPECT_EQ(h->GetLastStatus(), 0);
              return ZelStatus{kZelOk};
            }),
            0);
}

}  // namespace
}  // namespace typestest
