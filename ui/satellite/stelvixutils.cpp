// Subscriber number and the card's audio/video processing decision.
#include "ui/satellite/stelvixutils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/core/dbactive.h"
#include "db/schema/dbsatconfig.h"
#include "db/schema/dbsatnetworkportinfo.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/userbroker.h"
#include "pvr/scheduler/sourceutil.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgcard.h"
#include "satellite/card/cammsgtune.h"
#include "satellite/card/satconfig.h"
#include "ui/framework/userbroker.h"
#include "video/videomanager.h"

namespace {

// The registry's get of a missing broker stops the process: look first.
ref<UserBroker> RegisteredBroker() {
  // Stays empty on both early returns, so callers test the reference rather than a status.
  ref<UserBroker> broker;
  ref<PVRGlobals> globals;
  PVRGlobals::Instance(&globals);
  if (!globals) return broker;
  {
    // The lock covers the look at the pointer and is released at the end of this block, before
    // GetUserBroker runs.
    ZelSpinGuard guard(&globals->nLockM);
    if (!globals->pUserBrokerM) return broker;
  }
  PVRGlobals::GetUserBroker(&broker);
  return broker;
}

}  // namespace

void GetSubscriberInfoText(ref<ZelString>* out, ZelMempool* pool, const GetSubscriberInfoResponse* response) {
  // Declared outside the block below because response may come to point at this object; it has to
  // live until the number has been read.
  ref<GetSubscriberInfoResponse> asked;
  if (!response) {
    ref<Cam> cam;
    GetCamGlobalsCam(&cam);
    if (cam) {
      ref<GetSubscriberInfo> request = new (pool) GetSubscriberInfo();
      asked = new (pool) GetSubscriberInfoResponse();
      // Only a successful exchange redirects response. With no card, or after a failed exchange,
      // it is still null and the next test supplies the general text.
      if (cam->SendAndWait(0, request.get(), asked.get())) response = asked.get();
    }
  }
  if (!response) {
    *out = RmGetString(kRmNoSubscriberInfo);
    return;
  }
  // The flag is tested before the number, so a flagged response gives the flagged text even if it
  // also carries a readable number.
  if (response->GetInfoFlag()) {
    *out = RmGetString(kRmSubscriberInfoFlagged);
    return;
  }
  char number[kCardNumberTextBytes];
  if (!response->GetCardNumber(number)) {
    *out = RmGetString(kRmNoSubscriberInfo);
    return;
  }
  *out = new (pool) ZelString(number);
}

// With a first showing the answer is 1 unless the broker refuses it and it is pay-per-view:
// refused and ordinary gives 1, refused and pay-per-view gives 0. Without a first showing only a
// pay-per-view second gives 1.
ZelStatus DecideAvProcessingNoRetry(DbShowing* first, DbShowing* second, int32_t* decision) {
  if (!first) {
    int32_t ppv = 0;
    if (second)
      if (ZelStatus s = TvIsPayPerViewShowing(second, &ppv)) return s;
    *decision = second && ppv ? 1 : 0;
    return 0;
  }
  *decision = 1;
  // Stays true without a broker, so a missing broker decides 1.
  bool allowed = true;
  ref<UserBroker> broker = RegisteredBroker();
  if (broker) allowed = broker->FShowingAllowed(first, nullptr, 0, nullptr);
  if (allowed) return 0;
  int32_t ppv = 0;
  if (ZelStatus s = TvIsPayPerViewShowing(first, &ppv)) return s;
  *decision = ppv ? 0 : 1;
  return 0;
}

// The order of the tests is the priority: a set inputFlag gives 1 before the hold is looked at, a
// hold gives 0 before any lock is considered, and the database is asked last.
ZelStatus DecideAvProcessing(ZelMempool* pool, DbShowing* first, DbShowing* second, int32_t inputFlag,
                             int32_t* decision) {
  *decision = 1;
  if (inputFlag) return 0;
  ref<TvVideoManager> video = GetVideoManager();
  if (video && video->GetAvProcessingHold() != 0) {
    *decision = 0;
    return 0;
  }
  // Without a broker there are no locks.
  if (!RegisteredBroker() || FLocksOff()) return 0;
  // A transient error repeats the job; the decision of the last run stands.
  return DbRetryJob(pool, [&]() -> ZelStatus { return DecideAvProcessingNoRetry(first, second, decision); });
}

// ---- dish pointing

namespace {

constexpr char kZipFile[] = "/tvlib/data/dishpointing/zip.dat";
constexpr char kLatFile[] = "/tvlib/data/dishpointing/lat.dat";
// Holds for both tables: a zip.dat entry is prefix 1, length 1, first 2, record 2; a lat.dat entry
// is two unused bytes, azimuth 2, elevation 1, tilt 1.
constexpr long kDishRecordBytes = 6;

// The root's value followed by the file's path, or the path alone.
FILE* OpenDishFile(ZelMempool* pool, const char* file, const char* which) {
  const char* root = getenv("KELU_ROOT");
  if (!root) root = "";
  // Either file path is 32 characters, so 34 covers it and the terminating zero. A longer path
  // needs a larger number here, or snprintf cuts it short.
  const size_t size = strlen(root) + 34;
  char* path = static_cast<char*>(pool->Alloc(static_cast<uint32_t>(size), kOwnerOsd));
  if (!path) return nullptr;
  snprintf(path, size, "%s%s", root, file);
  FILE* f = fopen(path, "rb");
  if (!f) ZelLog(0, 3, "Vismora", "StelvixUtils: ComputeDishDirectionError finding %s file %s", which, path);
  // The path is released whether or not the open worked, and after the log has used it. The caller
  // owns the returned file and must close it.
  pool->Free(path);
  return f;
}

bool ReadBytes(FILE* f, void* to, size_t n) { return fread(to, 1, n, f) == n; }

// Both tables store 16-bit fields low byte first.
uint16_t FromLittle(const uint8_t b[2]) { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }

// Leaves the position at the end of the file, so callers must seek before they read. A failure
// gives a negative size.
long FileSize(FILE* f) {
  if (fseek(f, 0, SEEK_END) != 0) return -1;
  return ftell(f);
}

}  // namespace

ZelStatus ReadDishDirectionRecord(ZelMempool* pool, uint16_t number, DishDirectionRecord* out) {
  FILE* f = OpenDishFile(pool, kLatFile, "lat.dat");
  if (!f) return kDishDirectionNotFound;
  const long size = FileSize(f);
  // The division drops a trailing partial record: 20 bytes count as 3 records.
  const long n = size < 0 ? 0 : size / kDishRecordBytes;
  // Record 0 does not exist: it would seek before the start.
  if (number == 0 || number > n || fseek(f, (static_cast<long>(number) - 1) * kDishRecordBytes, SEEK_SET) != 0) {
    fclose(f);
    return kDishDirectionNotFound;
  }
  // Read as raw bytes and assembled by FromLittle, so the result does not depend on the machine's
  // byte order. The other fields are single bytes.
  uint8_t azimuth[2];
  DishDirectionRecord r{};
  const bool read = ReadBytes(f, &r.unused0, 1) && ReadBytes(f, &r.unused1, 1) && ReadBytes(f, azimuth, 2) &&
                    ReadBytes(f, &r.elevation, 1) && ReadBytes(f, &r.tilt, 1);
  fclose(f);
  // The output is written only after every field was read, so a short record never leaves it half
  // filled.
  if (!read) return kDishDirectionNotFound;
  r.azimuth = FromLittle(azimuth);
  *out = r;
  return 0;
}

ZelStatus ComputeDishDirection(ZelMempool* pool, uint32_t code, DishDirectionRecord* out) {
  // Cleared first, so every failure below leaves zeros in the output.
  memset(out, 0, sizeof *out);
  FILE* f = OpenDishFile(pool, kZipFile, "zip.dat");
  if (!f) return kDishDirectionNotFound;
  const long size = FileSize(f);
  if (size < 0 || size % kDishRecordBytes != 0) {
    fclose(f);
    return kDishDirectionNotFound;
  }
  uint32_t low = 0;
  // Binary search over the half-open span from low up to but not including high. It relies on the
  // ranges being sorted by start and not overlapping; an empty file skips the loop and is not
  // found.
  uint32_t high = static_cast<uint32_t>(size / kDishRecordBytes);
  bool found = false;
  uint16_t area = 0;
  while (low < high) {
    const uint32_t middle = (low + high) / 2;
    uint8_t prefix = 0, length = 0, first[2], record[2];
    if (fseek(f, static_cast<long>(middle) * kDishRecordBytes, SEEK_SET) != 0 || !ReadBytes(f, &prefix, 1) ||
        !ReadBytes(f, &length, 1) || !ReadBytes(f, first, 2) || !ReadBytes(f, record, 2)) {
      fclose(f);
      return kDishDirectionNotFound;
    }
    // Prefix 12 with first 3456 gives start 123456; with length 5 the range holds 123456 to
    // 123460. A range of length 0 matches nothing.
    const uint32_t start = prefix * 10000u + FromLittle(first);
    if (start <= code && code < start + length) {
      found = true;
      area = FromLittle(record);
      break;
    }
    if (code < start)
      high = middle;
    else
      low = middle + 1;
  }
  fclose(f);
  if (!found) return kDishDirectionNotFound;
  // An area of 0 or past the end of lat.dat is refused there, with the same not-found status.
  return ReadDishDirectionRecord(pool, area, out);
}

// ---- dish set-up: the card's port map and the dish type ----

namespace {

constexpr RmId kRmDishSingle = 0x220023;
constexpr RmId kRmDishDual = 0x220024;
constexpr RmId kRmDishTriple = 0x220025;

// The entries the message really holds: its count when all of them lie
// within both the length it claims and the bytes it carries, else -1.
int32_t ReadableEntries(const AutoConfigureResultsReport* message) {
  const uint32_t count = message->GetEntryCount();
  // An empty list is readable and gives 0, which the caller keeps apart from the unreadable -1.
  if (count == 0) return 0;
  uint8_t first[kNetworkPortEntryBytes];
  if (message->GetEntry(0, first) != 0) return -1;
  // The entries follow a 16-byte head: 3 entries need a buffer of at least 16 + 3 * 8 = 40 bytes.
  if (16 + count * kNetworkPortEntryBytes > message->BufferSize()) return -1;
  return static_cast<int32_t>(count);
}

}  // namespace

ZelStatus WriteNetworkPortInfo(DbSatConfig* config, int32_t count, const uint8_t* entries) {
  if (!entries) return kErrNoPortEntries;
  config->ClearNetworkPortInfo();
  DbTxnGuard guard;
  ZelStatus s = kZelOk;
  for (int32_t i = 0; i < count && s == kZelOk; i++) {
    const uint8_t* e = entries + i * kNetworkPortEntryBytes;
    ref<DbSatNetworkPortInfo> info;
    // Both polarizations are passed before both ports, hence the order 3, 5, 4, 6. The network id
    // is high byte first: 0x12, 0x34 gives 0x1234.
    s = DbSatNetworkPortInfo::NewIn(config, (e[0] << 8) | e[1], e[3], e[5], e[4], e[6], &info);
    if (s != kZelOk) break;
    info->SetIsStacked(e[2]);
    s = DbJobSaveObject(info.get());
    if (s == kZelOk) config->AddNetworkPortInfo(info.get());
  }
  // Config is saved last, and only when every entry was saved and added. A count of 0 saves it
  // with an empty port map.
  if (s == kZelOk) s = DbJobSaveObject(config);
  return guard.End(s);
}

ZelStatus SaveNetworkPortInfo(ZelMempool* pool, int32_t count, const uint8_t* entries) {
  if (!entries) return kErrNoPortEntries;
  return DbRetryJob(pool, [&]() -> ZelStatus {
    // Fetched inside the job, so a repeated run starts from a newly read config.
    ref<DbSatConfig> config;
    if (ZelStatus s = GetSatConfigNoRetry(&config)) return s;
    return WriteNetworkPortInfo(config.get(), count, entries);
  });
}

// *entries points into the message's own buffer, not to a copy, and may be used only while the
// message lives. *added is set to 1 or left alone, so the caller must clear it beforehand.
int32_t ProcessAutoConfigureResults(const AutoConfigureResultsReport* message, ZelMempool* pool, int32_t save,
                                    uint8_t* switchKind, int32_t* count, const uint8_t** entries, int32_t* added,
                                    ZelStatus* saveStatus) {
  if (saveStatus) *saveStatus = kZelOk;
  *switchKind = message->GetResult();
  *count = message->GetEntryCount();
  *entries = nullptr;
  const int32_t readable = ReadableEntries(message);
  if (readable < 0) return 0;
  *entries = message->GetBuffer() + 16;
  // An empty list is answered as readable but not saved, so the stored port map survives it.
  if (!save || readable == 0) return 1;
  ZelLog(0, 6, "Vismora", "AutoConfigure-->Saving AutoConfigure results to the database");
  // Limits what is stored; *count still reports all entries of the message.
  const int32_t stored = readable < kMaxDishSatellites ? readable : kMaxDishSatellites;
  int32_t before = 0;
  const char* step = "ProcessResultsPart1";
  // The switch kind and the port map go together: a failed write leaves
  // both as they were.
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    DbTxnGuard guard;
    // Set again on each run, so that after a retry the error report names the step the last run
    // reached.
    step = "ProcessResultsPart1";
    ref<DbSatConfig> config;
    ZelStatus status = GetSatConfigNoRetry(&config);
    if (status == kZelOk) {
      // Must be read before WriteNetworkPortInfo clears the entries. One entry before and three
      // stored sets *added; three before and two stored does not.
      before = config->GetNetworkPortInfoCount();
      config->SetConnectionType(*switchKind);
      status = DbJobSaveObject(config.get());
    }
    if (status == kZelOk) {
      step = "ProcessResultsPart2";
      status = WriteNetworkPortInfo(config.get(), stored, *entries);
    }
    return guard.End(status);
  });
  DbUtilReportError(s, "StelvixUtils", step);
  if (saveStatus) *saveStatus = s;
  if (s == kZelOk && before < stored) *added = 1;
  return 1;
}

int32_t GetDishTypeName(ref<ZelString>* name) {
  int32_t dish = 1;
  ref<DbSatConfig> config;
  if (DbRetryJob(ZelThread::CurrentPool(), [&]() { return GetSatConfigNoRetry(&config); }) == kZelOk && config)
    dish = config->GetDishType();
  // The name falls back to the single dish but the number does not: a stored 5 is returned as 5
  // with the single dish's name.
  if (name) *name = RmGetString(dish == 2 ? kRmDishDual : dish == 3 ? kRmDishTriple : kRmDishSingle);
  return dish;
}
// ---- end of dish set-up ----
