#pragma once
// The satellite configuration object and the guide data's channel records:
// the dish port of a network, a channel's guide channel and definition, and
// the network and frequency index that tune it. Everything here runs inside
// the caller's database job unless it says otherwise.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbApgChannel;
class DbApgChannelDefinition;
class DbApgFrequency;
class DbApgProgram;
class DbSatConfig;
class ZelMempool;
class ZelString;

// Statuses of the satellite utilities.
constexpr ZelStatus errSatNoChannel = 0x9000A;
constexpr ZelStatus errSatNoStream = 0x130019;
constexpr ZelStatus errSatBadPipIndex = 0x130016;
constexpr ZelStatus errSatFallback = 0x140001;
constexpr ZelStatus errSatNoGuideChannel = 0x140003;
constexpr ZelStatus errSatNoTransponder = 0x140004;
constexpr ZelStatus errSatUnknownNetwork = 0x140005;

constexpr char kSatConfigPath[] = "/State/SatConfig";

// "/State/SatConfig", created with ConnectionType 2 when missing, inside a
// transaction guard. REQUIRES: a job.
ZelStatus GetSatConfigNoRetry(ref<DbSatConfig>* out);
// The same in a retried job of its own; a final failure is fatal.
void GetSatConfig(ZelMempool* pool, ref<DbSatConfig>* out);

// The port of the first NetworkPortInfo entry of the network whose A or B
// polarization matches (A first); errDbNotFound when none matches.
ZelStatus FindSatConfigPort(DbSatConfig* config, int32_t network, int32_t polarization, int32_t* port);

// The channel's guide channel and its first definition. `channel` stands for
// the channel list item: its channel reference (null: errSatNoChannel);
// a channel without ApgChannel answers errSatNoGuideChannel.
ZelStatus GetApgChannelDefinition(const DbObjId* channel, ref<DbApgChannel>* guideChannel,
                                  ref<DbApgChannelDefinition>* definition);
// The network of a guide channel: its TransmitNetworkId, else the first
// "ULO" update list under "/ApgNetwork" that lists its object id and
// version; 0 when it has no ServerVersion or ApgObjectId.
ZelStatus CheckApgChannel(ZelMempool* pool, DbApgChannel* guideChannel, int32_t* network);
// Network (CheckApgChannel) and the definition's FrequencyIndex; both 0 at
// first. Transient statuses come back at once; a definition without a
// frequency index answers errSatNoTransponder.
ZelStatus GetChannelTunability(ZelMempool* pool, DbApgChannel* guideChannel, DbApgChannelDefinition* definition,
                               int32_t* network, int32_t* frequencyIndex);

// Guide-channel PIP pair i: errSatBadPipIndex when i is not below the
// PipMessageTag count (or beyond PipApgObjectId).
ZelStatus GetApgChannelPip(DbApgChannel* guideChannel, int32_t i, int32_t* objectId, int32_t* messageTag);
// Index (bits 20-31) of the guide channel's Category entry i.
int32_t ApgChannelCategoryIndex(DbApgChannel* guideChannel, int32_t i);

// ApgFrequency's packed Parameters and Lnb.
int32_t ApgFrequencyPolarization(DbApgFrequency* frequency);
int32_t ApgFrequencySystemCode(DbApgFrequency* frequency);
int32_t ApgFrequencyTransponder(DbApgFrequency* frequency);
// Bits 0-17 of Lnb entry 0 (0 when the list is empty).
int32_t ApgFrequencyFrequency(DbApgFrequency* frequency);
int32_t ApgFrequencyLnbIndex(DbApgFrequency* frequency, int32_t i);

// ApgProgram's Category entry i: index (bits 20-31), flags 17 and 16, code.
int32_t ApgProgramCategoryIndex(DbApgProgram* program, int32_t i);
bool ApgProgramCategoryFlag17(DbApgProgram* program, int32_t i);
bool ApgProgramCategoryFlag16(DbApgProgram* program, int32_t i);
int32_t ApgProgramCategoryCode(DbApgProgram* program, int32_t i);
bool ApgProgramCategoryIsRating(DbApgProgram* program, int32_t i);

// Station affiliations through "/Table/ApgAffiliation" (StringData read as
// a decimal number -> Index) and "/Table/KeluAffiliation" (Index -> name).
// errDbNotFound when a table has no match.
ZelStatus LookUpAffiliation(ZelMempool* pool, int32_t number, int32_t* index);
ZelStatus LookUpAffiliationName(ZelMempool* pool, int32_t number, ref<ZelString>* name);
// The guide channel's SourceId, replaced by its table index when found.
ZelStatus GetStationAffiliation(ZelMempool* pool, const DbObjId* channel, int32_t* affiliation);
