// Slices written from a mounted database by the writer and loaded back by
// the object-building loader: new objects behind PlaceHolders, versions and
// skipping, waiting objects swapped in when their targets arrive, and the
// checks on attributes and names that come from downloaded data.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "db/core/dbslice.h"
#include "db/core/dbsliceformat.h"
#include "db/core/dbsliceloader.h"
#include "db/core/dbreportingloader.h"
#include "db/core/dbstatus.h"
#include "db/core/tests/dbfixture.h"
#include "mfs/nmdir.h"
#include "mfs/nmpath.h"
#include "platform/kelupath.h"
#include "runtime/packer.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"

namespace {

using dbtest::DbVolume;
using Bytes = std::vector<uint8_t>;

// Types of the schema. An icebox (147) has only optional attributes and
// sections (148) as subobjects; the test type 1 has required ones, with a
// required subobject of type 2; a software system (12) has many dependencies.
constexpr uint16_t kIcebox = 147, kSection = 148, kT1 = 1, kT2 = 2, kSwSystem = 12, kQelo = 131;
constexpr DbAttrId kFileName = 0x930010, kIceboxType = 0x930011, kRecording = 0x930014, kMfsId = 0x930015,
                   kSections = 0x930017, kSectionName = 0x940010, kSectionFileId = 0x940011;
constexpr DbAttrId kOSD = 0x10019, kOON = 0x1001B, kOMN = 0x1001E, kOMD = 0x1001F;
constexpr DbAttrId kModule = 0xC0012, kQeloTemplate = 0xC0018, kQeloGroup = 0x830010;

// Hand-built slices for what the writer never makes.
struct Raw {
  Bytes block = Bytes(1 << 17);
  BlockPacker p{block.data(), static_cast<uint32_t>(block.size())};
  Raw() { p.PutByte(tyPktGroup); }
  uint32_t mark = 0;
  Raw& Begin(uint8_t packet, int32_t type, int32_t id, int32_t version) {
    mark = DbSliceBeginItem(&p);
    p.PutByte(packet);
    DbSlicePackMain(&p, type, id, version);
    return *this;
  }
  Raw& Int(int32_t number, int32_t v) {
    DbSlicePackAttr(&p, number, kDbSliceInt);
    p.PackVarInt(v);
    return *this;
  }
  Raw& Str(int32_t number, const std::string& s) {
    DbSlicePackAttr(&p, number, kDbSliceString);
    DbSlicePackString(&p, s.data(), static_cast<uint32_t>(s.size()));
    return *this;
  }
  Raw& Ref(int32_t number, int32_t id) {
    DbSlicePackAttr(&p, number, kDbSliceObject);
    DbSlicePackObjRef(&p, kIcebox, id);
    return *this;
  }
  Raw& SubRef(int32_t number, int32_t type, int32_t subId) {
    DbSlicePackAttr(&p, number, kDbSliceObject);
    DbSlicePackSubRef(&p, type, subId);
    return *this;
  }
  Raw& File(int32_t number, const std::string& s) {
    DbSlicePackAttr(&p, number, kDbSliceFile);
    DbSlicePackDataFile(&p, s.data(), static_cast<uint32_t>(s.size()));
    return *this;
  }
  // Ends the attributes before: the main record's or a subobject's.
  Raw& Sub(int32_t type, int32_t subId) {
    DbSlicePackEndAttrs(&p);
    DbSlicePackSub(&p, type, subId);
    return *this;
  }
  Raw& End() {
    DbSlicePackEndAttrs(&p);
    DbSliceEndItem(&p, mark);
    return *this;
  }
  Bytes Done() {
    EXPECT_EQ(p.Failed(), 0);
    return Bytes(block.begin(), block.begin() + p.Size());
  }
};

struct SliceLoad : DbVolume {
  void SetUp() override {
    DbVolume::SetUp();
    setenv("HOSTNAME", "s1-test", 1);
    ZelLogToStdout(0);
  }
  void TearDown() override {
    unsetenv("HOSTNAME");
    DbVolume::TearDown();
  }

  static ref<DbSliceLoader> Loader(int32_t mode = tyLoadPlain) {
    ZelStatus status = -1;
    ref<DbSliceLoader> loader = new (pool) DbSliceLoader(mode, &status);
    EXPECT_EQ(status, 0);
    return loader;
  }
  // Writes the primaries of the files into the slice at path.
  static void Write(const char* path, const std::vector<uint32_t>& files) {
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ref<DbSlice> slice = new (pool) DbSlice(pool, path);
                ZelStatus err = slice->AddComment("test slice");
                for (uint32_t fsid : files) {
                  ref<DbObject> o;
                  if (!err) err = DbDatabase::OpenPrimaryObject(pool, fsid, &o);
                  if (!err) err = slice->AddObject(o);
                }
                return err;
              }),
              0);
  }
  static ZelStatus LoadFile(const char* path, int32_t mode = tyLoadPlain) { return Loader(mode)->ProcessFile(path); }
  static ZelStatus LoadBytes(const Bytes& b, int32_t mode = tyLoadPlain) {
    BlockUnpacker u(b.data(), static_cast<uint32_t>(b.size()));
    return Loader(mode)->ProcessUnpacker(&u, "test");
  }
  static std::string Server(uint32_t id) { return "/Server/" + std::to_string(id); }
  // fn(primary, secondary or null) on the file the name links.
  template <class Fn>
  static void Look(const std::string& path, Fn fn) {
    uint32_t fsid = Named(path.c_str());
    ASSERT_NE(fsid, 0u) << path;
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> primary, secondary;
                ZelStatus err = DbActive::OpenObject(pool, fsid, kDbIdPrimary, &primary);
                if (err) return err;
                if (DbActive::OpenObject(pool, fsid, kDbIdSecondary, &secondary)) secondary = nullptr;
                fn(primary.get(), secondary.get());
                return kZelOk;
              }),
              0);
  }
  static uint32_t Target(DbObject* o, DbAttrId id, int32_t i = 0) { return o->GetObjFsIdAt(id, i); }
  void RoundTrip(int32_t mode);
};

// Both modes load what the writer wrote: values, a data file across pages,
// a subobject referenced twice and written once, a reference to another
// object by its fsid.
void SliceLoad::RoundTrip(int32_t mode) {
  Bytes contents = Pattern(5000, 7);
  uint32_t other = Make(kIcebox, [](DbObject* o) { o->AddInt(kIceboxType, 11); });
  uint32_t data = 0;
  uint32_t main = Make(kIcebox, [&](DbObject* o) {
    o->AddInt(kIceboxType, -8193);
    o->AddStringUtf8(kFileName, "caf\xc3\xa9");
    ref<DbObject> s1, s2, target;
    ASSERT_EQ(DbDatabase::CreateSubobject(pool, kSection, o, &s1), 0);
    ASSERT_EQ(DbDatabase::CreateSubobject(pool, kSection, o, &s2), 0);
    s1->AddInt(kSectionFileId, 7);
    s1->AddInt(kSectionFileId, 8);
    s1->AddStringUtf8(kSectionName, "");
    s2->AddInt(kSectionFileId, 9);
    o->AddObject(kSections, s1);
    o->AddObject(kSections, s2);
    o->AddObject(kSections, s1);
    ASSERT_EQ(DbDatabase::OpenPrimaryObject(pool, other, &target), 0);
    o->AddObjectWithoutSchemaCheck(kRecording, target);  // any target, as the loader makes them
    ASSERT_EQ(FsFile::Put(TmTransaction::Current(), contents.data(), 5000, &data), 0);
    o->AddFile(kMfsId, data);
  });
  ASSERT_NE(main, 0u);
  Write("/var/round.slice", {other, main});
  ASSERT_EQ(LoadFile("/var/round.slice", mode), 0);

  uint32_t loadedOther = Named(Server(other).c_str());
  EXPECT_NE(loadedOther, 0u);
  Look(Server(main), [&](DbObject* o, DbObject* secondary) {
    EXPECT_EQ(secondary, nullptr);  // the PlaceHolder went after the load
    EXPECT_NE(o->GetFsId(), main);
    EXPECT_EQ(o->GetType(), kIcebox);
    EXPECT_EQ(o->File()->CountObjects(kIcebox), 1);
    EXPECT_EQ(o->File()->CountObjects(kSection), 2);
    EXPECT_STREQ(o->GetStringIfSet(kDbAttrServerId), std::to_string(main).c_str());
    EXPECT_EQ(o->GetIntOr(kDbAttrServerVersion, -1), 1);
    EXPECT_EQ(o->GetInt(kIceboxType), -8193);
    EXPECT_STREQ(o->GetStringAt(kFileName, 0), "caf\xc3\xa9");
    EXPECT_EQ(Target(o, kRecording), loadedOther);
    ASSERT_EQ(o->GetCount(kSections), 3);
    EXPECT_EQ(o->GetObjIdAt(kSections, 0).idSubobject, o->GetObjIdAt(kSections, 2).idSubobject);
    ref<DbObject> s1, s2;
    ASSERT_EQ(o->GetObject(kSections, 0, &s1), 0);
    ASSERT_EQ(o->GetObject(kSections, 1, &s2), 0);
    ASSERT_EQ(s1->GetCount(kSectionFileId), 2);
    EXPECT_EQ(s1->GetIntAt(kSectionFileId, 1), 8);
    EXPECT_STREQ(s1->GetStringAt(kSectionName, 0), "");
    EXPECT_EQ(s2->GetInt(kSectionFileId), 9);
    uint32_t file = o->GetFile(kMfsId);
    EXPECT_NE(file, data);
    Bytes got(6000);
    uint32_t n = 0, size = 0;
    ASSERT_EQ(FsFile::Get(TmTransaction::Current(), FsFile::tyFile, file, got.data(), 6000, &n, &size), 0);
    got.resize(n);
    EXPECT_EQ(got, contents);
  });
}

TEST_F(SliceLoad, RoundTripPlain) { RoundTrip(tyLoadPlain); }
TEST_F(SliceLoad, RoundTripCoded) { RoundTrip(tyLoadSnow); }

// The writer's bytes, read with the format tables: an object with no
// attribute but Version is type, fsid, version and the end byte.
TEST_F(SliceLoad, WriterBytesAndRefusals) {
  uint32_t bare = Make(kIcebox, [](DbObject*) {});
  Write("/var/bare.slice", {bare});
  std::string b = kelutest::ReadFile(KeluPath("/var/bare.slice"));
  Bytes want = {tyPktGroup, 0, 0, 0, 15, tyPktSkip, 0, 0, 0, 10};
  for (char c : std::string("test slice")) want.push_back(static_cast<uint8_t>(c));
  ASSERT_LT(bare, 8192u);
  // Type 147 takes two varint bytes, the fsid one or two.
  Bytes item = {tyPktGeneric, 0x80, 147};
  if (bare < 64)
    item.push_back(static_cast<uint8_t>(bare));
  else
    item.insert(item.end(), {static_cast<uint8_t>(0x80 | bare >> 8), static_cast<uint8_t>(bare)});
  item.insert(item.end(), {1, 0});
  want.insert(want.end(), {0, 0, 0, static_cast<uint8_t>(item.size())});
  want.insert(want.end(), item.begin(), item.end());
  EXPECT_EQ(Bytes(b.begin(), b.end()), want);

  logtest::LogCollector log;
  // A missing folder: every write fails, and says so.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbSlice> slice = new (pool) DbSlice(pool, "/var/no/such/dir.slice");
              ref<DbObject> o;
              EXPECT_EQ(DbDatabase::OpenPrimaryObject(pool, bare, &o), 0);
              EXPECT_EQ(slice->AddComment("x"), errZelSystemCall);
              EXPECT_EQ(slice->AddObject(o), errZelSystemCall);
              return kZelOk;
            }),
            0);
  EXPECT_TRUE(log.Saw("Generate slice FAILED. (0x50005)"));
  // Not a slice host: nothing is written, and the process goes on.
  for (const char* host : {"", "box1", static_cast<const char*>(nullptr)}) {
    if (host)
      setenv("HOSTNAME", host, 1);
    else
      unsetenv("HOSTNAME");
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ref<DbSlice> slice = new (pool) DbSlice(pool, "/var/refused.slice");
                ref<DbObject> o;
                EXPECT_EQ(DbDatabase::OpenPrimaryObject(pool, bare, &o), 0);
                EXPECT_EQ(slice->AddObject(o), errDbCannotCreate);
                EXPECT_EQ(slice->AddComment("x"), errDbCannotCreate);
                return kZelOk;
              }),
              0);
    struct stat st;
    EXPECT_NE(stat(KeluPath("/var/refused.slice").c_str(), &st), 0);
  }
}

// A second load skips the objects; a newer version replaces one in the same
// file, so references to it stay valid.
TEST_F(SliceLoad, VersionsSkipAndUpdate) {
  logtest::LogCollector log;
  uint32_t a = Make(kIcebox, [](DbObject* o) { o->AddInt(kIceboxType, 1); });
  uint32_t b = Make(kIcebox, [&](DbObject* o) {
    ref<DbObject> oa;
    ASSERT_EQ(DbDatabase::OpenPrimaryObject(pool, a, &oa), 0);
    o->AddObjectWithoutSchemaCheck(kRecording, oa);
  });
  Write("/var/v1.slice", {a, b});
  ASSERT_EQ(LoadFile("/var/v1.slice"), 0);
  uint32_t loadedA = Named(Server(a).c_str());
  Look(Server(b), [&](DbObject* o, DbObject*) { EXPECT_EQ(Target(o, kRecording), loadedA); });

  ASSERT_EQ(LoadFile("/var/v1.slice"), 0);
  EXPECT_TRUE(log.Saw("nNotLoaded=2 nSnow=0 nComplete=0"));

  // A change raises a's Version: the newer slice replaces the copy.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> oa;
              EXPECT_EQ(DbDatabase::OpenPrimaryObject(pool, a, &oa), 0);
              oa->SetInt(kIceboxType, 5);
              return kZelOk;
            }),
            0);
  Write("/var/v2.slice", {a});
  ASSERT_EQ(LoadFile("/var/v2.slice"), 0);
  EXPECT_EQ(Named(Server(a).c_str()), loadedA);
  Look(Server(a), [&](DbObject* o, DbObject* secondary) {
    EXPECT_EQ(secondary, nullptr);
    EXPECT_EQ(o->GetInt(kIceboxType), 5);
    EXPECT_EQ(o->GetInt(kDbAttrServerVersion), 2);
  });
  Look(Server(b), [&](DbObject* o, DbObject*) { EXPECT_EQ(Target(o, kRecording), loadedA); });

  // A coded packet of version 0 is loaded every time; a plain one is not.
  for (int32_t v : {1, 2}) {
    ASSERT_EQ(LoadBytes(Raw().Begin(tyPktSnow, kIcebox, 900, 0).Int(17, v).End().Done(), tyLoadSnow), 0);
    ASSERT_EQ(LoadBytes(Raw().Begin(tyPktGeneric, kIcebox, 901, 0).Int(17, v).End().Done()), 0);
  }
  Look("/Server/900", [](DbObject* o, DbObject*) { EXPECT_EQ(o->GetInt(kIceboxType), 2); });
  Look("/Server/901", [](DbObject* o, DbObject*) { EXPECT_EQ(o->GetInt(kIceboxType), 1); });
  // The same server id as another type is refused.
  EXPECT_EQ(LoadBytes(Raw().Begin(tyPktGeneric, 3, 901, 0).End().Done()), errDbBadSlice);
}

// An interrupted load leaves a copy; the next load deletes it and loads.
TEST_F(SliceLoad, LeftoverCopyIsReplaced) {
  ASSERT_EQ(LoadBytes(Raw().Begin(tyPktGeneric, kIcebox, 77, 1).Int(17, 1).End().Done()), 0);
  uint32_t fsid = Named("/Server/77");
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> primary, copy;
              EXPECT_EQ(DbActive::OpenObject(pool, fsid, kDbIdPrimary, &primary), 0);
              return DbCreateSecondaryObject(pool, kIcebox, primary, &copy);
            }),
            0);
  ASSERT_EQ(LoadBytes(Raw().Begin(tyPktGeneric, kIcebox, 77, 2).Int(17, 2).End().Done()), 0);
  Look("/Server/77", [&](DbObject* o, DbObject* secondary) {
    EXPECT_EQ(o->GetFsId(), fsid);
    EXPECT_EQ(o->GetInt(kIceboxType), 2);
    EXPECT_EQ(secondary, nullptr);
  });
}

// Objects depending on server ids not yet loaded wait, also on an object
// that itself waits; references that are no dependency only make a
// PlaceHolder, one per server id.
TEST_F(SliceLoad, WaitingObjectsAreSwappedInWhenTargetsArrive) {
  Raw first;
  first.Begin(tyPktGeneric, kIcebox, 500, 1).Int(17, 1).Ref(20, 600).End();
  first.Begin(tyPktGeneric, kT1, 501, 1).Int(16, 2).Str(19, "s").File(22, "f").Ref(25, 500).SubRef(26, kT2, 90);
  first.Ref(27, 602).Ref(30, 602).Ref(30, 602);
  for (int32_t i = 0; i < 12; i++) first.Ref(31, 700 + i);
  first.Sub(kT2, 90).Int(16, 1).End();
  {
    // One PlaceHolder per server id: no batch fails on a taken name.
    ref<DbSliceLoader> loader = Loader();
    Bytes b = first.Done();
    BlockUnpacker u(b.data(), static_cast<uint32_t>(b.size()));
    ASSERT_EQ(loader->ProcessUnpacker(&u, "first"), 0);
    EXPECT_EQ(loader->nBadBatchM, 0);
  }

  uint32_t waiting500 = Named("/Server/500"), waiting501 = Named("/Server/501");
  std::string name500 = "/Database/Waiting" + std::to_string(waiting500);
  std::string name501 = "/Database/Waiting" + std::to_string(waiting501);
  EXPECT_EQ(Named(name500.c_str()), waiting500);
  EXPECT_EQ(Named(name501.c_str()), waiting501);
  Look("/Server/500", [](DbObject* o, DbObject* copy) {
    EXPECT_EQ(o->GetType(), kDbTypePlaceHolder);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetCount(kDbAttrUnsatisfied), 1);
    EXPECT_STREQ(copy->GetStringAt(kDbAttrUnsatisfied, 0), "600");
  });
  uint32_t placeHolder = Named("/Server/602");
  Look("/Server/501", [&](DbObject*, DbObject* copy) {
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetCount(kDbAttrUnsatisfied), 13);
    EXPECT_EQ(Target(copy, kOON), placeHolder);
    EXPECT_EQ(Target(copy, kOMN, 1), placeHolder);
  });

  // Nothing has arrived: both wait on.
  ref<DbSliceLoader> loader = Loader();
  ASSERT_EQ(loader->ProcessWaiting(), 0);
  EXPECT_EQ(Named(name500.c_str()), waiting500);

  Raw second;
  second.Begin(tyPktGeneric, kIcebox, 600, 1).Int(17, 60).End();
  for (int32_t i = 0; i < 12; i++) second.Begin(tyPktGeneric, kIcebox, 700 + i, 1).End();
  ASSERT_EQ(LoadBytes(second.Done()), 0);
  ASSERT_EQ(loader->ProcessWaiting(), 0);

  EXPECT_EQ(Named(name500.c_str()), 0u);
  EXPECT_EQ(Named(name501.c_str()), 0u);
  uint32_t target = Named("/Server/600");
  Look("/Server/500", [&](DbObject* o, DbObject* copy) {
    EXPECT_EQ(o->GetFsId(), waiting500);
    EXPECT_EQ(o->GetType(), kIcebox);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(o->GetCount(kDbAttrUnsatisfied), 0);
    EXPECT_EQ(Target(o, kRecording), target);
  });
  // Twelve dependencies and one more need two transactions of removals.
  Look("/Server/501", [&](DbObject* o, DbObject* copy) {
    EXPECT_EQ(o->GetType(), kT1);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(o->GetCount(kDbAttrUnsatisfied), 0);
    EXPECT_EQ(Target(o, kOSD), waiting500);
    EXPECT_EQ(o->GetCount(kOMD), 12);
  });
}

// A swap whose commit fails (the copy's name is taken) leaves the object
// waiting and the pass going on.
TEST_F(SliceLoad, WaitingObjectWhoseSwapFailsWaitsOn) {
  logtest::LogCollector log;
  ASSERT_NE(Make(kIcebox, [](DbObject* o) { o->AddStringUtf8(kDbAttrPath, "/Taken"); }), 0u);
  ASSERT_EQ(LoadBytes(Raw().Begin(tyPktGeneric, kIcebox, 800, 1).Str(3, "/Taken").Ref(20, 801).End().Done()), 0);
  ASSERT_EQ(LoadBytes(Raw().Begin(tyPktGeneric, kIcebox, 801, 1).End().Done()), 0);
  uint32_t fsid = Named("/Server/800");
  ASSERT_EQ(Loader()->ProcessWaiting(), 0);
  EXPECT_TRUE(log.Saw("ProcessOneWaitingGen(" + std::to_string(fsid) + ") dupindex?"));
  EXPECT_TRUE(log.Saw("Error 0x30012 processing waiting object " + std::to_string(fsid)));
  EXPECT_EQ(Named(("/Database/Waiting" + std::to_string(fsid)).c_str()), fsid);
}

// Small items load ten to a transaction: an object that arrives after a
// reference to it in the same transaction takes over the PlaceHolder's
// file, whose copy goes at once.
TEST_F(SliceLoad, SmallItemsShareATransaction) {
  logtest::LogCollector log;
  static constexpr uint16_t kProgram = 3, kSeries = 4;
  constexpr DbAttrId kProgramSeries = 0x30012;
  Raw r;
  r.Begin(tyPktGeneric, kProgram, 300, 1).Str(17, "P").Ref(18, 400).End();
  r.Begin(tyPktGeneric, kSeries, 400, 1).Str(17, "S").End();
  ref<DbSliceLoader> loader = Loader();
  Bytes b = r.Done();
  BlockUnpacker u(b.data(), static_cast<uint32_t>(b.size()));
  ASSERT_EQ(loader->ProcessUnpacker(&u, "small"), 0);
  EXPECT_EQ(loader->nBatchTransM, 0);  // no item needed a transaction of its own
  uint32_t series = Named("/Server/400");
  Look("/Server/400", [](DbObject* o, DbObject* copy) {
    EXPECT_EQ(o->GetType(), kSeries);
    EXPECT_EQ(copy, nullptr);
  });
  ASSERT_EQ(loader->ProcessWaiting(), 0);
  Look("/Server/300", [&](DbObject* o, DbObject* copy) {
    EXPECT_EQ(o->GetType(), kProgram);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(Target(o, kProgramSeries), series);
  });
}

// Attribute numbers, kinds and sizes from the slice are checked against the
// record's type: a bad one refuses the packet instead of stopping the box.
TEST_F(SliceLoad, BadAttributesAreRefused) {
  logtest::LogCollector log;
  struct Case {
    const char* what;
    Bytes slice;
    const char* line;
  } cases[] = {
      {"number outside the type", Raw().Begin(tyPktGeneric, kIcebox, 10, 1).Int(40, 1).End().Done(),
       "Attribute refused: attr=x930028 ty=0 in type 147"},
      {"wrong kind", Raw().Begin(tyPktGeneric, kIcebox, 11, 1).Str(17, "x").End().Done(),
       "Attribute refused: attr=x930011 ty=1 in type 147"},
      {"derived name", Raw().Begin(tyPktGeneric, kIcebox, 12, 1).Str(4, "/Setup").End().Done(),
       "Attribute refused: attr=x4 ty=1 in type 147"},
      {"oversized string", Raw().Begin(tyPktGeneric, kIcebox, 13, 1).Str(16, std::string(70000, 'a')).End().Done(),
       "Value too large: attr=x930010 size=70001 in type 147"},
      {"wrong kind in a subobject",
       Raw().Begin(tyPktGeneric, kIcebox, 14, 1).SubRef(23, kSection, 11).Sub(kSection, 11).Int(16, 1).End().Done(),
       "Attribute refused: attr=x940010 ty=0 in type 148"},
      {"subobject record nobody made", Raw().Begin(tyPktGeneric, kIcebox, 15, 1).Sub(kSection, 12).End().Done(),
       "GenericSubobject pobject=(nil) pSubObject-Type(-1)!=148"},
      {"object type that is a subobject type", Raw().Begin(tyPktGeneric, kSection, 16, 1).End().Done(),
       "BeginMainObj: type 148 is no object type"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadBytes(c.slice), errDbBadSlice) << c.what;
    EXPECT_TRUE(log.Saw(c.line)) << c.what;
  }
  // A loaded object never takes a name of the box's own objects.
  ASSERT_EQ(LoadBytes(Raw().Begin(tyPktGeneric, kIcebox, 20, 1).Str(3, "/Setup").End().Done()), 0);
  EXPECT_EQ(Named("/Setup"), 0u);
  EXPECT_NE(Named("/Server/20"), 0u);
}

// A packet too large for one transaction is loaded in ranges of actions;
// subobjects made in an earlier range stay known to the later ones.
TEST_F(SliceLoad, SplitPacketKeepsItsSubobjects) {
  uint32_t group = 0;
  ASSERT_EQ(LoadBytes(Raw().Begin(tyPktGeneric, kIcebox, 39, 1).End().Done()), 0);
  group = Named("/Server/39");
  Raw r;
  r.Begin(tyPktGeneric, kSwSystem, 40, 1).Str(16, "Sys").SubRef(24, kQelo, 11);
  for (int32_t i = 0; i < 70; i++) r.Ref(18, 1000 + i);  // more new files than a transaction holds
  r.Sub(kQelo, 11).Ref(16, 39).End();
  ref<DbSliceLoader> loader = Loader();
  Bytes b = r.Done();
  BlockUnpacker u(b.data(), static_cast<uint32_t>(b.size()));
  ASSERT_EQ(loader->ProcessUnpacker(&u, "split"), 0);
  EXPECT_GT(loader->nBadBatchM, 0);
  Look("/Server/40", [&](DbObject*, DbObject* copy) {
    ASSERT_NE(copy, nullptr);  // it waits for its modules
    EXPECT_EQ(copy->GetCount(kModule), 70);
    ref<DbObject> sub;
    ASSERT_EQ(copy->GetObjectUnderConstruction(kQeloTemplate, 0, &sub), 0);
    EXPECT_EQ(Target(sub, kQeloGroup), group);
  });
}

}  // namespace

// A type with required single values loads across split batches: the
// copy is checked once it is complete, not at each batch's commit.
TEST_F(SliceLoad, SplitPacketOfRequiredValuesCompletes) {
  ASSERT_EQ(LoadBytes(Raw().Begin(tyPktGeneric, kIcebox, 800, 1).End().Done()), 0);
  Raw r;
  r.Begin(tyPktGeneric, kT1, 801, 1);
  for (int32_t i = 0; i < 70; i++) r.Ref(30, 900 + i);  // more new PlaceHolders than a transaction holds
  r.Int(16, 2).Str(19, "s").File(22, "f").Ref(25, 800).SubRef(26, kT2, 91);  // in the last batch
  r.Sub(kT2, 91).Int(16, 1).End();
  ref<DbSliceLoader> loader = Loader();
  Bytes b = r.Done();
  BlockUnpacker u(b.data(), static_cast<uint32_t>(b.size()));
  ASSERT_EQ(loader->ProcessUnpacker(&u, "split"), 0);
  EXPECT_GT(loader->nBadBatchM, 0);
  uint32_t target = Named("/Server/800");
  Look("/Server/801", [&](DbObject* o, DbObject* copy) {
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(o->GetType(), kT1);
    EXPECT_EQ(o->GetCount(kOMN), 70);
    EXPECT_EQ(Target(o, kOSD), target);
  });
}

// A server id's name is looked up afresh in each transaction: a name moved
// between two packets of one loader is followed.
TEST_F(SliceLoad, ServerNameMovedBetweenPacketsIsFollowed) {
  ASSERT_EQ(LoadBytes(Raw().Begin(tyPktGeneric, kIcebox, 50, 1).End().Begin(tyPktGeneric, kIcebox, 51, 1).End().Done()),
            0);
  uint32_t first = Named("/Server/50"), second = Named("/Server/51");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  ref<DbSliceLoader> loader = Loader();
  auto load = [&](int32_t id) {
    Bytes b = Raw().Begin(tyPktGeneric, kIcebox, id, 1).Ref(20, 50).End().Done();
    BlockUnpacker u(b.data(), static_cast<uint32_t>(b.size()));
    return loader->ProcessUnpacker(&u, "moved");
  };
  ASSERT_EQ(load(60), 0);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ZelStatus err = NmPath::Unlink(pool, "/Server/50");
              return err ? err : NmPath::Link(pool, "/Server/50", second);
            }),
            0);
  ASSERT_EQ(load(61), 0);
  for (auto [id, target] : {std::pair{60, first}, std::pair{61, second}})
    Look(Server(id), [&](DbObject* o, DbObject*) { EXPECT_EQ(Target(o, kRecording), target) << id; });
}

// Without the partition figures no clip can be weighed: the stream's object
// is skipped with 0x30029 and the group's other objects load.
TEST_F(SliceLoad, StreamsAreRefusedWhenClipGatheringFailed) {
  Raw r;
  r.Begin(tyPktGeneric, kIcebox, 700, 1);
  DbSlicePackAttr(&r.p, 0x15, kDbSliceFile);  // MfsId, a file attribute
  DbSlicePackStreamHeader(&r.p, 512, 2);
  Bytes record(1024, 1);
  r.p.PutBytes(record.data(), 1024);
  r.End();
  r.Begin(tyPktGeneric, kIcebox, 701, 1).Int(0x11, 5).End();
  logtest::LogCollector log;
  EXPECT_EQ(LoadBytes(r.Done()), 0);
  EXPECT_EQ(Named(Server(700).c_str()), 0u);
  EXPECT_NE(Named(Server(701).c_str()), 0u);
  EXPECT_TRUE(log.Saw("KeluClip: can't get kc disk usage: kc loads disallowed, gather err errDbNotFound, returning 0x30029"));
}

// A downloading client's reporter hears, after each group item, how many more
// bytes were read: the steps add up to the stream, and a position that goes
// back is refused without moving the reporter.
struct StepReporter : DbLoadReporter {
  explicit StepReporter(std::vector<uint32_t>* steps) : DbLoadReporter(kOwnerDatabase), stepsM(steps) {}
  void Advance(uint32_t bytes) override { stepsM->push_back(bytes); }
  std::vector<uint32_t>* stepsM;
};

TEST_F(SliceLoad, ReportingLoaderAdvancesItsReporterByBytesRead) {
  Raw r;
  r.Begin(tyPktGeneric, kIcebox, 710, 1).Int(0x11, 1).End();
  r.Begin(tyPktGeneric, kIcebox, 711, 1).Int(0x11, 2).End();
  Bytes b = r.Done();
  std::vector<uint32_t> steps;
  ZelStatus status = -1;
  ref<ReportingDbLoader> loader = new (pool) ReportingDbLoader(tyLoadPlain, &status);
  ASSERT_EQ(status, 0);
  ref<StepReporter> reporter = new (pool) StepReporter(&steps);
  BlockUnpacker u(b.data(), static_cast<uint32_t>(b.size()));
  ASSERT_EQ(loader->ProcessUnpacker(&u, "reported", reporter.get()), 0);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0] + steps[1], b.size());
  EXPECT_NE(Named(Server(711).c_str()), 0u);

  steps.clear();
  EXPECT_EQ(loader->ReportPos(100), 0);  // outside a run: no reporter held
  EXPECT_EQ(loader->ReportPos(40), 0xffff);
  EXPECT_TRUE(steps.empty());
}

// Downloaded values that leave indexing no room in the record: the packet is
// refused with a status (early, or by its commit), the group's later items
// load, and loading the slice again answers the same.
TEST_F(SliceLoad, ValuesThatFillTheRecordRefuseOnlyTheirPacket) {
  logtest::LogCollector log;
  struct Case {
    const char* what;
    int32_t id;
    std::string string;
    int32_t number;
    ZelStatus want;
    const char* line;
  } cases[] = {
      {"a string that fills the record", 30, std::string(65470, 'a'), 16, errDbBadSlice,
       "Value too large: attr=x930010 size=65471 in type 147"},
      // Admitted, but its name (a copy of it) cannot join it at the commit.
      {"a path whose name does not fit beside it", 32, "/" + std::string(33000, 'p'), 3, errDbSchemaViolation,
       "Record full: type 147"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Raw r;
    r.Begin(tyPktGeneric, kIcebox, c.id, 1).Str(c.number, c.string).End();
    r.Begin(tyPktGeneric, kIcebox, c.id + 1, 1).Int(17, 5).End();
    Bytes slice = r.Done();
    EXPECT_EQ(LoadBytes(slice), c.want);
    EXPECT_TRUE(log.Saw(c.line));
    EXPECT_TRUE(log.Saw("Group item passed over"));
    Look(Server(c.id + 1), [](DbObject* o, DbObject*) { EXPECT_EQ(o->GetInt(kIceboxType), 5); });
    EXPECT_EQ(LoadBytes(slice), c.want);
  }
}

// Groups nested past the loader's limit are one bad item: the items around
// them load, and so do objects in groups nested as deep as bundles go.
TEST_F(SliceLoad, DeeplyNestedGroupsAreRefused) {
  logtest::LogCollector log;
  auto nested = [](Raw* r, int32_t depth, int32_t id) {
    std::vector<uint32_t> marks;
    for (int32_t i = 0; i < depth; i++) {
      marks.push_back(DbSliceBeginItem(&r->p));
      r->p.PutByte(tyPktGroup);
    }
    r->Begin(tyPktGeneric, kIcebox, id, 1).Int(17, id).End();
    for (auto m = marks.rbegin(); m != marks.rend(); ++m) DbSliceEndItem(&r->p, *m);
  };
  Raw r;
  r.Begin(tyPktGeneric, kIcebox, 40, 1).Int(17, 40).End();
  nested(&r, 5000, 41);
  nested(&r, 30, 42);  // 31 levels with the slice's own group
  r.Begin(tyPktGeneric, kIcebox, 43, 1).Int(17, 43).End();
  Bytes slice = r.Done();
  for (int32_t pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass);
    EXPECT_EQ(LoadBytes(slice), errDbBadSlice);
    EXPECT_TRUE(log.Saw("Group nested deeper than 32 levels"));
    EXPECT_EQ(Named(Server(41).c_str()), 0u);
    for (int32_t id : {40, 42, 43})
      Look(Server(id), [&](DbObject* o, DbObject*) { EXPECT_EQ(o->GetInt(kIceboxType), id); });
  }
}

namespace {

// One load resolves each server id by name at most once: later references,
// in later transactions, come from the load's map, and reach the same files
// as names would. (Two iceboxes of one recording would share a name.)
TEST_F(SliceLoad, ReferencesResolveOnceAcrossTransactions) {
  ASSERT_EQ(LoadBytes(Raw().Begin(tyPktGeneric, kIcebox, 1, 1).End().Done()), 0);  // before the load
  Raw r;
  r.Begin(tyPktGeneric, kIcebox, 2, 1).End();               // made by this load
  r.Begin(tyPktGeneric, kIcebox, 10, 1).Ref(20, 1).End();   // existed before
  r.Begin(tyPktGeneric, kIcebox, 11, 1).Ref(20, 2).End();   // made in an earlier transaction
  r.Begin(tyPktGeneric, kIcebox, 12, 1).Ref(20, 3).End();   // not there: a PlaceHolder, and waits
  r.Begin(tyPktGeneric, kIcebox, 13, 1).Ref(20, 3).End();   // the same PlaceHolder
  ref<DbSliceLoader> loader = Loader();
  Bytes b = r.Done();
  BlockUnpacker u(b.data(), static_cast<uint32_t>(b.size()));
  ASSERT_EQ(loader->ProcessUnpacker(&u, "once"), 0);
  // Only 1, once: the directory's names, read whole with its watch, tell
  // that the new ids and 3 have none.
  EXPECT_EQ(loader->nNameLookupsM, 1);

  uint32_t one = Named("/Server/1"), two = Named("/Server/2"), three = Named("/Server/3");
  ASSERT_NE(three, 0u);
  struct Case {
    int32_t id;
    uint32_t target;
    bool waits;
  } cases[] = {{10, one, false}, {11, two, false}, {12, three, true}, {13, three, true}};
  for (const Case& c : cases)
    Look(Server(c.id), [&](DbObject* o, DbObject* copy) {
      SCOPED_TRACE(c.id);
      DbObject* loaded = c.waits ? copy : o;
      ASSERT_NE(loaded, nullptr);
      EXPECT_EQ(o->GetType(), c.waits ? uint16_t{kDbTypePlaceHolder} : kIcebox);
      EXPECT_EQ(Target(loaded, kRecording), c.target);
    });
  Look("/Server/3", [](DbObject* o, DbObject*) { EXPECT_EQ(o->GetType(), kDbTypePlaceHolder); });
}

// Many ids met in one load, more than the recent ids have room for: each
// reference still reaches its own target's file.
TEST_F(SliceLoad, ManyIdsReachTheirOwnTargets) {
  constexpr int32_t kTargets = 150, kFirst = 3000, kReferrers = 4000;
  // "/Server" stands before the load, so the map holds from its first transaction.
  ASSERT_EQ(LoadBytes(Raw().Begin(tyPktGeneric, kIcebox, 2999, 1).End().Done()), 0);
  Raw r;
  for (int32_t i = 0; i < kTargets; i++) r.Begin(tyPktGeneric, kIcebox, kFirst + i, 1).End();
  for (int32_t i = 0; i < kTargets; i++)  // a target each: two would share an index name
    r.Begin(tyPktGeneric, kIcebox, kReferrers + i, 1).Ref(20, kFirst + (i * 7) % kTargets).End();
  ref<DbSliceLoader> loader = Loader();
  Bytes b = r.Done();
  BlockUnpacker u(b.data(), static_cast<uint32_t>(b.size()));
  ASSERT_EQ(loader->ProcessUnpacker(&u, "many"), 0);
  EXPECT_EQ(loader->nNameLookupsM, 0);  // every id new, or made by this load
  for (int32_t i = 0; i < kTargets; i++) {
    uint32_t target = Named(Server(static_cast<uint32_t>(kFirst + (i * 7) % kTargets)).c_str());
    ASSERT_NE(target, 0u);
    Look(Server(static_cast<uint32_t>(kReferrers + i)), [&](DbObject* o, DbObject*) {
      EXPECT_EQ(Target(o, kRecording), target) << "referrer " << i;
    });
  }
}

// A transaction that aborts takes the PlaceHolders it made along: the
// references after it make and reach one that was committed.
TEST_F(SliceLoad, AbortedTransactionLeavesNothingInTheMap) {
  Raw r;
  // Attribute 40 is outside the type: the packet's transaction aborts after
  // the PlaceHolder of 950 was made, and its ranges load on their own.
  r.Begin(tyPktGeneric, kIcebox, 951, 1).Ref(20, 950).Int(40, 1).End();
  r.Begin(tyPktGeneric, kIcebox, 952, 1).Ref(20, 950).End();
  EXPECT_EQ(LoadBytes(r.Done()), errDbBadSlice);
  uint32_t placeHolder = Named("/Server/950");
  ASSERT_NE(placeHolder, 0u);
  Look("/Server/950", [](DbObject* o, DbObject*) { EXPECT_EQ(o->GetType(), kDbTypePlaceHolder); });
  Look(Server(952), [&](DbObject*, DbObject* copy) {
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Target(copy, kRecording), placeHolder);
  });
}

// A new object's packet whose first range commits its PlaceHolder, and
// whose later range is refused, leaves that PlaceHolder's name known: a
// later reference to the id in the same load reaches it rather than a
// second PlaceHolder, whose name the commit would refuse.
TEST_F(SliceLoad, NameOfAPacketPassedOverIsKnown) {
  ASSERT_EQ(LoadBytes(Raw().Begin(tyPktGeneric, kIcebox, 1, 1).End().Done()), 0);  // "/Server" stands
  Raw r;
  // Attribute 40 is outside the type: ranges [0, 2) commit the PlaceHolder
  // and the copy, the range of the value alone fails the packet.
  r.Begin(tyPktGeneric, kIcebox, 961, 1).Int(40, 1).End();
  r.Begin(tyPktGeneric, kIcebox, 962, 1).Ref(20, 961).End();
  EXPECT_EQ(LoadBytes(r.Done()), errDbBadSlice);
  uint32_t placeHolder = Named("/Server/961");
  ASSERT_NE(placeHolder, 0u);
  Look("/Server/961", [](DbObject* o, DbObject*) { EXPECT_EQ(o->GetType(), kDbTypePlaceHolder); });
  Look(Server(962), [&](DbObject*, DbObject* copy) {
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Target(copy, kRecording), placeHolder);
  });
}

// A loader whose hook runs after its group item hookAtM (the first by
// default), between two of its transactions.
struct HookedLoader : DbSliceLoader {
  explicit HookedLoader(ZelStatus* status) : DbSliceLoader(tyLoadPlain, status) {}
  ZelStatus ReportPos(uint32_t) override {
    if (itemsM++ == hookAtM && hookM) hookM();
    return 0;
  }
  std::function<void()> hookM;
  int32_t hookAtM = 0;
  int32_t itemsM = 0;
};

// Another process that moves or removes a "/Server" name during a load
// breaks the map's watch: the next reference follows the name. The id is
// one the load found by name, or one it made and has met again since.
TEST_F(SliceLoad, AnotherProcessChangingServerNamesIsFollowed) {
  struct Case {
    const char* what;
    bool removed;
    bool madeByTheLoad;
  } cases[] = {{"moved", false, false}, {"removed", true, false}, {"moved, made", false, true},
               {"removed, made", true, true}};
  int32_t base = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t a = base, other = base + 1, first = base + 2, second = base + 3;
    base += 10;
    Raw made;
    if (!c.madeByTheLoad) made.Begin(tyPktGeneric, kIcebox, a, 1).End();
    made.Begin(tyPktGeneric, kIcebox, other, 1).End();
    ASSERT_EQ(LoadBytes(made.Done()), 0);
    uint32_t fileA = Named(Server(a).c_str()), fileOther = Named(Server(other).c_str());
    ASSERT_EQ(fileA != 0, !c.madeByTheLoad);

    ZelStatus status = -1;
    ref<HookedLoader> loader = new (pool) HookedLoader(&status);
    ASSERT_EQ(status, 0);
    std::string name = Server(a);
    // A made object is met again from the map after its own transaction.
    loader->hookAtM = c.madeByTheLoad ? 1 : 0;
    loader->hookM = [&]() {
      if (c.madeByTheLoad) fileA = Named(name.c_str());
      pid_t child = ForkMounted();
      if (child == 0) {
        ZelStatus err = Tx([&]() -> ZelStatus {
          if (c.removed) {
            ref<DbObject> o;
            ZelStatus e = DbDatabase::OpenObject(pool, name.c_str(), &o);
            return e ? e : o->Delete();
          }
          ZelStatus e = NmPath::Unlink(pool, name.c_str());
          return e ? e : NmPath::Link(pool, name.c_str(), fileOther);
        });
        _exit(err ? 3 : 0);
      }
      EXPECT_EQ(ExitCode(child), 0);
    };
    Raw r;
    if (c.madeByTheLoad) r.Begin(tyPktGeneric, kIcebox, a, 1).End();
    r.Begin(tyPktGeneric, kIcebox, first, 1).Ref(20, a).End();
    r.Begin(tyPktGeneric, kIcebox, second, 1).Ref(20, a).End();
    Bytes b = r.Done();
    BlockUnpacker u(b.data(), static_cast<uint32_t>(b.size()));
    ASSERT_EQ(loader->ProcessUnpacker(&u, "changed"), 0);
    EXPECT_EQ(loader->itemsM, c.madeByTheLoad ? 3 : 2);
    ASSERT_NE(fileA, 0u);

    Look(Server(first), [&](DbObject* o, DbObject*) { EXPECT_EQ(Target(o, kRecording), fileA); });
    uint32_t now = Named(name.c_str());
    if (c.removed) {
      // A new PlaceHolder stands for the id, and the object waits for it.
      ASSERT_NE(now, 0u);
      EXPECT_NE(now, fileA);
      Look(name, [](DbObject* o, DbObject*) { EXPECT_EQ(o->GetType(), kDbTypePlaceHolder); });
      Look(Server(second), [&](DbObject*, DbObject* copy) {
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(Target(copy, kRecording), now);
      });
    } else {
      EXPECT_EQ(now, fileOther);
      Look(Server(second), [&](DbObject* o, DbObject*) { EXPECT_EQ(Target(o, kRecording), fileOther); });
    }
  }
}

// A name another process links under "/Server" during a load, for an id the
// load has not met, is found: the reference reaches it instead of a
// PlaceHolder of its own, whose name the commit would refuse.
TEST_F(SliceLoad, ServerNameAddedByAnotherProcessIsFound) {
  Raw made;
  made.Begin(tyPktGeneric, kIcebox, 200, 1).End().Begin(tyPktGeneric, kIcebox, 201, 1).End();
  ASSERT_EQ(LoadBytes(made.Done()), 0);
  uint32_t target = Named(Server(201).c_str());
  ASSERT_NE(target, 0u);

  ZelStatus status = -1;
  ref<HookedLoader> loader = new (pool) HookedLoader(&status);
  ASSERT_EQ(status, 0);
  std::string added = Server(205);
  loader->hookM = [&]() {
    pid_t child = ForkMounted();
    if (child == 0) _exit(Tx([&]() -> ZelStatus { return NmPath::Link(pool, added.c_str(), target); }) ? 3 : 0);
    EXPECT_EQ(ExitCode(child), 0);
  };
  Raw r;
  r.Begin(tyPktGeneric, kIcebox, 202, 1).Ref(20, 200).End();  // reads the directory
  r.Begin(tyPktGeneric, kIcebox, 203, 1).Ref(20, 205).End();
  Bytes b = r.Done();
  BlockUnpacker u(b.data(), static_cast<uint32_t>(b.size()));
  ASSERT_EQ(loader->ProcessUnpacker(&u, "added"), 0);
  EXPECT_EQ(loader->itemsM, 2);
  EXPECT_EQ(Named(added.c_str()), target);
  Look(Server(203), [&](DbObject* o, DbObject*) { EXPECT_EQ(Target(o, kRecording), target); });
}

// A directory of more than a page is not read whole: each new id is looked
// up by its name, as before.
TEST_F(SliceLoad, NewIdsOfALargeDirectoryAreLookedUp) {
  constexpr int32_t kNew = 5;
  Raw before;
  for (int32_t i = 0; i < kNew; i++) before.Begin(tyPktGeneric, kIcebox, 10000 + i, 1).End();
  ASSERT_EQ(LoadBytes(before.Done()), 0);
  uint32_t filler = Named("/Server/10000");
  ASSERT_NE(filler, 0u);
  bool onePage = true;
  for (int32_t batch = 0; onePage && batch < 40; batch++) {
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                for (int32_t i = 0; i < 100; i++) {
                  std::string name = "/Server/filler" + std::to_string(batch * 100 + i);
                  if (ZelStatus e = NmPath::Link(pool, name.c_str(), filler)) return e;
                }
                NmActive* dir = nullptr;
                ZelStatus e = NmPath::ResolveDirectory(pool, "/Server", &dir);
                if (!e) onePage = dir->FLeaf();
                return e;
              }),
              0);
  }
  ASSERT_FALSE(onePage);
  Raw r;
  for (int32_t i = 0; i < kNew; i++) r.Begin(tyPktGeneric, kIcebox, 20000 + i, 1).Ref(20, 10000 + i).End();
  ref<DbSliceLoader> loader = Loader();
  Bytes b = r.Done();
  BlockUnpacker u(b.data(), static_cast<uint32_t>(b.size()));
  ASSERT_EQ(loader->ProcessUnpacker(&u, "large"), 0);
  EXPECT_EQ(loader->nNameLookupsM, 2 * kNew);
  for (int32_t i = 0; i < kNew; i++) {
    uint32_t target = Named(Server(static_cast<uint32_t>(10000 + i)).c_str());
    Look(Server(static_cast<uint32_t>(20000 + i)), [&](DbObject* o, DbObject*) {
      EXPECT_EQ(Target(o, kRecording), target) << i;
    });
  }
}

// Ids whose names the directory's names answer for, beside names a plain id
// reaches through another id's text: a coded packet's text id is named
// after its characters are made safe ("7/x" as "7_x"), and a later
// reference to the plain "7_x" in the same load reaches that object, not a
// PlaceHolder of its own whose name the commit would refuse.
TEST_F(SliceLoad, PlainIdReachesTheNameOfAnotherIdsText) {
  ASSERT_EQ(LoadBytes(Raw().Begin(tyPktGeneric, kIcebox, 1, 1).End().Done()), 0);  // "/Server" stands
  auto textId = [](BlockPacker* p, const std::string& id) {
    p->PackVarInt(kDbSliceTextServerId);
    p->PackVarInt(static_cast<int32_t>(id.size()));
    p->PutBytes(id.data(), static_cast<uint32_t>(id.size()));
  };
  Raw r;
  for (const char* id : {"7/x", "8"}) {
    r.mark = DbSliceBeginItem(&r.p);
    r.p.PutByte(tyPktSnow);
    r.p.PackVarInt(kIcebox);
    textId(&r.p, id);
    r.p.PackVarInt(1);  // version
    if (id[0] == '8') {
      DbSlicePackAttr(&r.p, 20, kDbSliceObject);
      r.p.PackVarInt(kIcebox);
      r.p.PackVarInt(kDbSliceServerRef);
      textId(&r.p, "7_x");
    }
    r.End();
  }
  ref<DbSliceLoader> loader = Loader(tyLoadSnow);
  Bytes b = r.Done();
  BlockUnpacker u(b.data(), static_cast<uint32_t>(b.size()));
  ASSERT_EQ(loader->ProcessUnpacker(&u, "texts"), 0);
  uint32_t seven = Named("/Server/7_x");
  ASSERT_NE(seven, 0u);
  Look("/Server/7_x", [](DbObject* o, DbObject*) { EXPECT_EQ(o->GetType(), kIcebox); });
  Look("/Server/8", [&](DbObject* o, DbObject*) {
    EXPECT_EQ(o->GetType(), kIcebox);
    EXPECT_EQ(Target(o, kRecording), seven);
  });
}

}  // namespace
