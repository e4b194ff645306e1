#include "comm/identsources.h"

#include <cstring>
#include <string>
#include <vector>

#include "comm/commglobals.h"
#include "db/cache/dbjob.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbsetupserviceconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/schema/dbpostalcode.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbdataset.h"
#include "db/schema/dbresourcegroup.h"
#include "db/schema/dbswmodule.h"
#include "db/schema/dbswsystem.h"
#include "db/core/dbstatus.h"
#include "mfs/nmscan.h"
#include "runtime/zelstatus.h"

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

DataSetIndex::DataSetIndex(ZelMempool* pool) : pPoolM(pool) {
  if (ZelStatus status = Build())
    CommGlobals::GetLogger()->Error("DataSetIndex: error %s", ZelErrorName(status));
}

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
  static const char* const kPrefixes[] = {"SC_", "CR_", "MI_", "CP_", "SI_"};
  // The names first, then every object by its file in one retried job:
  // a path look-up per name would cost as much as the scan itself.
  struct Entry {
    std::string name;
    uint32_t fsid;
    int32_t version;
  };
  std::vector<Entry> entries;
  {
    NmScanNoTrans scan(pPoolM, "/DataSet", nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) entries.push_back({scan.GetName(), scan.GetFsId(), 0});
  }
  ZelStatus status = DbRetryJob(pPoolM, [&]() -> ZelStatus {
    for (Entry& e : entries) {
      ref<DbDataSet> set;
      ZelStatus s = DbDataSet::Fetch(DbObjId{e.fsid, -1}, &set);
      if (s != 0) return s;
      e.version = set && set->HasServerVersion() ? set->GetServerVersion() : 0;
    }
    return 0;
  });
  for (const Entry& e : entries) {
    if (status != 0) break;
    const std::string& name = e.name;
    bool done = false;
    for (Named& n : named)
      if (name == n.name) {
        ZelString::Format(n.field, pPoolM, "%ld", static_cast<long>(e.version));
        done = true;
      }
    if (done) continue;
    size_t list = 5;
    for (size_t i = 0; i < 5; ++i)
      if (name.compare(0, 3, kPrefixes[i]) == 0) list = i;
    lists[list] += name + "-" + std::to_string(e.version) + "|";
  }
  ref<ZelString>* targets[] = {&premiumShowcases, &captureRequests, &menuItems,
                               &collabData,       &signedFiles,     &otherDatasets};
  for (size_t i = 0; i < 6; ++i)
    if (!lists[i].empty()) *targets[i] = new (pPoolM) ZelString(lists[i].c_str());
  return status;
}

SoftwareDesc::SoftwareDesc(int32_t fullDescription) : ZelCore(kOwnerCommCall), fFullM(fullDescription) {}

SoftwareDesc::~SoftwareDesc() = default;

namespace {

// "%s-%ld|" of an object with both server fields, else "".
std::string Entry(bool hasId, const ZelString* id, bool hasVersion, int32_t version) {
  if (!hasId || !hasVersion || !id) return "";
  return std::string(id->Utf8()) + "-" + std::to_string(version) + "|";
}

}  // namespace

void SoftwareDesc::Build() {
  if (fBuiltM) return;
  fBuiltM = 1;
  ZelMempool* pool = Pool();
  std::string description, backgrounds;
  ref<CommLogger> logger = CommGlobals::GetLogger();
  NmScanNoTrans scan(pool, "/SwSystem", nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    std::string name = scan.GetName();
    std::string text;
    ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
      text.clear();
      ref<DbSwSystem> system;
      ZelStatus s = DbSwSystem::FetchByPath(("/SwSystem/" + name).c_str(), &system);
      if (s != 0) return s;
      ref<ZelString> value;
      if (name == "ACTIVE") {
        system->GetName(&value);
        if (value) activeNameM = new (pool) ZelString(value.get());
        return 0;
      }
      system->GetServerId(&value);
      text = Entry(system->HasServerId(), value, system->HasServerVersion(), system->GetServerVersion());
      for (int32_t i = 0; i < system->GetModuleCount(); ++i) {
        ref<DbSwModule> module;
        ZelStatus m = DbSwModule::Fetch(system->GetModule(i), &module);
        if (m != 0 || !module) {
          logger->Error("SwSystemUtil: didn't get module %d: error %s", static_cast<int>(i), ZelErrorName(m));
          if (m == errDbNotFound) continue;
          return m;
        }
        module->GetServerId(&value);
        text += Entry(module->HasServerId(), value, module->HasServerVersion(), module->GetServerVersion());
      }
      for (int32_t i = 0; i < system->GetResourceGroupCount(); ++i) {
        ref<DbResourceGroup> group;
        ZelStatus g = DbResourceGroup::Fetch(system->GetResourceGroup(i), &group);
        if (g != 0 || !group) {
          logger->Error("SwSystemUtil: didn't get resource group %d: error %s", static_cast<int>(i),
                        ZelErrorName(g));
          if (g == errDbNotFound) continue;
          return g;
        }
        group->GetServerId(&value);
        text += Entry(group->HasServerId(), value, group->HasServerVersion(), group->GetServerVersion());
      }
      return 0;
    });
    if (status != 0 && status != errDbNotFound) {
      logger->Error("SoftwareDesc: failed to open /SwSystem/%s: %s", name.c_str(), ZelErrorName(status));
      break;
    }
    description += text;
  }
  descriptionM = new (pool) ZelString(description.c_str());
  backgroundsM = new (pool) ZelString(backgrounds.c_str());
}

const char* SoftwareDesc::GetDescription() {
  Build();
  return descriptionM->Utf8();
}

const char* SoftwareDesc::GetBackgrounds() {
  Build();
  return backgroundsM->Utf8();
}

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

LocationId::LocationId(ZelMempool* pool) : pPoolM(pool) {
  ZelStatus status = 0xffff;
  if (GetPostalCode(pool, &postalCode) && postalCode && postalCode->Utf8Length() > 0)
    status = DbRetryJob(pool, [&]() -> ZelStatus { return Build(); });
  else
    postalCode = new (pool) ZelString("");
  // The other satellite locations go, each in a job of its own.
  if (status == 0 && !keepM.empty()) status = EraseDbsPostalCodes(pool, keepM.c_str());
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

ZelStatus LocationId::Build() {
  std::string code = postalCode->Utf8();
  int32_t version = 0;
  bool found = false;
  if (ZelStatus s = PostalVersion(code, &version, &found)) return s;
  std::string id = code + "-" + std::to_string(version);
  ref<DbSetup> setup;
  if (ZelStatus s = GetSetupNoRetry(&setup)) return s;
  bool satellite = false;
  for (int32_t i = 0; setup && i < setup->GetSourceCount(); ++i) {
    ref<DbSignalSource> source;
    if (setup->GetSourceObject(i, &source) == 0 && source && source->HasSignalType() &&
        source->GetSignalType() == 3)
      satellite = true;
  }
  if (satellite) {
    const std::string names[] = {"DBS~" + code.substr(0, 2), "DBS", "DBS~CANADA"};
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
    keepM = used;
  }
  locationId = new (pPoolM) ZelString(id.c_str());
  return 0;
}

ZelStatus LocationId::EraseDbsPostalCodes(ZelMempool* pool, const char* keep) {
  std::vector<std::string> names;
  {
    NmScanNoTrans scan(pool, "/PostalCode", nullptr, "DBS");
    for (; scan.FValid(); scan.Next()) names.push_back(scan.GetName());
  }
  for (const std::string& name : names) {
    if (keep && name == keep) continue;
    ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
      ref<DbPostalCode> code;
      ZelStatus s = DbPostalCode::FetchByPath(("/PostalCode/" + name).c_str(), &code);
      if (s != 0) return s;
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
