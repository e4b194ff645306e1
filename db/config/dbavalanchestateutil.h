#pragma once
// The broadcast-data state "/State/Avalanche": how the last download went
// and when one was last tried, and the iceboxes under "/Avalanche/Icebox".
// None of these log; callers decide what a failure means.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/schema/dbavalanchestate.h"
#include "runtime/zelarray.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class ZelMempool;

// GetAvalancheStateNoRetry in a retried job; the handle may be none.
ZelStatus GetAvalancheState(ZelMempool* pool, ref<DbAvalancheState>* out);
// Inside the caller's job; the process keeps the reference after the first.
ZelStatus GetAvalancheStateNoRetry(ref<DbAvalancheState>* out);
// Finds or creates the object; hands back only its reference.
ZelStatus CreateAvalancheStateNoRetry(ZelMempool* pool, DbObjId* id);
// By path every time, creating the object when missing; keeps nothing.
ZelStatus FetchOrCreateAvalancheStateNoRetry(ref<DbAvalancheState>* out, ZelMempool* pool);

// LastStatus := status, in a guard of its own inside the caller's job.
ZelStatus SetAvalancheStatusNoRetry(int32_t status, ZelMempool* pool);
// The same in a retried job; a null pool is the thread's.
ZelStatus SetAvalancheStatus(int32_t status, ZelMempool* pool);
// LastAttemptedDownloadDate and Time := day and seconds in the day.
ZelStatus SetLastAttemptedDownloadTimeNoRetry(int32_t day, int32_t seconds, ZelMempool* pool);
// time split into day and seconds, in a retried job; null pool: the thread's.
ZelStatus SetLastAttemptedDownloadTime(ZelTime time, ZelMempool* pool);
// 1 when the state reads and LastStatus is 1 to 5, else 0.
int32_t FAvalancheStatusInRange(ZelMempool* pool);

// Appends to array (counted references) the first count iceboxes in name
// order; the first error ends the scan and is answered.
ZelStatus GetAvalancheIceboxesNoRetry(ZelMempool* pool, ZelCoreArray* array, int32_t count);
ZelStatus GetAvalancheIceboxes(ZelMempool* pool, ZelCoreArray* array, int32_t count);
