#pragma once
// The access card's subscriber number as a text, and the decision whether
// the card processes audio and video for what an input carries.
#include <cstdint>

#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "src/data/resource/resources.h"

class DbShowing;
class GetSubscriberInfoResponse;
class ZelMempool;

constexpr RmId kRmNoSubscriberInfo = 0x20226;
constexpr RmId kRmSubscriberInfoFlagged = 0x22006A;

// The subscriber number ("dddd-dddd-dddd") of response; without one the
// card is asked (blocking up to its time-out). Never fails: a missing card,
// a failed exchange or an unreadable number give 0x20226, a response whose
// flag byte is set 0x22006A.
void GetSubscriberInfoText(ref<ZelString>* out, ZelMempool* pool, const GetSubscriberInfoResponse* response);

// The video manager's channel check for an input: decision 1 processes, 0
// does not. first and second are the objects of the input's current source
// (either may be null). 0 or a database error, which leaves the decision
// as it stood.
ZelStatus DecideAvProcessing(ZelMempool* pool, DbShowing* first, DbShowing* second, int32_t inputFlag,
                             int32_t* decision);
// The database part, run inside DecideAvProcessing's retried job.
ZelStatus DecideAvProcessingNoRetry(DbShowing* first, DbShowing* second, int32_t* decision);

// ---- dish pointing

// A record of the area table "lat.dat" as the screens read it: the angles
// in whole degrees, azimuth in this machine's byte order.
struct DishDirectionRecord {
  uint8_t unused0;
  uint8_t unused1;
  uint16_t azimuth;
  uint8_t elevation;
  uint8_t tilt;  // dual and triple dishes only
};
static_assert(sizeof(DishDirectionRecord) == 6, "the table's record");

constexpr ZelStatus kDishDirectionNotFound = 0x9000A;

// The pointing angles of a postal code's area through "zip.dat" and
// "lat.dat" under KELU_ROOT's "/tvlib/data/dishpointing". 0, or
// kDishDirectionNotFound for a missing or short file, a zip.dat whose size
// is not a multiple of 6, a code no range holds, or a missing area record;
// only a missing file is logged. Every call reads the files afresh.
ZelStatus ComputeDishDirection(ZelMempool* pool, uint32_t postalCode, DishDirectionRecord* out);
// Record number (from 1) of lat.dat; 0 or kDishDirectionNotFound.
ZelStatus ReadDishDirectionRecord(ZelMempool* pool, uint16_t number, DishDirectionRecord* out);

// ---- dish set-up: the card's port map and the dish type ----
class AutoConfigureResultsReport;
class DbSatConfig;

// One port entry of the card's results and of the default port maps, 8
// bytes: network id (big-endian, 0-1), stacked flag (2), polarization A
// (3), port A (4), polarization B (5), port B (6), spare (7).
constexpr uint32_t kNetworkPortEntryBytes = 8;
// A dish carries at most three satellites: the screens compare, and store
// from a probe, no more port entries than that.
constexpr int32_t kMaxDishSatellites = 3;
constexpr ZelStatus kErrNoPortEntries = 0x9000A;

// The card's results: *switchKind (byte 14) and *count (bytes 12-13) in any
// case; *entries points at the message's first entry when it holds all that
// the count claims (else 1 is not answered: 0). With save and a non-zero
// count, ConnectionType and the first kMaxDishSatellites entries replace
// what "/SatConfig" holds, all or nothing; *added = 1 when it held fewer
// entries before. *saveStatus (may be null) is the save's status, 0 when
// nothing was saved. Answers 1 for a readable entry list.
int32_t ProcessAutoConfigureResults(const AutoConfigureResultsReport* message, ZelMempool* pool, int32_t save,
                                    uint8_t* switchKind, int32_t* count, const uint8_t** entries, int32_t* added,
                                    ZelStatus* saveStatus = nullptr);
// Replaces the NetworkPortInfo subobjects of config (count entries of
// kNetworkPortEntryBytes) and saves config, in one transaction (committed on
// 0). 0x9000A when entries is null. REQUIRES: a job.
ZelStatus WriteNetworkPortInfo(DbSatConfig* config, int32_t count, const uint8_t* entries);
// GetSatConfigNoRetry and WriteNetworkPortInfo in one retried job.
ZelStatus SaveNetworkPortInfo(ZelMempool* pool, int32_t count, const uint8_t* entries);
// DishType of "/SatConfig" (1 when it cannot be read); *name is 0x220024
// for 2, 0x220025 for 3 and 0x220023 for anything else (name may be null).
int32_t GetDishTypeName(ref<ZelString>* name);
// ---- end of dish set-up ----
