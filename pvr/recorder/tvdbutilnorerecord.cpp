// The recorder toolbox's look-ups in the history of recorded programs: the
// names "/Recording/NoReRecord/<id>:<kind>:<day>:<object>" that recordings
// leave behind, sorted by day within one id and kind.
#include <cstdio>
#include <cstring>
#include <string>

#include "db/cache/dbcached.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbobjid.h"
#include "graphics/resourcemanager.h"
#include "mfs/nmscan.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelstring.h"

namespace {

constexpr const char* kNoReRecordDirectory = "/Recording/NoReRecord";
constexpr RmId kNoReRecordDays = 0x180036;

// The id's text in the names: "A%x" for kind 'A', else the signed decimal.
void IdText(const DbProgramIdCode& id, char* out, size_t size) {
  if (id.kind == 'A')
    snprintf(out, size, "A%x", id.number);
  else
    snprintf(out, size, "%d", static_cast<int32_t>(id.number));
}

// The first object named from start on among the names that begin with
// prefix, other than excluded; 0 when none (or the scan failed).
uint32_t FirstOther(ZelMempool* pool, const char* start, const char* prefix, uint32_t excluded) {
  NmScanNoTrans scan(pool, kNoReRecordDirectory, start, prefix);
  for (; scan.FValid(); scan.Next())
    if (scan.GetFsId() != excluded) return scan.GetFsId();
  return 0;
}

}  // namespace

int32_t TvDbUtil::FindNoReRecordEntry(ZelMempool* pool, const DbProgramIdCode& id, ZelTime time, int32_t bothKinds,
                                      const DbObjId& excluded, DbObjId* found) {
  char text[16];
  IdText(id, text, sizeof text);
  int32_t day = 0, second = 0;
  time.ToDaySeconds(&day, &second);
  int32_t cutoff = day - RmGetInteger(kNoReRecordDays);
  for (int32_t kind : {2, 1}) {
    if (kind == 1 && !bothKinds) break;
    char start[48], prefix[32];
    snprintf(start, sizeof start, "%s:%01d:%05d", text, kind, cutoff < 0 ? 0 : cutoff);
    snprintf(prefix, sizeof prefix, "%s:%01d:", text, kind);
    if (uint32_t object = FirstOther(pool, start, prefix, excluded.idFile)) {
      if (found) *found = DbObjId{object, -1};
      return 0;
    }
  }
  return 1;
}

int32_t TvDbUtil::FNoReRecordOnlyFor(ZelMempool* pool, const DbProgramIdCode& id, const DbObjId& recording) {
  char text[16], prefix[24];
  IdText(id, text, sizeof text);
  snprintf(prefix, sizeof prefix, "%s:", text);
  return FirstOther(pool, prefix, prefix, recording.idFile) ? 0 : 1;
}

int32_t TvDbUtil::FNoOtherNoReRecord(ZelMempool* pool, const char* idText, const DbObjId& recording) {
  if (!idText || !*idText) return 1;
  // The names' own form of the id: the part of a made name before ":".
  ref<ZelString> entry;
  DbNoReRecordEntry(&entry, pool, idText, 0, 0, 0);
  std::string key = entry->Utf8() + strlen(kNoReRecordDirectory) + 1;
  key = key.substr(0, key.find(':') + 1);
  return FirstOther(pool, key.c_str(), key.c_str(), recording.idFile) ? 0 : 1;
}
