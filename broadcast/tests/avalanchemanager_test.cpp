// Removing saved broadcast directories and the broadcast recordings no
// directory holds, on a mounted database with real iceboxes and recordings.
#include <gtest/gtest.h>

#include <string>

#include "broadcast/avalanchemanager.h"
#include "db/schema/dbavalancheicebox.h"
#include "db/schema/dbavalancheiceboxsection.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/tests/schemadb.h"
#include "mfs/nmpath.h"

namespace {

struct NukeTest : schematest::SchemaDb {
  // A kept recording (State 4) of a showing, with one part, for usedBy.
  static DbObjId Recording(int32_t usedBy) {
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus e = DbRecordingBase::New(5000, 20030, 0, 7, 2, 4, &r)) return e;
                ref<DbProgram> program;
                ref<DbStation> station;
                ref<ZelString> title = new (pool) ZelString("Data"), call = new (pool) ZelString("KDAT");
                if (ZelStatus e = DbProgramBase::New(title, &program)) return e;
                if (ZelStatus e = DbStationBase::New(call, title, &station)) return e;
                ref<DbShowing> showing;
                if (ZelStatus e = DbShowingBase::NewIn(r, 20000, 1800, program, station, 0, &showing)) return e;
                r->SetShowing(showing.get());
                ref<DbRecordingPart> part;
                if (ZelStatus e = DbRecordingPartBase::NewIn(r, 0, &part)) return e;
                r->AddPart(part.get());
                r->SetUsedBy(usedBy);
                return kZelOk;
              }),
              0);
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  static DbObjId Icebox(const char* name, int32_t active, const DbObjId* recording) {
    DbObjId id{};
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbAvalancheIcebox> h;
                if (ZelStatus s = DbAvalancheIcebox::New(&h)) return s;
                h->SetFileName(ref<ZelString>(new (pool) ZelString(name)));
                h->SetActive(active);
                if (recording) {
                  ref<DbRecording> r;
                  if (ZelStatus s = DbRecording::Fetch(*recording, &r)) return s;
                  h->SetRecording(r.get());
                }
                id = h->GetObjectId();
                return kZelOk;
              }),
              0);
    return id;
  }
  static std::string Radizure(const DbObjId& id) { return "/Recording/ByUser/Radizure/" + std::to_string(id.idFile); }
  static int32_t State(const DbObjId& id) { return Ints(id, DbRecordingData::kAttrState).at(0); }
  static int32_t Directories() {
    ZelCoreArray list(pool, kOwnerAvalCore);
    EXPECT_EQ(LoadDirectoriesFromDisk(&list, pool), 0);
    return list.Count();
  }
};

TEST_F(NukeTest, OrphanedBroadcastRecordingsGoAndHeldOrUserOnesStay) {
  DbObjId held = Recording(3), orphan = Recording(3), user = Recording(1);
  Icebox("held", 1, &held);
  Icebox("plain", 0, nullptr);
  ASSERT_NE(Named(Radizure(orphan).c_str()), 0u);
  ASSERT_EQ(Named(Radizure(user).c_str()), 0u);

  EXPECT_EQ(NukeOrphanedRecordings(pool), 0);
  EXPECT_EQ(State(orphan), 2);
  EXPECT_EQ(Ints(orphan, DbRecordingData::kAttrCancelReason), std::vector<int32_t>{6});
  EXPECT_EQ(Count(orphan, DbRecordingData::kAttrPart), 0) << "its stream is let go";
  EXPECT_EQ(Named(Radizure(orphan).c_str()), 0u);
  EXPECT_EQ(State(held), 4);
  EXPECT_EQ(Count(held, DbRecordingData::kAttrPart), 1);
  EXPECT_EQ(State(user), 4);
  EXPECT_EQ(Count(user, DbRecordingData::kAttrPart), 1);
  EXPECT_EQ(Directories(), 2);
}

TEST_F(NukeTest, NukedDirectoriesLeaveDiskAndTheirRecordingBecomesAnOrphan) {
  DbObjId recording = Recording(3);
  DbObjId kept = Icebox("kept", 1, nullptr);
  Icebox("gone", 0, &recording);
  ZelCoreArray none(pool, kOwnerAvalCore);
  EXPECT_EQ(NukeDirectories(&none, pool), 0);
  EXPECT_EQ(Directories(), 2);

  ZelCoreArray list(pool, kOwnerAvalCore);
  ASSERT_EQ(LoadDirectoriesFromDisk(&list, pool), 0);
  ZelCoreArray inactive(pool, kOwnerAvalCore);
  for (int32_t i = 0; i < list.Count(); ++i) {
    ref<ZelCore> core = list.Get(i);
    if (static_cast<AvalancheDirectory*>(core.get())->active == 0) inactive.Append(core.get());
  }
  ASSERT_EQ(inactive.Count(), 1);
  EXPECT_EQ(NukeDirectories(&inactive, pool), 0);
  EXPECT_EQ(NukeDirectories(&inactive, pool), 0) << "a second time finds it gone";
  ASSERT_EQ(LoadDirectoriesFromDisk(&list, pool), 0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(static_cast<AvalancheDirectory*>(list.Get(0).get())->icebox.idFile, kept.idFile);
  EXPECT_EQ(Named(("/Avalanche/Icebox/R" + std::to_string(recording.idFile)).c_str()), 0u);

  EXPECT_EQ(State(recording), 4) << "the recording outlives its directory until the orphans go";
  EXPECT_EQ(NukeOrphanedRecordings(pool), 0);
  EXPECT_EQ(State(recording), 2);
}

TEST_F(NukeTest, NoSavedDirectoryIsAnEmptyListAndLeavesEveryCaptureOrphaned) {
  DbObjId capture = Recording(3);
  ZelCoreArray list(pool, kOwnerAvalCore);
  list.Append(ref<AvalancheDirectory>(new (pool) AvalancheDirectory()).get());
  EXPECT_EQ(LoadDirectoriesFromDisk(&list, pool), 0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(NukeOrphanedRecordings(pool), 0);
  EXPECT_EQ(State(capture), 2);
}

TEST_F(NukeTest, UnreadableDirectoriesRemoveNoRecording) {
  DbObjId recording = Recording(3);
  DbObjId other = Recording(1);
  Icebox("box", 1, nullptr);
  // A name in the icebox folder that is no icebox.
  ASSERT_EQ(Tx([&]() -> ZelStatus { return NmPath::Link(pool, "/Avalanche/Icebox/Xstray", other.idFile); }), 0);
  ZelCoreArray list(pool, kOwnerAvalCore);
  ASSERT_NE(LoadDirectoriesFromDisk(&list, pool), 0);
  EXPECT_NE(NukeOrphanedRecordings(pool), 0);
  EXPECT_EQ(State(recording), 4);
  EXPECT_EQ(Count(recording, DbRecordingData::kAttrPart), 1);
}

struct StoredSection {
  int32_t index;  // -1: none stored
  int32_t type;
  const char* name;
  std::vector<int32_t> fileIds;
};

// An icebox with the sections in this order.
DbObjId IceboxWithSections(const char* name, const std::vector<StoredSection>& sections) {
  DbObjId id{};
  EXPECT_EQ(NukeTest::Commit([&]() -> ZelStatus {
              ref<DbAvalancheIcebox> box;
              if (ZelStatus s = DbAvalancheIcebox::New(&box)) return s;
              box->SetFileName(ref<ZelString>(new (NukeTest::pool) ZelString(name)));
              box->SetActive(1);
              for (const StoredSection& stored : sections) {
                ref<DbAvalancheIceboxSection> section;
                if (ZelStatus s = DbAvalancheIceboxSection::NewIn(box.get(), &section)) return s;
                if (stored.index >= 0) section->SetFileIndex(stored.index);
                section->SetFileType(stored.type);
                section->SetFileName(ref<ZelString>(new (NukeTest::pool) ZelString(stored.name)));
                for (int32_t f : stored.fileIds) section->AddFileId(f);
                box->AddSections(section.get());
              }
              id = box->GetObjectId();
              return kZelOk;
            }),
            0);
  return id;
}

TEST_F(NukeTest, SavedDirectoriesCarryTheirSectionsInStoredOrder) {
  IceboxWithSections("a-full", {{7, 4, "snow", {11, 12}}, {-1, 1, "plain", {}}, {3, 2, "script", {13}}});
  IceboxWithSections("b-empty", {});
  ZelCoreArray list(pool, kOwnerAvalCore);
  // Twice: a reload replaces what the list held, sections included.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(LoadDirectoriesFromDisk(&list, pool), 0);
    ASSERT_EQ(list.Count(), 2);
    auto* full = static_cast<AvalancheDirectory*>(list.Get(0).get());
    auto* empty = static_cast<AvalancheDirectory*>(list.Get(1).get());
    ASSERT_STREQ(full->idText->Utf8(), "a-full");
    // Keyed by file index, by position where none is stored.
    EXPECT_EQ(full->loadOrder, (std::vector<int32_t>{7, 1, 3}));
    EXPECT_EQ(full->sections.size(), 3u);
    struct Expect {
      int32_t key, type;
      const char* name;
      std::vector<int32_t> fileIds;
    } expected[] = {{7, 4, "snow", {11, 12}}, {1, 1, "plain", {}}, {3, 2, "script", {13}}};
    for (const Expect& e : expected) {
      AvalancheDirectorySection* section = full->Section(e.key);
      ASSERT_NE(section, nullptr) << e.name;
      EXPECT_EQ(section->type, e.type) << e.name;
      EXPECT_EQ(section->filename, e.name);
      EXPECT_EQ(section->fileIds, e.fileIds) << e.name;
      EXPECT_EQ(section->alreadyProcessed, 1) << e.name;
    }
    EXPECT_EQ(full->Section(0), nullptr);
    EXPECT_TRUE(empty->loadOrder.empty());
    EXPECT_TRUE(empty->sections.empty());
  }
}

ref<AvalancheDirectory> PhoneDirectory(int32_t type, int32_t verified) {
  ref<AvalancheDirectory> dir = new (NukeTest::pool) AvalancheDirectory();
  dir->idText = new (NukeTest::pool) ZelString(kAvalPhoneId);
  dir->dirType = type;
  dir->verified = verified;
  dir->active = 1;
  return dir;
}

TEST_F(NukeTest, OnlyOneVerifiedPhoneDirectoryIsTaken) {
  ref<AvalancheManager> mgr = new (pool) AvalancheManager(pool, "phone", nullptr);
  struct Case {
    const char* what;
    ref<AvalancheDirectory> dir;
    ZelStatus answer;
  } cases[] = {
      {"none", nullptr, kAvalNoDirectory},
      {"not a phone directory", PhoneDirectory(4, 1), kAvalNotPhoneType},
      {"not verified", PhoneDirectory(1, 0), kAvalNotVerified},
      {"the first", PhoneDirectory(1, 1), 0},
      {"a second", PhoneDirectory(1, 1), kAvalPhoneAlreadySet},
  };
  for (const Case& c : cases) EXPECT_EQ(mgr->AddPhoneDirectory(c.dir.get()), c.answer) << c.what;
}

TEST_F(NukeTest, AFailedSectionDoesNotStopTheRunAndTheFirstFailureIsItsStatus) {
  auto section = [](const char* file, int32_t encryp, int32_t done) {
    ref<AvalancheDirectorySection> s = new (pool) AvalancheDirectorySection();
    s->filename = file;
    s->encryp = encryp;
    s->alreadyProcessed = done;
    return s;
  };
  struct Case {
    const char* what;
    int32_t encrypted, waiting;
    ZelStatus status;
  } cases[] = {
      {"nothing left to load", 0, 0, 0},
      {"an encrypted section", 1, 0, kAvalEncrypted},
      {"a saved directory that waits", 0, 1, kAvalNoReassembly},
      {"both: the section came first", 1, 1, kAvalEncrypted},
  };
  for (const Case& c : cases) {
    ref<AvalancheManager> mgr = new (pool) AvalancheManager(pool, "phone", nullptr);
    ref<AvalancheDirectory> phone = PhoneDirectory(1, 1);
    ref<AvalancheDirectorySection> placeholder = section("", 0, 1), refused = section("/var/packages/a.bf", 1, 0);
    phone->sections[0] = placeholder;
    phone->AddSection(1, section("/var/packages/done.slice", 0, 1).get());
    if (c.encrypted) phone->AddSection(2, refused.get());
    ASSERT_EQ(mgr->AddPhoneDirectory(phone.get()), 0);
    ZelCoreArray others(pool, kOwnerAvalCore);
    ref<AvalancheDirectory> waiting = new (pool) AvalancheDirectory();
    waiting->active = 0;
    if (c.waiting) others.Append(waiting.get());
    ASSERT_EQ(mgr->AddDirectories(&others), 0);
    ZelStatus status = 1;
    EXPECT_EQ(mgr->ProcessDirectories(&status), c.status == 0 ? 1 : 0) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(refused->alreadyProcessed, 0) << c.what;
  }
}

}  // namespace
