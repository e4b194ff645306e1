#pragma once
// The typed classes' volume with a committed program and station for
// showings to point at, and every stored value of an object read back
// without the cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/tests/typesfixture.h"
#include "runtime/zelstring.h"

namespace schematest {

struct GuideVolume : typestest::TypesVolume {
  // Fetches the object as T in a committed job and lets edit change it.
  template <class T, class Body>
  static ZelStatus Change(DbObjId id, Body edit) {
    return Commit([&]() -> ZelStatus {
      ref<T> h;
      if (ZelStatus s = T::Fetch(id, &h)) return s;
      edit(h.get());
      return kZelOk;
    });
  }
  // The stored attributes of the object, by id, with their values (ints,
  // files and the object ids of references; strings count as one 0 each).
  static std::map<DbAttrId, std::vector<int64_t>> Values(DbObjId id) {
    std::map<DbAttrId, std::vector<int64_t>> out;
    EXPECT_EQ(Tx([&]() -> ZelStatus { return StoredNow(id, &out); }), 0);
    return out;
  }
  // The same inside the caller's transaction (what was saved, not committed).
  static ZelStatus StoredNow(DbObjId id, std::map<DbAttrId, std::vector<int64_t>>* result) {
    std::map<DbAttrId, std::vector<int64_t>>& out = *result;
                out.clear();
                ref<DbObject> o;
                ZelStatus s = DbActive::OpenObject(pool, id.idFile, id.idSubobject, &o);
                if (s) return s;
                for (DbAttrIterator it(o.get()); it.FValid(); it.Next()) {
                  DbAttrId a = it.GetId();
                  std::vector<int64_t>& values = out[a];
                  for (int32_t i = 0; i < o->GetCount(a); i++) {
                    switch (it.GetKind()) {
                      case kDbKindInt: values.push_back(o->GetIntAt(a, i)); break;
                      case kDbKindFile: values.push_back(o->GetFileAt(a, i)); break;
                      case kDbKindObject: {
                        DbObjId v = o->GetObjIdAt(a, i);
                        values.push_back(static_cast<int64_t>(v.idFile) << 32 | static_cast<uint32_t>(v.idSubobject));
                        break;
                      }
                      default: values.push_back(0);
                    }
                  }
                }
                return kZelOk;
  }
  // Only the type's own attributes (the store adds Version and others).
  static std::map<DbAttrId, std::vector<int64_t>> StoredOwn(DbObjId id, uint16_t type) {
    return Own(Values(id), type);
  }
  static std::map<DbAttrId, std::vector<int64_t>> Own(const std::map<DbAttrId, std::vector<int64_t>>& all,
                                                      uint16_t type) {
    std::map<DbAttrId, std::vector<int64_t>> out;
    for (auto& [a, v] : all)
      if (DbAttrType(a) == type) out[a] = v;
    return out;
  }
  // A committed Program and Station for showings to point at.
  void SetUp() override {
    typestest::TypesVolume::SetUp();
    ref<DbProgram> program;
    ref<DbStation> station;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbProgramBase::New(Text("News"), &program)) return s;
                return DbStationBase::New(Text("KXYZ"), Text("Channel 9"), &station);
              }),
              0);
    programM = program->GetObjectRef();
    stationM = station->GetObjectRef();
  }
  // A showing in parent on the fixture's program and station. In a job.
  ZelStatus NewShowingIn(DbCached* parent, int32_t date, int32_t duration, int32_t time, ref<DbShowing>* out) {
    ref<DbProgram> program;
    ref<DbStation> station;
    if (ZelStatus s = DbProgramBase::Fetch(programM, &program)) return s;
    if (ZelStatus s = DbStationBase::Fetch(stationM, &station)) return s;
    return DbShowingBase::NewIn(parent, date, duration, program, station, time, out);
  }

  DbObjId programM = DbNullObjId;
  DbObjId stationM = DbNullObjId;

  static int64_t Ref(DbObjId id) { return static_cast<int64_t>(id.idFile) << 32 | static_cast<uint32_t>(id.idSubobject); }
};

}  // namespace schematest
