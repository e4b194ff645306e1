// Genre objects over the database's genre tree.
#include "pvr/recorder/genremapper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbdataset.h"
#include "db/schema/dbgenre.h"
#include "graphics/resourcemanager.h"
#include "mfs/fsinit.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelassert.h"
#include "runtime/zelstring.h"

namespace {

// Roles 1 and 2 share code 1006, the one KeluGenre::FIsSpecial tests for.
constexpr int32_t kSpecialGenreCodes[3] = {1009, 1006, 1006};

// The fetch answers after which the surrounding job runs again.

ZelStatus FetchGenreByCode(int32_t code, ref<DbGenre>* out) {
  char path[32];
  snprintf(path, sizeof path, "/Genre/%ld", static_cast<long>(code));
  return DbGenre::FetchByPath(path, out);
}

}  // namespace

// Code 999 gives 0xA03F7 and 1000 gives 0xB0011. A negative code turns into a large unsigned
// number and takes the second branch.
uint32_t GenreNameResourceId(int32_t code) {
  uint32_t u = static_cast<uint32_t>(code);
  return u <= 999 ? kRmGenreNameLow + u : kRmGenreNameHigh + u - 983;
}

void GenreMapper::Get(ref<GenreMapper>* out) {
  PVRGlobals::GetGenreMapper(out);
  ZelRtAssert(*out, "Get");
}

void KeluGenreMapper::GetTopGenres(ref<UniversalGenre>* out) { *out = new (Pool()) KeluTopGenres(); }

ZelStatus KeluGenreMapper::CreateGenre(int32_t code, ref<UniversalGenre>* out) {
  *out = new (Pool()) KeluGenre(code);
  return kZelOk;
}

// CreateGenre succeeds for any code without looking in the database, so an unknown code gives an
// object too, not null.
void KeluGenreMapper::GetGenre(ref<UniversalGenre>* out, int32_t code) {
  if (CreateGenre(code, out) != kZelOk) *out = nullptr;
}

int32_t KeluGenreMapper::GetSpecialGenreCode(int32_t index) {
  return static_cast<uint32_t>(index) > 2 ? -1 : kSpecialGenreCodes[index];
}

KeluGenre::KeluGenre(int32_t code) : loadedM(0), codeM(code), childrenM(Pool(), kOwnerRecorder) {}
KeluGenre::~KeluGenre() = default;

// Looks in order at the stored database name, the stored resource name, the database and the
// resources. If nothing is found the answer is an empty string, which is not stored, so the next
// call searches again.
ZelStatus KeluGenre::GetNameNoRetry(ref<ZelString>* out) {
  if (databaseNameM) {
    *out = databaseNameM;
    return kZelOk;
  }
  if (resourceNameM) {
    *out = resourceNameM;
    return kZelOk;
  }
  ref<DbGenre> genre;
  ZelStatus s = FetchGenreByCode(codeM, &genre);
  // A transient error goes back before the fallback is tried. Otherwise a resource name could be
  // stored and this object would never ask the database again.
  if (TvDbUtil::FTransient(s)) return s;
  if (s == kZelOk && genre && genre->GetNameCount() > 0) {
    genre->GetName(0, &databaseNameM);
    if (databaseNameM) {
      *out = databaseNameM;
      return kZelOk;
    }
  }
  uint32_t id = GenreNameResourceId(codeM);
  if (RmHasString(id)) {
    resourceNameM = RmGetString(id);
    *out = resourceNameM;
  } else {
    ZelString::Create(out, Pool(), "");
  }
  return kZelOk;
}

void KeluGenre::GetName(ref<ZelString>* out) {
  *out = nullptr;
  DbRetryJob(Pool(), [&]() -> ZelStatus { return GetNameNoRetry(out); });
}

// Collects the codes in a local array and moves them to childrenM after the last child was read. A
// failed or retried run thus leaves no partial or duplicate entries.
ZelStatus KeluGenre::LoadChildrenNoRetry() {
  if (loadedM) return kZelOk;
  ref<DbGenre> genre;
  ZelStatus s = FetchGenreByCode(codeM, &genre);
  if (s != kZelOk) return s;
  ZelArray values(Pool(), kOwnerRecorder);
  for (int32_t i = 0; i < genre->GetChildCount(); i++) {
    ref<DbGenre> child;
    s = genre->GetChildObject(i, &child);
    if (s == kZelOk && !child) s = errDbNotFound;
    if (s != kZelOk) return s;
    values.Append(static_cast<uint32_t>(child->GetValue()));
  }
  for (int32_t i = 0; i < values.Count(); i++) childrenM.Append(values.Get(i));
  loadedM = 1;
  return kZelOk;
}

ZelStatus KeluGenre::LoadChildren() {
  if (loadedM) return kZelOk;
  return DbRetryJob(Pool(), [&]() -> ZelStatus { return LoadChildrenNoRetry(); });
}

KeluTopGenres::KeluTopGenres() : loadedM(0), codesM(Pool(), kOwnerRecorder) { ZelString::Create(&nameM, Pool(), ""); }
KeluTopGenres::~KeluTopGenres() = default;

// Reads decimal codes separated by spaces: "1 2 3" appends 1, 2 and 3. Whatever follows a number
// up to the next space is skipped, which also keeps the loop moving.
ZelStatus KeluTopGenres::UseFallbackCodes() {
  ref<ZelString> text = RmGetString(kRmTopGenreCodes);
  const char* p = text && RmHasString(kRmTopGenreCodes) ? text->Utf8() : "";
  while (*p) {
    while (*p == ' ') p++;
    if (!*p) break;
    char* end = nullptr;
    long value = strtol(p, &end, 10);
    codesM.Append(static_cast<uint32_t>(static_cast<int32_t>(value)));
    p = end;
    while (*p && *p != ' ') p++;
  }
  loadedM = 1;
  return kZelOk;
}

ZelStatus KeluTopGenres::LoadChildrenNoRetry() {
  if (loadedM) return kZelOk;
  // An earlier run may have stopped after appending some codes; without this a retry would list
  // them twice.
  codesM.Remove(0, codesM.Count());
  ref<DbDataSet> set;
  ZelStatus s = DbDataSet::FetchByPath("/DataSet/GenreVersion", &set);
  // Only a missing or empty data set leads to the resource codes. Other errors go back to the job,
  // so that a passing one does not fix the fallback for this object's lifetime.
  if (s == errDbNotFound || (s == kZelOk && set && set->GetDataCount() == 0)) return UseFallbackCodes();
  if (s != kZelOk) return s;
  for (int32_t i = 0; i < set->GetDataCount(); i++) {
    ref<DbGenre> genre;
    s = DbGenre::Fetch(set->GetData(i), &genre);
    if (s == kZelOk && !genre) s = errDbNotFound;
    if (s != kZelOk) return s;
    codesM.Append(static_cast<uint32_t>(genre->GetValue()));
  }
  loadedM = 1;
  return kZelOk;
}

ZelStatus KeluTopGenres::LoadChildren() {
  if (loadedM) return kZelOk;
  return DbRetryJob(Pool(), [&]() -> ZelStatus { return LoadChildrenNoRetry(); });
}
