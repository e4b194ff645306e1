/*
 * Fills a signal source with channels taken from the lineups of its headend. A fixed table says
 * which lineup types suit a signal type and which go together. The work has two stages: matching
 * lineups are first copied into an in-memory queue of detached channels, then the source's old
 * channels are cleared and the queue is written to it in small chunks. Queue and count travel
 * together, and count, not the array's size, says how many entries are real. Functions with
 * NoRetry in their name run inside a job of the caller, which may repeat them from the start.
 */
#include "db/config/dbsetuplineups.h"

#include <cstdio>

#include "db/config/dbconfigaccess.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbheadend.h"
#include "db/schema/dbpostalcode.h"
#include "db/schema/dbstation.h"
#include "runtime/zellog.h"

namespace {

constexpr const char* kUnit = "DbSetupUtil";
// Limits how many channels one transaction guard writes: 23 channels go as 10, 10 and 3.
constexpr int32_t kChunk = 10;
constexpr int32_t kAntennaSignalType = 1;
constexpr int32_t kAntennaLineupType = 16;

// A lineup type that goes with the row's type, and the value its channels get for Surf and Record.
// A type of 0 ends the list.
struct Companion {
  int32_t type, value;
};
// Unused array places are zero, and that zero is the end mark. No row fills either array, so
// adding entries must leave room for it.
struct LineupRow {
  int32_t type, offered;
  int32_t signalTypes[4];  // 0-terminated
  Companion companions[5];
};

// Which lineups go together; lookups scan from the first row.
constexpr LineupRow kLineupRows[80] = {
    {1, 1, {2, 5}, {{4, 0}, {3, 0}}},   {2, 1, {2, 5}, {{1, 1}, {4, 0}, {3, 0}}},
    {5, 0, {2, 5}, {}},                 {6, 1, {2, 5}, {{9, 0}, {8, 0}}},
    {7, 1, {2, 5}, {{6, 1}, {9, 0}, {8, 0}}}, {10, 0, {2, 5}, {}},
    {11, 1, {5}, {{14, 0}, {13, 0}}},   {12, 1, {5}, {{11, 1}, {14, 0}, {13, 0}}},
    {15, 0, {5}, {}},                   {16, 1, {1}, {}},
    {17, 1, {}, {{20, 0}}},             {18, 1, {}, {}},
    {19, 1, {}, {}},                    {20, 1, {}, {{17, 1}}},
    {21, 1, {2, 5}, {{24, 0}, {23, 0}}}, {22, 1, {2, 5}, {{21, 1}, {24, 0}, {23, 0}}},
    {25, 1, {2}, {{28, 0}, {27, 0}}},   {26, 1, {2}, {{25, 1}, {28, 0}, {27, 0}}},
    {29, 1, {5}, {{32, 0}, {31, 0}}},   {30, 1, {5}, {{29, 1}, {32, 0}, {31, 0}}},
    {33, 1, {2}, {{36, 0}, {35, 0}}},   {34, 1, {2}, {{33, 1}, {36, 0}, {35, 0}}},
    {37, 1, {2}, {{40, 0}, {39, 0}}},   {38, 1, {2}, {{37, 1}, {40, 0}, {39, 0}}},
    {73, 1, {2, 5}, {{76, 0}, {75, 0}}}, {74, 1, {2, 5}, {{73, 1}, {76, 0}, {75, 0}}},
    {77, 1, {2, 5}, {{80, 0}, {79, 0}}}, {78, 1, {2, 5}, {{77, 1}, {80, 0}, {79, 0}}},
    {41, 1, {5}, {{44, 0}, {43, 0}}},   {42, 1, {5}, {{41, 1}, {44, 0}, {43, 0}}},
    {45, 1, {5}, {{48, 0}, {47, 0}}},   {46, 1, {5}, {{45, 1}, {48, 0}, {47, 0}}},
    {49, 1, {5}, {{52, 0}, {51, 0}}},   {50, 1, {5}, {{49, 1}, {52, 0}, {51, 0}}},
    {53, 1, {5}, {{56, 0}, {55, 0}}},   {54, 1, {5}, {{53, 1}, {56, 0}, {55, 0}}},
    {57, 1, {5}, {{60, 0}, {59, 0}}},   {58, 1, {5}, {{57, 1}, {60, 0}, {59, 0}}},
    {61, 1, {5}, {{64, 0}, {63, 0}}},   {62, 1, {5}, {{61, 1}, {64, 0}, {63, 0}}},
    {65, 1, {5}, {{68, 0}, {67, 0}}},   {66, 1, {5}, {{65, 1}, {68, 0}, {67, 0}}},
    {69, 1, {5}, {{72, 0}, {71, 0}}},   {70, 1, {5}, {{69, 1}, {72, 0}, {71, 0}}},
    {3, 0, {}, {}},  {4, 0, {}, {}},  {8, 0, {}, {}},  {9, 0, {}, {}},  {13, 0, {}, {}}, {14, 0, {}, {}},
    {23, 0, {}, {}}, {24, 0, {}, {}}, {27, 0, {}, {}}, {28, 0, {}, {}}, {31, 0, {}, {}}, {32, 0, {}, {}},
    {35, 0, {}, {}}, {36, 0, {}, {}}, {39, 0, {}, {}}, {40, 0, {}, {}}, {75, 0, {}, {}}, {76, 0, {}, {}},
    {79, 0, {}, {}}, {80, 0, {}, {}}, {43, 0, {}, {}}, {44, 0, {}, {}}, {47, 0, {}, {}}, {48, 0, {}, {}},
    {51, 0, {}, {}}, {52, 0, {}, {}}, {55, 0, {}, {}}, {56, 0, {}, {}}, {59, 0, {}, {}}, {60, 0, {}, {}},
    {63, 0, {}, {}}, {64, 0, {}, {}}, {67, 0, {}, {}}, {68, 0, {}, {}}, {71, 0, {}, {}}, {72, 0, {}, {}},
};

// The companion pair of other in the first row of lineupType that lists it.
const Companion* FindCompanion(int32_t lineupType, int32_t other) {
  // The relation has a direction: type 2 lists 1 with value 1, but type 1 does not list 2, so the
  // same pair the other way round gives null. The pointer leads into the constant table and stays
  // valid.
  for (const LineupRow& row : kLineupRows) {
    if (row.type != lineupType) continue;
    for (const Companion& c : row.companions) {
      if (c.type == 0) break;
      if (c.type == other) return &c;
    }
  }
  return nullptr;
}

// Statuses that end the headend scan so that the job repeats it.
bool Transient(ZelStatus s) {
  return s == errTmActiveLockConflict || s == errTmBackgroundHoldoff || s == errFsWatchBroken ||
         s == errFsLockConflict || s == errDbRetryNow;
}

// The pointer is borrowed and good only while the queue holds the object. It is null for a slot
// that was reserved but not filled.
DbChannel* Queued(const ZelCoreArray* queue, int32_t i) { return static_cast<DbChannel*>(queue->Get(i).get()); }

// Both must be reset together, since new entries are placed at *count and not at the end of the
// array.
void EmptyQueue(ZelCoreArray* queue, int32_t* count) {
  queue->Remove(0, queue->Count());
  *count = 0;
}

// The first headend whose Location is "Antenna", else the first one.
ZelStatus ChooseHeadend(DbPostalCode* code, ref<DbHeadend>* chosen) {
  for (int32_t i = 0; i < code->GetHeadendCount(); i++) {
    ref<DbHeadend> headend;
    ZelStatus s = code->GetHeadendObject(i, &headend);
    // A busy database must end the scan here; otherwise a locked antenna headend would be passed
    // over and another one chosen. Other failures just skip the headend.
    if (Transient(s)) return s;
    if (s != kZelOk || !headend->HasLocation()) continue;
    ref<ZelString> location;
    headend->GetLocation(&location);
    if (ZelString::EqualsUtf8(location.get(), "Antenna")) {
      *chosen = headend;
      return kZelOk;
    }
  }
  // SetupAntenna treats this status as "no antenna headend" and reports success.
  if (code->GetHeadendCount() == 0) return errDbNotFound;
  return code->GetHeadendObject(0, chosen);
}

// Queues the lineup's channels for the source as its signal type asks.
ZelStatus QueueLineupForSource(ZelMempool* pool, DbLineup* lineup, DbSignalSource* source, int32_t mode,
                               ZelCoreArray* queue, int32_t* count) {
  // A source without a signal type gets 0 and so takes the lineup type path below.
  int32_t signalType = source->HasSignalType() ? source->GetSignalType() : 0;
  int32_t h = lineup->GetType();
  // For an antenna the source's own lineup types are not consulted; only lineups of type 1, 6 or
  // 11 count. Mode 0 queues them with value 1 under their FCC numbers, mode 1 with value 0 under
  // the listed numbers, and another mode queues nothing.
  if (signalType == kAntennaSignalType) {
    if (h != 1 && h != 6 && h != 11) return kZelOk;
    if (mode == 0) return QueueChannelsNoRetry(pool, lineup, queue, count, 1, 1);
    if (mode == 1) return QueueChannelsNoRetry(pool, lineup, queue, count, 0, 0);
    return kZelOk;
  }
  for (int32_t i = 0; i < source->GetLineupTypeCount(); i++) {
    int32_t t = source->GetLineupType(i);
    // A source of type 2 takes lineups 2 and 1 with value 1 and lineups 3 and 4 with value 0;
    // lineup 6 is passed over.
    if (h != t && !FLineupCompanion(t, h)) continue;
    ZelStatus s = QueueChannelsNoRetry(pool, lineup, queue, count, GetLineupCompanionValue(t, h), 0);
    if (s != kZelOk) return s;
  }
  return kZelOk;
}

// One guard: channels first to first + kChunk of the queue into the source.
ZelStatus WriteChunk(DbSetup* setup, const ZelCoreArray* queue, int32_t first, int32_t end, int32_t index) {
  DbTxnGuard guard;
  // Fetched anew under each guard, so each chunk adds to the source as read in its own
  // transaction.
  ref<DbSignalSource> source;
  ZelStatus s = setup->GetSourceObject(index, &source);
  for (int32_t i = first; i < end && s == kZelOk; i++) {
    DbChannel* queued = Queued(queue, i);
    ref<DbStation> station;
    s = queued->GetStationObject(&station);
    ref<DbChannel> channel;
    // The queued channel is only a pattern. The stored one is made new for this source, then given
    // the same flags.
    if (s == kZelOk) s = DbChannel::New(source.get(), queued->GetNumber(), station.get(), &channel);
    if (s != kZelOk) break;
    channel->SetSurf(queued->GetSurf());
    channel->SetFavorite(queued->GetFavorite());
    channel->SetRecord(queued->GetRecord());
    channel->SetSourceIndex(index);
    source->AddChannel(channel.get());
    s = DbJobSaveObject(channel.get());
    if (s == kZelOk) s = DbJobSaveObject(source.get());
  }
  // Reached on success and failure alike, so the guard is ended with the outcome of the loop.
  return guard.End(s);
}

}  // namespace

// A type that is not offered fails even if its row lists the signal: type 5 with signal 2 gives 0,
// while type 7 with signal 5 gives 1. Rows with an empty signal list, such as 17, also give 0.
int32_t FLineupTypeForSignalType(int32_t lineupType, int32_t signalType) {
  bool first = true;
  for (const LineupRow& row : kLineupRows) {
    if (row.type != lineupType) continue;
    if (first && !row.offered) return 0;
    first = false;
    for (int32_t t : row.signalTypes) {
      if (t == 0) break;
      if (t == signalType) return 1;
    }
  }
  return 0;
}

int32_t FLineupCompanion(int32_t lineupType, int32_t other) { return FindCompanion(lineupType, other) != nullptr; }

int32_t GetLineupCompanionValue(int32_t lineupType, int32_t other) {
  // The table has no row naming itself as companion, so a type's own lineup gets its value here.
  if (lineupType == other) return 1;
  const Companion* c = FindCompanion(lineupType, other);
  // 0 means either "not a companion" or "a companion with value 0"; callers that must know ask
  // FLineupCompanion first, as QueueLineupForSource does.
  return c ? c->value : 0;
}

ZelStatus SetupAntenna(ZelMempool* pool, int32_t index, int32_t mode) {
  ref<ZelString> postalCode;
  if (!GetPostalCode(pool, &postalCode)) return errDbBadPostalCode;
  ref<DbSetup> setup;
  GetSetup(&setup);
  // The headend job has to succeed first: AddHeadendLineups reads the headend and lineup type that
  // this job saves in the source.
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    return SetupAntennaHeadendNoRetry(pool, &setup, postalCode.get(), index);
  });
  if (s == kZelOk) return AddHeadendLineups(pool, index, mode);
  // Finding no headend is logged but counts as success, and the channel step is skipped, so the
  // source's channels are left alone.
  if (s == errDbNotFound) {
    ZelLog(0, priinfo, kUnit, "SetupAntenna: error '%s' couldn't find an antenna headend", ZelErrorName(s));
    return kZelOk;
  }
  DbUtilReportError(s, kUnit, "SetupAntennaPart1");
  return s;
}

ZelStatus SetupAntennaHeadendNoRetry(ZelMempool*, ref<DbSetup>* setup, ZelString* postalCode, int32_t index) {
  char path[128];
  snprintf(path, sizeof path, "/PostalCode/%s", postalCode->Utf8());
  ref<DbPostalCode> code;
  ZelStatus s = DbPostalCode::FetchByPath(path, &code);
  if (s != kZelOk) return s;
  ref<DbHeadend> headend;
  s = ChooseHeadend(code.get(), &headend);
  if (s != kZelOk) return s;
  // Replaces the caller's handle with one read inside this job before the source is taken from it.
  if ((s = GetSetupNoRetry(setup)) != kZelOk) return s;
  ref<DbSignalSource> source;
  if ((s = (*setup)->GetSourceObject(index, &source)) != kZelOk) return s;
  source->SetHeadend(headend.get());
  // Clearing first leaves exactly one type, 16, however often the job repeats or whatever the
  // source had before.
  source->ClearLineupType();
  source->AddLineupType(kAntennaLineupType);
  source->SetSignalType(kAntennaSignalType);
  return DbJobSaveObject(source.get());
}

ZelStatus AddHeadendLineups(ZelMempool* pool, int32_t index, int32_t mode) {
  return DbRetryJob(pool, [&]() -> ZelStatus { return AddHeadendLineupsNoRetry(pool, index, mode); });
}

ZelStatus AddHeadendLineupsNoRetry(ZelMempool* pool, int32_t index, int32_t mode) {
  // Local to this call, so a repeated job starts with an empty queue without calling EmptyQueue.
  ZelCoreArray queue(pool, kOwnerDatabase);
  int32_t count = 0;
  ref<DbSignalSource> source;
  ZelStatus s = GetSignalSourceNoRetry(index, &source);
  if (s != kZelOk) return s;
  // Checked before anything is cleared, so a source that is not set up keeps its channels.
  if (source->GetLineupTypeCount() == 0 || !source->HasHeadend()) return errDbBadPostalCode;
  ref<DbHeadend> headend;
  if ((s = source->GetHeadendObject(&headend)) != kZelOk) return s;
  for (int32_t i = 0; i < headend->GetLineupCount(); i++) {
    ref<DbLineup> lineup;
    if ((s = headend->GetLineupObject(i, &lineup)) != kZelOk) return s;
    if (lineup->GetType() == 0) continue;
    if ((s = QueueLineupForSource(pool, lineup.get(), source.get(), mode, &queue, &count)) != kZelOk) return s;
  }
  // Runs even when no lineup matched: with a count of 0 the source ends up with no channels.
  return AddChannelsToSourceNoRetry(count, &queue, index);
}

ZelStatus AddLineup(ZelMempool* pool, const DbObjId& lineupRef, int32_t index, int32_t value) {
  ZelCoreArray queue(pool, kOwnerDatabase);
  int32_t count = 0;
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    // The queue outlives one attempt, so without this a repeated job would add the lineup's
    // channels a second time.
    EmptyQueue(&queue, &count);
    ref<DbLineup> lineup;
    ZelStatus s = DbLineup::Fetch(lineupRef, &lineup);
    if (s == kZelOk) s = QueueChannelsNoRetry(pool, lineup.get(), &queue, &count, value, 0);
    if (s == kZelOk) s = AddChannelsToSourceNoRetry(count, &queue, index);
    return s;
  });
  DbUtilReportError(status, kUnit, "AddLineup");
  return status;
}

ZelStatus AddSatelliteLineups(ZelMempool* pool, int32_t index, int32_t* hasType18) {
  *hasType18 = 0;
  bool seen20 = false;
  ZelCoreArray queue(pool, kOwnerDatabase);
  int32_t count = 0;
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    EmptyQueue(&queue, &count);
    // Reset for each attempt, since the type stored afterwards depends on what the successful pass
    // saw.
    seen20 = false;
    ref<DbSignalSource> source;
    ZelStatus s = GetSignalSourceNoRetry(index, &source);
    if (s != kZelOk) return s;
    if (!source->HasHeadend()) return errDbBadPostalCode;
    ref<DbHeadend> headend;
    if ((s = source->GetHeadendObject(&headend)) != kZelOk) return s;
    for (int32_t i = 0; i < headend->GetLineupCount() && s == kZelOk; i++) {
      ref<DbLineup> lineup;
      if ((s = headend->GetLineupObject(i, &lineup)) != kZelOk) break;
      int32_t type = lineup->GetType();
      // Type 17 channels get Surf and Record 1 and type 20 channels get 0; a type 18 lineup is
      // only reported to the caller and its channels are not queued.
      if (type == 17) s = QueueChannelsNoRetry(pool, lineup.get(), &queue, &count, 1, 0);
      if (type == 18) *hasType18 = 1;
      if (type == 20) {
        s = QueueChannelsNoRetry(pool, lineup.get(), &queue, &count, 0, 0);
        seen20 = true;
      }
    }
    if (s == kZelOk) s = AddChannelsToSourceNoRetry(count, &queue, index);
    return s;
  });
  if (status != kZelOk) return status;
  // A second job, run only once the channels are written. It records type 20 if such a lineup was
  // seen and 17 otherwise, even when neither was present.
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbSignalSource> source;
    ZelStatus s = GetSignalSourceNoRetry(index, &source);
    if (s != kZelOk) return s;
    source->ClearLineupType();
    source->AddLineupType(seen20 ? 20 : 17);
    return DbJobSaveObject(source.get());
  });
}

ZelStatus QueueChannels(ZelMempool* pool, DbLineup* lineup, ZelCoreArray* queue, int32_t* count, int32_t value,
                        int32_t fccNumbering) {
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    return QueueChannelsNoRetry(pool, lineup, queue, count, value, fccNumbering);
  });
  DbUtilReportError(status, kUnit, "QueueChannels");
  return status;
}

ZelStatus QueueChannelsNoRetry(ZelMempool* pool, DbLineup* lineup, ZelCoreArray* queue, int32_t* count,
                               int32_t value, int32_t fccNumbering) {
  // Reserves room for the whole lineup plus one slot, measured from the array's size. Skipped
  // channels leave empty slots at the end: 30 channels with 5 skipped give size 31 but a count of
  // 25, and the next lineup starts at slot 25.
  queue->SetCount(queue->Count() + lineup->GetChannelCount() + 1);
  for (int32_t i = 0; i < lineup->GetChannelCount(); i++) {
    ref<DbChannel> listed;
    ZelStatus s = lineup->GetChannelObject(i, &listed);
    if (s != kZelOk) return s;
    int32_t number = listed->GetNumber();
    if (fccNumbering) {
      ref<DbStation> station;
      if ((s = listed->GetStationObject(&station)) != kZelOk) return s;
      // In this mode a station without an FCC number is left out, whereas the plain mode would
      // queue it under its listed number.
      if (!station->HasFccChannelNum()) continue;
      number = station->GetFccChannelNum();
      // One station listed on channels 4 and 104 with FCC number 7 would otherwise be queued twice
      // as 7.
      if (FQueuedChannelExists(queue, *count, number, listed->GetStation())) continue;
    }
    ref<DbChannel> channel;
    DbChannel::NewDetached(&channel, pool, number);
    channel->SetSurf(value);
    channel->SetRecord(value);
    channel->SetFavorite(0);
    channel->SetStationRef(listed->GetStation());
    queue->Set(*count, channel.get());
    ++*count;
  }
  return kZelOk;
}

// Number and station must both match, so two stations sharing a number are both kept. count must
// be the number of filled entries.
int32_t FQueuedChannelExists(const ZelCoreArray* queue, int32_t count, int32_t number, const DbObjId& station) {
  for (int32_t i = 0; i < count; i++) {
    DbChannel* c = Queued(queue, i);
    if (c && c->GetNumber() == number && c->GetStation() == station) return 1;
  }
  return 0;
}

ZelStatus AddChannelsToSourceNoRetry(int32_t count, const ZelCoreArray* queue, int32_t index) {
  ref<DbSetup> setup;
  ZelStatus s = GetSetupNoRetry(&setup);
  if (s != kZelOk) return s;
  {
    DbTxnGuard guard;
    ref<DbSignalSource> source;
    s = setup->GetSourceObject(index, &source);
    if (s == kZelOk) {
      // The old list goes first, under a guard of its own, so a repeated job starts from an empty
      // list and does not append to channels written earlier.
      source->ClearChannel();
      s = DbJobSaveObject(source.get());
    }
    if ((s = guard.End(s)) != kZelOk) return s;
  }
  // Bounded by count because WriteChunk uses each entry without a null check, and slots past count
  // may be empty.
  for (int32_t first = 0; first < count; first += kChunk) {
    int32_t end = first + kChunk < count ? first + kChunk : count;
    if ((s = WriteChunk(setup.get(), queue, first, end, index)) != kZelOk) return s;
  }
  return kZelOk;
}
