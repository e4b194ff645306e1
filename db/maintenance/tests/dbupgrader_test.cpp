// The schema conversion and the zapper on a mounted volume, with an
// osdwriter stand-in that notes the pictures it was asked to show.
#include "db/maintenance/dbupgrader.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/core/dbschema.h"
#include "db/core/dbtimezone.h"
#include "mfs/fsfile.h"
#include "db/maintenance/dbgc.h"
#include "db/maintenance/dbzapper.h"
#include "db/maintenance/tests/gcfixture.h"
#include "platform/kelupath.h"
#include "runtime/zellog.h"
#include "testing/kelurun.h"

namespace {

DbAttrId A(uint16_t type, const char* name) { return DbAttrIdByName(type, name); }

// o's attribute names the primary object of fsid (opened in o's transaction).
void Link(ZelMempool* pool, DbObject* o, DbAttrId id, uint32_t fsid) {
  ref<DbObject> t;
  ASSERT_EQ(DbActive::OpenObject(pool, fsid, -1, &t), 0);
  o->AddObject(id, t.get());
}

// Gives every required attribute a value, so that the object passes the
// schema check the conversion makes; required objects are made in turn.
void Complete(ZelMempool* pool, DbObject* o, int depth = 0) {
  const DbSchemaType& r = DbSchemaTypeRecord(o->GetType());
  for (uint32_t n = r.first; n < r.end; n++) {
    DbAttrId id = DbMakeAttrId(o->GetType(), n);
    if (!r.attrNames[n - r.first] || !DbSchemaFSingle(id) || o->GetCount(id) > 0) continue;
    switch (DbSchemaAttrKind(id)) {
      case kDbKindInt: o->SetInt(id, 0); break;
      case kDbKindString: o->SetStringUtf8(id, "x"); break;
      case kDbKindObject: {
        uint16_t target = DbSchemaAttrTarget(id) ? DbSchemaAttrTarget(id) : 3;
        ref<DbObject> t;
        ZelStatus s = DbSchemaFSubobjectType(target) ? DbDatabase::CreateSubobject(pool, target, o, &t)
                                                     : DbDatabase::CreateObject(pool, target, &t);
        ASSERT_EQ(s, 0) << r.name << "." << r.attrNames[n - r.first];
        if (depth < 3) Complete(pool, t.get(), depth + 1);
        o->SetObject(id, t.get());
        break;
      }
      default: {
        uint32_t fsid = 0;
        ASSERT_EQ(FsFile::Put(TmTransaction::Current(), "x", 1, &fsid), 0);
        o->SetFile(id, fsid);
        break;
      }
    }
  }
}

struct Upgrade : gctest::GcVolume {
  void SetUp() override {
    GcVolume::SetUp();
    ZelLogToStdout(0);
    KeluMakeDirs(kelutest::Root() + "/tvbin");
    std::string tool = kelutest::Root() + "/tvbin/osdwriter";
    // Quoted, so a picture path with blanks or "$" would show as one argument.
    kelutest::WriteFile(tool, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> \"" + Shown() +
                                  "\"; done\necho >> \"" + Shown() + "\"\n");
    ASSERT_EQ(chmod(tool.c_str(), 0700), 0);
  }
  static std::string Shown() { return kelutest::Root() + "/shown"; }
  static std::string Picture(const char* name) { return "[" + kelutest::Root() + "/tvbin/" + name + "]\n"; }
  static void StoreVersion(int32_t major, int32_t minor) {
    Make(74, [&](DbObject* o) {
      o->SetInt(kDbAttrVersionMajor, major);
      o->SetInt(kDbAttrVersionMinor, minor);
    });
  }
  // The stored pair, -1 for a missing value.
  static std::pair<int32_t, int32_t> Stored() {
    std::pair<int32_t, int32_t> v{-1, -1};
    Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      ZelStatus s = DbDatabase::OpenObject(pool, "/State/Database", &o);
      if (s) return s;
      v = {o->GetIntOr(kDbAttrVersionMajor, -1), o->GetIntOr(kDbAttrVersionMinor, -1)};
      return kZelOk;
    });
    return v;
  }
  static ZelStatus RunUpgrader() {
    ref<DbUpgrader> u = new (pool) DbUpgrader(pool);
    return u->Run();
  }
  template <class Read>
  static void Read1(uint32_t fsid, Read read) {
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                ZelStatus s = DbActive::OpenObject(pool, fsid, -1, &o);
                if (!s) read(o.get());
                return s;
              }),
              0);
  }
};

TEST(DbVersion, OldPairsNormalise) {
  struct Case {
    int32_t major, minor, wantMajor, wantMinor;
    bool valid;
  } cases[] = {{1, 21, 1, 21, true}, {1, 31, 2, 31, true}, {1, 32, 3, 37, true}, {1, 35, 3, 37, true},
               {1, 38, 3, 38, true}, {1, 50, 1, 50, false}, {4, 31, 4, 31, true}, {0, 0, 0, 0, true}};
  for (const Case& c : cases) {
    int32_t major = c.major, minor = c.minor;
    EXPECT_EQ(DbNormaliseVersion(&major, &minor), c.valid) << c.major << "." << c.minor;
    EXPECT_EQ(major, c.wantMajor) << c.major << "." << c.minor;
    EXPECT_EQ(minor, c.wantMinor) << c.major << "." << c.minor;
  }
  EXPECT_EQ(DbUpgradeMethodRowCount(), 27);
}

TEST_F(Upgrade, EmptyDatabaseIsConvertedOnceWithItsPicture) {
  ASSERT_EQ(RunUpgrader(), 0);
  EXPECT_EQ(Stored(), std::make_pair(5, 72));
  EXPECT_EQ(kelutest::ReadFile(Shown()), Picture("dbconvert.png"));
  // Up to date: nothing shown again.
  ASSERT_EQ(RunUpgrader(), 0);
  EXPECT_EQ(kelutest::ReadFile(Shown()), Picture("dbconvert.png"));
}

TEST_F(Upgrade, NewerDatabasesAreLeftAlone) {
  for (auto [major, minor] : {std::pair{6, 0}, {4, 80}}) {
    DbSetIgnoreSchema(true);
    Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      ZelStatus s = DbDatabase::OpenObject(pool, "/State/Database", &o);
      if (s == errDbNotFound) s = DbDatabase::CreateObject(pool, 74, &o);
      if (s) return s;
      o->SetInt(kDbAttrVersionMajor, major);
      o->SetInt(kDbAttrVersionMinor, minor);
      return kZelOk;
    });
    ASSERT_EQ(RunUpgrader(), 0);
    EXPECT_EQ(Stored(), std::make_pair(major, minor));
  }
  EXPECT_EQ(kelutest::ReadFile(Shown()), "");
}

TEST_F(Upgrade, RecordingsGetAShowingAndBehavioursOnlyOnce) {
  const uint32_t bare = Make(14, [](DbObject* o) {
    o->AddStringUtf8(kDbAttrPath, "/Recording/bare");
    o->SetInt(A(14, "ContentType"), 2);
    o->SetInt(A(14, "State"), 4);
    o->SetInt(A(14, "DeletionDate"), 99);
    Complete(pool, o);
    o->RemoveAttribute(A(14, "Showing"));  // the conversion makes its placeholder
  });
  ASSERT_NE(bare, 0u);
  ASSERT_EQ(RunUpgrader(), 0);
  EXPECT_EQ(Stored(), std::make_pair(5, 72));
  DbSetIgnoreSchema(true);
  DbObjId behavior{};
  Read1(bare, [&](DbObject* r) {
    ASSERT_EQ(r->GetCount(A(14, "Showing")), 1);
    ref<DbObject> showing, program;
    ASSERT_EQ(r->GetObject(A(14, "Showing"), 0, &showing), 0);
    EXPECT_EQ(showing->GetIntOr(A(7, "Duration"), -1), 0);
    ASSERT_EQ(showing->GetObject(A(7, "Program"), 0, &program), 0);
    EXPECT_STREQ(program->GetStringIfSet(A(3, "Title")), "");
    EXPECT_EQ(r->GetCount(A(14, "DeletionDate")), 0);
    EXPECT_EQ(r->GetCount(A(14, "ContentType")), 0);
    EXPECT_EQ(r->GetIntOr(A(14, "DiskPartitionId"), -1), 11);
    EXPECT_EQ(r->GetIntOr(A(14, "UsedBy"), -1), 6);
    EXPECT_EQ(r->GetIntOr(A(14, "CreatedBy"), -1), 4);
    ASSERT_EQ(r->GetCount(A(14, "RecordingBehavior")), 1);
    behavior = r->GetObjId(A(14, "RecordingBehavior"));
    ref<DbObject> b;
    ASSERT_EQ(r->GetObject(A(14, "RecordingBehavior"), 0, &b), 0);
    std::vector<int32_t> got;
    for (const char* n : {"TunerBehavior", "DiskBehavior", "ProgramGuideBehavior", "PresentationBehavior"})
      got.push_back(b->GetIntOr(A(126, n), -1));
    EXPECT_EQ(got, (std::vector<int32_t>{8, 2, 6, 8}));
  });
  // 5.70: the version-5 methods run again and keep the converted behaviour.
  Tx([&]() -> ZelStatus {
    ref<DbObject> o;
    ZelStatus s = DbDatabase::OpenObject(pool, "/State/Database", &o);
    if (!s) o->SetInt(kDbAttrVersionMinor, 70);
    return s;
  });
  ASSERT_EQ(RunUpgrader(), 0);
  EXPECT_EQ(Stored(), std::make_pair(5, 72));
  Read1(bare, [&](DbObject* r) {
    DbObjId now = r->GetObjId(A(14, "RecordingBehavior"));
    EXPECT_EQ(now.idSubobject, behavior.idSubobject);
  });
}

TEST_F(Upgrade, ForeignTypesUnderRecordingAreSkipped) {
  // A video clip under "/Recording" and a program both stay untouched.
  const uint32_t clip = Make(60, [](DbObject* o) {
    o->AddStringUtf8(kDbAttrPath, "/Recording/clip");
    Complete(pool, o);
  });
  const uint32_t program = Make(3, [](DbObject* o) { o->AddStringUtf8(kDbAttrPath, "/Recording/program"); });
  ASSERT_TRUE(clip && program);
  StoreVersion(4, 10);
  ASSERT_EQ(RunUpgrader(), 0);
  EXPECT_EQ(Stored(), std::make_pair(5, 72));
  EXPECT_TRUE(Exists(clip));
  EXPECT_TRUE(Exists(program));
}

// The old setup of a 4.x box: its settings move into the configuration
// objects, its SCART settings into a new subobject, and the time slots of
// its episodia into local form (unless one is half converted already).
TEST_F(Upgrade, SetupSettingsMoveAndTimeSlotsBecomeLocal) {
  const uint32_t setup = Make(43, [](DbObject* o) {
    o->SetInt(A(43, "AudioSourceOBSOLETE"), 3);
    o->SetStringUtf8(A(43, "PostalCodeOBSOLETE"), "94040");
    o->SetInt(A(43, "TimeZoneOBSOLETE"), 4);
    ref<DbObject> scart;
    ASSERT_EQ(DbDatabase::CreateSubobject(pool, 102, o, &scart), 0);
    scart->SetInt(A(102, "AuxInput"), 2);
    o->SetObject(A(43, "ScartSettingsOBSOLETE"), scart.get());
    Complete(pool, o);
  });
  auto episodia = [](const char* path, bool halfDone) {
    return Make(48, [&](DbObject* o) {
      o->AddStringUtf8(kDbAttrPath, path);
      o->SetInt(A(48, "Type"), 2);
      o->SetInt(A(48, "StartTimeOBSOLETE"), 3600);
      for (int32_t d : {1, 3, 9}) o->AddInt(A(48, "DayOfWeekOBSOLETE"), d);
      if (halfDone) o->AddInt(A(48, "DayOfWeekLocal"), 2);
      Complete(pool, o);
    });
  };
  const uint32_t slot = episodia("/Episodia/slot", false), half = episodia("/Episodia/half", true);
  ASSERT_TRUE(setup && slot && half);
  StoreVersion(0, 0);
  ASSERT_EQ(RunUpgrader(), 0);
  EXPECT_EQ(Stored(), std::make_pair(5, 72));
  DbSetIgnoreSchema(true);

  Read1(setup, [](DbObject* o) {
    for (const char* n : {"AudioSourceOBSOLETE", "PostalCodeOBSOLETE", "ScartSettingsOBSOLETE"})
      EXPECT_EQ(o->GetCount(A(43, n)), 0) << n;
  });
  Tx([&]() -> ZelStatus {
    ref<DbObject> av, location, scart;
    EXPECT_EQ(DbDatabase::OpenObject(pool, "/State/AvConfig", &av), 0);
    EXPECT_EQ(DbDatabase::OpenObject(pool, "/State/LocationConfig", &location), 0);
    if (!av || !location) return kZelOk;
    EXPECT_EQ(av->GetIntOr(A(133, "AudioSource"), -1), 3);
    EXPECT_STREQ(location->GetStringIfSet(A(136, "PostalCode")), "94040");
    EXPECT_EQ(av->GetObject(A(133, "ScartSettings"), 0, &scart), 0);
    if (scart) {
      EXPECT_EQ(scart->GetIntOr(A(102, "AuxInput"), -1), 2);
    }
    return kZelOk;
  });
  // Zone 4 lies west of UTC: 01:00 is the evening before, every day one back.
  Read1(slot, [](DbObject* o) {
    EXPECT_EQ(o->GetCount(A(48, "StartTimeOBSOLETE")), 0);
    EXPECT_EQ(o->GetCount(A(48, "DayOfWeekOBSOLETE")), 0);
    bool set = false;
    int32_t local = o->GetIntIfSet(A(48, "StartTimeLocal"), &set);
    EXPECT_TRUE(set);
    EXPECT_EQ((local - 3600 - DbTimeZoneOffset(4) + 2 * 86400) % 3600, 0) << local;
    std::vector<int32_t> days;
    for (int32_t i = 0; i < o->GetCount(A(48, "DayOfWeekLocal")); i++) days.push_back(o->GetIntAt(A(48, "DayOfWeekLocal"), i));
    // Day 9 is no day; 1 and 3 move to the evening before.
    ASSERT_LT(DbTimeZoneOffset(4), -7200);
    EXPECT_EQ(days, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(o->GetIntOr(A(48, "KeepTime"), -1), 172800);
  });
  // The failing method aborts every version step of that object.
  Read1(half, [](DbObject* o) {
    EXPECT_EQ(o->GetCount(A(48, "StartTimeOBSOLETE")), 1);
    EXPECT_EQ(o->GetCount(A(48, "DayOfWeekOBSOLETE")), 3);
    EXPECT_EQ(o->GetCount(A(48, "KeepTime")) == 1 && o->GetInt(A(48, "KeepTime")) == 172800, false);
  });
}

// The active system's loop sets keep one state and only the transitions
// that enter at port 5 or 106 from it; their ports run from the last kept
// transition to the first.
TEST_F(Upgrade, LoopSetsKeepTheirPortTransitions) {
  const uint16_t clipType = DbTypeCodeByName("LoopSetClip");
  ASSERT_NE(clipType, 0);
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  // Entrance and exit of each clip; a state entrance of -1 makes no state.
  auto loopSet = [&](const char* name, int32_t stateEntrance, const Pairs& trans) {
    return Make(10, [&](DbObject* o) {
      o->SetStringUtf8(A(10, "Name"), name);
      auto clip = [&](DbAttrId attr, int32_t e, int32_t x) {
        ref<DbObject> c;
        ASSERT_EQ(DbDatabase::CreateSubobject(pool, clipType, o, &c), 0);
        c->SetInt(A(clipType, "Entrance"), e);
        c->SetInt(A(clipType, "Exit"), x);
        o->AddObject(attr, c.get());
      };
      if (stateEntrance >= 0) {
        clip(A(10, "State"), stateEntrance, 0);
        clip(A(10, "State"), 99, 0);
      }
      for (auto [e, x] : trans) clip(A(10, "Trans"), e, x);
    });
  };
  const uint32_t withState = loopSet("stated", 7, {{5, 7}, {106, 3}, {9, 7}, {106, 7}});
  const uint32_t stateless = loopSet("stateless", -1, {{5, 1}, {106, 2}, {4, 0}});
  ASSERT_TRUE(withState && stateless);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> system, group;
              ZelStatus err = DbDatabase::CreateObject(pool, 12, &system);
              if (!err) err = DbDatabase::CreateObject(pool, 25, &group);
              if (err) return err;
              system->AddStringUtf8(0xC0010, "S");
              system->AddInt(0xC0011, 1);
              system->AddObject(0xC0013, group);
              for (uint32_t fsid : {withState, stateless}) {
                ref<DbObject> item, target;
                if ((err = DbDatabase::CreateSubobject(pool, 26, group, &item))) return err;
                if ((err = DbDatabase::OpenPrimaryObject(pool, fsid, &target))) return err;
                group->AddObject(0x190011, item);
                item->AddObject(0x1A0012, target);
              }
              return kZelOk;
            }),
            0);
  ref<DbUpgrader> u = new (pool) DbUpgrader(pool);
  DbUpgradeContext context{pool, u->Logger(), 4, 10, 4, 10, 5};
  ASSERT_EQ(DbUpgrader::ReclaimLoopSetClips(&context), 0);

  struct Want {
    uint32_t fsid;
    int32_t states;
    Pairs trans;
    std::vector<int32_t> ports;
  } wants[] = {{withState, 1, {{5, 7}, {106, 7}}, {106, 5}}, {stateless, 0, {{5, 1}, {106, 2}}, {106, 5}}};
  for (const Want& w : wants) {
    Read1(w.fsid, [&](DbObject* o) {
      EXPECT_EQ(o->GetCount(A(10, "State")), w.states);
      Pairs kept;
      for (int32_t i = 0; i < o->GetCount(A(10, "Trans")); i++) {
        ref<DbObject> c;
        ASSERT_EQ(o->GetObject(A(10, "Trans"), i, &c), 0);
        kept.emplace_back(c->GetInt(A(clipType, "Entrance")), c->GetInt(A(clipType, "Exit")));
      }
      EXPECT_EQ(kept, w.trans);
      std::vector<int32_t> ports;
      for (int32_t i = 0; i < o->GetCount(A(10, "Port")); i++) ports.push_back(o->GetIntAt(A(10, "Port"), i));
      EXPECT_EQ(ports, w.ports);
    });
  }
}

// --- the zapper ---

struct Zapper : Upgrade {
  static ZelStatus Process() {
    ref<DbZapper> z = new (pool) DbZapper(pool);
    return z->ProcessZapRequests();
  }
  static uint32_t State(std::vector<int32_t> requests) {
    return Make(74, [&](DbObject* o) {
      for (int32_t r : requests) o->AddInt(kDbAttrZapRequest, r);
      o->SetInt(kDbGcAttrGcCompletionDate, 5);
      o->SetInt(kDbGcAttrGcIndexCompletionTime, 6);
    });
  }
};

TEST_F(Zapper, NoStateIsNothingPending) {
  EXPECT_EQ(Process(), 0);
  EXPECT_EQ(kelutest::ReadFile(Shown()), "");
}

TEST_F(Zapper, OnlyTheFirstRequestRunsAndAllAreCleared) {
  struct Case {
    std::vector<int32_t> requests;
    const char* picture;  // null: none
    bool timesGone;
  } cases[] = {{{2, 1}, "zapPgdEtc.png", true}, {{1}, "factoryReset.png", true}, {{3}, nullptr, false}};
  for (const Case& c : cases) {
    unlink(Shown().c_str());
    const uint32_t state = State(c.requests);
    ASSERT_NE(state, 0u);
    EXPECT_EQ(Process(), 0);
    EXPECT_EQ(kelutest::ReadFile(Shown()), c.picture ? Picture(c.picture) : "") << c.requests[0];
    DbSetOpenGoneObjects(false);
    Read1(state, [&](DbObject* o) {
      EXPECT_EQ(o->GetCount(kDbAttrZapRequest), 0) << c.requests[0];
      EXPECT_EQ(o->GetCount(kDbGcAttrGcCompletionDate) == 0, c.timesGone) << c.requests[0];
      EXPECT_EQ(o->GetCount(kDbGcAttrGcIndexCompletionTime) == 0, c.timesGone) << c.requests[0];
    });
    // The next state object of the table stands on its own.
    Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      ZelStatus s = DbActive::OpenObject(pool, state, -1, &o);
      return s ? s : o->Delete();
    });
  }
}

TEST_F(Zapper, ActiveRecordingsLoseTheirLinksAndTheirProgramsServerIds) {
  const uint32_t series = Make(4, [](DbObject* o) { o->AddStringUtf8(kDbAttrServerId, "S1"); });
  const uint32_t program = Make(3, [&](DbObject* o) {
    o->AddStringUtf8(kDbAttrServerId, "P1");
    Link(pool, o, 0x30012, series);
  });
  const uint16_t sourceType = DbSchemaAttrTarget(0xe002a) ? DbSchemaAttrTarget(0xe002a) : 3;
  const uint32_t source = Make(sourceType, [](DbObject*) {});
  ASSERT_TRUE(series && program && source);
  const uint32_t rec = Make(14, [&](DbObject* o) {
    o->AddStringUtf8(kDbAttrPath, "/Recording/Active/one");
    ref<DbObject> showing;
    ASSERT_EQ(DbDatabase::CreateSubobject(pool, 7, o, &showing), 0);
    Link(pool, showing.get(), 0x70010, program);
    o->SetObject(0xe0011, showing.get());
    o->SetObject(0xe002b, showing.get());
    Link(pool, o, 0xe002a, source);
  });
  const uint32_t other = Make(3, [](DbObject* o) { o->AddStringUtf8(kDbAttrPath, "/Recording/Active/zz"); });
  ASSERT_TRUE(rec && other);
  ref<DbZapper> z = new (pool) DbZapper(pool);
  EXPECT_EQ(z->CleanupNowShowing(), 0);
  Read1(rec, [](DbObject* o) { EXPECT_EQ(o->GetCount(0xe002a), 0); });
  Read1(program, [](DbObject* o) { EXPECT_EQ(o->GetCount(kDbAttrServerId), 0); });
  Read1(series, [](DbObject* o) { EXPECT_EQ(o->GetCount(kDbAttrServerId), 0); });
}

TEST_F(Zapper, ZapEndsWhenARunDeletesNothing) {
  const uint32_t old = Make(22, [](DbObject* o) { o->AddStringUtf8(0x160010, "old"); });
  Age(2);
  ref<DbZapper> z = new (pool) DbZapper(pool);
  EXPECT_EQ(z->Zap(1), 0);
  DbSetOpenGoneObjects(false);
  EXPECT_FALSE(Exists(old));
}

}  // namespace

namespace {

// Garbage that the sweep cannot delete (it still lists an index user) must
// not make the zap collect for ever.
TEST_F(Zapper, GarbageThatCannotBeDeletedEndsTheZap) {
  const uint32_t user = Make(22, [](DbObject* o) { o->AddStringUtf8(0x160010, "user"); });
  const uint32_t stuck = Make(22, [&](DbObject* o) {
    o->AddStringUtf8(0x160010, "stuck");
    DbSetIndexedObject(o);
    Link(pool, o, kDbAttrIndexUsedBy, user);
    DbSetIndexedObject(nullptr);
  });
  ASSERT_TRUE(user && stuck);
  Age(2);
  ref<DbZapper> z = new (pool) DbZapper(pool);
  EXPECT_EQ(z->Zap(1), 0);
  DbSetOpenGoneObjects(true);
  EXPECT_TRUE(Exists(stuck));
}

}  // namespace
