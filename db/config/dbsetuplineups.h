#pragma once
// A signal source's channel list built from the guide data: the antenna
// headend of the viewer's postal code, the lineups of the source's headend
// that go with its lineup types, and the queued channels copied into the
// source ten at a time. Failures are reported under "DbSetupUtil".
#include <cstdint>

#include "db/schema/dbchannel.h"
#include "db/schema/dblineup.h"
#include "db/schema/dbsetup.h"
#include "runtime/zelarray.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class ZelMempool;

// The lineup type is offered and carried by the signal type.
int32_t FLineupTypeForSignalType(int32_t lineupType, int32_t signalType);
// other stands among the companions of lineupType.
int32_t FLineupCompanion(int32_t lineupType, int32_t other);
// 1 for the type itself, else the companion's Surf and Record value (0 when none).
int32_t GetLineupCompanionValue(int32_t lineupType, int32_t other);

// Points the source at the antenna headend of the postal code and fills it.
// No postal code: 0x9000a, nothing changed; no headend at all: 0.
ZelStatus SetupAntenna(ZelMempool* pool, int32_t index, int32_t mode);
// Inside the caller's job: chooses the headend and makes the source an
// antenna source on it (LineupType [16], SignalType 1).
ZelStatus SetupAntennaHeadendNoRetry(ZelMempool* pool, ref<DbSetup>* setup, ZelString* postalCode, int32_t index);
// Fills the source from its headend's lineups. mode (antenna sources only):
// 0 FCC numbers, surfed and recorded; 1 the lineup's numbers, neither; else nothing.
ZelStatus AddHeadendLineups(ZelMempool* pool, int32_t index, int32_t mode);
ZelStatus AddHeadendLineupsNoRetry(ZelMempool* pool, int32_t index, int32_t mode);
// Replaces the source's channels by those of one lineup, Surf and Record := value.
ZelStatus AddLineup(ZelMempool* pool, const DbObjId& lineup, int32_t index, int32_t value);
// Fills a satellite source from its headend's lineups 17 or 20; *hasType18
// tells whether the headend also carries lineup type 18.
ZelStatus AddSatelliteLineups(ZelMempool* pool, int32_t index, int32_t* hasType18);

// Appends detached channels of the lineup at queue[*count...]; with
// fccNumbering the stations' over-the-air numbers, once per station and number.
ZelStatus QueueChannels(ZelMempool* pool, DbLineup* lineup, ZelCoreArray* queue, int32_t* count, int32_t value,
                        int32_t fccNumbering);
ZelStatus QueueChannelsNoRetry(ZelMempool* pool, DbLineup* lineup, ZelCoreArray* queue, int32_t* count,
                               int32_t value, int32_t fccNumbering);
// One of the first count queued channels has this number and station.
int32_t FQueuedChannelExists(const ZelCoreArray* queue, int32_t count, int32_t number, const DbObjId& station);
// Inside the caller's job: empties the source's channel list, then writes
// the queued channels in guards of ten; earlier chunks stay when one fails.
ZelStatus AddChannelsToSourceNoRetry(int32_t count, const ZelCoreArray* queue, int32_t index);
