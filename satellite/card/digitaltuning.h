#pragma once
// What the built-in satellite tuner needs to show a channel: the
// transponder's frequency and system code (guide data, else the built-in
// table), the dish port (the viewer's dish set-up, else the default ports),
// the connection type, and the SCIDs of the channel's streams.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelstatus.h"
#include "satellite/card/camrecords.h"

class DbApgChannelDefinition;
class ZelMempool;

// One transponder of the built-in table; frequency 0xFFFFFFFF: none.
struct SatTransponderInfo {
  uint32_t frequency;
  uint32_t secondFrequency;  // the upper band of a stacked dish
  uint8_t polarization;
  uint8_t systemCode;
};

// One network's row of the built-in table (network 0xFFFFFFFF: empty).
struct SatSatelliteInfo {
  uint32_t network;
  int32_t firstTransponder;
  int32_t lastTransponder;
  const SatTransponderInfo* transponders;  // indexed by transponder - first
};

// The tuning parameters of one channel.
struct DigitalTuneParams {
  uint32_t reserved = 0;
  uint32_t frequency = 0;
  uint16_t primaryScid = 0xFFFF;
  uint16_t audioScid = 0xFFFF;
  uint16_t pipChannel = 0xFFFE;
  uint8_t port = 0;
  uint8_t systemCode = 0;
  uint8_t streamFlags = 0;  // kTuneHasVideo | kTuneHasAudio | kTuneHasC7
  uint8_t connectionType = 0;
  uint8_t ac3 = 0;
};
constexpr uint8_t kTuneHasVideo = 0x04;
constexpr uint8_t kTuneHasAudio = 0x02;
constexpr uint8_t kTuneHasC7 = 0x80;

// The viewer's audio language index (1 eng ... 8 kor) and ISO 639-2 codes.
// Unknown index: 0; unknown code (English included): 1.
int32_t AudioLanguageToIso639(int32_t index);
int32_t Iso639ToAudioLanguage(int32_t code);

// The built-in table.
const SatSatelliteInfo& GetSatelliteInfo(uint32_t network);
bool SatHasSatelliteInfo(uint32_t network);
int32_t SatSatelliteInfoPosition(uint32_t network);  // 0-4, or -1
int32_t SatSatelliteInfoCount();
// The record, or {0xFFFFFFFF, 0xFFFFFFFF, 0, 0}.
SatTransponderInfo GetTransponderInfo(uint32_t network, int32_t transponder);
// transponder + 1 when it exists (printed), else 0.
int32_t FindTransponder(uint32_t network, int32_t transponder);

// Frequency, system code and polarization of a transponder: the guide data
// first (without `useTable`), then the built-in table. REQUIRES: a job
// unless useTable.
ZelStatus LookUpFrequencyInfo(ZelMempool* pool, uint32_t network, int32_t transponder, TransponderParams* out,
                              int32_t* polarization, bool useTable);
ZelStatus LookUpFrequencyInfoNoRetry(ZelMempool* pool, uint32_t network, int32_t transponder,
                                     TransponderParams* out, int32_t* polarization);
// Connection type and port: the dish set-up first (without useTable),
// else the default ports of a network the table knows.
ZelStatus LookUpSatConfigTuning(ZelMempool* pool, uint32_t network, int32_t polarization, TransponderParams* out,
                                bool useTable);
// Frequency, port, system code and connection type of a transponder; the
// PIP channel 0xFFFE. useTable: the database is not consulted.
ZelStatus GetDigitalTuningParams(ZelMempool* pool, uint32_t network, int32_t transponder, TransponderParams* out,
                                 bool useTable);

// The video, audio and 0xC7 SCIDs of a definition for the language index;
// *ac3 in: AC-3 wanted, out: the audio chosen is AC-3.
ZelStatus GetChannelScids(DbApgChannelDefinition* definition, int32_t languageIndex, uint16_t* video,
                          uint16_t* audio, uint16_t* c7, int32_t* ac3);
// The (n+1)-th audio stream of any language (AC-3 only when asked).
ZelStatus GetStdAudioScid(DbApgChannelDefinition* definition, int32_t n, bool ac3Only, uint16_t* scid);

// `channel` stands for the channel list item: its channel reference.
// The retried lookup of one channel; on failure the fallback of network 0,
// transponder 0 with SCIDs 0xFFFF and errSatFallback.
ZelStatus GetDigitalTuneParams(ZelMempool* pool, const DbObjId* channel, int32_t ac3Wanted, int32_t useGivenAudio,
                               uint16_t givenAudio, DigitalTuneParams* out);
// Its body, inside the caller's job.
ZelStatus GetDigitalTuneParamsNoRetry(ZelMempool* pool, const DbObjId* channel, int32_t ac3Wanted,
                                      int32_t useGivenAudio, uint16_t givenAudio, DigitalTuneParams* out);
// The audio SCID the viewer's settings choose (retried job); null channel:
// 0 with audio 0xFFFF.
ZelStatus GetChannelTuningInfo(ZelMempool* pool, const DbObjId* channel, uint16_t* audio, int32_t* ac3);
// Whether the channel has an AC-3 stream (retried job); 0 without a guide
// channel.
int32_t GetChannelHasAc3(ZelMempool* pool, const DbObjId* channel);
ZelStatus GetChannelHasAc3NoRetry(const DbObjId* channel, int32_t* hasAc3);
