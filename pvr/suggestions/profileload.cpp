/*
 * Copies stored preference elements into a profile's genre records and person tables, then has the
 * profile derive its model from them. Each directory is first read into a list of file ids, and
 * every id is then opened in a transaction of its own, so one bad element does not stop the rest.
 * Genre elements are matched by number, while person elements are resolved to a person object
 * whose name becomes the table key. The model step has to come last because it sums what the
 * earlier steps loaded.
 */
#include "pvr/suggestions/profileload.h"

#include <string>
#include <vector>

#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "mfs/nmscan.h"
#include "pvr/suggestions/prefselement.h"
#include "pvr/suggestions/prefskeys.h"
#include "runtime/zelthread.h"

namespace {

constexpr uint16_t kPrefsElementType = 51;

// The object files named in a directory; a missing directory has none.
std::vector<uint32_t> ObjectsIn(const std::string& dir) {
  std::vector<uint32_t> fsids;
  DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    // The body may run more than once, so each attempt starts from an empty list instead of
    // appending the same ids again.
    fsids.clear();
    NmScan scan(ZelThread::CurrentPool(), dir.c_str(), nullptr);
    for (; scan.FValid(); scan.Next()) fsids.push_back(scan.GetFsId());
    return kZelOk;
  });
  return fsids;
}

void LoadGenres(Profile* profile, const std::function<bool(int32_t)>& fLoadGenre) {
  const DbAttrId intKey = DbAttrIdByName(kPrefsElementType, "IntKeyValue");
  for (uint32_t fsid : ObjectsIn(PrefsDirectory(profile->Viewer(), kPrefsGenre))) {
    // Errors end this entry only.
    DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> o;
      ZelStatus s = DbDatabase::OpenPrimaryObject(ZelThread::CurrentPool(), fsid, &o);
      if (s) return s;
      if (o->GetType() != kPrefsElementType || o->GetCount(intKey) == 0) return kZelOk;
      // Only the low 16 bits form the code, so 0x10005 reads as 5; Genre() then turns away 0 and
      // anything above 512.
      int32_t code = o->GetIntAt(intKey, 0) & 0xFFFF;
      GenreRecord* record = profile->Genre(code);
      // An empty fLoadGenre lets every code in range through.
      if (!record || (fLoadGenre && !fLoadGenre(code))) return kZelOk;
      PrefsElement e;
      e.LoadFromObject(o.get());  // converts legacy points and plain levels
      // Counts are set, not added, so running the body again leaves the same record.
      for (int i = 0; i < ThumbsVector::kLevels; i++) record->counts.SetCount(i, e.Counters().Count(i));
      record->rating = e.Thumbs();
      return kZelOk;
    });
  }
}

// The kind selects the viewer's element directory and the role the person directory, so the two
// must belong together: kPrefsActor goes with role 8, giving paths under /Person/8/.
void LoadPersons(Profile* profile, StringMatcher* matcher, int32_t kind, int32_t role) {
  const std::string personDir = "/Person/" + std::to_string(role) + "/";
  for (uint32_t fsid : ObjectsIn(PrefsDirectory(profile->Viewer(), kind))) {
    DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> o, person;
      ZelStatus s = DbDatabase::OpenPrimaryObject(ZelThread::CurrentPool(), fsid, &o);
      if (s) return s;
      if (o->GetType() != kPrefsElementType) return kZelOk;
      PrefsElement e;
      e.LoadFromObject(o.get());
      bool hasKey = false;
      const std::string& key = e.StringKey(&hasKey);
      if (!hasKey) return kZelOk;
      // An element whose person is gone teaches nothing.
      if (DbDatabase::OpenObject(ZelThread::CurrentPool(), (personDir + key).c_str(), &person)) return kZelOk;
      DbAttrId name = DbAttrIdByName(person->GetType(), "Name");
      if (person->GetCount(name) == 0) return kZelOk;
      DbThumbsRating r = e.Thumbs();
      // Only a kind-3 rating is passed on as a verdict; 4 tells the matcher there is none, while
      // the learned counts are stored in both cases.
      matcher->Add(person->GetStringAt(name, 0), e.Counters().Counts(), r.FKind3() ? r.GetLevel() : 4);
      return kZelOk;
    });
  }
}

}  // namespace

void LoadProfile(Profile* profile, const std::function<bool(int32_t code)>& fLoadGenre) {
  LoadGenres(profile, fLoadGenre);
  LoadPersons(profile, &profile->Actors(), kPrefsActor, Profile::kActorRole);
  LoadPersons(profile, &profile->Writers(), kPrefsWriter, Profile::kWriterRole);
  LoadPersons(profile, &profile->Directors(), kPrefsDirector, Profile::kDirectorRole);
  profile->BuildModel();
}
