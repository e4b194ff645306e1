// Location, area-code and subtree clean-up: walk the name space and the
// setup objects, keep what the current settings name, mark the rest.
#include "db/core/dbcleanup.h"

#include <cstring>
#include <string>

#include "db/core/dbdatabase.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbstatus.h"
#include "db/core/dbunloader.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

namespace {

// Objects are checked against these type numbers before their attributes are read. The upper 16
// bits of each attribute id below equal the number of the type it is read from: kSetupSource is
// 0x2B0011, and 0x2B is 43, kTypeSetup.
constexpr uint16_t kTypeHeadend = 23, kTypeChannel = 24, kTypeSignalSource = 42, kTypeSetup = 43,
                   kTypeLineup = 45, kTypePostalCode = 50, kTypeAreaCode = 66, kTypePhoneConfig = 135,
                   kTypeLocationConfig = 136;
constexpr DbAttrId kSetupSource = 0x2B0011, kSourceSignalType = 0x2A0010, kSourceHeadend = 0x2A0014,
                   kPostalCodeHeadend = 0x320011, kHeadendLineup = 0x170017, kLineupChannel = 0x2D0012,
                   kChannelStation = 0x180011, kLocationPostalCode = 0x880010, kPhoneLocalAreaCode = 0x870021,
                   kAreaCodeValue = 0x420010;
constexpr int32_t kSignalTypeSatellite = 3;

uint32_t HashFsid(uint32_t fsid) { return ZelHashJenkins(&fsid, sizeof fsid, 0); }

// A keep-set of texts.
class DbNameSet : public ZelHashTable<ZelString*, int32_t, ZelString*, int32_t, ZelCoreOwner> {
 public:
  explicit DbNameSet(ZelMempool* pool) : ZelHashTable(pool, kDbSmallKeepSet, 0, &HashName, &CompareNames) {}
  // The lookup comes first so that a text added twice is stored once.
  void Add(const char* text) {
    ref<ZelString> name;
    ZelString::Create(&name, pPoolM, text);
    if (!LookupPair(name.get())) Store(name.get(), 0);
  }
  bool FHas(const char* text) {
    ref<ZelString> name;
    ZelString::Create(&name, pPoolM, text);
    return LookupPair(name.get()) != nullptr;
  }

 private:
  // Hash and comparison both go by the UTF-8 text and not by the pointer, so the fresh string that
  // FHas makes finds an equal text stored earlier. If one is changed the other must follow, since
  // equal texts need equal hashes. Case counts.
  static uint32_t HashName(ZelString* s) { return ZelHashString(s->Utf8()); }
  static int32_t CompareNames(ZelString* a, ZelString* b) { return strcmp(a->Utf8(), b->Utf8()); }
};

// Object value i of attr, opened when it is of the wanted type.
bool OpenValue(DbObject* object, DbAttrId attr, int32_t i, uint16_t type, ref<DbObject>* out) {
  // The status is tested first because the type is read through out. On a type mismatch the answer
  // is false although out has been filled, so callers must go by the result and not by the handle.
  return object->GetObjectUnderConstruction(attr, i, out) == kZelOk && (*out)->GetType() == type;
}

// The object at path, when it is of the wanted type (errDbTypeMismatch).
ZelStatus OpenTyped(ZelMempool* pool, const char* path, uint16_t type, ref<DbObject>* out) {
  ZelStatus err = DbDatabase::OpenObject(pool, path, out);
  // On a mismatch out keeps the opened object; the status alone tells the caller not to use it.
  if (!err && (*out)->GetType() != type) err = errDbTypeMismatch;
  return err;
}

void Report(DbCleanupProgress* progress, int32_t phase) { progress->Progress(phase, -1, -1, progress->cookieM); }

// A walk that ended with an error other than a missing directory.
ZelStatus WalkError(const NmScanNoTrans& scan) {
  // A directory that does not exist has nothing to clean, so its error counts as success. Any
  // other error passes through.
  return scan.Error() == errNmNameNotFound ? kZelOk : scan.Error();
}

}  // namespace

void DbCleanupProgress::Progress(int32_t, int32_t, int32_t, int32_t) {}

DbFsidSet::DbFsidSet(ZelMempool* pool, int32_t buckets) : ZelHashTable(pool, buckets, 0, &HashFsid, &ZelCompareU32) {}
void DbFsidSet::Add(uint32_t fsid) {
  if (!LookupPair(fsid)) Store(fsid, 0);
}
bool DbFsidSet::FHas(uint32_t fsid) { return LookupPair(fsid) != nullptr; }

// Goes from /Setup through its signal sources and adds the fsids that their head-end references
// hold, without opening the head-ends. A second attempt of the transaction may add the same fsids
// again, which leaves the set as it was.
ZelStatus DbCollectSetupHeadends(ZelMempool* pool, DbFsidSet* set) {
  return DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> setup;
    ZelStatus err = OpenTyped(pool, "/Setup", kTypeSetup, &setup);
    if (err) return err;
    for (int32_t i = 0; i < setup->GetCount(kSetupSource); i++) {
      ref<DbObject> source;
      // A source that does not open or has another type is passed over; it does not fail the
      // collection.
      if (!OpenValue(setup, kSetupSource, i, kTypeSignalSource, &source)) continue;
      for (int32_t j = 0; j < source->GetCount(kSourceHeadend); j++) set->Add(source->GetObjFsIdAt(kSourceHeadend, j));
    }
    return kZelOk;
  });
}

ZelStatus DbCollectPostalCodeHeadends(ZelMempool* pool, DbFsidSet* set) {
  NmScanNoTrans scan(pool, "/PostalCode", nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    const uint32_t fsid = scan.GetFsId();
    ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> code;
      ZelStatus e = DbDatabase::OpenPrimaryObject(pool, fsid, &code);
      // When only the type differs, e is still kZelOk, so a foreign object under /PostalCode adds
      // nothing and the walk goes on.
      if (e || code->GetType() != kTypePostalCode) return e;
      for (int32_t j = 0; j < code->GetCount(kPostalCodeHeadend); j++)
        set->Add(code->GetObjFsIdAt(kPostalCodeHeadend, j));
      return kZelOk;
    });
    // A code removed since the walk read its name keeps nothing.
    if (err && err != errDbNotFound) return err;
  }
  return WalkError(scan);
}

namespace {

// The postal codes the current settings keep: the location's code, and for
// satellite sources "DBS" and "DBS~" with the code's first two characters.
void CollectKeptPostalCodes(ZelMempool* pool, DbNameSet* kept) {
  DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> setup, location;
    ZelStatus err = OpenTyped(pool, "/Setup", kTypeSetup, &setup);
    if (!err) err = OpenTyped(pool, "/State/LocationConfig", kTypeLocationConfig, &location);
    if (err) return err;
    std::string code;
    // Without a postal code the text stays empty, and the tests below then add neither it nor a
    // "DBS~" name.
    if (location->GetCount(kLocationPostalCode) > 0) code = location->GetStringAt(kLocationPostalCode, 0);
    for (int32_t i = 0; i < setup->GetCount(kSetupSource); i++) {
      ref<DbObject> source;
      if (!OpenValue(setup, kSetupSource, i, kTypeSignalSource, &source)) continue;
      bool satellite = false;
      // One satellite value among a source's signal types is enough.
      for (int32_t j = 0; j < source->GetCount(kSourceSignalType); j++)
        satellite |= source->GetIntAt(kSourceSignalType, j) == kSignalTypeSatellite;
      if (!satellite) continue;
      // With the code 94105 and a satellite source the set receives DBS~94, DBS and, after the
      // loop, 94105. A code shorter than two characters is taken whole.
      if (!code.empty()) kept->Add(("DBS~" + code.substr(0, 2)).c_str());
      kept->Add("DBS");
    }
    if (!code.empty()) kept->Add(code.c_str());
    return kZelOk;
  });
}

}  // namespace

ZelStatus DbCleanupPostalCodes(DbCleanupProgress* progress) {
  ZelMempool* pool = progress->Pool();
  DbNameSet kept(pool);
  CollectKeptPostalCodes(pool, &kept);
  NmScanNoTrans scan(pool, "/PostalCode", nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    Report(progress, DbCleanupProgress::kPostalCodes);
    // The keep-set holds entry names, so the test is on the name in the directory and not on the
    // fsid.
    if (kept.FHas(scan.GetName())) continue;
    ZelStatus err = DbMarkRubbish(pool, scan.GetFsId());
    if (err) return err;
  }
  return WalkError(scan);
}

ZelStatus DbCleanupHeadends(DbCleanupProgress* progress) {
  ZelMempool* pool = progress->Pool();
  DbFsidSet kept(pool, kDbSmallKeepSet);
  // Both collections must succeed before the walk starts, because an incomplete keep-set would
  // mark head-ends that are still named.
  ZelStatus err = DbCollectSetupHeadends(pool, &kept);
  if (!err) err = DbCollectPostalCodeHeadends(pool, &kept);
  if (err) return err;
  NmScanNoTrans scan(pool, "/Headend", nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    Report(progress, DbCleanupProgress::kHeadends);
    if (kept.FHas(scan.GetFsId())) continue;
    const std::string path = std::string("/Headend/") + scan.GetName();
    // The scan runs outside a transaction, so the name is looked up again and the fsid it links
    // now is the one marked. Zero stands for a name that has gone since the scan read it; such an
    // entry is passed over.
    uint32_t fsid = 0;
    err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      uint8_t type = 0;
      ZelStatus e = NmPath::Lookup(pool, path.c_str(), &fsid, &type);
      if (e == errNmNameNotFound) fsid = 0;
      return e == errNmNameNotFound ? kZelOk : e;
    });
    if (!err && fsid != 0) err = DbMarkRubbish(pool, fsid);
    if (err) return err;
  }
  return WalkError(scan);
}

namespace {

// The stations the head-ends' lineups carry.
void CollectStations(ZelMempool* pool, DbFsidSet* headends, DbFsidSet* stations) {
  // Each key is a head-end's fsid. It is opened in a transaction of its own, and its lineups and
  // their channels are followed down to the stations.
  for (ZelHashIterator it(headends); it.IsValid(); it.Next()) {
    const uint32_t headend = static_cast<uint32_t>(it.CurrentKey());
    DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> h;
      ZelStatus err = DbDatabase::OpenPrimaryObject(pool, headend, &h);
      if (err || h->GetType() != kTypeHeadend) return err;
      for (int32_t i = 0; i < h->GetCount(kHeadendLineup); i++) {
        ref<DbObject> lineup;
        if (!OpenValue(h, kHeadendLineup, i, kTypeLineup, &lineup)) continue;
        for (int32_t j = 0; j < lineup->GetCount(kLineupChannel); j++) {
          ref<DbObject> channel;
          if (!OpenValue(lineup, kLineupChannel, j, kTypeChannel, &channel)) continue;
          // A channel counts by its first station reference. The station itself is not opened,
          // since its fsid is what DbCleanupSchedules compares with the number in a schedule's
          // name.
          if (channel->GetCount(kChannelStation) > 0) stations->Add(channel->GetObjFsIdAt(kChannelStation, 0));
        }
      }
      return kZelOk;
    });
  }
}

}  // namespace

// Finds the received stations in two steps, the head-ends of /Setup and then the channels of their
// lineups, and tests every schedule's name against them. Head-ends that only a postal code names
// do not count here, unlike in DbCleanupHeadends.
ZelStatus DbCleanupSchedules(DbCleanupProgress* progress) {
  ZelMempool* pool = progress->Pool();
  DbFsidSet headends(pool, kDbScheduleKeepSet), stations(pool, kDbScheduleKeepSet);
  DbCollectSetupHeadends(pool, &headends);
  CollectStations(pool, &headends, &stations);
  ZelTime now;
  now.SetNow();
  int32_t today = 0, second = 0;
  // The day is taken once before the walk, so all schedules are measured against the same day even
  // when midnight passes meanwhile. The second is not used.
  now.ToDaySeconds(&today, &second);
  NmScanNoTrans scan(pool, "/Schedule", nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    uint32_t station = 0;
    ZelTime start, end;
    bool complete = false;
    // An entry whose name does not parse as a schedule's is left alone and is not reported as
    // progress.
    if (DbParseScheduleName(scan.GetName(), &station, &start, &end, &complete) != 0) continue;
    int32_t day = 0;
    start.ToDaySeconds(&day, &second);
    Report(progress, DbCleanupProgress::kSchedules);
    // Both conditions must hold for a schedule to stay. With today as day 100, a received
    // station's schedule that starts on day 99 or later stays, and one that starts on day 98 is
    // marked. The start decides, not the end.
    if (stations.FHas(station) && day >= today - 1) continue;
    ZelStatus err = DbMarkRubbish(pool, scan.GetFsId());
    if (err) return err;
  }
  return WalkError(scan);
}

ZelStatus DbCleanupLocation(DbCleanupProgress* progress) {
  // The order goes from what refers to what is referred to: DbCleanupHeadends keeps the head-ends
  // that /PostalCode entries name, so the postal codes have to be dealt with before it collects.
  DbCleanupPostalCodes(progress);
  DbCleanupHeadends(progress);
  return DbCleanupSchedules(progress);
}

ZelStatus DbCleanupAreaCodes(ZelCore* context, int32_t age) {
  ZelMempool* pool = context->Pool();
  std::string local;
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> phone;
    ZelStatus e = OpenTyped(pool, "/State/PhoneConfig", kTypePhoneConfig, &phone);
    if (e) return e;
    // A local code is taken when there is exactly one value; several values are treated like none.
    local = phone->GetCount(kPhoneLocalAreaCode) == 1 ? phone->GetStringAt(kPhoneLocalAreaCode, 0) : "";
    return kZelOk;
  });
  if (err) return err;
  ZelTime now;
  now.SetNow();
  int32_t nowSeconds = 0, ns = 0;
  now.ToSecondsNs(&nowSeconds, &ns);
  NmScanNoTrans scan(pool, "/AreaCode", nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    const uint32_t fsid = scan.GetFsId();
    // Decided inside the transaction and acted on after it, because DbMarkRubbish is called with
    // no transaction current. It stays false for an object of another type, which is thus kept.
    bool rubbish = false;
    err = DbRetriedTransaction([&](TmTransaction* trans) -> ZelStatus {
      ref<DbObject> code;
      ZelStatus e = DbDatabase::OpenPrimaryObject(pool, fsid, &code);
      if (e || code->GetType() != kTypeAreaCode) return e;
      const bool isLocal = code->GetCount(kAreaCodeValue) == 1 && local == code->GetStringAt(kAreaCodeValue, 0);
      uint32_t date = 0;
      if ((e = FsFile::GetModdate(trans, fsid, &date))) return e;
      // With a date of 1000 and an age of 500 the code is still kept at second 1500 and is rubbish
      // from 1501 on. The sum is made in 64 bits so that a late date plus a large age cannot wrap
      // round and look old.
      rubbish = !isLocal && int64_t{date} + age < nowSeconds;
      return kZelOk;
    });
    if (!err && rubbish) err = DbMarkRubbish(pool, fsid);
    if (err) return err;
  }
  return WalkError(scan);
}

// Works depth first: files and streams are unlinked, subdirectories go through this same
// procedure, and database objects are marked. The first error stops it and leaves the rest of the
// tree standing. Progress is reported under the schedules phase, once for each directory entered
// and once for each object.
ZelStatus DbRemoveTree(DbCleanupProgress* progress, const char* path) {
  ZelMempool* pool = progress->Pool();
  Report(progress, DbCleanupProgress::kSchedules);
  NmScanNoTrans scan(pool, path, nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    const std::string child = std::string(path) + "/" + scan.GetName();
    ZelStatus err = kZelOk;
    switch (scan.GetType()) {
      case FsFile::tyFile:
      case FsFile::tyStream:
        err = DbRetriedTransaction([&](TmTransaction*) { return NmPath::Unlink(pool, child.c_str()); });
        break;
      case FsFile::tyDir:
        err = DbRemoveTree(progress, child.c_str());
        break;
      case FsFile::tyDb:
        err = DbMarkRubbish(pool, scan.GetFsId());
        Report(progress, DbCleanupProgress::kSchedules);
        break;
      // Entries of any other type stay where they are and are no error.
      default:
        break;
    }
    if (err) return err;
  }
  // A missing path passes as an empty walk, so the answer then comes from Rmdir. Rmdir has to be
  // last, after the loop has dealt with the entries.
  if (ZelStatus err = WalkError(scan)) return err;
  return DbRetriedTransaction([&](TmTransaction*) { return NmPath::Rmdir(pool, path); });
}
