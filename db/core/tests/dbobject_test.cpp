// Objects stored as object files: the byte image read back by the file
// system alone, record growth and compaction, the commit's rules (names,
// duplicates, the 60-file limit, versions, notices, validation), opening
// placeholders and replacements, and watches and claims between processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "db/core/dbidlist.h"
#include "db/core/dbindexobject.h"
#include "db/core/dbstatus.h"
#include "db/core/tests/dbfixture.h"
#include "mfs/fsglobals.h"
#include "mfs/fslock.h"
#include "mfs/fsnotifier.h"
#include "mfs/fsvolume.h"
#include "mfs/tests/fsassertchild.h"
#include "platform/clock.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelarray.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace {

using dbtest::DbVolume;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kGenre = 53;
constexpr DbAttrId kGenreValue = 0x350010, kGenreName = 0x350012;
constexpr uint16_t kTest1 = 1, kTest2 = 2;
constexpr DbAttrId kTest1SM = 0x10015, kTest1OMS = 0x10020, kTest2I = 0x20010;

uint32_t Be32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
uint16_t Be16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// An independent reading of an object file: the header, then each slot's
// header words.
struct Slot {
  uint16_t sObject, sAlloc, type, bits;
  int32_t id;
  size_t at;
};
std::vector<Slot> Slots(const Bytes& f) {
  std::vector<Slot> out;
  size_t size = uint32_t{f[5]} << 16 | uint32_t{f[6]} << 8 | f[7];
  EXPECT_EQ(size, f.size());
  for (size_t at = 8; at + 16 <= size;) {
    Slot s{Be16(f, at), Be16(f, at + 2), Be16(f, at + 4), Be16(f, at + 6), static_cast<int32_t>(Be32(f, at + 12)), at};
    out.push_back(s);
    if (s.sAlloc == 0) break;
    at += s.sAlloc;
  }
  return out;
}

ZelStatus MakeGenre(int32_t value, uint32_t* fsid) {
  ZelStatus err = 0;
  *fsid = DbVolume::Make(kGenre, [&](DbObject* o) { o->SetInt(kGenreValue, value); }, &err);
  return err;
}

TEST_F(DbVolume, ObjectFileIsTheByteImage) {
  uint32_t fsid = 0;
  ASSERT_EQ(MakeGenre(5, &fsid), 0);
  Bytes f = RawFile(fsid);
  const Bytes want = {
      0, 0, 0, 11,  0, 0, 0, 56,                  // idNext 11, reserved, sFile 56
      0, 48, 0, 48, 0, 53, 0x20, 0,  0, 0, 0, 0,  0, 0, 0, 10,  // sObject = sAlloc, type, PRIMARY, id 10
      0x00, 0x01, 0, 8,  0, 0, 0, 1,              // Version 1
      0x00, 0x10, 0, 8,  0, 0, 0, 5,              // Value 5
      0x60, 0x04, 0, 13, '/', 'G', 'e', 'n', 'r', 'e', '/', '5', 0, 0, 0, 0,  // IndexPath, index-made
  };
  EXPECT_EQ(f, want);
  EXPECT_EQ(Named("/Genre/5"), fsid);
}

// A file of many subobjects (past the size at which the commit finds
// references through an index): what the primary reaches stays, the rest
// is dropped.
TEST_F(DbVolume, CommitKeepsWhatThePrimaryReachesInALargeFile) {
  DbSetIgnoreSchema(true);
  constexpr int kSubobjects = 60;
  uint32_t fsid = 0;
  std::set<int32_t> reached;
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> primary;
              ZelStatus err = DbDatabase::CreateObject(pool, kTest1, &primary);
              std::vector<ref<DbObject>> subs(kSubobjects);
              for (int i = 0; !err && i < kSubobjects; i++)
                err = DbDatabase::CreateSubobject(pool, kTest2, primary, &subs[i]);
              if (err) return err;
              fsid = primary->GetFsId();
              // Named out of file order: every third from the back.
              for (int i = kSubobjects - 1; i >= 0; i -= 3) {
                primary->AddObject(kTest1OMS, subs[i]);
                reached.insert(subs[i]->GetObjIdOf().idSubobject);
              }
              return kZelOk;
            }),
            0);
  std::set<int32_t> kept;
  for (const Slot& s : Slots(RawFile(fsid)))
    if (s.type == kTest2) kept.insert(s.id);
  EXPECT_EQ(kept, reached);
}

// A record that outgrows its slot moves behind the others; the commit drops
// the free slot and trims every slot to its record.
TEST_F(DbVolume, GrownRecordMovesAndCommitCompacts) {
  DbSetIgnoreSchema(true);
  uint32_t fsid = 0;
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> primary, sub;
              ZelStatus err = DbDatabase::CreateObject(pool, kTest1, &primary);
              if (!err) err = DbDatabase::CreateSubobject(pool, kTest2, primary, &sub);
              if (err) return err;
              fsid = primary->GetFsId();
              primary->AddObject(kTest1OMS, sub);
              sub->AddInt(kTest2I, 7);
              DbFile* file = primary->File();
              size_t offset = reinterpret_cast<uint8_t*>(primary->Header()) - file->pHeaderM;
              for (int i = 0; i < 20; i++) primary->AddStringUtf8(kTest1SM, "twelve bytes");
              EXPECT_GT(reinterpret_cast<uint8_t*>(primary->Header()) - file->pHeaderM, static_cast<ptrdiff_t>(offset));
              EXPECT_EQ(file->pHeaderM[offset + 4] << 8 | file->pHeaderM[offset + 5], 0);  // a free slot now
              EXPECT_EQ(file->FindRecord(-1), primary->Header());
              EXPECT_EQ(primary->GetCount(kTest1SM), 20);
              return kZelOk;
            }),
            0);
  // The subobject, the moved primary, and the three records of what
  // indexing wrote into the subobject.
  Bytes f = RawFile(fsid);
  std::vector<Slot> slots = Slots(f);
  ASSERT_EQ(slots.size(), 5u);
  EXPECT_EQ(Be32(f, 0), 15u);
  EXPECT_EQ(slots[0].id, 11);  // the subobject kept its place
  EXPECT_EQ(slots[1].id, 10);
  for (const Slot& s : slots) EXPECT_EQ(s.sObject, s.sAlloc);
  EXPECT_EQ(slots[1].bits, 0x2000);
  for (size_t i = 2; i < 5; i++) {
    EXPECT_EQ(slots[i].type, kDbTypeIndexAttr);
    EXPECT_EQ(slots[i].bits, 0x8000);
  }

  // Unreachable once no value names it: deleted at the next commit.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> primary;
              ZelStatus err = DbActive::OpenObject(pool, fsid, -1, &primary);
              if (!err) primary->RemoveAttribute(kTest1OMS);
              return err;
            }),
            0);
  slots = Slots(RawFile(fsid));
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].id, 10);
}

TEST_F(DbVolume, VersionRisesOncePerTransaction) {
  uint32_t fsid = 0;
  ASSERT_EQ(MakeGenre(5, &fsid), 0);
  auto version = [&] {
    int32_t v = 0;
    Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      ZelStatus err = DbDatabase::OpenPrimaryObject(pool, fsid, &o);
      if (!err) v = o->GetInt(kDbAttrVersion);
      return err;
    });
    return v;
  };
  EXPECT_EQ(version(), 1);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              ZelStatus err = DbDatabase::OpenPrimaryObject(pool, fsid, &o);
              if (err) return err;
              o->AddStringUtf8(kGenreName, "a");
              o->AddStringUtf8(kGenreName, "b");
              o->SetInt(kGenreValue, 6);
              return kZelOk;
            }),
            0);
  EXPECT_EQ(version(), 2);
  EXPECT_EQ(Named("/Genre/6"), fsid);
  EXPECT_EQ(Named("/Genre/5"), 0u);
}

TEST_F(DbVolume, DuplicateNameFailsTheCommitAndWritesNothing) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  uint32_t first = 0, second = 0;
  ASSERT_EQ(MakeGenre(5, &first), 0);
  ZelStatus err = Tx([&]() -> ZelStatus {
    ref<DbObject> o;
    ZelStatus s = DbDatabase::CreateObject(pool, kGenre, &o);
    if (s) return s;
    second = o->GetFsId();
    o->SetInt(kGenreValue, 5);
    return kZelOk;
  });
  EXPECT_EQ(err, errDbDuplicateIndex);
  EXPECT_TRUE(log.Saw("Duplicate index: /Genre/5"));
  EXPECT_EQ(Named("/Genre/5"), first);
  EXPECT_EQ(Tx([&]() -> ZelStatus {
              uint32_t got = 0, size = 0;
              return FsFile::Get(TmTransaction::Current(), FsFile::tyAny, second, nullptr, 0, &got, &size);
            }),
            errFsFileNotFound);
}

TEST_F(DbVolume, SixtyFilesPerTransaction) {
  ZelStatus err = Tx([&]() -> ZelStatus {
    for (int i = 0; i < kDbMaxFilesPerTransaction; i++) {
      ref<DbObject> o;
      ZelStatus s = DbDatabase::CreateObject(pool, kGenre, &o);
      if (s) return s;
      o->SetInt(kGenreValue, 100 + i);
    }
    ref<DbObject> o;
    EXPECT_EQ(DbDatabase::CreateObject(pool, kGenre, &o), errDbTooManyFiles);
    EXPECT_FALSE(o);
    return errDbTooManyFiles;
  });
  EXPECT_EQ(err, errDbTooManyFiles);
  EXPECT_EQ(Named("/Genre/100"), 0u);
}

// Notices after the commit: created 16, changed 32, deleted 64, and none for
// an object made and deleted in one transaction.
TEST_F(DbVolume, ChangeNotices) {
  FsNotifier* n = FsNotifier::Create();
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(n->Init(kMfsNoticeObjectKinds, 50, true), 0);
  n->AddObjectTypeToFilter(kGenre);
  auto next = [&](MfsNotification* got) { return n->PollNotification(got); };
  uint32_t fsid = 0;
  ASSERT_EQ(MakeGenre(5, &fsid), 0);
  MfsNotification got{};
  ASSERT_EQ(next(&got), 0);
  EXPECT_EQ(got.fsidM, fsid);
  EXPECT_EQ(got.kindM, kDbNoticeCreated);
  EXPECT_EQ(got.objectTypeM, kGenre);
  EXPECT_EQ(got.typeWordM, 8u);
  EXPECT_EQ(got.reservedM, 0xFFFFFFFFu);
  EXPECT_EQ(got.pidM, static_cast<uint32_t>(getpid()));

  auto change = [&](auto fn) {
    return Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      ZelStatus err = DbDatabase::OpenPrimaryObject(pool, fsid, &o);
      if (!err) fn(o.get());
      return err;
    });
  };
  ASSERT_EQ(change([](DbObject* o) { o->AddStringUtf8(kGenreName, "x"); }), 0);
  ASSERT_EQ(next(&got), 0);
  EXPECT_EQ(got.kindM, kDbNoticeChanged);
  ASSERT_EQ(change([](DbObject* o) { o->Delete(); }), 0);
  ASSERT_EQ(next(&got), 0);
  EXPECT_EQ(got.kindM, kDbNoticeDeleted);
  EXPECT_EQ(Named("/Genre/5"), 0u);

  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              ZelStatus err = DbDatabase::CreateObject(pool, kGenre, &o);
              if (err) return err;
              o->SetInt(kGenreValue, 9);
              return o->Delete();
            }),
            0);
  EXPECT_NE(next(&got), 0);
  delete n;
}

// One commit of many objects: every object gets its notice, in the order
// of the files, stamped with the commit's time, and its name; an object
// whose value changes later loses its first name.
TEST_F(DbVolume, ManyNoticesAndNamesOfOneCommit) {
  FsNotifier* n = FsNotifier::Create();
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(n->Init(kMfsNoticeObjectKinds, 100, true), 0);
  n->AddObjectTypeToFilter(kGenre);
  constexpr int kCount = 40;  // more than the first block of notices holds
  std::vector<uint32_t> made;
  // The box's clock, as the commit reads it (time() may lag it by a tick).
  const uint32_t before = static_cast<uint32_t>(KeluClockNow() / 1000000000);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              for (int i = 0; i < kCount; i++) {
                ref<DbObject> o;
                ZelStatus err = DbDatabase::CreateObject(pool, kGenre, &o);
                if (err) return err;
                o->SetInt(kGenreValue, 700 + i);
                made.push_back(o->GetFsId());
              }
              return kZelOk;
            }),
            0);
  const uint32_t after = static_cast<uint32_t>(KeluClockNow() / 1000000000);
  std::set<uint32_t> noticed;
  MfsNotification got{};
  for (int i = 0; i < kCount; i++) {
    ASSERT_EQ(n->PollNotification(&got), 0) << i;
    EXPECT_EQ(got.kindM, kDbNoticeCreated);
    EXPECT_GE(got.modDateM, before);
    EXPECT_LE(got.modDateM, after);
    noticed.insert(got.fsidM);
  }
  EXPECT_NE(n->PollNotification(&got), 0);
  EXPECT_EQ(noticed, std::set<uint32_t>(made.begin(), made.end()));
  for (int i = 0; i < kCount; i++)
    EXPECT_EQ(Named(("/Genre/" + std::to_string(700 + i)).c_str()), made[i]) << i;

  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              ZelStatus err = DbDatabase::OpenPrimaryObject(pool, made[0], &o);
              if (!err) o->SetInt(kGenreValue, 799);
              return err;
            }),
            0);
  EXPECT_EQ(Named("/Genre/700"), 0u);
  EXPECT_EQ(Named("/Genre/799"), made[0]);
  delete n;
}

TEST_F(DbVolume, PlaceholdersOpenOnlyForLoading) {
  uint32_t fsid = Make(kDbTypePlaceHolder, [](DbObject* o) { o->SetStringUtf8(kDbAttrPath, "/Wait/1"); });
  ASSERT_NE(fsid, 0u);
  EXPECT_EQ(Named("/Wait/1"), fsid);
  EXPECT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              ZelStatus err = DbDatabase::OpenObject(pool, "/Wait/1", &o);
              EXPECT_TRUE(o);  // handed out all the same
              return err;
            }),
            errDbUnderConstruction);
  EXPECT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              ZelStatus err = DbDatabase::OpenObjectForLoading(pool, "/Wait/1", &o);
              EXPECT_TRUE(o && o->GetType() == kDbTypePlaceHolder);
              return err;
            }),
            0);
  EXPECT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              return DbDatabase::OpenObject(pool, "/Wait", &o);  // a directory
            }),
            errDbNotFound);
}

// The new version, built as the file's secondary, becomes the primary with
// the old Version; the old one stays as the secondary under construction.
TEST_F(DbVolume, CompleteReplacementSwapsVersions) {
  uint32_t fsid = 0;
  ASSERT_EQ(MakeGenre(5, &fsid), 0);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> old, fresh;
              ZelStatus err = DbDatabase::OpenPrimaryObject(pool, fsid, &old);
              if (!err) err = DbCreateSecondaryObject(pool, kGenre, old, &fresh);
              if (err) return err;
              EXPECT_TRUE(fresh->Header()->FConstruction());
              fresh->SetInt(kGenreValue, 6);
              CompleteReplacement(old, fresh);
              return kZelOk;
            }),
            0);
  EXPECT_EQ(Named("/Genre/6"), fsid);
  EXPECT_EQ(Named("/Genre/5"), 0u);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> primary, secondary;
              ZelStatus err = DbDatabase::OpenPrimaryObject(pool, fsid, &primary);
              if (err) return err;
              EXPECT_EQ(primary->GetInt(kGenreValue), 6);
              EXPECT_EQ(primary->GetInt(kDbAttrVersion), 1);
              EXPECT_EQ(DbDatabase::OpenObjectById(pool, fsid, -2, &secondary), errDbUnderConstruction);
              EXPECT_EQ(secondary->GetInt(kGenreValue), 5);
              EXPECT_EQ(secondary->GetObjIdOf().idSubobject, -2);
              return kZelOk;
            }),
            0);
}

// A record that is sound but fails its schema (written while the switch was
// set) is its opener's error status; a broken one stops the box.
TEST_F(DbVolume, SchemaFailureIsAStatusCorruptionAsserts) {
  DbSetIgnoreSchema(true);
  uint32_t fsid = Make(kGenre, [](DbObject*) {});  // without its required Value
  DbSetIgnoreSchema(false);
  ASSERT_NE(fsid, 0u);
  EXPECT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              return DbDatabase::OpenPrimaryObject(pool, fsid, &o);
            }),
            errDbSchemaViolation);
  // Two damaged files, written before any child dies holding one active:
  // a record chain that does not add up, and a header size that disagrees
  // with the file's length.
  uint32_t other = 0;
  ASSERT_EQ(MakeGenre(5, &other), 0);
  Bytes f = RawFile(fsid), g = RawFile(other);
  f[8 + 16 + 3] = 0;  // Version's length 0
  g.push_back(0);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ZelStatus err = FsFile::Set(TmTransaction::Current(), FsFile::tyDb, fsid, f.data(), f.size());
              if (!err) err = FsFile::Set(TmTransaction::Current(), FsFile::tyDb, other, g.data(), g.size());
              return err;
            }),
            0);
  struct {
    uint32_t fsid;
    const char* assertion;
  } cases[] = {{fsid, "this->CheckSchema() == 0x00000000"},
               {other, "pHeaderM->GetSize() == nRead && nRead == sEof"}};
  for (auto& c : cases) {
    bool died = false;
    std::string out = fsassertchild::InChild(
        [&] {
          Tx([&]() -> ZelStatus {
            ref<DbObject> o;
            return DbDatabase::OpenPrimaryObject(pool, c.fsid, &o);
          });
        },
        &died);
    EXPECT_TRUE(died) << c.assertion;
    EXPECT_NE(out.find(c.assertion), std::string::npos) << out;
  }
}

TEST_F(DbVolume, CreationChecksAbortTheTransaction) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  EXPECT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              EXPECT_EQ(DbDatabase::CreateObject(pool, kTest2, &o), errDbSchemaViolation);
              return kZelOk;  // the transaction is aborted already
            }),
            errDbSchemaViolation);
  EXPECT_TRUE(log.Saw("Object should be subobject (type 2)"));
}

// A record cannot pass its 16-bit size: a value, a bit or byte string, or a
// name the commit would add beside a long Path aborts the transaction with
// a status, and the object is not made.
TEST_F(DbVolume, RecordThatCannotGrowAbortsTheTransaction) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  std::string path = "/" + std::string(33000, 'p');
  Bytes bytes(70000, 1);
  struct {
    const char* what;
    std::function<void(DbObject*)> fill;
  } cases[] = {
      {"a value past the record", [](DbObject* o) { o->AddStringUtf8(kGenreName, std::string(70000, 'n').c_str()); }},
      {"a bit past the record", [](DbObject* o) { o->SetBit(kDbAttrBits, 600000, true); }},
      {"bytes past the record", [&](DbObject* o) { o->SetBytes(kDbAttrBits, bytes.data(), 70000); }},
      {"a name past the record", [&](DbObject* o) { o->AddStringUtf8(kDbAttrPath, path.c_str()); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZelStatus err = 0;
    EXPECT_EQ(Make(kGenre, [&](DbObject* o) {
                o->SetInt(kGenreValue, 7);
                c.fill(o);
              }, &err),
              0u);
    EXPECT_EQ(err, errDbSchemaViolation);
  }
  EXPECT_TRUE(log.Saw("Record full: type 53"));
  EXPECT_EQ(Named(path.c_str()), 0u);
  EXPECT_EQ(Named("/Genre/7"), 0u);
}

// A watch on an object breaks when another process commits a change to it;
// a claim held by one process makes the other's commit conflict until its
// bounded retries end.
TEST_F(DbVolume, WatchesAndClaimsAcrossProcesses) {
  uint32_t fsid = 0;
  ASSERT_EQ(MakeGenre(5, &fsid), 0);
  FsDibs* dibs = pVolumeG->Globals()->pDibsM;
  uint32_t owner = dibs->NewOwnerId();
  ASSERT_EQ(dibs->Watch(owner, fsid), 0);
  auto changeInChild = [&](int32_t value) {
    pid_t child = ForkMounted();
    if (child == 0) {
      DbReleaseThreadDatabaseState();
      DbInitThreadDatabase(pool);
      ZelStatus err = Tx([&]() -> ZelStatus {
        ref<DbObject> o;
        ZelStatus s = DbDatabase::OpenPrimaryObject(pool, fsid, &o);
        if (!s) o->SetInt(kGenreValue, value);
        return s;
      });
      _exit(err == 0 ? 0 : err == errFsConflict ? 3 : 4);
    }
    return ExitCode(child);
  };
  EXPECT_EQ(changeInChild(6), 0);
  EXPECT_EQ(dibs->CheckWatch(owner, fsid), errFsWatchBroken);
  EXPECT_EQ(Named("/Genre/6"), fsid);

  ASSERT_EQ(dibs->ShareLock(owner, fsid), 0);
  EXPECT_EQ(changeInChild(7), 3);
  EXPECT_EQ(Named("/Genre/6"), fsid);
  dibs->FreeOwnerId(owner);
  EXPECT_EQ(changeInChild(7), 0);
  EXPECT_EQ(Named("/Genre/7"), fsid);
}

// A file the maintenance process marked gone does not open unless the
// switch is set; the maintenance process reads files into buffers of its own.
TEST_F(DbVolume, GoneFilesAndBorrowedBuffers) {
  uint32_t fsid = 0;
  ASSERT_EQ(MakeGenre(5, &fsid), 0);
  FsDibs* dibs = pVolumeG->Globals()->pDibsM;
  ASSERT_EQ(dibs->Mark(fsid), 0);
  auto open = [&] {
    return Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      return DbDatabase::OpenPrimaryObject(pool, fsid, &o);
    });
  };
  EXPECT_EQ(open(), errDbNotFound);
  DbSetOpenGoneObjects(true);
  EXPECT_EQ(open(), 0);
  DbSetOpenGoneObjects(false);
  dibs->ClearMarks();
  EXPECT_EQ(open(), 0);

  Bytes f = RawFile(fsid);
  Bytes buffer(64, 0);
  std::copy(f.begin(), f.end(), buffer.begin());
  ref<DbObject> o;
  ASSERT_EQ(DbOpenObjectInBuffer(pool, fsid, -1, buffer.size(), buffer.data(), &o), 0);
  EXPECT_EQ(o->GetInt(kGenreValue), 5);
  EXPECT_EQ(o->GetObjIdOf().idSubobject, -1);
  EXPECT_TRUE(o->File()->FBorrowed());
  EXPECT_EQ(DbOpenObjectInBuffer(pool, fsid, 99, buffer.size(), buffer.data(), &o), errDbNotFound);
}

// Objects read one after another through one buffer: it grows for a large
// file and then serves a small one, and reading follows a fetch's rules for
// missing records, missing files and files marked gone.
TEST_F(DbVolume, ObjectsReadThroughOneBuffer) {
  uint32_t small = 0;
  ASSERT_EQ(MakeGenre(5, &small), 0);
  const std::string longName(3000, 'n');
  uint32_t large = Make(kGenre, [&](DbObject* o) {
    o->SetInt(kGenreValue, 6);
    o->SetStringUtf8(kGenreName, longName.c_str());
  });
  ASSERT_NE(large, 0u);
  std::vector<uint8_t> buffer;
  auto read = [&](uint32_t fsid, int32_t idSubobject, int32_t* value) {
    return Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      ZelStatus err = DbReadObjectInBuffer(pool, fsid, idSubobject, &buffer, &o);
      if (!err) {
        EXPECT_TRUE(o->File()->FBorrowed());
        EXPECT_EQ(o->GetObjIdOf().idFile, fsid);
        *value = o->GetInt(kGenreValue);
      }
      return err;
    });
  };
  int32_t value = 0;
  ASSERT_EQ(read(large, -1, &value), 0);
  EXPECT_EQ(value, 6);
  EXPECT_GE(buffer.size(), longName.size());
  ASSERT_EQ(read(small, -1, &value), 0);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(read(small, 99, &value), errDbNotFound);
  EXPECT_EQ(read(0, -1, &value), errDbNotFound);
  EXPECT_EQ(read(large + 1000, -1, &value), errDbNotFound);

  FsDibs* dibs = pVolumeG->Globals()->pDibsM;
  ASSERT_EQ(dibs->Mark(small), 0);
  EXPECT_EQ(read(small, -1, &value), errDbNotFound);
  DbSetOpenGoneObjects(true);
  EXPECT_EQ(read(small, -1, &value), 0);
  DbSetOpenGoneObjects(false);
  dibs->ClearMarks();
}

// The active software system's groups list items; the items' objects of
// the asked types are collected.
TEST_F(DbVolume, ActiveResourceObjects) {
  DbSetIgnoreSchema(true);
  uint32_t image = Make(22, [](DbObject* o) { o->AddStringUtf8(0x160010, "i"); });
  uint32_t font = Make(32, [](DbObject* o) { o->AddStringUtf8(0x200010, "f"); });
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> system, group, img, fnt;
              ZelStatus err = DbDatabase::CreateObject(pool, 12, &system);
              if (!err) err = DbDatabase::CreateObject(pool, 25, &group);
              if (!err) err = DbDatabase::OpenPrimaryObject(pool, image, &img);
              if (!err) err = DbDatabase::OpenPrimaryObject(pool, font, &fnt);
              if (err) return err;
              system->AddStringUtf8(0xC0010, "S");
              system->AddInt(0xC0011, 1);
              system->AddObject(0xC0013, group);
              for (DbObject* target : {img.get(), fnt.get()}) {
                ref<DbObject> item;
                if ((err = DbDatabase::CreateSubobject(pool, 26, group, &item))) return err;
                group->AddObject(0x190011, item);
                item->AddObject(0x1A0012, target);
              }
              return kZelOk;
            }),
            0);
  DbIdList found(pool);
  const uint16_t types[] = {32};
  ASSERT_EQ(DbGetActiveResourceObjects(pool, types, 1, &found), 0);
  ASSERT_EQ(found.Count(), 1);
  EXPECT_EQ(found.GetAt(0).idFile, font);
  EXPECT_EQ(found.GetAt(0).idSubobject, -1);
}

// A file value holds a reference on its file while it is stored; fsid 0
// holds none.
TEST_F(DbVolume, FileValuesHoldReferences) {
  uint32_t data = PutCommitted(Pattern(100, 1));
  auto refs = [&] {
    uint32_t n = 0;
    Tx([&]() -> ZelStatus { return FsFile::GetRef(TmTransaction::Current(), data, &n); });
    return n;
  };
  ASSERT_EQ(refs(), 1u);
  constexpr DbAttrId kImageFile = 0x160012;
  DbSetIgnoreSchema(true);
  uint32_t image = Make(22, [&](DbObject* o) {
    o->AddFile(kImageFile, data);
    o->AddFile(kImageFile, 0);
  });
  ASSERT_NE(image, 0u);
  EXPECT_EQ(refs(), 2u);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              ZelStatus err = DbDatabase::OpenPrimaryObject(pool, image, &o);
              if (err) return err;
              EXPECT_EQ(o->GetFileAt(kImageFile, 1), 0u);
              o->RemoveFile(kImageFile, 0);
              o->RemoveFile(kImageFile, data);
              return kZelOk;
            }),
            0);
  EXPECT_EQ(refs(), 1u);
}

TEST_F(DbVolume, CompareAndCopyObjects) {
  uint32_t a = 0, b = 0, other = 0;
  ASSERT_EQ(MakeGenre(5, &a), 0);
  ASSERT_EQ(MakeGenre(6, &b), 0);
  other = Make(16, [](DbObject* o) { o->SetStringUtf8(0x100010, "e"); });
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> x, y, z;
              ZelStatus err = DbDatabase::OpenPrimaryObject(pool, a, &x);
              if (!err) err = DbDatabase::OpenPrimaryObject(pool, b, &y);
              if (!err) err = DbDatabase::OpenPrimaryObject(pool, other, &z);
              if (err) return err;
              EXPECT_FALSE(DbFObjectsEqual(x, y));
              EXPECT_EQ(DbCopyAttributes(x, z), errDbTypeMismatch);
              EXPECT_EQ(x->GetInt(kGenreValue), 5);
              y->AddStringUtf8(kGenreName, "n");
              EXPECT_EQ(DbCopyAttributes(x, y), 0);
              // Version is not compared, nor copied.
              x->SetInt(kDbAttrVersion, 40);
              EXPECT_TRUE(DbFObjectsEqual(x, y));
              EXPECT_TRUE(FAttributeEqual(kGenreName, x, y));
              return errDbTypeMismatch;  // nothing is kept: both would be /Genre/6
            }),
            errDbTypeMismatch);
}

// Everything the getters answer for the ids, as text.
std::string Answers(DbObject* o, const std::vector<DbAttrId>& ids) {
  std::string out;
  for (DbAttrId id : ids) {
    bool set = false;
    int32_t v = o->GetIntIfSet(id, &set);
    out += std::to_string(id) + ":" + (set ? std::to_string(v) : "-") + "," + std::to_string(o->GetIntOr(id, -9));
    ZelArray list(o->Pool(), 0);
    o->GetIntList(id, &list);
    for (int32_t i = 0; i < list.Count(); i++) out += "," + std::to_string(list.Get(i));
    out += ";";
  }
  return out;
}

// A read index answers as the walk does, for present and absent ids and
// lists; a record that grows while it lives is read by the walk.
TEST_F(DbVolume, ReadIndexAnswersAsTheWalk) {
  DbSetIgnoreSchema(true);
  // A program's optional int attributes, and one that holds a list.
  constexpr uint16_t kProgram = 3;
  const DbSchemaType& t = DbSchemaTypeRecord(kProgram);
  std::vector<DbAttrId> ints, lists;
  for (uint32_t n = std::max<uint32_t>(t.first, kDbSchemaFirstOwnAttr); n < t.end; n++) {
    if (!t.attrNames[n - t.first] || (t.flags[n - t.first] & kDbAttrKindMask) != kDbKindInt) continue;
    uint32_t card = (t.flags[n - t.first] & kDbAttrCardMask) >> 4;
    if (card == kDbCardOptional) ints.push_back(DbMakeAttrId(kProgram, n));
    if (card == kDbCardMulti) lists.push_back(DbMakeAttrId(kProgram, n));
  }
  ASSERT_GE(ints.size(), 3u);
  ASSERT_GE(lists.size(), 1u);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              if (ZelStatus err = DbDatabase::CreateObject(pool, kProgram, &o)) return err;
              o->AddInt(ints[0], 7);
              o->AddInt(ints[2], 1);
              o->AddInt(lists[0], 1);
              o->AddInt(lists[0], 2);
              std::vector<DbAttrId> ids = ints;
              ids.push_back(lists[0]);
              ids.push_back(DbMakeAttrId(kProgram, 63));
              ids.push_back(DbMakeAttrId(kProgram, 200));
              std::string walked = Answers(o.get(), ids);
              {
                DbObjectReadIndex index(o.get());
                EXPECT_EQ(o->pReadIndexM, &index);
                EXPECT_EQ(Answers(o.get(), ids), walked);
                o->AddInt(ints[1], 19);
                bool set = false;
                EXPECT_EQ(o->GetIntIfSet(ints[1], &set), 19);
                EXPECT_TRUE(set);
              }
              EXPECT_EQ(o->pReadIndexM, nullptr);
              return kZelOk;
            }),
            0);
}

}  // namespace
