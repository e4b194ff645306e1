// Tuning data and the audio tracks a viewer picks from.
#include "input/tuningdata.h"

#include <vector>

#include "db/cache/lists/dbchannellist.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "satellite/card/channeldef.h"
#include "satellite/card/digitaltuning.h"

// Holds what a tuner is asked for: a channel and, in the derived satellite form, an audio stream
// id with a Dolby flag. CreateTuningData picks the form by asking the hardware for digital tuners,
// and the satellite form looks up the channel's default audio while it is being built. The audio
// track list stands apart: Fill copies a channel's tracks into parallel arrays and text lists that
// share one index.
TuningData::TuningData(DbChannelListItem* channel) : ZelCore(kOwnerZel), pChannelM(channel) {}

TuningData::~TuningData() = default;

int32_t TuningData::FSameChannel(const TuningData* other) const {
  if (!other || !other->pChannelM || !pChannelM) return 0;
  return pChannelM->FEqual(other->pChannelM.get()) ? 1 : 0;
}

void TuningData::Dump(ZelDumper* dumper) const { dumper->DumpChannel("pChannelM", pChannelM.get()); }

ref<DbChannelListItem> TuningData::GetChannel() const { return pChannelM; }

ApgTuningData::ApgTuningData(DbChannelListItem* channel)
    : TuningData(channel), nAudioStreamIdM(kTuningNoAudio), fDolbyDigitalM(0) {
  DbObjId ref = channel ? channel->GetChannelRef() : DbObjId{};
  // The look-up writes to copies, so a failure part way cannot leave a half-changed choice in the
  // fields.
  uint16_t audio = nAudioStreamIdM;
  int32_t dolby = fDolbyDigitalM;
  ZelStatus err = GetChannelTuningInfo(Pool(), channel ? &ref : nullptr, &audio, &dolby);
  if (err != kZelOk) {
    ZelLog(0, priinfo, "ApgTuningData", "Could not find default alternate audio information %s", ZelErrorName(err));
    return;
  }
  nAudioStreamIdM = audio;
  fDolbyDigitalM = dolby;
}

ApgTuningData::ApgTuningData(DbChannelListItem* channel, uint16_t audioStreamId, int32_t dolbyDigital)
    : TuningData(channel), nAudioStreamIdM(audioStreamId), fDolbyDigitalM(dolbyDigital) {}

// With no channel FSameChannel gives 0, so FEqual is 0 against any other tuning data, even with
// the same audio.
ApgTuningData::ApgTuningData(uint16_t audioStreamId)
    : TuningData(nullptr), nAudioStreamIdM(audioStreamId), fDolbyDigitalM(0) {}

void ApgTuningData::Dump(ZelDumper* dumper) const {
  static const char* const kFlagNames[] = {"false", "true"};
  TuningData::Dump(dumper);
  dumper->DumpInt("audioSCIDM", nAudioStreamIdM);
  dumper->DumpEnum("fDolbyDigitalM", fDolbyDigitalM, kFlagNames, 2);
}

// other must not be null here. FEqual accepts null only because FSameChannel answers 0 first and
// the audio is then not compared.
int32_t ApgTuningData::FSameAudio(const ApgTuningData* other) const {
  if (HasAudioStream() != other->HasAudioStream()) return 0;
  return nAudioStreamIdM == other->nAudioStreamIdM && fDolbyDigitalM == other->fDolbyDigitalM;
}

ref<TuningData> CreateTuningData(ZelMempool* pool, DbChannelListItem* channel) {
  ref<ZelHwCap> hw(new (pool) ZelHwCap());
  if (hw->GetDigitalTunerCount() > 0) return ref<TuningData>(new (pool) ApgTuningData(channel));
  return ref<TuningData>(new (pool) TuningData(channel));
}

AlternateAudioTracksInfo::AlternateAudioTracksInfo()
    : ZelCore(kOwnerZel), nCountM(0), aStreamIdM(), aStreamTypeM(), aLanguageM(),
      aboutTextsM(Pool(), kOwnerZel), serviceLabelsM(Pool(), kOwnerZel), nSelectedM(0) {}

AlternateAudioTracksInfo::~AlternateAudioTracksInfo() = default;

// Meant for one call per object: the arrays are overwritten but the texts are appended, so a
// second call would break the shared index between them.
ZelStatus AlternateAudioTracksInfo::Fill(DbApgChannelDefinition* definition) {
  std::vector<int32_t> types(kMaxAudioTracks);
  std::vector<ref<ZelString>> about(kMaxAudioTracks), labels(kMaxAudioTracks);
  int32_t count = 0;
  ZelStatus err = GetChannelAudioTracks(definition, kMaxAudioTracks, &count, aStreamIdM, types.data(), aLanguageM,
                                        about.data(), labels.data());
  // Stored even when err is a failure, so the count matches the entries copied below.
  nCountM = count;
  for (int32_t i = 0; i < count; i++) {
    aStreamTypeM[i] = static_cast<uint8_t>(types[i]);
    aboutTextsM.Append(about[i].get());
    serviceLabelsM.Append(labels[i].get());
  }
  return err;
}
