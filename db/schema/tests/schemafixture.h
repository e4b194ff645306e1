#pragma once
// The cache's mounted volume with helpers for the schema classes: run a
// body in a job and save what it changed, and read a stored object back
// without the cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "db/cache/tests/cachefixture.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "runtime/zelstring.h"

namespace schematest {

struct SchemaVolume : cachetest::CacheVolume {
  // body() -> ZelStatus in a retried job, then every handle of the job
  // saved in one transaction; the first failing status.
  template <class Body>
  static ZelStatus Saved(Body body) {
    return Job([&]() -> ZelStatus {
      DbTxnGuard guard;
      ZelStatus status = body();
      if (status == kZelOk) status = DbJob::SaveAll();
      return guard.End(status);
    });
  }

  // The stored attributes of the object, by id, with their values (ints,
  // files and the object ids of references; strings count as one 0 each).
  static std::map<DbAttrId, std::vector<int64_t>> Stored(DbObjId id) {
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
    return Own(Stored(id), type);
  }
  static std::map<DbAttrId, std::vector<int64_t>> Own(const std::map<DbAttrId, std::vector<int64_t>>& all,
                                                      uint16_t type) {
    std::map<DbAttrId, std::vector<int64_t>> out;
    for (auto& [a, v] : all)
      if (DbAttrType(a) == type) out[a] = v;
    return out;
  }
  // A new string in the test pool.
  static ref<ZelString> Text(const char* utf8) { return ref<ZelString>(new (pool) ZelString(utf8)); }

  // A committed Program and Station for showings to point at.
  void SetUp() override {
    cachetest::CacheVolume::SetUp();
    ref<DbProgram> program;
    ref<DbStation> station;
    ASSERT_EQ(Saved([&]() -> ZelStatus {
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
