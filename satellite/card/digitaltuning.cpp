// Tuning parameters of satellite channels. A box whose guide data has not
// arrived still tunes: the built-in transponder table and the default dish
// ports stand in for the guide data and the viewer's dish set-up.
#include "satellite/card/digitaltuning.h"

#include <cstdio>

#include "db/cache/dbjob.h"
#include "db/config/dbsetupavconfig.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgboot.h"
#include "db/schema/dbapgchanneldefinition.h"
#include "db/schema/dbapgfrequency.h"
#include "db/schema/dbapgnetwork.h"
#include "db/schema/dbapgsatellite.h"
#include "db/schema/dbsatconfig.h"
#include "runtime/zellog.h"
#include "satellite/card/channeldef.h"
#include "satellite/card/satconfig.h"

namespace {

constexpr char kLogIdent[] = "DigitalTuningUtils";
constexpr uint32_t kNoFrequency = 0xFFFFFFFF;
constexpr uint32_t kNetworkA002 = 0xA002;

struct Table {
  SatTransponderInfo listA[32];
  SatTransponderInfo listB[24];
  SatTransponderInfo network2[5];
  SatTransponderInfo network3[11];
  SatSatelliteInfo rows[5];
  SatSatelliteInfo empty;
};

SatTransponderInfo ListA(int32_t n) {
  uint32_t f = 97400 + 1458 * static_cast<uint32_t>(n);
  bool odd = n % 2 != 0;
  return {f, odd ? f + 57500 : f, static_cast<uint8_t>(odd ? 2 : 3), 2};
}

SatTransponderInfo ListB(int32_t n) {
  uint32_t g = static_cast<uint32_t>(n / 3);
  switch (n % 3) {
    case 0: return {97000 + 6000 * g, 97000 + 6000 * g, 1, 1};
    case 1: return {100000 + 6000 * g, 100000 + 6000 * g + 57500, 0, 1};
    default: return {100000 + 6000 * g, 100000 + 6000 * g, 1, 1};
  }
}

Table MakeTable() {
  Table t{};
  for (int32_t n = 0; n < 32; n++) t.listA[n] = ListA(n);
  for (int32_t n = 0; n < 24; n++) t.listB[n] = ListB(n);
  for (int32_t n = 7; n <= 11; n++)
    t.network2[n - 7] = n % 2 != 0 ? ListA(n) : SatTransponderInfo{kNoFrequency, kNoFrequency, 0, 0};
  for (int32_t n = 21; n <= 31; n++) {
    t.network3[n - 21] = ListA(n);
    t.network3[n - 21].systemCode = 1;
  }
  t.rows[0] = {0, 0, 31, t.listA};
  t.rows[1] = {1, 0, 23, t.listB};
  t.rows[2] = {2, 7, 11, t.network2};
  t.rows[3] = {3, 21, 31, t.network3};
  t.rows[4] = {kNetworkA002, 0, 31, t.listA};
  t.empty = {0xFFFFFFFF, 0, -1, nullptr};
  return t;
}

const Table& BuiltIn() {
  static const Table table = MakeTable();
  return table;
}

}  // namespace

static const int32_t kLanguageCodes[9] = {0,          kIsoEnglish, kIsoSpanish,  kIsoChinese, kIsoFrench,
                                          kIsoGerman, kIsoItalian, kIsoJapanese, kIsoKorean};

int32_t AudioLanguageToIso639(int32_t index) { return index >= 1 && index <= 8 ? kLanguageCodes[index] : 0; }

int32_t Iso639ToAudioLanguage(int32_t code) {
  for (int32_t i = 2; i <= 8; i++)
    if (kLanguageCodes[i] == code) return i;
  return 1;
}

int32_t SatSatelliteInfoPosition(uint32_t network) {
  const Table& t = BuiltIn();
  for (int32_t i = 0; i < 5; i++)
    if (t.rows[i].network == network) return i;
  return -1;
}

bool SatHasSatelliteInfo(uint32_t network) { return SatSatelliteInfoPosition(network) >= 0; }
int32_t SatSatelliteInfoCount() { return 5; }

const SatSatelliteInfo& GetSatelliteInfo(uint32_t network) {
  int32_t i = SatSatelliteInfoPosition(network);
  return i >= 0 ? BuiltIn().rows[i] : BuiltIn().empty;
}

SatTransponderInfo GetTransponderInfo(uint32_t network, int32_t transponder) {
  const SatSatelliteInfo& row = GetSatelliteInfo(network);
  if (!row.transponders || transponder < row.firstTransponder || transponder > row.lastTransponder)
    return {kNoFrequency, kNoFrequency, 0, 0};
  return row.transponders[transponder - row.firstTransponder];
}

int32_t FindTransponder(uint32_t network, int32_t transponder) {
  if (GetTransponderInfo(network, transponder).frequency == kNoFrequency) return 0;
  printf("Found transponder %ld\n", static_cast<long>(transponder + 1));
  return transponder + 1;
}

ZelStatus LookUpFrequencyInfoNoRetry(ZelMempool* pool, uint32_t network, int32_t transponder, TransponderParams* out,
                                     int32_t* polarization) {
  (void)pool;
  ref<DbApgBoot> boot;
  ZelStatus s = DbApgBoot::FetchByPath("/ApgBoot", &boot);
  if (s != kZelOk) return s;
  for (int32_t i = 0; i < boot->GetNetworksCount(); i++) {
    ref<DbApgNetwork> net;
    s = boot->GetNetworksObject(i, &net);
    if (s != kZelOk) return s;
    if (static_cast<uint32_t>(net->GetNetworkId()) != network) continue;
    if (net->GetSatelliteCount() == 0) return errDbNotFound;
    ref<DbApgSatellite> sat;
    s = net->GetSatelliteObject(0, &sat);
    if (s != kZelOk) return s;
    for (int32_t k = 0; k < sat->GetFrequencyCount(); k++) {
      ref<DbApgFrequency> f;
      s = sat->GetFrequencyObject(k, &f);
      if (s != kZelOk) return s;
      if (ApgFrequencyTransponder(f.get()) != (transponder & 0xFF)) continue;
      *polarization = ApgFrequencyPolarization(f.get());
      out->systemCode = static_cast<uint8_t>(ApgFrequencySystemCode(f.get()));
      out->frequency = static_cast<uint32_t>(ApgFrequencyFrequency(f.get()));
      return kZelOk;
    }
    return errDbNotFound;
  }
  return errDbNotFound;
}

ZelStatus LookUpFrequencyInfo(ZelMempool* pool, uint32_t network, int32_t transponder, TransponderParams* out,
                              int32_t* polarization, bool useTable) {
  if (!useTable) {
    ZelStatus s = LookUpFrequencyInfoNoRetry(pool, network, transponder, out, polarization);
    if (s == kZelOk || DbJobFRetryable(s)) return s;
    if (s != errDbNotFound)
      ZelLog(0, 3, kLogIdent, "Unknown error looking up Frequency Info in APG: %s", ZelErrorName(s));
  }
  if (!SatHasSatelliteInfo(network)) return errSatUnknownNetwork;
  SatTransponderInfo info = GetTransponderInfo(network, transponder);
  if (info.frequency == kNoFrequency) return errSatNoTransponder;
  out->frequency = info.frequency;
  out->systemCode = info.systemCode;
  *polarization = info.polarization;
  return kZelOk;
}

ZelStatus LookUpSatConfigTuning(ZelMempool* pool, uint32_t network, int32_t polarization, TransponderParams* out,
                                bool useTable) {
  (void)pool;
  if (!useTable) {
    ref<DbSatConfig> config;
    ZelStatus s = GetSatConfigNoRetry(&config);
    if (DbJobFRetryable(s)) return s;
    out->connectionType = static_cast<uint8_t>(s == kZelOk ? config->GetConnectionType() : 2);
    if (s == kZelOk) {
      int32_t port = 0;
      s = FindSatConfigPort(config.get(), static_cast<int32_t>(network), polarization, &port);
      if (DbJobFRetryable(s)) return s;
      if (s == kZelOk) {
        out->port = static_cast<uint8_t>(port);
        return kZelOk;
      }
    }
    if (s != errDbNotFound) ZelLog(0, 3, kLogIdent, "Unknown error looking up SatConfig object: %s", ZelErrorName(s));
  }
  if (SatHasSatelliteInfo(network)) {
    if (network == 0)
      out->port = polarization == 3 ? 1 : 2;
    else
      out->port = polarization == 3 || polarization == 0 ? 3 : 4;
  }
  return kZelOk;
}

ZelStatus GetDigitalTuningParams(ZelMempool* pool, uint32_t network, int32_t transponder, TransponderParams* out,
                                 bool useTable) {
  out->pipChannel = 0xFFFE;
  int32_t polarization = 0;
  ZelStatus s = LookUpFrequencyInfo(pool, network, transponder, out, &polarization, useTable);
  if (s != kZelOk) return s;
  return LookUpSatConfigTuning(pool, network, polarization, out, useTable);
}

// Step 3 of the SCID choice: AC-3 first when wanted, then standard audio.
static ZelStatus ChooseAudio(DbApgChannelDefinition* d, int32_t language, uint16_t* audio, int32_t* ac3) {
  int32_t type = 0, foundLanguage = 0;
  return FindAudioScid(d, language, ac3, audio, &type, &foundLanguage);
}

ZelStatus GetChannelScids(DbApgChannelDefinition* d, int32_t languageIndex, uint16_t* video, uint16_t* audio,
                          uint16_t* c7, int32_t* ac3) {
  *video = *audio = *c7 = kNoScid;
  int32_t type = 0;
  FindVideoScid(d, video, &type);
  FindStreamC7Scid(d, c7, &type);
  int32_t language = AudioLanguageToIso639(languageIndex);
  bool wanted = *ac3 != 0;
  if (ChooseAudio(d, language, audio, ac3) == kZelOk) return kZelOk;
  if (!wanted) {
    ZelLog(0, 6, kLogIdent, "Could not get std audio SCID for channel ...Looking for AC-3 audio SCID");
    *ac3 = 1;
    if (ChooseAudio(d, language, audio, ac3) == kZelOk) return kZelOk;
  }
  ZelLog(0, 6, kLogIdent, "Could not get audio SCID for channel");
  *audio = kNoScid;
  return kZelOk;
}

ZelStatus GetStdAudioScid(DbApgChannelDefinition* d, int32_t n, bool ac3Only, uint16_t* scid) {
  int32_t type = 0, language = 0;
  ZelStatus s = FindStream(d, n, ac3Only ? kStreamAc3 : 0, 0, scid, &type, &language);
  if (s != kZelOk && !ac3Only) {
    ZelLog(0, 6, kLogIdent, "Could not get std audio SCID for channel...Looking for AC-3 audio SCID");
    s = FindStream(d, n, kStreamAc3, 0, scid, &type, &language);
  }
  return s;
}

ZelStatus GetDigitalTuneParamsNoRetry(ZelMempool* pool, const DbObjId* channel, int32_t ac3Wanted,
                                      int32_t useGivenAudio, uint16_t givenAudio, DigitalTuneParams* out) {
  ref<DbApgChannel> guide;
  ref<DbApgChannelDefinition> d;
  ZelStatus s = GetApgChannelDefinition(channel, &guide, &d);
  if (s != kZelOk) return s;
  int32_t language = 1;
  s = GetAudioLanguageNoRetry(&language);
  if (DbJobFRetryable(s)) return s;
  uint16_t video = kNoScid, audio = kNoScid, c7 = kNoScid;
  int32_t ac3 = ac3Wanted;
  GetChannelScids(d.get(), language, &video, &audio, &c7, &ac3);
  uint16_t candidate = audio;
  if (video == kNoScid && audio != kNoScid) GetStdAudioScid(d.get(), 0, false, &audio);
  out->primaryScid = kNoScid;
  out->streamFlags = 0;
  if (c7 != kNoScid) out->primaryScid = c7, out->streamFlags |= kTuneHasC7;
  if (audio != kNoScid) out->primaryScid = audio, out->streamFlags |= kTuneHasAudio;
  if (video != kNoScid) out->primaryScid = video, out->streamFlags |= kTuneHasVideo;
  if (useGivenAudio) {
    candidate = givenAudio;
    ac3 = IsAc3Scid(d.get(), givenAudio) ? 1 : 0;
  }
  out->ac3 = static_cast<uint8_t>(ac3 != 0);
  out->audioScid = candidate == kNoScid || candidate == audio ? audio : candidate;

  int32_t network = 0, frequencyIndex = 0;
  s = GetChannelTunability(pool, guide.get(), d.get(), &network, &frequencyIndex);
  if (s != kZelOk) return s;
  TransponderParams t;
  int32_t polarization = 0;
  s = LookUpFrequencyInfo(pool, static_cast<uint32_t>(network), frequencyIndex, &t, &polarization, false);
  if (s != kZelOk) return s;
  if (static_cast<uint32_t>(network) == kNetworkA002) network = 0;
  s = LookUpSatConfigTuning(pool, static_cast<uint32_t>(network), polarization, &t, false);
  if (s != kZelOk) return s;
  out->frequency = t.frequency;
  out->systemCode = t.systemCode;
  out->connectionType = t.connectionType;
  out->port = t.port;
  out->pipChannel = guide->HasPipChannelNumber() ? static_cast<uint16_t>(guide->GetPipChannelNumber()) : 0xFFFE;
  return kZelOk;
}

ZelStatus GetDigitalTuneParams(ZelMempool* pool, const DbObjId* channel, int32_t ac3Wanted, int32_t useGivenAudio,
                               uint16_t givenAudio, DigitalTuneParams* out) {
  out->systemCode = 2;
  out->connectionType = 2;
  out->ac3 = 0;
  ZelStatus s = DbRetryJob(pool, [&]() {
    return GetDigitalTuneParamsNoRetry(pool, channel, ac3Wanted, useGivenAudio, givenAudio, out);
  });
  if (s == kZelOk) return s;
  ZelLog(0, 4, kLogIdent,
         "DIGITAL TUNE: Failed to get tuning paramsfor channel %s: %s. Using Network 0, transponder 1...", "",
         ZelErrorName(s));
  TransponderParams t;
  s = DbRetryJob(pool, [&]() { return GetDigitalTuningParams(pool, 0, 0, &t, false); });
  if (s != kZelOk) {
    ZelLog(0, 3, kLogIdent,
           "DIGITAL TUNE: Failed to get tuning params forNetwork 0, transponder 1: %s.  Tuning will not occur.",
           ZelErrorName(s));
    return s;
  }
  out->systemCode = t.systemCode;
  out->frequency = t.frequency;
  out->connectionType = t.connectionType;
  out->port = t.port;
  out->primaryScid = kNoScid;
  out->audioScid = kNoScid;
  out->ac3 = 0;
  out->streamFlags = 0;
  return errSatFallback;
}

ZelStatus GetChannelTuningInfo(ZelMempool* pool, const DbObjId* channel, uint16_t* audio, int32_t* ac3) {
  *audio = kNoScid;
  if (!channel) return kZelOk;
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbApgChannel> guide;
    ref<DbApgChannelDefinition> d;
    ZelStatus s = GetApgChannelDefinition(channel, &guide, &d);
    if (s != kZelOk) return s;
    int32_t dolby = 0, language = 1;
    s = FDolbyDigitalNoRetry(&dolby);
    if (DbJobFRetryable(s)) return s;
    s = GetAudioLanguageNoRetry(&language);
    if (DbJobFRetryable(s)) return s;
    uint16_t video = kNoScid, c7 = kNoScid;
    *ac3 = dolby;
    return GetChannelScids(d.get(), language, &video, audio, &c7, ac3);
  });
}

ZelStatus GetChannelHasAc3NoRetry(const DbObjId* channel, int32_t* hasAc3) {
  *hasAc3 = 0;
  ref<DbApgChannel> guide;
  ref<DbApgChannelDefinition> d;
  ZelStatus s = GetApgChannelDefinition(channel, &guide, &d);
  if (s == errSatNoGuideChannel) return kZelOk;
  if (s != kZelOk) return s;
  *hasAc3 = ChannelHasAc3(d.get());
  return kZelOk;
}

int32_t GetChannelHasAc3(ZelMempool* pool, const DbObjId* channel) {
  int32_t hasAc3 = 0;
  DbRetryJob(pool, [&]() { return GetChannelHasAc3NoRetry(channel, &hasAc3); });
  return hasAc3;
}
