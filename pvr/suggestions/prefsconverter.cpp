/*
 * Moves person roles to new numbers, then rewrites the preference elements that refer to people.
 * Run raises the roles first, because ConvertPersonKey looks people up under the new role
 * directories. Each element then gets a key built from the person's name and object id, and a type
 * raised by 10. Every object is changed in its own transaction, so a failure part way leaves
 * earlier objects converted. Old directories are removed after their entries have been handled.
 */
#include "pvr/suggestions/prefsconverter.h"

#include <vector>

#include "db/cache/dbutil.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "mfs/nmscan.h"
#include "pvr/suggestions/prefskeys.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

constexpr const char* kIdent = "convertPrefs";
constexpr int32_t kLevel = 5, kErrorLevel = 3;
constexpr uint16_t kPrefsElementType = 51;

struct Entry {
  std::string name;
  uint32_t fsid;
};

// The names of a directory, read outside transactions; a missing one is
// empty and answers 0.
ZelStatus ScanEntries(const std::string& directory, const char* prefix, std::vector<Entry>* out) {
  // The names are copied out before any object is changed, so the callers' transactions do not
  // disturb the scan. After an error the list may still hold the names read before it.
  NmScanNoTrans scan(ZelThread::CurrentPool(), directory.c_str(), nullptr, prefix);
  for (; scan.FValid(); scan.Next()) out->push_back({scan.GetName(), scan.GetFsId()});
  ZelStatus s = scan.Error();
  return s == errNmNameNotFound ? kZelOk : s;
}

void Nuke(const std::string& directory) {
  ZelStatus s = DbRemoveTree(ZelThread::CurrentPool(), directory.c_str());
  if (s) ZelLog(0, kLevel, kIdent, "Error Nuking Directory %s", ZelErrorName(s));
}

DbAttrId PersonAttr(const char* name) { return DbAttrIdByName(DbTypeCodeByName("Person"), name); }
DbAttrId ElementAttr(const char* name) { return DbAttrIdByName(kPrefsElementType, name); }

// body(object) on the primary object in a retried transaction.
template <class Body>
ZelStatus OnObject(uint32_t fsid, Body body) {
  // A retry runs body again, so body must assign its captured results afresh and not add to them.
  return DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> o;
    ZelStatus s = DbDatabase::OpenPrimaryObject(ZelThread::CurrentPool(), fsid, &o);
    if (s) return s;
    body(o.get());
    return kZelOk;
  });
}

}  // namespace

ZelStatus PrefsConverter::Run() {
  for (int32_t role = 1; role <= 7; role++) RenumberPersonRoles(role);
  // The first directory that fails ends the run, and later kinds are left alone. Role renumbering
  // has no such stop.
  for (int32_t kind = 7; kind <= 13; kind++) {
    ZelStatus s = ReassociatePersonPrefs("/Preference/a/" + std::to_string(kind));
    if (s) return s;
  }
  return kZelOk;
}

void PrefsConverter::RenumberPersonRoles(int32_t oldRole) {
  const std::string directory = "/Person/" + std::to_string(oldRole);
  std::vector<Entry> entries;
  // A missing directory scans as empty and passes this test; a real scan error leaves the
  // directory in place.
  if (ScanEntries(directory, nullptr, &entries)) return;
  const DbAttrId role = PersonAttr("Role");
  for (const Entry& e : entries) {
    ZelStatus s = OnObject(e.fsid, [&](DbObject* o) {
      // The values are copied before the attribute is removed, since the removal would lose them.
      // All the person's roles move together: 1 and 3 become 8 and 10.
      std::vector<int32_t> roles;
      for (int32_t i = 0; i < o->GetCount(role); i++) roles.push_back(o->GetIntAt(role, i));
      o->RemoveAttribute(role);
      for (int32_t r : roles) o->AddInt(role, r + 7);
    });
    if (s) ZelLog(0, kLevel, kIdent, "Skipping prefselement because %s", ZelErrorName(s));
  }
  Nuke(directory);
}

bool PrefsConverter::ConvertPersonKey(const std::string& name, int32_t oldKind, std::string* key) {
  if (oldKind < 7 || oldKind > 13) return false;
  // Kinds 7 and 8 share role 8; 9 to 13 use the role of the same number.
  const int32_t role = oldKind <= 8 ? 8 : oldKind;
  const std::string nameKey = NameKey(name);
  std::vector<Entry> entries;
  // The scan only narrows by the name key's prefix; the full name is compared below.
  if (ScanEntries("/Person/" + std::to_string(role), nameKey.c_str(), &entries)) return false;
  const DbAttrId nameAttr = PersonAttr("Name");
  for (const Entry& e : entries) {
    bool same = false;
    // A person that cannot be opened is passed over, so a later entry may still match.
    if (OnObject(e.fsid, [&](DbObject* o) {
          const char* n = o->GetCount(nameAttr) > 0 ? o->GetStringAt(nameAttr, 0) : nullptr;
          same = n && name == n;
        }))
      continue;
    // The first exact match wins if several people share the name.
    if (same) {
      *key = PersonKey(name, static_cast<int32_t>(e.fsid));
      return true;
    }
  }
  return false;
}

ZelStatus PrefsConverter::ReassociatePersonPrefs(const std::string& directory) {
  ZelLog(0, kLevel, kIdent, "Reassociating person perfselements in directory %s", directory.c_str());
  std::vector<Entry> entries;
  ZelStatus scanned = ScanEntries(directory, nullptr, &entries);
  const DbAttrId type = ElementAttr("Type"), stringKey = ElementAttr("StringKeyValue");
  for (const Entry& e : entries) {
    std::string key;
    bool hasKey = false;
    int32_t kind = 0;
    // Only reads; the values are kept outside the transaction for the decisions that follow.
    ZelStatus s = OnObject(e.fsid, [&](DbObject* o) {
      hasKey = o->GetCount(stringKey) > 0 && o->GetStringAt(stringKey, 0);
      if (hasKey) key = o->GetStringAt(stringKey, 0);
      kind = o->GetIntOr(type, 0);
    });
    if (s) {
      ZelLog(0, kLevel, kIdent, "Skipping prefselement because %s", ZelErrorName(s));
      continue;
    }
    if (!hasKey) continue;
    // A key that already holds a colon stays as it is and only the type rises, say 9 to 19. kind
    // comes from the earlier read, so a retry writes the same number.
    if (key.find(':') != std::string::npos) {
      OnObject(e.fsid, [&](DbObject* o) { o->SetInt(type, kind + 10); });
      continue;
    }
    std::string newKey;
    if (!ConvertPersonKey(key, kind, &newKey)) {
      ZelLog(0, kLevel, kIdent, "Skipping upgrade because key couldn't be converted");
      continue;
    }
    // Key and type change in one transaction, so an element never has the new key with the old
    // type.
    s = OnObject(e.fsid, [&](DbObject* o) {
      o->SetStringUtf8(stringKey, newKey.c_str());
      o->SetInt(type, kind + 10);
    });
    if (s) {
      // The directory still holds the element: it must not be removed.
      ZelLog(0, kErrorLevel, kIdent, "Error reindexing %s/%s: %s", directory.c_str(), e.name.c_str(),
             ZelErrorName(s));
      return s;
    }
  }
  // A scan error is reported only after the names that were read have been converted. The
  // directory is kept, as it may hold elements the scan did not reach.
  if (scanned) {
    ZelLog(0, kErrorLevel, kIdent, "Error ReAssociatePersonPref directory %s: %s", directory.c_str(),
           ZelErrorName(scanned));
    return scanned;
  }
  ZelStatus s = DbRemoveTree(ZelThread::CurrentPool(), directory.c_str());
  if (s) ZelLog(0, kLevel, kIdent, "Error Nuking Directory %s", ZelErrorName(s));
  // A failed removal is returned as well as logged, which makes Run stop here.
  return s;
}
