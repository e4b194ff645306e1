// The screens' shared database operations.
#include "ui/framework/uidataops.h"

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbstationdaystatistics.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/schema/dbdatabasestate.h"
#include "db/schema/dbmessageitem.h"
#include "mfs/nmscan.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/reboot.h"

namespace {

constexpr int32_t kMessageLifetimeDays = 14;
constexpr int32_t kAllDays = 127;
constexpr uint8_t kPresentedExpired = 6;

// Local day minus UTC day at the time: -1, 0 or 1.
int32_t LocalDayShift(const UiTime& time) {
  ZelTime gmt = time.ToZelTime(), local;
  ZelTime::AddSeconds(&local, gmt, GetTimeZoneOffset(1), FDaylightSavings(1));
  int32_t gmtDay = 0, localDay = 0, second = 0;
  gmt.ToDaySeconds(&gmtDay, &second);
  local.ToDaySeconds(&localDay, &second);
  return localDay - gmtDay;
}

int32_t RotateDays(int32_t mask, int32_t by) {
  if (mask == 0 || mask == kAllDays) return mask;
  int32_t out = 0;
  for (int32_t d = 0; d < 7; d++)
    if (mask & (1 << d)) out |= 1 << (((d + by) % 7 + 7) % 7);
  return out;
}

void SetFlag(DbMessageItem* message, int32_t bit, bool on) {
  int32_t flags = message->GetMessageFlags();
  message->SetMessageFlags(on ? flags | bit : flags & ~bit);
}

}  // namespace

ZelStatus RequestDatabaseZapNoRetry(int32_t kind) {
  DbTxnGuard guard;
  ref<DbDatabaseState> state;
  ZelStatus s = DbDatabaseState::FetchByPath(kDatabaseStatePath, &state);
  if (s == kZelOk) {
    state->ClearZapRequest();
    state->AddZapRequest(kind);
    s = DbJobSaveObject(state.get());
  }
  return guard.End(s);
}

ZelStatus RequestDatabaseZap(ZelMempool* pool, int32_t kind) {
  ZelStatus s = DbRetryJob(pool, [&]() { return RequestDatabaseZapNoRetry(kind); });
  // Only a saved request may restart the box: without it the wipe would not
  // happen and the restart would be for nothing.
  if (s == kZelOk) ZelReboot(1);
  return s;
}

int32_t CountComponentsOfType1(ZelMempool* pool) {
  int32_t n = 0;
  for (NmScanNoTrans scan(pool, "/Component/Type/1", nullptr, nullptr); scan.FValid(); scan.Next()) n++;
  return n;
}

void ResetMessage(DbMessageItem* message) {
  ZelTime now;
  now.Now();
  int32_t day = 0, second = 0;
  now.ToDaySeconds(&day, &second);
  message->ClearSubject();
  message->ClearFrom();
  message->ClearBody();
  message->SetFromId(2);
  message->SetPriority(3);
  message->SetDateGenerated(day);
  message->SetTimeGenerated(second);
  message->SetExpirationDate(day + kMessageLifetimeDays);
  message->SetDateRead(0);
  message->SetTimeRead(0);
  message->SetMessageFlags(0);
  message->SetDeleted(0);
  message->ClearDestination();
  message->SetDisplayFrequency(0);
  message->SetWrvnCountRemaining(0);
  message->ClearLocalMessageType();
}

void SetMessageFlag0(DbMessageItem* message, bool on) { SetFlag(message, 1, on); }
void SetMessageFlag1(DbMessageItem* message, bool on) { SetFlag(message, 2, on); }
void SetMessageFlag2(DbMessageItem* message, bool on) { SetFlag(message, 4, on); }
bool FMessageFlag2(const DbMessageItem* message) { return (message->GetMessageFlags() & 4) != 0; }

void SetDisplayFrequency(DbMessageItem* message, const ZelTime& interval) {
  message->SetDisplayFrequency(static_cast<int32_t>(interval.Value() / ZelTime::kNsPerSec));
}

void StampMessage(DbMessageItem* message, const ZelTime& time) {
  int32_t day = 0, second = 0;
  time.ToDaySeconds(&day, &second);
  message->SetDateGenerated(day);
  message->SetTimeGenerated(second);
}

void StampMessageNow(DbMessageItem* message) {
  ZelTime now;
  now.Now();
  StampMessage(message, now);
}

void MessageExpirationTime(ZelTime* out, const DbMessageItem* message) {
  out->FromDaySeconds(message->GetExpirationDate(), 0);
}

int32_t Identity(int32_t value) { return value; }

bool FGuideDataCurrent() {
  if (!FSetupCompleteBit2(1)) return true;
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbStationDayStatistics> statistics;
  if (manager) manager->GetStationDayStatistics(&statistics);
  int32_t found = 0, firstDay = 0, lastDay = 0;
  if (statistics) statistics->GetBounds(&found, &firstDay, &lastDay);
  if (!found) return false;
  ZelTime end, now;
  end.FromDaySeconds(lastDay + 1, 0);
  now.Now();
  return end.Value() > now.Value();
}

bool FRecordingExpired(const DbRecordingListEntry& entry) {
  if (entry.presentationBehavior == kPresentedExpired) return true;
  ZelTime now;
  now.Now();
  return entry.ExpirationTime().Value() < now.Value();
}

void ClearMessageManager() { PVRGlobals::SetMessageManager(nullptr); }

UiTime UiTimeDaylightOffset(const UiTime& time) {
  UiTime out;
  out.Clear();
  if (!FDaylightSavings(1)) return out;
  ZelTime gmt = time.ToZelTime(), shifted;
  ZelTime::AddSeconds(&shifted, gmt, 0, 1);
  out.seconds = static_cast<uint32_t>((shifted.Value() - gmt.Value()) / ZelTime::kNsPerSec);
  return out;
}

int32_t WeekdayMaskToUtc(int32_t mask, const UiTime& time) { return RotateDays(mask, -LocalDayShift(time)); }

int32_t WeekdayMaskToLocal(int32_t mask, const UiTime& time) { return RotateDays(mask, LocalDayShift(time)); }
