/*
 * Collects facts from the database, the disk volume and the directory files and turns them into
 * short delimited texts and numbers. Most classes do their reading in the constructor, while
 * SoftwareDesc waits for its first getter. Where many objects are read, a scan lists the names
 * first and RecordReader then reads the records, up to kBatch to a retried transaction. A
 * transaction or job body can run more than once, so the bodies that collect into outer lists or
 * texts reset them on entry. Failures are logged and not passed to the caller, who finds an empty
 * text, a default or what was read before the failure. LocationId also changes the database, as it
 * erases postal code objects it no longer needs.
 */
#include "comm/identsources.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "comm/commglobals.h"
#include "db/cache/dbjob.h"
#include "db/config/dbavalanchestateutil.h"
#include "db/config/dbdiskspaceallocation.h"
#include "db/config/dbsetupavconfig.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbsetupserviceconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/schema/dbpostalcode.h"
#include "db/schema/dbavalanchestate.h"
#include "db/schema/dbaudiobackground.h"
#include "db/schema/dbcomponent.h"
#include "db/schema/dbloopset.h"
#include "db/schema/dbmessageitem.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbdataset.h"
#include "db/schema/dbresourcegroup.h"
#include "db/schema/dbswmodule.h"
#include "db/schema/dbswsystem.h"
#include "db/core/dbactive.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbfile.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbstatus.h"
#include "mfs/fsactive.h"
#include "mfs/fsfile.h"
#include "mfs/fsvolume.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "runtime/zelarray.h"
#include "runtime/zelstatus.h"

namespace {

// Objects read from their records to one transaction: enough to share its
// cost, while the files it activates stay few.
constexpr size_t kBatch = 50;

// The object a reference names, read from its record into the reader's
// buffer, with the checks a cached fetch makes: another object answering
// to the reference is not found, one of another type breaks the schema.
// Only one object is open at a time: the next read reuses the buffer.
class RecordReader {
 public:
  explicit RecordReader(ZelMempool* pool) : poolM(pool) {}
  // On success *out stands in bufferM, so the caller has to copy what it needs before it calls
  // Read again.
  ZelStatus Read(DbObjId id, uint16_t type, ref<DbObject>* out) {
    ZelStatus s = DbReadObjectInBuffer(poolM, id.idFile, id.idSubobject, &bufferM, out);
    if (s != 0) return s;
    if (!*out || !((*out)->GetObjIdOf() == id)) return errDbNotFound;
    // Only the low 16 bits of the object's type are compared; higher bits don't cause a mismatch.
    return ((*out)->GetType() & 0xFFFF) == type ? ZelStatus{0} : ZelStatus{errDbSchemaViolation};
  }

 private:
  ZelMempool* poolM;
  std::vector<uint8_t> bufferM;
};

// One name of a directory.
struct DirName {
  std::string name;
  // Used as the file part of a DbObjId, with -1 as the subobject, to read the object itself.
  uint32_t fsid;
};

// Up to kBatch names of dir after `after` (null: from the first), in name
// order, read in the current transaction so the objects they name can be
// read in the same one; *end once the directory has no more. *dirFsid
// caches the directory (0: not looked up yet). A directory that is missing
// or cannot be read ends the names, as a scan of its own would; only a
// transient conflict is answered, for the transaction to run again.
ZelStatus ReadNames(ZelMempool* pool, const char* dir, uint32_t* dirFsid, const char* after,
                    std::vector<DirName>* out, bool* end) {
  *end = true;
  // The caller's list may already hold names; a failure cuts it back to this size and leaves those
  // alone.
  const size_t before = out->size();
  ZelStatus err = 0;
  // The id is stored only after a good look-up of a real directory, so a failed one is tried again
  // on the next run. Once stored it serves all later batches and reruns.
  if (!*dirFsid) {
    uint32_t fsid = 0;
    uint8_t type = 0;
    err = NmPath::Lookup(pool, dir, &fsid, &type);
    if (!err && type != FsFile::tyDir) err = errNmNotDirectory;
    if (!err) *dirFsid = fsid;
  }
  if (!err) {
    NmScan scan(pool, *dirFsid, after);
    size_t taken = 0;
    // The scan steps on after the last name taken, so FValid then tells whether more follow. With
    // exactly 50 names *end is true after the first batch; with 51 it is false and a second call
    // fetches the last one.
    for (; taken < kBatch && scan.FValid(); scan.Next()) {
      // The scan can start at the name the last batch ended with; it is passed over and doesn't
      // count towards kBatch.
      if (after && strcmp(scan.GetName(), after) == 0) continue;
      out->push_back({scan.GetName(), scan.GetFsId()});
      taken++;
    }
    *end = !scan.FValid();
    err = scan.Error();
  }
  if (err) {
    out->resize(before);  // a failed batch names nothing, as a failed scan's batch
    *end = true;
  }
  // A lasting error comes back as 0 with *end set and no names added, so the caller keeps its
  // earlier batches and stops.
  return DbFTransient(err) ? err : ZelStatus{0};
}

}  // namespace

// The bar stands before each name, not between names: groups A and B give "|A|B", and a group that
// can't be had leaves a lone "|".
void BuildDataGroupList(ref<ZelString>* out, ZelMempool* pool) {
  std::string text;
  int32_t count = GetNumDataGroupListsNoRetry(pool);
  for (int32_t i = 0; i < count; ++i) {
    ref<ZelString> group;
    GetDataGroupListAt(&group, pool, i);
    text += "|" + std::string(group ? group->Utf8() : "");
  }
  *out = new (pool) ZelString(text.c_str());
}

// A failed Build is only logged. It sets no field in that case, so users of the index have to cope
// with unset ones.
DataSetIndex::DataSetIndex(ZelMempool* pool) : pPoolM(pool) {
  if (ZelStatus status = Build())
    CommGlobals::GetLogger()->Error("DataSetIndex: error %s", ZelErrorName(status));
}

// First collects name and version of each data set in batches, then sorts them into fields. Five
// names have a field of their own that takes just the version; the rest go as "name-version|" into
// one of six lists picked by prefix. Nothing is stored until all batches are in, so a failure
// leaves no half-filled lists.
ZelStatus DataSetIndex::Build() {
  std::string lists[6];
  struct Named {
    const char* name;
    ref<ZelString>* field;
  } named[] = {{"AffiliationVersion", &affiliationVersion},
               {"GenreVersion", &genreVersion},
               {"IrDbVersion", &irdbVersion},
               {"LogoVersion", &logoVersion},
               {"ShowcaseVersion", &showcaseVersion}};
  // The order must match the first five entries of targets below, since the index found here picks
  // the list there. List 5 takes names with none of these prefixes.
  static const char* const kPrefixes[] = {"SC_", "CR_", "MI_", "CP_", "SI_"};
  // A batch of names and each one's version, read straight from its record,
  // to one retried transaction: a cached fetch costs a transaction and a
  // cache entry per name, for one number.
  struct Entry {
    std::string name;
    int32_t version;
  };
  std::vector<Entry> entries;
  std::vector<DirName> names;
  ZelStatus status = 0;
  RecordReader reader(pPoolM);
  uint32_t dir = 0;
  for (bool end = false; status == 0 && !end;) {
    // Entries below first come from batches already done; a rerun of the body cuts back to this
    // point so that no name is listed twice.
    const size_t first = entries.size();
    const std::string after = first ? entries.back().name : std::string();
    bool namesFailed = false;
    status = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      names.clear();
      entries.resize(first);
      ZelStatus s = ReadNames(pPoolM, "/DataSet", &dir, first ? after.c_str() : nullptr, &names, &end);
      // Keeps a failure to list names apart from a failure to read a record, as only the first is
      // forgiven after the transaction.
      namesFailed = s != 0;
      for (size_t i = 0; s == 0 && i < names.size(); i++) {
        ref<DbObject> set;
        // Any failed read, a missing record included, fails the whole index; SoftwareDesc skips
        // missing systems instead.
        s = reader.Read(DbObjId{names[i].fsid, -1}, DbDataSet::kTypeCode, &set);
        // A data set without a server version counts as version 0. Moving the name out is fine
        // because names is refilled on each run.
        if (s == 0)
          entries.push_back({std::move(names[i].name), set->GetIntOr(DbDataSetBaseData::kAttrServerVersion, 0)});
      }
      return s;
    });
    // Names that cannot be read end the list, as a scan's end does.
    if (status != 0 && namesFailed) status = 0;
  }
  for (const Entry& e : entries) {
    // The status doesn't change in this loop, so after a failure it stops at the first entry and
    // all lists stay empty.
    if (status != 0) break;
    const std::string& name = e.name;
    bool done = false;
    // "GenreVersion" at version 7 sets genreVersion to "7" and appears in no list.
    for (Named& n : named)
      if (name == n.name) {
        ZelString::Format(n.field, pPoolM, "%ld", static_cast<long>(e.version));
        done = true;
      }
    if (done) continue;
    size_t list = 5;
    for (size_t i = 0; i < 5; ++i)
      if (name.compare(0, 3, kPrefixes[i]) == 0) list = i;
    // "SC_abc" at version 12 adds "SC_abc-12|" to list 0, which becomes premiumShowcases.
    lists[list] += name + "-" + std::to_string(e.version) + "|";
  }
  ref<ZelString>* targets[] = {&premiumShowcases, &captureRequests, &menuItems,
                               &collabData,       &signedFiles,     &otherDatasets};
  // A list without entries leaves its field as it was instead of storing an empty string.
  for (size_t i = 0; i < 6; ++i)
    if (!lists[i].empty()) *targets[i] = new (pPoolM) ZelString(lists[i].c_str());
  return status;
}

// The flag decides how GetSwVerName works: nonzero runs the full Build, zero fetches just the
// active system.
SoftwareDesc::SoftwareDesc(int32_t fullDescription) : ZelCore(kOwnerCommCall), fFullM(fullDescription) {}

SoftwareDesc::~SoftwareDesc() = default;

namespace {

// A scan's end: a missing directory is empty.
ZelStatus ScanEnd(const NmScanNoTrans& scan) {
  return scan.Error() == errNmNameNotFound ? 0 : scan.Error();
}

// The limit counts bytes, and a text of exactly that length is kept whole.
std::string Cut(std::string text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

// "%s-%ld|" of an object read from its record: its server fields (the
// same attributes on every type that carries them), when both are set.
std::string ServedEntry(const DbObject* o) {
  const char* id = o->GetStringIfSet(DbSwSystemBaseData::kAttrServerId);
  bool hasVersion = false;
  const int32_t version = o->GetIntIfSet(DbSwSystemBaseData::kAttrServerVersion, &hasVersion);
  if (!id || !hasVersion) return "";
  return std::string(id) + "-" + std::to_string(version) + "|";
}

}  // namespace

// Works in three steps: list the systems and note which modules and resource groups they name,
// read those parts, then join the texts in order. Loop sets and audio backgrounds follow. The flag
// is set first, so the work is done once even if it fails. There is no early return after that, so
// descriptionM and backgroundsM are set when it ends, which both getters rely on.
void SoftwareDesc::Build() {
  if (fBuiltM) return;
  fBuiltM = 1;
  ZelMempool* pool = Pool();
  std::string description, backgrounds;
  ref<CommLogger> logger = CommGlobals::GetLogger();
  // A batch of names with each system read from its record, and after them
  // the modules and resource groups they name, a batch of reads to a
  // retried transaction: the cached fetch by path cost a look-up, a job and
  // a transaction per object.
  struct Part {
    // Index into systems. Parts are added system by system, so the list is sorted by this number,
    // and the later loops depend on that.
    size_t system;
    int32_t index;  // among the system's modules, or its resource groups
    bool module;
    DbObjId id;
    std::string text;
  };
  struct System {
    std::string name;
    uint32_t fsid;
    std::string text;
  };
  std::vector<System> systems;
  std::vector<DirName> names;
  std::vector<Part> parts;
  RecordReader reader(pool);
  // The first system whose description failed (the others from it on are
  // left out) and why.
  size_t failedSystem = SIZE_MAX;
  ZelStatus failure = 0;
  uint32_t dir = 0;
  for (bool last = false; failure == 0 && !last;) {
    const size_t first = systems.size();
    const std::string after = first ? systems.back().name : std::string();
    const size_t kept = parts.size();
    // Declared outside the body so that, after a failure, it still tells which system was being
    // read.
    size_t at = first;
    bool namesFailed = false;
    ref<ZelString> activeName;
    ZelStatus status = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      // A rerun drops what the failed run added to both lists; entries of earlier batches stay.
      systems.resize(first);
      parts.resize(kept);
      activeName = nullptr;
      names.clear();
      at = first;
      ZelStatus s = ReadNames(pool, "/SwSystem", &dir, first ? after.c_str() : nullptr, &names, &last);
      namesFailed = s != 0;
      if (s != 0) return s;
      for (DirName& n : names) systems.push_back({std::move(n.name), n.fsid, ""});
      for (at = first; at < systems.size(); ++at) {
        System& entry = systems[at];
        ref<DbObject> system;
        s = reader.Read(DbObjId{entry.fsid, -1}, DbSwSystem::kTypeCode, &system);
        // A system whose record is gone keeps an empty text and has no parts, so it adds nothing
        // to the description.
        if (s == errDbNotFound) continue;
        if (s != 0) return s;
        // ACTIVE supplies only the name of the running software and gets no entry of its own.
        if (entry.name == "ACTIVE") {
          if (const char* name = system->GetStringIfSet(DbSwSystemBaseData::kAttrName))
            activeName = new (pool) ZelString(name);
          continue;
        }
        entry.text = ServedEntry(system.get());
        // Modules come before resource groups, and this order carries through to the description.
        for (bool module : {true, false}) {
          const DbAttrId attr = module ? DbSwSystemBaseData::kAttrModule : DbSwSystemBaseData::kAttrResourceGroup;
          // Only the references are noted here. Reading a part now would overwrite the buffer that
          // the system object still stands in.
          for (int32_t i = 0; i < system->GetCount(attr); ++i)
            parts.push_back({at, i, module, system->GetObjIdAt(attr, i), ""});
        }
      }
      return ZelStatus{0};
    });
    if (activeName) activeNameM = activeName;
    // Names that cannot be read end the list, as a scan's end does.
    if (status != 0 && (namesFailed || systems.size() == first)) break;
    if (status != 0) {
      // When the body got through all systems and the transaction failed afterwards, at is one
      // past the end. With 3 systems it is 3, and the minimum brings it back to 2.
      failedSystem = std::min(at, systems.size() - 1);
      failure = status;
    }
  }
  // Without a failure the bound lies past the last system, so all of them are described.
  if (failure == 0) failedSystem = systems.size();
  // Parts of the failed system and those after it don't need reading, but only the first part of a
  // batch is checked, so a batch can still reach beyond the bound.
  for (size_t first = 0; first < parts.size() && parts[first].system < failedSystem; first += kBatch) {
    const size_t end = std::min(parts.size(), first + kBatch);
    size_t at = first;
    ZelStatus status = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      for (at = first; at < end; ++at) {
        Part& part = parts[at];
        // Clears the text a failed run may have left, since a part that turns out missing doesn't
        // set it.
        part.text.clear();
        ref<DbObject> o;
        ZelStatus s =
            reader.Read(part.id, part.module ? DbSwModule::kTypeCode : DbResourceGroup::kTypeCode, &o);
        if (s == 0 && o) {
          part.text = ServedEntry(o.get());
          continue;
        }
        logger->Error("SwSystemUtil: didn't get %s %d: error %s", part.module ? "module" : "resource group",
                      static_cast<int>(part.index), ZelErrorName(s));
        // A missing part is logged and left out; any other error ends the body, so that the
        // transaction can run again or fail.
        if (s != 0 && s != errDbNotFound) return s;
      }
      return ZelStatus{0};
    });
    if (status != 0) {
      const size_t system = parts[std::min(at, end - 1)].system;
      // The batch may have failed on a part beyond the system already marked. The earlier of the
      // two stays the bound, with its own error.
      if (system < failedSystem) {
        failedSystem = system;
        failure = status;
      }
      break;
    }
  }
  if (failure != 0)
    logger->Error("SoftwareDesc: failed to open /SwSystem/%s: %s", systems[failedSystem].name.c_str(),
                  ZelErrorName(failure));
  // One pass over both lists works because parts are sorted by system. A system "A-1|" with module
  // "m-2|" and group "g-3|" gives "A-1|m-2|g-3|". The failed system and those after it are left
  // out.
  for (size_t i = 0, p = 0; i < failedSystem; ++i) {
    description += systems[i].text;
    for (; p < parts.size() && parts[p].system == i; ++p) description += parts[p].text;
  }
  // Loop sets with an expiration are replaceable backgrounds; the others
  // belong to the software. Audio backgrounds are all replaceable.
  struct Resource {
    const char* dir;
    bool loopSet;
  };
  for (const Resource& r : {Resource{"/Resource/LoopSet", true}, Resource{"/Resource/AudioBackground", false}}) {
    // The ids are gathered by one scan first and read in batches afterwards.
    std::vector<uint32_t> ids;
    NmScanNoTrans found(pool, r.dir, nullptr, nullptr);
    for (; found.FValid(); found.Next()) ids.push_back(found.GetFsId());
    ZelStatus status = ScanEnd(found);
    std::string soft, replaceable;
    for (size_t first = 0; status == 0 && first < ids.size(); first += kBatch) {
      // The batch texts are local so that a rerun can clear them without losing earlier batches.
      std::string batchSoft, batchReplaceable;
      status = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
        batchSoft.clear();
        batchReplaceable.clear();
        for (size_t i = first; i < ids.size() && i < first + kBatch; ++i) {
          ref<DbObject> o;
          const uint16_t type = r.loopSet ? DbLoopSet::kTypeCode : DbAudioBackground::kTypeCode;
          // An object that is missing or of the wrong type fails the whole directory here, not
          // just its own entry.
          if (ZelStatus s = reader.Read(DbObjId{ids[i], -1}, type, &o)) return s;
          const bool expires = o->GetCount(DbLoopSetBaseData::kAttrExpiration) > 0;
          (r.loopSet && !expires ? batchSoft : batchReplaceable) += ServedEntry(o.get());
        }
        return ZelStatus{0};
      });
      soft += batchSoft;
      replaceable += batchReplaceable;
    }
    // Both texts of this directory are dropped, even those of good batches, and the other
    // directory is still tried.
    if (status != 0) {
      logger->Error("SoftwareDesc: init fail %s", ZelErrorName(status));
      continue;
    }
    description += soft;
    backgrounds += replaceable;
  }
  descriptionM = new (pool) ZelString(description.c_str());
  backgroundsM = new (pool) ZelString(backgrounds.c_str());
}

// The first call does all the reading and can take a while; later calls return the stored text,
// which descriptionM owns.
const char* SoftwareDesc::GetDescription() {
  Build();
  return descriptionM->Utf8();
}

const char* SoftwareDesc::GetBackgrounds() {
  Build();
  return backgroundsM->Utf8();
}

// Answers "mainline" when no name is known or it is empty, and also for "local" if substituteLocal
// is nonzero; with zero, "local" comes back as it is. Without the full description a found name is
// kept, while a failed fetch is tried again on the next call.
const char* SoftwareDesc::GetSwVerName(int32_t substituteLocal) {
  if (fFullM) {
    Build();
  } else if (!activeNameM) {
    ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
      ref<DbSwSystem> system;
      ZelStatus s = DbSwSystem::FetchByPath("/SwSystem/ACTIVE", &system);
      if (s != 0) return s;
      ref<ZelString> name;
      system->GetName(&name);
      if (name) activeNameM = new (Pool()) ZelString(name.get());
      return 0;
    });
    if (status != 0)
      CommGlobals::GetLogger()->Error("SoftwareDesc: can't open /SwSystem/ACTIVE: err %s", ZelErrorName(status));
  }
  if (!activeNameM || activeNameM->Utf8Length() == 0) return "mainline";
  if (substituteLocal && strcmp(activeNameM->Utf8(), "local") == 0) return "mainline";
  return activeNameM->Utf8();
}

// Runs Build only when there is a postal code, and then erases the satellite codes Build didn't
// choose. locationId ends up as a string in all cases, empty after a failure.
LocationId::LocationId(ZelMempool* pool) : pPoolM(pool) {
  // Starts as an error, so a box without a postal code takes the failure path below.
  ZelStatus status = 0xffff;
  if (GetPostalCode(pool, &postalCode) && postalCode && postalCode->Utf8Length() > 0)
    status = DbRetryJob(pool, [&]() -> ZelStatus { return Build(); });
  else
    postalCode = new (pool) ZelString("");
  // The other satellite locations go, each in a job of its own.
  if (status == 0 && !keepM.empty()) status = EraseDbsPostalCodes(pool, keepM.c_str());
  // A failed erase lands here too, and replaces the id that Build had already made with an empty
  // one.
  if (status != 0) {
    CommGlobals::GetLogger()->Error("LocationId: init failure %s", ZelErrorName(status));
    locationId = new (pool) ZelString("");
  }
}

namespace {

// The version of "/PostalCode/<name>": 0 when it is missing or has none;
// *found says whether it exists. Another failure is the answer.
ZelStatus PostalVersion(const std::string& name, int32_t* version, bool* found) {
  ref<DbPostalCode> code;
  ZelStatus s = DbPostalCode::FetchByPath(("/PostalCode/" + name).c_str(), &code);
  *version = 0;
  *found = s == 0 && code;
  if (s == errDbNotFound) return 0;
  if (s == 0 && code && code->HasServerVersion()) *version = code->GetServerVersion();
  return s;
}

}  // namespace

// Makes "code-version", and on a satellite setup adds the satellite code in use. Code 12345 at
// version 8 gives "12345-8"; if "DBS~12" is missing and "DBS" has version 5, it gives
// "12345-8|DBS-5".
ZelStatus LocationId::Build() {
  std::string code = postalCode->Utf8();
  int32_t version = 0;
  bool found = false;
  if (ZelStatus s = PostalVersion(code, &version, &found)) return s;
  std::string id = code + "-" + std::to_string(version);
  ref<DbSetup> setup;
  if (ZelStatus s = GetSetupNoRetry(&setup)) return s;
  bool satellite = false;
  // One source of signal type 3 is enough. A source that can't be fetched is passed over here,
  // whereas SourceParameters::Format fails on it.
  for (int32_t i = 0; setup && i < setup->GetSourceCount(); ++i) {
    ref<DbSignalSource> source;
    if (setup->GetSourceObject(i, &source) == 0 && source && source->HasSignalType() &&
        source->GetSignalType() == 3)
      satellite = true;
  }
  if (satellite) {
    // Listed by preference: the first that exists wins, so the one made from the first two
    // characters of the code goes before the general ones.
    const std::string names[] = {"DBS~" + code.substr(0, 2), "DBS", "DBS~CANADA"};
    // If none of the three exists, the first name is reported with version 0.
    std::string used = names[0];
    int32_t usedVersion = 0;
    for (const std::string& name : names) {
      if (ZelStatus s = PostalVersion(name, &version, &found)) return s;
      if (found) {
        used = name;
        usedVersion = version;
        break;
      }
    }
    id += "|" + used + "-" + std::to_string(usedVersion);
    // Tells the constructor which code to spare. Without a satellite source it stays empty and
    // nothing is erased.
    keepM = used;
  }
  locationId = new (pPoolM) ZelString(id.c_str());
  return 0;
}

// Collects the names before changing anything, and the inner block ends the scan before the first
// job runs. The first failure stops the work and leaves the remaining names untouched; a code that
// vanished since the scan counts as one.
ZelStatus LocationId::EraseDbsPostalCodes(ZelMempool* pool, const char* keep) {
  std::vector<std::string> names;
  {
    NmScanNoTrans scan(pool, "/PostalCode", nullptr, "DBS");
    for (; scan.FValid(); scan.Next()) names.push_back(scan.GetName());
  }
  for (const std::string& name : names) {
    // A null keep spares none, which is how EraseAllDbsPostalCodes uses it.
    if (keep && name == keep) continue;
    ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
      ref<DbPostalCode> code;
      ZelStatus s = DbPostalCode::FetchByPath(("/PostalCode/" + name).c_str(), &code);
      if (s != 0) return s;
      // No delete call is made here: the object gets a flag and is saved, and both have to happen
      // in the same job.
      code->SetBitsFlag0();
      return DbJobSaveObject(code.get());
    });
    if (status != 0) return status;
  }
  return 0;
}

void LocationId::EraseAllDbsPostalCodes(ZelMempool* pool) {
  ZelStatus status = EraseDbsPostalCodes(pool, nullptr);
  if (status != 0) CommGlobals::GetLogger()->Error("LocationId: erase failed: err %s", ZelErrorName(status));
}

// Gathers the message ids of two directories, reads the items in one job, logs them all and lists
// those whose from id is 1. A missing directory counts as empty.
MessageIndex::MessageIndex(ZelMempool* pool) : pPoolM(pool) {
  ref<CommLogger> logger = CommGlobals::GetLogger();
  std::vector<uint32_t> ids;
  // An item found under both directories is taken once, at its first place.
  std::set<uint32_t> seen;
  ZelStatus status = 0;
  for (const char* dir : {"/MessageItem/MessageBoard", "/MessageItem/PreKeluCentral"}) {
    NmScanNoTrans scan(pool, dir, nullptr, nullptr);
    for (; scan.FValid(); scan.Next())
      if (seen.insert(scan.GetFsId()).second) ids.push_back(scan.GetFsId());
    if ((status = ScanEnd(scan)) != 0) break;
  }
  struct Found {
    std::string serverId;
    uint32_t id;
    long from;
    std::string version;
  };
  std::vector<Found> found;
  if (status == 0)
    status = DbRetryJob(pool, [&]() -> ZelStatus {
      // The job can run its body again, so items of a failed run are thrown away first.
      found.clear();
      for (uint32_t id : ids) {
        ref<DbMessageItem> item;
        ZelStatus s = DbMessageItem::Fetch(DbObjId{id, -1}, &item);
        if (s != 0) return s;
        // Without a server id there is nothing to report the item by, so it isn't even logged.
        if (!item->HasServerId()) continue;
        ref<ZelString> server;
        item->GetServerId(&server);
        found.push_back({server ? server->Utf8() : "", id, static_cast<long>(item->GetFromId()),
                         item->HasVersion() ? std::to_string(item->GetVersion()) : ""});
      }
      return 0;
    });
  std::string list;
  for (const Found& f : found) {
    logger->Info("found message %s (localId = %lu), from %ld", f.serverId.c_str(), static_cast<unsigned long>(f.id),
                 f.from);
    // Server id "abc" at version 4 adds "abc-4|"; without a version it is "abc-|".
    if (f.from == 1) list += f.serverId + "-" + f.version + "|";
  }
  // The error doesn't empty the list: items read before a failed fetch are still in it.
  if (status != 0) logger->Error("MessageIndex: initialization error %s", ZelErrorName(status));
  messageList = new (pool) ZelString(list.c_str());
}

// Takes the volume's application and media figures, then the size of two partitions. Each part
// fails by itself: it is logged, and the fields concerned keep their initial values.
MfsSpace::MfsSpace(ZelMempool* pool) : pPoolM(pool) {
  ref<CommLogger> logger = CommGlobals::GetLogger();
  if (pVolumeG) {
    uint32_t at = 0, af = 0, mt = 0, mf = 0;
    pVolumeG->GetSpace(&at, &af, &mt, &mf);
    appTotal = static_cast<int32_t>(at);
    appAvailable = static_cast<int32_t>(af);
    mediaTotal = static_cast<int32_t>(mt);
    mediaAvailable = static_cast<int32_t>(mf);
  } else {
    logger->Error("MfsSpace: err %s", ZelErrorName(errFsActiveNoVolume));
  }
  struct Partition {
    int32_t type;
    const char* name;
    int32_t* total;
    int32_t* available;
  } partitions[] = {{DbDiskSpaceAllocation::kClips, "Kelu Clips", &clipsTotal, &clipsAvailable},
                    {DbDiskSpaceAllocation::kBackground, "Replaceable Backgrounds", &backgroundsTotal,
                     &backgroundsAvailable}};
  for (const Partition& p : partitions) {
    int32_t size = 0, used = 0;
    ZelStatus s = DbDiskSpaceAllocation::GetPartitionSize(pool, p.type, &size);
    if (s != 0) {
      logger->Error("Unable to determine %s total Size, error: %d", p.name, static_cast<int>(s));
      continue;
    }
    *p.total = size;
    // The total is already stored at this point, so when the used space can't be read only the
    // available figure is missing. A size of 1000 with 300 used gives 700 available.
    s = DbDiskSpaceAllocation::GetDiskUsed(pool, p.type, &used);
    if (s != 0) {
      logger->Error("Unable to determine %s total Size, error: %d", p.name, static_cast<int>(s));
      continue;
    }
    *p.available = size - used;
  }
}

void MfsSpace::Text(ref<ZelString>* out, int32_t value) const {
  ZelString::Format(out, pPoolM, "%ld", static_cast<long>(value));
}

// The two texts are made separately, so a failure of the source list doesn't keep the
// configuration line from being built.
SourceParameters::SourceParameters(ZelMempool* pool) : pPoolM(pool) {
  ref<CommLogger> logger = CommGlobals::GetLogger();
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus { return Format(); });
  if (status != 0) {
    logger->Error("SourceParameters: failed, err = %s", ZelErrorName(status));
    sourceList = new (pool) ZelString("");
  }
  status = FormatZip();
  if (status != 0) {
    logger->Error("SourceParameters: failed, err = %s", ZelErrorName(status));
    configLine = new (pool) ZelString("");
  }
}

SourceParameters::~SourceParameters() = default;

// Drops braces and turns a run of blanks into one underscore: "{A}  b c" becomes "A_b_c". A blank
// after an underscore of the name itself is dropped as well, and a leading blank gives a leading
// underscore. Null gives an empty text.
std::string SourceParameters::BrandName(const char* name) {
  std::string out;
  for (const char* c = name ? name : ""; *c; ++c) {
    if (*c == '{' || *c == '}') continue;
    if (*c == ' ') {
      if (!out.empty() && out.back() == '_') continue;
      out += '_';
    } else {
      out += *c;
    }
  }
  return out;
}

// Builds one comma-separated entry per signal source, with semicolons between entries. It runs
// inside the constructor's retry job and stores sourceList only at the end, so a failed run leaves
// nothing behind.
ZelStatus SourceParameters::Format() {
  ref<DbSetup> setup;
  if (ZelStatus s = GetSetupNoRetry(&setup)) return s;
  std::string list;
  ref<CommLogger> logger = CommGlobals::GetLogger();
  // An unset value leaves the bare key, such as "con=", so the fields keep their places. The
  // longest 32-bit number, -2147483648, has 11 characters and makes 15 with a four-letter key,
  // within the limit of 16.
  auto item = [](const char* key, bool has, int32_t value) {
    return Cut(has ? std::string(key) + std::to_string(value) : std::string(key), 16);
  };
  for (int32_t i = 0; setup && i < setup->GetSourceCount(); ++i) {
    ref<DbSignalSource> source;
    if (ZelStatus s = setup->GetSourceObject(i, &source)) return s;
    if (!source) continue;
    std::string st = item("st=", source->HasSignalType(), source->GetSignalType());
    std::string con = item("con=", source->HasConnector(), source->GetConnector());
    std::string drm = item("drm=", source->HasDBSRemoteMethod(), source->GetDBSRemoteMethod());
    std::string ccn = item("ccn=", source->HasCableBoxCodeNum(), source->GetCableBoxCodeNum());
    std::string brand;
    if (source->HasComponent()) {
      ref<DbComponent> component;
      ZelStatus s = source->GetComponentObject(&component);
      // A component that no longer exists leaves the brand empty; other errors fail the job.
      if (s != 0 && s != errDbNotFound) return s;
      ref<ZelString> name;
      if (component) component->GetName(&name);
      brand = BrandName(name ? name->Utf8() : "");
    }
    std::string lineups;
    // Types 1 and 4 give "1|4". The limit of 15 applies to each number with its bar, not to the
    // whole list.
    for (int32_t l = 0; l < source->GetLineupTypeCount(); ++l)
      lineups += Cut((l ? "|" : "") + std::to_string(source->GetLineupType(l)), 15);
    logger->Info("sigType=%s connector=%s...", st.c_str(), con.c_str());
    std::string entry = st + "," + con + "," + drm + ",ekr=" + (source->GetEnterKeyRequired() == 0 ? "1" : "0") +
                        "," + ccn + ",brn=" + brand + ",lin=" + lineups;
    if (!list.empty()) list += ";";
    // The limit holds for each entry, so two sources give at most 199 + 1 + 199 = 399 bytes.
    // Lineups stand last and are what a long entry loses first.
    list += Cut(entry, 199);
  }
  sourceList = new (pPoolM) ZelString(list.c_str());
  return 0;
}

// Builds the configuration line from single settings. A missing postal code or tuner count leaves
// its key with no value.
ZelStatus SourceParameters::FormatZip() {
  ref<ZelString> zip;
  bool hasZip = GetPostalCode(pPoolM, &zip) && zip;
  int32_t tuners = 0;
  bool hasTuners = GetTunerCount(&tuners) != 0;
  // The key takes 4 of the 16 bytes, which leaves 12 for the postal code.
  std::string line = Cut("zip=" + std::string(hasZip ? zip->Utf8() : ""), 16);
  line += ",dar=" + std::string(FDisableAutoRec() == 1 ? "1" : "0");
  line += ",rcq=" + std::to_string(GetRecordQuality());
  line += ",tz=" + std::to_string(GetTimeZoneOld());
  line += ",as=" + std::to_string(GetAudioSource());
  line += "," + Cut(hasTuners ? "tun=" + std::to_string(tuners) : std::string("tun="), 16);
  line += ",suc=" + std::to_string(GetSetupCompleteBits(0));
  // The whole line is limited to 99 bytes, cut from the end, so the last settings would go first.
  configLine = new (pPoolM) ZelString(Cut(line, 99).c_str());
  return 0;
}

// Gives "date,time date,time", the last successful download first and the last directory second.
// With 12000 and 3600 for the download and nothing for the directory the text is "12000,3600 0,0".
void BuildLastDownload(ref<ZelString>* out, ZelMempool* pool) {
  ref<CommLogger> logger = CommGlobals::GetLogger();
  ref<DbAvalancheState> state;
  bool read = GetAvalancheState(pool, &state) == 0 && state;
  long day = 0, second = 0, dirDay = 0, dirSecond = 0;
  // Date and time count only as a pair: if either is unset, both are reported as 0.
  if (read && state->HasLastSuccessDownloadDate() && state->HasLastSuccessDownloadTime()) {
    day = state->GetLastSuccessDownloadDate();
    second = state->GetLastSuccessDownloadTime();
  } else {
    logger->Error("Error getting the last avalanche success time, using 0");
  }
  if (read && state->HasLastSuccessDirectoryDate() && state->HasLastSuccessDirectoryTime()) {
    dirDay = state->GetLastSuccessDirectoryDate();
    dirSecond = state->GetLastSuccessDirectoryTime();
  } else {
    logger->Error("Error getting the last aval dir success time, using 0");
  }
  ZelString::Format(out, pool, "%ld,%ld %ld,%ld", day, second, dirDay, dirSecond);
}

// Lists the sections of matching directories as "code:id:file|" entries. The output is set to an
// empty string before the directories are loaded, so the early return on an error still leaves a
// valid text.
void BuildIceboxInfo(ref<ZelString>* out, ZelMempool* pool) {
  ref<CommLogger> logger = CommGlobals::GetLogger();
  *out = new (pool) ZelString("");
  ZelCoreArray dirs(pool, kOwnerCommCall);
  ZelStatus status = LoadDirectoriesFromDisk(&dirs, pool);
  if (status != 0) {
    logger->Error("Error getting the Avalanche Disk Directories: %s", ZelErrorName(status));
    return;
  }
  logger->Info("Processing Radizure icebox");
  std::string text;
  for (int32_t i = 0; i < dirs.Count(); ++i) {
    ref<ZelCore> core = dirs.Get(i);
    // The array holds plain ZelCore references; the cast relies on LoadDirectoriesFromDisk filling
    // it with AvalancheDirectory objects only.
    auto* dir = static_cast<AvalancheDirectory*>(core.get());
    logger->Info("Found icebox: type, format, active, %d %d %d", static_cast<int>(dir->dirType),
                 static_cast<int>(dir->dataFormat), static_cast<int>(dir->active));
    // All three conditions have to hold; other directories appear in the log but not in the text.
    if (dir->dirType != 4 || dir->dataFormat != 2 || dir->active != 1) continue;
    // Entries follow the directory's load order.
    for (int32_t key : dir->loadOrder) {
      const AvalancheDirectorySection* section = dir->Section(key);
      int32_t kind = section->type;
      if (kind == 0) continue;
      // Kind 0 was skipped above. A kind without a code of its own is still reported, as "XX".
      const char* code = kind == 1 ? "SF" : kind == 2 ? "RM" : kind == 4 ? "SB" : kind == 5 ? "SK"
                         : kind == 254 ? "BO" : "XX";
      // Kind 1 with id text "7" and file "a.b" gives "SF:7:a.b|"; without an id text it is
      // "SF::a.b|", so the number of fields stays the same.
      std::string entry = std::string(code) + ":" + (dir->idText ? dir->idText->Utf8() : "") + ":" +
                          section->filename + "|";
      logger->Info("Found: %s", entry.c_str());
      text += entry;
    }
  }
  logger->Info("Icebox Reporting: %s", text.c_str());
  *out = new (pool) ZelString(text.c_str());
}
