// The schema conversion and the zapper on a mounted volume, with an
// osdwriter stand-in that notes the pictures it was asked to show.
#include "db/maintenance/dbupgrader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/core/dbidlist.h"
#include "db/core/dbschema.h"
#include "db/core/dbtimezone.h"
#include "mfs/fsfile.h"
#include "mfs/fsstream.h"
#include "mfs/fsvolume.h"
#include "db/maintenance/dbgc.h"
#include "db/maintenance/dbzapper.h"
#include "db/maintenance/tests/gcfixture.h"
#include "platform/kelupath.h"
#include "runtime/zellog.h"
#include "testing/kelurun.h"

namespace {

// Builds small databases on a mounted volume, runs the whole conversion, single upgrade steps,
// collectors or the zapper over them, and reads the objects back in later transactions. Upgrade
// brings the picture script and the version helpers; Zapper and UpgradeSteps build on it, the
// latter to run the methods of one object and one version alone. Objects are passed around by the
// fsid that Make returns, where 0 means that none was made. A finds attribute ids by type number
// and name, so that the cases stay readable.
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
  // Attribute numbers run from first up to, but not including, end, while attrNames counts from
  // zero; hence the index n - r.first.
  for (uint32_t n = r.first; n < r.end; n++) {
    DbAttrId id = DbMakeAttrId(o->GetType(), n);
    // Attributes that already have a value are passed over, so whatever a test sets before calling
    // Complete survives.
    if (!r.attrNames[n - r.first] || !DbSchemaFSingle(id) || o->GetCount(id) > 0) continue;
    switch (DbSchemaAttrKind(id)) {
      case kDbKindInt: o->SetInt(id, 0); break;
      case kDbKindString: o->SetStringUtf8(id, "x"); break;
      case kDbKindObject: {
        // An attribute without a target type in the schema gets an object of type 3.
        uint16_t target = DbSchemaAttrTarget(id) ? DbSchemaAttrTarget(id) : 3;
        ref<DbObject> t;
        // The target type decides where the object lives: a subobject type is created inside o,
        // any other as an object of its own.
        ZelStatus s = DbSchemaFSubobjectType(target) ? DbDatabase::CreateSubobject(pool, target, o, &t)
                                                     : DbDatabase::CreateObject(pool, target, &t);
        ASSERT_EQ(s, 0) << r.name << "." << r.attrNames[n - r.first];
        // Bounds the recursion for types that require each other. Starting at depth 0, objects are
        // filled down to depth 3, and those made at depth 3 stay bare.
        if (depth < 3) Complete(pool, t.get(), depth + 1);
        o->SetObject(id, t.get());
        break;
      }
      // Whatever is neither integer, string nor object is given a one-byte file. It is written in
      // the current transaction, so Complete must be called inside one.
      default: {
        uint32_t fsid = 0;
        ASSERT_EQ(FsFile::Put(TmTransaction::Current(), "x", 1, &fsid), 0);
        o->SetFile(id, fsid);
        break;
      }
    }
  }
}

// The script appends to one file, so both the number and the order of the pictures can be compared
// as text. The helpers that touch the database each run a transaction of their own, so they must
// not be called from inside another helper's lambda.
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
  // One call as the script records it: the argument in brackets, then a newline. A second argument
  // would show as another pair of brackets on the same line, a second call as another line.
  static std::string Picture(const char* name) { return "[" + kelutest::Root() + "/tvbin/" + name + "]\n"; }
  // Creates the version object instead of changing one, so it suits a volume that has none yet.
  // Tests that alter a stored version open "/State/Database" themselves.
  static void StoreVersion(int32_t major, int32_t minor) {
    Make(74, [&](DbObject* o) {
      o->SetInt(kDbAttrVersionMajor, major);
      o->SetInt(kDbAttrVersionMinor, minor);
    });
  }
  // The stored pair, -1 for a missing value.
  static std::pair<int32_t, int32_t> Stored() {
    std::pair<int32_t, int32_t> v{-1, -1};
    // If the object cannot be opened, the lambda returns before v is assigned. A missing object
    // and an object without both values therefore read the same, as -1 and -1.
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
    // A new upgrader for each run, so that a second run can rely only on what the first one stored
    // in the database.
    ref<DbUpgrader> u = new (pool) DbUpgrader(pool);
    return u->Run();
  }
  // Hands the primary object (subobject -1) to read inside a transaction. A failed open is
  // reported here and read is not called, but ASSERT leaves only this helper, so the calling test
  // goes on.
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

// In this table only major 1 is rewritten, by its minor: 1.31 becomes 2.31, 1.32 and 1.35 both
// become 3.37, and 1.38 becomes 3.38. 1.50 is refused and left as it was. 4.31 shows that minor 31
// alone changes nothing.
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
  // Pins the size of the method table: whoever adds or removes a row has to change this number
  // too.
  EXPECT_EQ(DbUpgradeMethodRowCount(), 27);
}

TEST_F(Upgrade, EmptyDatabaseIsConvertedOnceWithItsPicture) {
  ASSERT_EQ(RunUpgrader(), 0);
  // The volume had no stored version at all, and the run still ends at 5.72, the pair that the
  // other conversion tests expect as well.
  EXPECT_EQ(Stored(), std::make_pair(5, 72));
  EXPECT_EQ(kelutest::ReadFile(Shown()), Picture("dbconvert.png"));
  // Up to date: nothing shown again.
  ASSERT_EQ(RunUpgrader(), 0);
  // The script appends, so a second showing would double the text and break this comparison.
  EXPECT_EQ(kelutest::ReadFile(Shown()), Picture("dbconvert.png"));
}

TEST_F(Upgrade, NewerDatabasesAreLeftAlone) {
  // 6.0 is newer by its major. 4.80 has a major below 5, but its minor lies above 72, and that is
  // enough for the database to be left alone.
  for (auto [major, minor] : {std::pair{6, 0}, {4, 80}}) {
    DbSetIgnoreSchema(true);
    Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      ZelStatus s = DbDatabase::OpenObject(pool, "/State/Database", &o);
      // The first round creates the version object and the second finds it again, so there is one
      // such object throughout.
      if (s == errDbNotFound) s = DbDatabase::CreateObject(pool, 74, &o);
      if (s) return s;
      o->SetInt(kDbAttrVersionMajor, major);
      o->SetInt(kDbAttrVersionMinor, minor);
      return kZelOk;
    });
    ASSERT_EQ(RunUpgrader(), 0);
    EXPECT_EQ(Stored(), std::make_pair(major, minor));
  }
  // Neither round may show a picture, as nothing was converted.
  EXPECT_EQ(kelutest::ReadFile(Shown()), "");
}

TEST_F(Upgrade, RecordingsGetAShowingAndBehavioursOnlyOnce) {
  const uint32_t bare = Make(14, [](DbObject* o) {
    o->AddStringUtf8(kDbAttrPath, "/Recording/bare");
    o->SetInt(A(14, "ContentType"), 2);
    o->SetInt(A(14, "State"), 4);
    o->SetInt(A(14, "DeletionDate"), 99);
    // Comes after the values above, which it keeps, and before the removal below, since it would
    // otherwise put a Showing back.
    Complete(pool, o);
    o->RemoveAttribute(A(14, "Showing"));  // the conversion makes its placeholder
  });
  ASSERT_NE(bare, 0u);
  ASSERT_EQ(RunUpgrader(), 0);
  EXPECT_EQ(Stored(), std::make_pair(5, 72));
  DbSetIgnoreSchema(true);
  // Kept outside the first read so that the behaviour can be compared again after the second run.
  DbObjId behavior{};
  Read1(bare, [&](DbObject* r) {
    ASSERT_EQ(r->GetCount(A(14, "Showing")), 1);
    ref<DbObject> showing, program;
    ASSERT_EQ(r->GetObject(A(14, "Showing"), 0, &showing), 0);
    // The placeholder is a showing of duration 0 whose program has an empty title.
    EXPECT_EQ(showing->GetIntOr(A(7, "Duration"), -1), 0);
    ASSERT_EQ(showing->GetObject(A(7, "Program"), 0, &program), 0);
    EXPECT_STREQ(program->GetStringIfSet(A(3, "Title")), "");
    EXPECT_EQ(r->GetCount(A(14, "DeletionDate")), 0);
    EXPECT_EQ(r->GetCount(A(14, "ContentType")), 0);
    // The default of -1 is none of the expected values, so a missing attribute fails here as
    // surely as a wrong one.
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
    // In the order of the names above: tuner 8, disk 2, program guide 6, presentation 8.
    EXPECT_EQ(got, (std::vector<int32_t>{8, 2, 6, 8}));
  });
  // 5.70: the version-5 methods run again and keep the converted behaviour.
  Tx([&]() -> ZelStatus {
    ref<DbObject> o;
    ZelStatus s = DbDatabase::OpenObject(pool, "/State/Database", &o);
    // Only the minor is set back. The major stays 5, so the pair reads 5.70 and the next run has
    // work to do again.
    if (!s) o->SetInt(kDbAttrVersionMinor, 70);
    return s;
  });
  ASSERT_EQ(RunUpgrader(), 0);
  EXPECT_EQ(Stored(), std::make_pair(5, 72));
  Read1(bare, [&](DbObject* r) {
    DbObjId now = r->GetObjId(A(14, "RecordingBehavior"));
    // Compares the subobject id, because equal values alone could not tell the kept behaviour from
    // a newly made one.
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
  // A version below 5.72 makes the run visit the folder. With the current version the two objects
  // would survive without having been tested.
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
    // The settings are written before Complete, which then fills only the remaining attributes and
    // so leaves these values to be moved.
    o->SetInt(A(43, "AudioSourceOBSOLETE"), 3);
    o->SetStringUtf8(A(43, "PostalCodeOBSOLETE"), "94040");
    o->SetInt(A(43, "TimeZoneOBSOLETE"), 4);
    ref<DbObject> scart;
    ASSERT_EQ(DbDatabase::CreateSubobject(pool, 102, o, &scart), 0);
    scart->SetInt(A(102, "AuxInput"), 2);
    o->SetObject(A(43, "ScartSettingsOBSOLETE"), scart.get());
    Complete(pool, o);
  });
  // Makes a time slot at 3600, which is 01:00, on days 1, 3 and 9. With halfDone it also gets a
  // local day next to the old ones, which makes the conversion of that object fail.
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
    // ASSERT cannot be used in a lambda that returns a status. The EXPECT lines above record a
    // failed open and go on, so the null references have to be caught here.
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
    // Compares the time only up to whole hours, so neither the wrap into another day nor an hour
    // of summer time matters. For an offset of -8 hours, 01:00 becomes 17:00 or 61200, and 61200 -
    // 3600 + 28800 + 172800 = 259200, which is 72 full hours.
    EXPECT_EQ((local - 3600 - DbTimeZoneOffset(4) + 2 * 86400) % 3600, 0) << local;
    std::vector<int32_t> days;
    for (int32_t i = 0; i < o->GetCount(A(48, "DayOfWeekLocal")); i++) days.push_back(o->GetIntAt(A(48, "DayOfWeekLocal"), i));
    // Day 9 is no day; 1 and 3 move to the evening before.
    ASSERT_LT(DbTimeZoneOffset(4), -7200);
    // The check on the offset above makes this certain: 01:00 less more than two hours falls on
    // the day before, even if summer time adds an hour. So 1 becomes 0 and 3 becomes 2.
    EXPECT_EQ(days, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(o->GetIntOr(A(48, "KeepTime"), -1), 172800);
  });
  // The failing method aborts every version step of that object.
  Read1(half, [](DbObject* o) {
    EXPECT_EQ(o->GetCount(A(48, "StartTimeOBSOLETE")), 1);
    // All three old days are still there, the valid ones included, so nothing of a half finished
    // conversion was stored.
    EXPECT_EQ(o->GetCount(A(48, "DayOfWeekOBSOLETE")), 3);
    // Complete may have given KeepTime a value of its own, so the test asks only that it is not
    // the converted one. GetInt is reached only when exactly one value exists.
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
      // Each clip is a subobject of the loop set, and they are added in call order. The expected
      // transitions and ports below depend on that order.
      auto clip = [&](DbAttrId attr, int32_t e, int32_t x) {
        ref<DbObject> c;
        ASSERT_EQ(DbDatabase::CreateSubobject(pool, clipType, o, &c), 0);
        c->SetInt(A(clipType, "Entrance"), e);
        c->SetInt(A(clipType, "Exit"), x);
        o->AddObject(attr, c.get());
      };
      if (stateEntrance >= 0) {
        clip(A(10, "State"), stateEntrance, 0);
        // A second state whose entrance, 99, is the exit of no transition. It has to go, which
        // leaves the one state that the test expects.
        clip(A(10, "State"), 99, 0);
      }
      for (auto [e, x] : trans) clip(A(10, "Trans"), e, x);
    });
  };
  // With state 7, a transition must enter at 5 or 106 and also exit at 7. {5,7} and {106,7} pass,
  // {106,3} has the wrong exit and {9,7} the wrong entrance.
  const uint32_t withState = loopSet("stated", 7, {{5, 7}, {106, 3}, {9, 7}, {106, 7}});
  // Without a state there is no exit to match, so the entrance alone decides: 5 and 106 stay, 4
  // goes.
  const uint32_t stateless = loopSet("stateless", -1, {{5, 1}, {106, 2}, {4, 0}});
  ASSERT_TRUE(withState && stateless);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> system, group;
              // Builds the chain that leads to the sets: the active system names a group, and the
              // group holds one item for each loop set.
              ZelStatus err = DbDatabase::CreateObject(pool, 12, &system);
              if (!err) err = DbDatabase::CreateObject(pool, 25, &group);
              if (err) return err;
              // These ids carry the type in the upper half and the attribute number in the lower
              // one: 0x190011 is attribute 0x11 of type 25, and 0x1A0012 attribute 0x12 of type
              // 26.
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
  // The method is called directly with a context made by hand, so no other step of a full run can
  // touch the loop sets first.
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
      // Compares entrances, exits and order together, so a clip that was kept but moved would fail
      // as well.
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
  // Stores the requests in the given order and sets both collection times, so that a test can see
  // whether they were cleared.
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
    // The first value decides. {2, 1} shows only the picture of request 2, and {3} shows none and
    // leaves the two times alone, yet its request is cleared too.
    bool timesGone;
  } cases[] = {{{2, 1}, "zapPgdEtc.png", true}, {{1}, "factoryReset.png", true}, {{3}, nullptr, false}};
  for (const Case& c : cases) {
    // The script only appends, so the pictures of the case before have to go first.
    unlink(Shown().c_str());
    const uint32_t state = State(c.requests);
    ASSERT_NE(state, 0u);
    EXPECT_EQ(Process(), 0);
    EXPECT_EQ(kelutest::ReadFile(Shown()), c.picture ? Picture(c.picture) : "") << c.requests[0];
    DbSetOpenGoneObjects(false);
    Read1(state, [&](DbObject* o) {
      EXPECT_EQ(o->GetCount(kDbAttrZapRequest), 0) << c.requests[0];
      // Tests both directions: the times must be gone after requests 1 and 2, and must still be
      // there after 3.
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
  // The objects are made from the far end of the chain, series, program, then recording, because
  // Link opens its target and so needs it to exist.
  const uint32_t program = Make(3, [&](DbObject* o) {
    o->AddStringUtf8(kDbAttrServerId, "P1");
    Link(pool, o, 0x30012, series);
  });
  // Takes the type that the schema names for this attribute, or 3 if it names none, so that the
  // linked object is one the attribute accepts.
  const uint16_t sourceType = DbSchemaAttrTarget(0xe002a) ? DbSchemaAttrTarget(0xe002a) : 3;
  const uint32_t source = Make(sourceType, [](DbObject*) {});
  ASSERT_TRUE(series && program && source);
  const uint32_t rec = Make(14, [&](DbObject* o) {
    o->AddStringUtf8(kDbAttrPath, "/Recording/Active/one");
    ref<DbObject> showing;
    ASSERT_EQ(DbDatabase::CreateSubobject(pool, 7, o, &showing), 0);
    Link(pool, showing.get(), 0x70010, program);
    o->SetObject(0xe0011, showing.get());
    // The same showing is set under two attributes, so the program can be reached twice from this
    // recording.
    o->SetObject(0xe002b, showing.get());
    Link(pool, o, 0xe002a, source);
  });
  // A program in the folder of active recordings. The cleanup must pass over it and still return
  // 0.
  const uint32_t other = Make(3, [](DbObject* o) { o->AddStringUtf8(kDbAttrPath, "/Recording/Active/zz"); });
  ASSERT_TRUE(rec && other);
  ref<DbZapper> z = new (pool) DbZapper(pool);
  EXPECT_EQ(z->CleanupNowShowing(), 0);
  Read1(rec, [](DbObject* o) { EXPECT_EQ(o->GetCount(0xe002a), 0); });
  // The program is not in the folder itself. The cleanup reaches it through the recording's
  // showing, and the series through the program.
  Read1(program, [](DbObject* o) { EXPECT_EQ(o->GetCount(kDbAttrServerId), 0); });
  Read1(series, [](DbObject* o) { EXPECT_EQ(o->GetCount(kDbAttrServerId), 0); });
}

TEST_F(Zapper, ZapEndsWhenARunDeletesNothing) {
  // Nothing refers to this object, so the collection may delete it. The run after that finds
  // nothing more to delete, which is what ends the zap.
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
    // Names o as the indexed object while its index user is added, and takes that back before the
    // lambda ends, so that no pointer to o outlives it.
    DbSetIndexedObject(o);
    Link(pool, o, kDbAttrIndexUsedBy, user);
    DbSetIndexedObject(nullptr);
  });
  ASSERT_TRUE(user && stuck);
  Age(2);
  ref<DbZapper> z = new (pool) DbZapper(pool);
  // That the call returns at all is the main point here, as the object stays garbage after each
  // run.
  EXPECT_EQ(z->Zap(1), 0);
  DbSetOpenGoneObjects(true);
  EXPECT_TRUE(Exists(stuck));
}

}  // namespace

// --- the version steps of the other types, the collectors and the schema check ---

namespace {

// Returns all values in stored order, so one comparison checks both their number and their
// content. An attribute that is not set gives an empty list.
std::vector<int32_t> Ints(const DbObject* o, DbAttrId id) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < o->GetCount(id); i++) out.push_back(o->GetIntAt(id, i));
  return out;
}

struct UpgradeSteps : Upgrade {
  // The methods of (type of fsid's primary, v), run as the pass does.
  static ZelStatus Step(uint32_t fsid, int32_t v) {
    ref<DbUpgrader> u = new (pool) DbUpgrader(pool);
    return Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      ZelStatus s = DbActive::OpenObject(pool, fsid, -1, &o);
      return s ? s : u->RunUpgradeMethods(o.get(), v);
    });
  }
  // A stream of kb kilobytes (whole megabytes) in the current transaction.
  static uint32_t Stream(uint32_t kb) {
    // With records of 1024 bytes the record count equals kb. Create takes the count by address,
    // hence the copy.
    uint32_t cRec = kb, fsid = 0;
    EXPECT_EQ(FsStream::Create(TmTransaction::Current(), 1024, &cRec, &fsid), 0);
    return fsid;
  }
  // Keeps only the file ids, so that a collected list can be compared directly with the fsids from
  // Make.
  static std::vector<uint32_t> Files(const DbIdList& list) {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < list.Count(); i++) out.push_back(list.GetAt(i).idFile);
    return out;
  }
};

// One object per case: what the step is given and what it leaves.
struct StepCase {
  const char* what;
  uint16_t type;
  int32_t version;
  std::function<void(DbObject*)> fill;
  std::function<void(DbObject*)> check;
};

// Takes the cases one after another: make the object, run the step, then read it back in a new
// transaction. A failed ASSERT ends the helper, so the cases after it do not run.
void RunStepCases(const std::vector<StepCase>& cases) {
  for (const StepCase& c : cases) {
    const uint32_t fsid = UpgradeSteps::Make(c.type, c.fill);
    ASSERT_NE(fsid, 0u) << c.what;
    ASSERT_EQ(UpgradeSteps::Step(fsid, c.version), 0) << c.what;
    UpgradeSteps::Read1(fsid, [&](DbObject* o) {
      // The check functions do not know their case. The trace adds its name to every failure
      // inside them.
      SCOPED_TRACE(c.what);
      c.check(o);
    });
  }
}

TEST_F(UpgradeSteps, RecordingsAndScheduledActions) {
  const uint32_t target = Make(14, [](DbObject* o) { o->SetInt(A(14, "State"), 4); });
  ASSERT_NE(target, 0u);
  // Gives the recording one part for each size, with a real stream behind it, since the step takes
  // the sizes from the streams.
  auto parts = [](DbObject* o, std::vector<uint32_t> kbs) {
    for (uint32_t kb : kbs) {
      ref<DbObject> part;
      ASSERT_EQ(DbDatabase::CreateSubobject(pool, 39, o, &part), 0);
      part->SetFile(A(39, "File"), UpgradeSteps::Stream(kb));
      o->AddObject(A(14, "Part"), part.get());
    }
  };
  const DbAttrId size = A(14, "StreamFileSize");
  RunStepCases({
      {"retired action", 35, 1, [&](DbObject* o) { Link(pool, o, 0x230013, target); },
       [](DbObject* o) { EXPECT_TRUE(o->GetBit(kDbAttrBits, 0)); }},
      {"stream sizes summed", 14, 3,
       [&](DbObject* o) {
         o->SetInt(A(14, "State"), 4);
         // The expected size is in kilobytes: 1024 + 2048 = 3072.
         parts(o, {1024, 2048});
       },
       [&](DbObject* o) { EXPECT_EQ(Ints(o, size), std::vector<int32_t>{3072}); }},
      {"a size already there stays", 14, 3,
       [&](DbObject* o) {
         o->SetInt(A(14, "State"), 5);
         // The stream would give 1024, so a remaining 7 shows that the stored size was not
         // replaced.
         o->SetInt(size, 7);
         parts(o, {1024});
       },
       [&](DbObject* o) { EXPECT_EQ(Ints(o, size), std::vector<int32_t>{7}); }},
      {"no size before the recording ends", 14, 3,
       [&](DbObject* o) {
         // The same kind of part as in the other cases, but with state 3 no size may be written.
         o->SetInt(A(14, "State"), 3);
         parts(o, {1024});
       },
       [&](DbObject* o) { EXPECT_EQ(o->GetCount(size), 0); }},
      {"a scored suggestion keeps its score as sub-priority", 14, 5,
       [](DbObject* o) {
         o->SetInt(A(14, "SelectionType"), 6);
         o->SetInt(A(14, "Score"), 9);
       },
       [](DbObject* o) { EXPECT_EQ(Ints(o, A(14, "SubPriority")), std::vector<int32_t>{9}); }},
      {"an old disk behaviour becomes 5", 14, 5,
       [](DbObject* o) {
         ref<DbObject> b;
         ASSERT_EQ(DbDatabase::CreateSubobject(pool, 126, o, &b), 0);
         b->SetInt(A(126, "TunerBehavior"), 2);
         // Only the disk behaviour changes, from 9 to 5. The tuner behaviour next to it must still
         // be 2.
         b->SetInt(A(126, "DiskBehavior"), 9);
         o->SetObject(A(14, "RecordingBehavior"), b.get());
       },
       [](DbObject* o) {
         ref<DbObject> b;
         ASSERT_EQ(o->GetObject(A(14, "RecordingBehavior"), 0, &b), 0);
         EXPECT_EQ(b->GetIntOr(A(126, "TunerBehavior"), -1), 2);
         EXPECT_EQ(b->GetIntOr(A(126, "DiskBehavior"), -1), 5);
       }},
  });
  // Belongs to the first case: retiring the action also moved the recording it names from state 4
  // to 6. It is checked here because a case reads back only its own object.
  Read1(target, [](DbObject* o) { EXPECT_EQ(o->GetIntOr(A(14, "State"), -1), 6); });
}

// A 1.3 box's setup is marked in the update history (once its set-up was
// complete) and gains its service info.
TEST_F(UpgradeSteps, TheSetupOfA13BoxIsMarked) {
  const DbAttrId complete = A(43, "CompleteOBSOLETE"), info = A(43, "ServiceInfoOBSOLETE");
  // Returns the mark, or the error status in its place when the history cannot be opened, so that
  // one number covers both outcomes.
  auto history = []() {
    int32_t mark = -1;
    ZelStatus s = Tx([&]() -> ZelStatus {
      ref<DbObject> h;
      ZelStatus e = DbDatabase::OpenObject(pool, "/State/UpdateHistory", &h);
      if (!e) mark = h->GetIntOr(A(103, "WasUpgradedFrom1_3"), -1);
      return e;
    });
    return s ? static_cast<int32_t>(s) : mark;
  };
  const uint32_t setup = Make(43, [&](DbObject* o) {
    // With 2 the set-up does not count as complete, so the first step must leave no update history
    // behind.
    o->SetInt(complete, 2);
    o->SetInt(A(43, "LastSuccessCallOBSOLETE"), 77);
  });
  ASSERT_NE(setup, 0u);
  ASSERT_EQ(Step(setup, 2), 0);
  EXPECT_EQ(history(), static_cast<int32_t>(errDbNotFound));
  // Complete now: marked, and the service info made before is reused.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              ZelStatus s = DbActive::OpenObject(pool, setup, -1, &o);
              // The second step finds 1, writes the mark and turns this value into 7, as checked
              // below.
              if (!s) o->SetInt(complete, 1);
              return s;
            }),
            0);
  ASSERT_EQ(Step(setup, 2), 0);
  EXPECT_EQ(history(), 1);
  Read1(setup, [&](DbObject* o) {
    EXPECT_EQ(Ints(o, complete), std::vector<int32_t>{7});
    ASSERT_EQ(o->GetCount(info), 1);
    ref<DbObject> i;
    ASSERT_EQ(o->GetObject(info, 0, &i), 0);
    // The time of the last successful call, 77, was copied from the setup into the service info.
    EXPECT_EQ(Ints(i.get(), A(61, "LastSuccessPGDCallOBSOLETE")), std::vector<int32_t>{77});
  });
}

TEST_F(UpgradeSteps, EpisodiaChannelsUsersAndSources) {
  uint32_t request = Make(109, [](DbObject* o) { o->SetStringUtf8(A(109, "Name"), "Kids/News\\\x01\x7f ok"); });
  ASSERT_NE(request, 0u);
  char name[64];
  // The slash, the backslash and the two control characters 0x01 and 0x7f each become an
  // underscore, while the blank stays. A colon and the request's fsid in eight hex digits follow.
  snprintf(name, sizeof name, "Kids_News___ ok:%08x", request);
  const std::string requestName = name;
  // The variable bitrate cases at the end of this test read their record quality, 50, from this
  // setup.
  Make(43, [](DbObject* o) { o->SetInt(A(43, "RecordQualityOBSOLETE"), 50); });
  const DbAttrId ratings = A(68, "TvAdvisory"), vbr = A(42, "VariableBitrate"), remote = A(42, "DBSRemoteMethod");
  std::vector<StepCase> cases = {
      {"capture request named", 48, 5,
       [&](DbObject* o) {
         Link(pool, o, A(48, "CaptureRequestOBSOLETE"), request);
         o->SetInt(A(48, "FirstRunOBSOLETE"), 3);
       },
       [&](DbObject* o) {
         EXPECT_STREQ(o->GetStringIfSet(A(48, "CaptureRequestName")), requestName.c_str());
         EXPECT_EQ(o->GetCount(A(48, "CaptureRequestOBSOLETE")), 0);
         EXPECT_EQ(o->GetCount(A(48, "FirstRunOBSOLETE")), 0);
         EXPECT_EQ(Ints(o, A(48, "ShowStatus")), std::vector<int32_t>{1});
       }},
      {"a show status stays", 48, 5, [](DbObject* o) { o->SetInt(A(48, "ShowStatus"), 0); },
       [](DbObject* o) { EXPECT_EQ(Ints(o, A(48, "ShowStatus")), std::vector<int32_t>{0}); }},
      {"surf copied", 24, 2, [](DbObject* o) { o->SetInt(A(24, "Surf"), 0); },
       [](DbObject* o) { EXPECT_EQ(Ints(o, A(24, "Record")), std::vector<int32_t>{0}); }},
      {"no surf records", 24, 2, [](DbObject*) {},
       [](DbObject* o) { EXPECT_EQ(Ints(o, A(24, "Record")), std::vector<int32_t>{1}); }},
      {"auto-lock moved", 68, 3,
       [](DbObject* o) {
         // Only the login "LOCK" takes the old flag over; the case with "KIDS" below has the same
         // flag and gets no AutoRelock.
         o->SetStringUtf8(A(68, "Login"), "LOCK");
         o->SetInt(A(68, "AutoLockOBSOLETE"), 0);
       },
       [](DbObject* o) {
         EXPECT_EQ(Ints(o, A(68, "AutoRelock")), std::vector<int32_t>{0});
         EXPECT_EQ(o->GetCount(A(68, "AutoLockOBSOLETE")), 0);
       }},
      {"lock user relocks", 68, 3, [](DbObject* o) { o->SetStringUtf8(A(68, "Login"), "LOCK"); },
       [](DbObject* o) { EXPECT_EQ(Ints(o, A(68, "AutoRelock")), std::vector<int32_t>{1}); }},
      {"other users keep theirs", 68, 3,
       [](DbObject* o) {
         o->SetStringUtf8(A(68, "Login"), "KIDS");
         o->SetInt(A(68, "AutoLockOBSOLETE"), 0);
       },
       [](DbObject* o) { EXPECT_EQ(o->GetCount(A(68, "AutoRelock")), 0); }},
      {"unlock user retired, advisories split", 68, 5,
       [](DbObject* o) {
         o->SetStringUtf8(A(68, "Login"), "UNLO");
         o->SetInt(A(68, "TVAdvisorys"), 0x1f0000 | 0x8);
       },
       [&](DbObject* o) {
         EXPECT_TRUE(o->GetBit(kDbAttrBits, 0));
         // The old mask is left at 0 rather than removed, so the list holds one value.
         EXPECT_EQ(Ints(o, A(68, "TVAdvisorys")), std::vector<int32_t>{0});
         std::vector<int32_t> got;
         for (int32_t i = 0; i < o->GetCount(ratings); i++) {
           ref<DbObject> r;
           ASSERT_EQ(o->GetObject(ratings, i, &r), 0);
           EXPECT_EQ(r->GetIntOr(A(118, "TVRating"), -1), 0);
           got.push_back(r->GetIntOr(A(118, "TVAdvisory"), -1));
         }
         // Six ratings are made, in a fixed order and each with TVRating 0. Their advisories use
         // only bits of 0x1f0000; the 0x8 of the old mask appears in none of them.
         EXPECT_EQ(got, (std::vector<int32_t>{0, 0x100000, 0, 0xf0000, 0xf0000, 0x70000}));
       }},
      {"ratings there stay", 68, 5,
       [](DbObject* o) {
         o->SetInt(A(68, "TVAdvisorys"), 0x10000);
         ref<DbObject> r;
         // One rating, even an empty one, is enough to stop the split, so the old mask keeps its
         // 0x10000.
         ASSERT_EQ(DbDatabase::CreateSubobject(pool, 118, o, &r), 0);
         o->AddObject(A(68, "TvAdvisory"), r.get());
       },
       [&](DbObject* o) {
         EXPECT_EQ(o->GetCount(ratings), 1);
         EXPECT_EQ(Ints(o, A(68, "TVAdvisorys")), std::vector<int32_t>{0x10000});
       }},
      {"remote method of type 5", 42, 5,
       [&](DbObject* o) {
         o->SetInt(A(42, "SignalType"), 5);
         // Only signal type 5 turns method 1 into 2. The next case has the same method with type 4
         // and keeps it.
         o->SetInt(remote, 1);
       },
       [&](DbObject* o) { EXPECT_EQ(Ints(o, remote), std::vector<int32_t>{2}); }},
      {"remote method of type 4", 42, 5,
       [&](DbObject* o) {
         o->SetInt(A(42, "SignalType"), 4);
         o->SetInt(remote, 1);
       },
       [&](DbObject* o) { EXPECT_EQ(Ints(o, remote), std::vector<int32_t>{1}); }},
  };
  // Variable bitrate by signal type at record quality 50; -1: left unset.
  for (auto [type, want] : {std::pair{1, 0}, {2, 0}, {3, 1}, {4, -1}, {5, 0}, {6, -1}, {9, 0}}) {
    // The type is copied into the lambdas, since they run only in RunStepCases, long after this
    // turn of the loop has ended.
    cases.push_back({"variable bitrate", 42, 3, [type = type](DbObject* o) { o->SetInt(A(42, "SignalType"), type); },
                     [&, type = type, want = want](DbObject* o) {
                       EXPECT_EQ(o->GetIntOr(vbr, -1), want) << type;
                     }});
  }
  cases.push_back({"a bitrate there stays", 42, 3,
                   [&](DbObject* o) {
                     o->SetInt(A(42, "SignalType"), 3);
                     o->SetInt(vbr, 0);
                   },
                   [&](DbObject* o) { EXPECT_EQ(Ints(o, vbr), std::vector<int32_t>{0}); }});
  RunStepCases(cases);
}

// The settings the setup kept in its service info move too, a string list
// whole; the setup then no longer names its service info. SCART settings
// already in the new form win over the old ones.
TEST_F(UpgradeSteps, ServiceInfoSettingsMoveIntoTheirConfigurations) {
  const DbAttrId oldScart = A(43, "ScartSettingsOBSOLETE");
  // This configuration exists before the step, with an AuxInput of 1. The setup below brings 2, so
  // the result shows which of them won.
  Make(133, [](DbObject* o) {
    ref<DbObject> scart;
    ASSERT_EQ(DbDatabase::CreateSubobject(pool, 102, o, &scart), 0);
    scart->SetInt(A(102, "AuxInput"), 1);
    o->SetObject(A(133, "ScartSettings"), scart.get());
  });
  const uint32_t setup = Make(43, [&](DbObject* o) {
    o->SetInt(A(43, "CompleteOBSOLETE"), 7);
    o->SetInt(A(43, "DemoModeOBSOLETE"), 1);
    o->SetStringUtf8(A(43, "DialPrefixOBSOLETE"), "9");
    ref<DbObject> info, scart;
    ASSERT_EQ(DbDatabase::CreateSubobject(pool, 61, o, &info), 0);
    info->SetStringUtf8(A(61, "DialInNumOBSOLETE"), "555");
    info->SetInt(A(61, "ForceBackhaulOBSOLETE"), 1);
    info->SetStringUtf8(A(61, "SwSystemNameOBSOLETE"), "sys");
    // Two values, so that a move of the first one alone would be noticed.
    for (const char* g : {"a", "b"}) info->AddStringUtf8(A(61, "DataGroupListOBSOLETE"), g);
    o->SetObject(A(43, "ServiceInfoOBSOLETE"), info.get());
    ASSERT_EQ(DbDatabase::CreateSubobject(pool, 102, o, &scart), 0);
    scart->SetInt(A(102, "AuxInput"), 2);
    o->SetObject(oldScart, scart.get());
  });
  ASSERT_NE(setup, 0u);
  ASSERT_EQ(Step(setup, 5), 0);
  Read1(setup, [&](DbObject* o) {
    EXPECT_EQ(o->GetCount(A(43, "ServiceInfoOBSOLETE")), 0);
    // The old SCART settings stay where they were, because the configuration already had its own
    // and nothing was moved.
    EXPECT_EQ(o->GetCount(oldScart), 1);
  });
  // Opens one configuration by its path and checks it in the same transaction. The message names
  // the path, as all calls share these lines.
  auto config = [](const char* path, auto check) {
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> c;
                ZelStatus s = DbDatabase::OpenObject(pool, path, &c);
                if (!s) check(c.get());
                return s;
              }),
              0)
        << path;
  };
  config("/State/GeneralConfig", [](DbObject* c) { EXPECT_EQ(Ints(c, A(134, "Complete")), std::vector<int32_t>{7}); });
  config("/State/Vismora", [](DbObject* c) { EXPECT_EQ(Ints(c, A(84, "DemoMode")), std::vector<int32_t>{1}); });
  config("/State/PhoneConfig", [](DbObject* c) {
    EXPECT_STREQ(c->GetStringIfSet(A(135, "DialPrefix")), "9");
    EXPECT_STREQ(c->GetStringIfSet(A(135, "DialInNum")), "555");
  });
  config("/State/ArmConfig", [](DbObject* c) { EXPECT_EQ(Ints(c, A(137, "ForceBackhaul")), std::vector<int32_t>{1}); });
  config("/State/ServiceConfig", [](DbObject* c) {
    EXPECT_STREQ(c->GetStringIfSet(A(140, "SwSystemName")), "sys");
    const DbAttrId groups = A(140, "DataGroupList");
    // Both the number and the order of the strings have to survive the move.
    ASSERT_EQ(c->GetCount(groups), 2);
    EXPECT_STREQ(c->GetStringAt(groups, 0), "a");
    EXPECT_STREQ(c->GetStringAt(groups, 1), "b");
  });
  config("/State/AvConfig", [](DbObject* c) {
    ref<DbObject> scart;
    ASSERT_EQ(c->GetObject(A(133, "ScartSettings"), 0, &scart), 0);
    EXPECT_EQ(Ints(scart.get(), A(102, "AuxInput")), std::vector<int32_t>{1});
  });
}

// The resource chain: software systems (by every name, once) to their state
// templates, to groups, also from the resource states, to holders and
// resources, each gathered once.
TEST_F(UpgradeSteps, ResourceCollectorsFollowTheChainOnce) {
  const uint32_t resource = Make(127, [](DbObject* o) { o->SetStringUtf8(A(127, "MimeType"), "image/png"); });
  auto holder = [&]() { return Make(128, [&](DbObject* o) { Link(pool, o, A(128, "QeloResource"), resource); }); };
  const uint32_t h1 = holder(), h2 = holder();
  auto group = [&](uint32_t h) { return Make(129, [&](DbObject* o) { Link(pool, o, A(129, "QeloResourceHolder"), h); }); };
  // The third group shares its holder with the first, and both holders share one resource, so a
  // collector that did not drop duplicates would list them twice.
  const uint32_t g1 = group(h1), g2 = group(h2), g3 = group(h1);
  ASSERT_TRUE(resource && h1 && h2 && g1 && g2 && g3);
  Make(12, [&](DbObject* o) {
    o->SetStringUtf8(A(12, "Name"), "S1");
    o->SetInt(A(12, "Active"), 1);  // also "/SwSystem/ACTIVE"
    ref<DbObject> t;
    ASSERT_EQ(DbDatabase::CreateSubobject(pool, 131, o, &t), 0);
    // The template gives g1 and g2, and the resource state further down gives g2 and g3. Together
    // that is g1, g2 and g3, with g2 gathered once.
    Link(pool, t.get(), A(131, "QeloResourceGroup"), g1);
    Link(pool, t.get(), A(131, "QeloResourceGroup"), g2);
    o->AddObject(A(12, "QeloResourceStateTemplate"), t.get());
  });
  Make(130, [&](DbObject* o) {
    o->SetInt(A(130, "Status"), 2);  // "/QeloRes/State/Active"
    Link(pool, o, A(130, "QeloResourceGroup"), g2);
    Link(pool, o, A(130, "QeloResourceGroup"), g3);
  });
  ref<DbUpgrader> u = new (pool) DbUpgrader(pool);
  DbIdList ids(pool);
  ASSERT_EQ(u->GetObjIdsOfType(129, &ids), 0);
  EXPECT_EQ(Files(ids), (std::vector<uint32_t>{g1, g2, g3}));
  // The list from the call before is passed again without being emptied, so this also checks that
  // old ids do not remain in it.
  ASSERT_EQ(u->GetObjIdsOfType(128, &ids), 0);
  EXPECT_EQ(Files(ids), (std::vector<uint32_t>{h1, h2}));
  ASSERT_EQ(u->GetObjIdsOfType(127, &ids), 0);
  EXPECT_EQ(Files(ids), (std::vector<uint32_t>{resource}));
}

TEST_F(UpgradeSteps, NothingToCollectIsNoError) {
  ref<DbUpgrader> u = new (pool) DbUpgrader(pool);
  DbIdList ids(pool);
  for (uint16_t type : {43, 97, 24, 42, 129, 128, 127, 139, 14}) {
    // An entry left over from earlier, which must be gone afterwards even though nothing was
    // found.
    ids.Append(DbObjId{1, -1});
    EXPECT_EQ(u->GetObjIdsOfType(type, &ids), 0) << type;
    EXPECT_EQ(ids.Count(), 0) << type;
  }
}

// The correlation holders of every "CP" data set are gathered; an entry of
// another type there adds nothing and takes nothing away.
TEST_F(UpgradeSteps, CorrelationHoldersOfEveryDataSet) {
  auto holder = [](const char* name) {
    return Make(139, [&](DbObject* o) { o->SetStringUtf8(A(139, "Name"), name); });
  };
  const uint32_t h1 = holder("one"), h2 = holder("two"), other = holder("other");
  auto dataSet = [](const char* name, uint32_t h) {
    return Make(65, [&](DbObject* o) {
      o->SetStringUtf8(A(65, "Name"), name);
      Link(pool, o, A(65, "Data"), h);
    });
  };
  ASSERT_TRUE(dataSet("CP1", h1) && dataSet("CP2", h2) && dataSet("LogoVersion", other));
  ASSERT_NE(Make(3, [](DbObject* o) { o->AddStringUtf8(kDbAttrPath, "/DataSet/CPzz"); }), 0u);
  ref<DbUpgrader> u = new (pool) DbUpgrader(pool);
  DbIdList ids(pool);
  ASSERT_EQ(u->GetObjIdsOfType(139, &ids), 0);
  EXPECT_EQ(Files(ids), (std::vector<uint32_t>{h1, h2}));
  // The object of "LogoVersion" is of type 139 and is still returned for type 97, so here the data
  // set's name decides and not the type of the object.
  ASSERT_EQ(u->GetObjIdsOfType(97, &ids), 0);
  EXPECT_EQ(Files(ids), (std::vector<uint32_t>{other}));
}

// Runs that pass through major 2 or 3 drop the server versions of the
// satellite guide's channels and stations, and of nothing else.
TEST_F(UpgradeSteps, SatelliteGuideServerVersionsGo) {
  auto served = [](uint16_t type, const char* id) {
    return Make(type, [&](DbObject* o) {
      o->AddStringUtf8(kDbAttrServerId, id);
      o->SetInt(kDbAttrServerVersion, 3);
    });
  };
  // These two meet both conditions, a type of 87 or 5 and an id that starts with A. Of the two
  // below, the program has the wrong type and the plain station the wrong id.
  const uint32_t channel = served(87, "A00000001"), station = served(5, "A00000002");
  const uint32_t program = served(3, "A00000003"), plain = served(5, "S00000004");
  ASSERT_TRUE(channel && station && program && plain);
  // The name contains the id, the type 87 and the version 3, which shows that the object was filed
  // under its server version before the step.
  ASSERT_NE(Named("/Server/A00000001:87:3:0"), 0u);
  ref<DbUpgrader> u = new (pool) DbUpgrader(pool);
  // Taken by its place in the table, so changing the order of the entries there would make this
  // test call another method.
  const DbMiscUpgradeMethod remove = kDbMiscUpgradeMethodsAfter[3];
  auto versions = [&]() {
    std::vector<int32_t> out;
    for (uint32_t fsid : {channel, station, program, plain})
      Read1(fsid, [&](DbObject* o) { out.push_back(o->GetIntOr(kDbAttrServerVersion, -1)); });
    return out;
  };
  // With major 3 in both pairs the method changes nothing. The second context starts from 1.31,
  // normalised to 2.31, and there the versions go.
  DbUpgradeContext fromThree{pool, u->Logger(), 3, 38, 3, 38, 5};
  ASSERT_EQ(remove(&fromThree), 0);
  EXPECT_EQ(versions(), (std::vector<int32_t>{3, 3, 3, 3}));
  DbUpgradeContext fromTwo{pool, u->Logger(), 1, 31, 2, 31, 5};
  ASSERT_EQ(remove(&fromTwo), 0);
  EXPECT_EQ(versions(), (std::vector<int32_t>{-1, -1, 3, 3}));
}

// A database that a 5.67 or later program already indexed in the current
// form only loses its old index; older ones have it converted.
TEST_F(UpgradeSteps, TheOldGuideIndexGoesFromLateVersions) {
  // A folder with a single one-byte file is enough for the late case, which only removes the old
  // index and does not read it.
  ASSERT_EQ(Tx([]() -> ZelStatus {
              uint32_t dir = 0, file = 0;
              ZelStatus s = NmPath::Mkdir(pool, "/GuideIndex", &dir);
              if (!s) s = FsFile::Put(TmTransaction::Current(), "x", 1, &file);
              return s ? s : NmPath::Link(pool, "/GuideIndex/Station.index", file);
            }),
            0);
  ref<DbUpgrader> u = new (pool) DbUpgrader(pool);
  const DbMiscUpgradeMethod upgradeIndex = kDbMiscUpgradeMethodsAfter[4];
  DbUpgradeContext late{pool, u->Logger(), 5, 67, 4, 67, 5};
  ASSERT_EQ(upgradeIndex(&late), 0);
  EXPECT_EQ(Named("/GuideIndex"), 0u);
  // No new index is built here either, as a database of this version is taken to have one already.
  EXPECT_EQ(Named("/GuideIndexV2"), 0u);
  // The late run removed the folder, so the early one needs a new one to work on.
  ASSERT_EQ(Tx([]() -> ZelStatus {
              uint32_t dir = 0;
              return NmPath::Mkdir(pool, "/GuideIndex", &dir);
            }),
            0);
  // The conversion's own outcome is the index builders' matter (an old
  // folder without pairs gives errNmNameNotFound): only that it ran counts.
  DbUpgradeContext early{pool, u->Logger(), 5, 66, 4, 66, 5};
  upgradeIndex(&early);
  EXPECT_NE(Named("/GuideIndexV2"), 0u);
  EXPECT_NE(Named("/GuideIndex"), 0u);
}

// An object that fails the schema check after its upgrade keeps its old
// form; the version is still stored, and the box then stops through the
// file system's assertion with the volume marked for repair.
TEST_F(UpgradeSteps, AFailedSchemaCheckStopsTheBox) {
  // Complete is left out on purpose: the required attributes stay missing, so the schema check
  // after the upgrade has something to reject.
  const uint32_t bad = Make(14, [](DbObject* o) {
    o->AddStringUtf8(kDbAttrPath, "/Recording/bad");
    o->SetInt(A(14, "ContentType"), 2);
  });
  ASSERT_NE(bad, 0u);
  StoreVersion(4, 10);
  const std::string out = kelutest::Root() + "/convert.out";
  // The assertion ends the process that hits it, so the run takes place in a child. What it prints
  // goes to a file, where the parent can read it afterwards.
  pid_t child = fork();
  if (child == 0) {
    int fd = open(out.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    ZelLogToStdout(1);
    RunUpgrader();
    _exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Clears the panic stop that the child left in the volume's globals, before this process opens
  // transactions on the volume again.
  pVolumeG->Globals()->nPanicStopHolderM = 0;
  const std::string text = kelutest::ReadFile(out);
  EXPECT_NE(text.find("Check Schema failed on objId:" + std::to_string(bad) + " type:14"), std::string::npos) << text;
  EXPECT_NE(text.find("fSchemaCheckFailed -> Rebooting and running mfsFix."), std::string::npos) << text;
  // Contains the line number of the assertion, so an edit above it in the upgrader's source has to
  // be followed here.
  EXPECT_NE(text.find("Filesystem assert: false at DbUpgrader line 1949 in int DbUpgrader::Run()"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Filesystem flagged as inconsistent!"), std::string::npos) << text;
  // The conversion message must be missing, because the run stops before it would be written.
  EXPECT_EQ(text.find("Conversion to version"), std::string::npos) << text;
  EXPECT_NE(kelutest::ReadFile(kelutest::Root() + "/var/log/reboots"), "");
  EXPECT_EQ(Stored(), std::make_pair(5, 72));
  Read1(bad, [](DbObject* o) {
    EXPECT_EQ(Ints(o, A(14, "ContentType")), std::vector<int32_t>{2});
    EXPECT_EQ(o->GetCount(A(14, "RecordingBehavior")), 0);
  });
}

}  // namespace
