// Thumbs log files.
#include "pvr/suggestions/thumbslog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "mfs/nmscan.h"
#include "platform/kelupath.h"
#include "pvr/suggestions/prefselement.h"
#include "runtime/zelthread.h"
#include "runtime/zellog.h"
#include "runtime/zelwrite.h"

namespace {

// Finish moves the work file by rename, which fails across file systems, so this path and kLog
// have to lie on the same one.
const char kWork[] = "/var/tmp/thumbslog.work";
const char kLog[] = "/var/persist/thumbslog.log";
const char kLogGz[] = "/var/persist/thumbslog.log.gz";

bool FExists(const char* boxPath) {
  struct stat st;
  // lstat does not follow links, so a dangling link also counts as present and keeps the slot
  // full.
  return lstat(KeluPath(boxPath).c_str(), &st) == 0;
}

}  // namespace

bool FThumbsLogDay(int32_t dayNumber, int32_t interval, int32_t key, int32_t* logKey) {
  if (interval < 1) {
    // The interval comes from a resource; 0 would divide by zero every night.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) ZelLog(0, prierr, "PreplogAction", "thumbs log interval %d: no thumbs log", interval);
    return false;
  }
  // With interval 7 and key 10 the remainder is 3, so days 17 and 24 are log days and *logKey is
  // 3.
  if (dayNumber % interval != key % interval) return false;
  *logKey = key % interval;
  return true;
}

void RemoveStaleThumbsLogWork() { unlink(KeluPath(kWork).c_str()); }

ThumbsLogWriter::~ThumbsLogWriter() {
  // A writer dropped before Finish leaves no work file behind. After a Begin that found the slot
  // full fdM is still -1, so the file of another writer is not removed.
  if (fdM >= 0) Abort();
}

bool ThumbsLogWriter::Begin(long key) {
  if (fdM >= 0 || FExists(kWork) || FExists(kLog) || FExists(kLogGz)) return false;
  // The tests above may be out of date by now; O_EXCL makes the open fail if the name has appeared
  // since.
  fdM = open(KeluPath(kWork).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fdM < 0) return false;
  char line[32];
  snprintf(line, sizeof line, "Key = %ld\n", key);
  return Write(line);
}

bool ThumbsLogWriter::AddSeries(const std::string& id, int32_t level) {
  if (fdM < 0) return false;
  std::string line = id;
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and turn
  // into '_'. The id "EP 01" at level 3 gives the line "EP_01 3".
  for (char& c : line)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) c = '_';
  line += " " + std::to_string(level) + "\n";
  return Write(line);
}

bool ThumbsLogWriter::AddElement(const std::string& tmsId, const std::string& stringKey, DbThumbsRating rating) {
  const std::string& id = tmsId.empty() ? stringKey : tmsId;
  if (id.empty() || !rating.FKind3()) return true;
  return AddSeries(id, rating.GetLevel());
}

bool ThumbsLogWriter::Finish() {
  if (fdM < 0) return false;
  int fd = fdM;
  // Cleared before the close, so neither the destructor nor a second Finish closes the descriptor
  // again.
  fdM = -1;
  // A failed close can report a late write error, so it is tested first and keeps a damaged log
  // from being renamed into the slot.
  if (close(fd) != 0 || rename(KeluPath(kWork).c_str(), KeluPath(kLog).c_str()) != 0) {
    unlink(KeluPath(kWork).c_str());
    return false;
  }
  return true;
}

bool ThumbsLogWriter::Write(const std::string& text) {
  if (ZelWriteAll(fdM, text.data(), text.size())) return true;
  // Abort also resets fdM, so later AddSeries and Finish calls answer false instead of writing on.
  Abort();
  return false;
}

void ThumbsLogWriter::Abort() {
  close(fdM);
  fdM = -1;
  unlink(KeluPath(kWork).c_str());
}

void WriteThumbsLog(long key) {
  ThumbsLogWriter writer;
  if (!writer.Begin(key)) return;
  std::vector<uint32_t> elements;
  {
    // Ids are collected first and the scan ends with this block, before elements are opened and
    // transactions run.
    NmScanNoTrans scan(ZelThread::CurrentPool(), "/Preference/a/15", nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) elements.push_back(scan.GetFsId());
  }
  const DbAttrId tmsId = DbAttrIdByName(4, "TmsId");
  for (uint32_t fsid : elements) {
    std::unique_ptr<PrefsElement> e = PrefsElement::CreateFromRef(DbObjId{fsid, -1});
    bool hasIntKey = false;
    if (!e) continue;
    e->IntKey(&hasIntKey);
    if (!hasIntKey) continue;
    std::string tms;
    if (!(e->Item() == DbObjId{0, 0})) {
      // The status is not used: if the series cannot be read, tms stays empty and AddElement falls
      // back to the string key.
      DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
        ref<DbObject> series;
        ZelStatus st = DbDatabase::OpenObjectByObjId(ZelThread::CurrentPool(), e->Item(), &series);
        if (st) return st;
        if (series->GetCount(tmsId) > 0 && series->GetStringAt(tmsId, 0)) tms = series->GetStringAt(tmsId, 0);
        return kZelOk;
      });
    }
    bool hasKey = false;
    const std::string& stringKey = e->StringKey(&hasKey);
    // On false the writer has already removed the work file, so there is nothing left to finish.
    if (!writer.AddElement(tms, hasKey ? stringKey : "", e->Thumbs())) return;
  }
  writer.Finish();
}
