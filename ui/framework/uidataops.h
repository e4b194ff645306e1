#pragma once
// Small database operations the screens share, and the mail-message field
// operations of the message board.
#include <cstdint>
#include <vector>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

#include "ui/framework/uitime.h"

class DbClipPlayList;
class DbMessageItem;
class DbProgram;
struct DbRecordingListEntry;
class ZelMempool;

constexpr const char* kDatabaseStatePath = "/State/Database";

// Inside the caller's job: ZapRequest of "/State/Database" becomes {kind}.
ZelStatus RequestDatabaseZapNoRetry(int32_t kind);
// The request in a retried job; once it is saved the box restarts (reboot
// argument 1) and this does not return. The job's status when it failed.
ZelStatus RequestDatabaseZap(ZelMempool* pool, int32_t kind);

// Entries of "/Component/Type/1".
int32_t CountComponentsOfType1(ZelMempool* pool);

// A fresh mail message: no subject, sender or body; FromId 2, Priority 3,
// generated now, expiring in 14 days, unread, no flags, no destination.
void ResetMessage(DbMessageItem* message);
void SetMessageFlag0(DbMessageItem* message, bool on);
void SetMessageFlag1(DbMessageItem* message, bool on);
void SetMessageFlag2(DbMessageItem* message, bool on);
bool FMessageFlag2(const DbMessageItem* message);
// DisplayFrequency in whole seconds of the interval.
void SetDisplayFrequency(DbMessageItem* message, const ZelTime& interval);
void StampMessageNow(DbMessageItem* message);
void StampMessage(DbMessageItem* message, const ZelTime& time);
// The start (00:00 GMT) of the ExpirationDate day.
void MessageExpirationTime(ZelTime* out, const DbMessageItem* message);

int32_t Identity(int32_t value);

// False only when setup has passed the stage of bit 2 and the guide holds
// nothing beyond now.
bool FGuideDataCurrent();
// The entry's expiration lies before now, or it is shown as expired
// (presentation behaviour 6).
bool FRecordingExpired(const DbRecordingListEntry& entry);
// Takes the message manager out of the recorder's registry.
void ClearMessageManager();

// The daylight-saving shift of the time while daylight saving is in force,
// else zero.
UiTime UiTimeDaylightOffset(const UiTime& time);
// A seven-day mask (one bit a weekday, in order) moved between the local days and the UTC
// days of the given time; 0 and 127 stay as they are.
int32_t WeekdayMaskToUtc(int32_t mask, const UiTime& time);
int32_t WeekdayMaskToLocal(int32_t mask, const UiTime& time);

// Showcase and package data of the screens and the usage log.

// The item is a clip-list item (kind 3) with a clip that can be played.
bool CheckShowcaseItem(ZelMempool* pool, const DbObjId& item);
// What a showcase, a package or one of their items leads to: the
// container's code ('S' showcase, 'P' package, '0' none) and the target
// text (the container's server id; for an item its program's id, its
// package's server id or its first identifier). 0x30020 for another type.
ZelStatus DescribeShowcaseTargetNoRetry(ZelMempool* pool, const DbObjId& object, char* code, ref<ZelString>* target);
ZelStatus DescribeShowcaseTarget(ZelMempool* pool, const DbObjId& object, char* code, ref<ZelString>* target);
// The index-th item of the showcase or package: its target described, and
// its clip list (null without one). 0x30020 for another container type.
ZelStatus GetShowcaseEntryNoRetry(ZelMempool* pool, int32_t index, const DbObjId& container, char* code,
                                  ref<ZelString>* target, ref<DbClipPlayList>* clips);
ZelStatus GetShowcaseEntry(ZelMempool* pool, int32_t index, const DbObjId& container, char* code,
                           ref<ZelString>* target, ref<DbClipPlayList>* clips);
// The category numbers of the program's satellite-guide program, and that
// program's reference; both empty without one.
ZelStatus FillProgramSatelliteLists(ZelMempool* pool, const DbProgram* program, std::vector<int32_t>* numbers,
                                    std::vector<DbObjId>* references);
// A new reference to the screens' library services object; null without
// the interface's globals.
void GetUiLibObject(ref<ZelCore>* out);
// Now, whole seconds.
UiTime UiTimeNow();
