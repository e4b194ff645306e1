#pragma once
// What an input is to be tuned to: a channel of the lineup and, on units with
// the built-in satellite tuner, which audio stream of it to play. The audio
// tracks list is what the viewer picks another sound track from.
#include <cstdint>

#include "db/cache/dbcached.h"
#include "db/cache/lists/dbchannellist.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbApgChannelDefinition;
class ZelDumper;
class ZelMempool;

constexpr uint16_t kTuningNoAudio = 0xFFFF;

class TuningData : public ZelCore {
 public:
  // Make with operator new(size, pool). Takes a new reference to the channel
  // (null allowed).
  explicit TuningData(DbChannelListItem* channel);
  ~TuningData() override;

  // 0 when other, its channel or this one's is null; else the channels'
  // FEqual (source, number, station, second reference).
  virtual int32_t FSameChannel(const TuningData* other) const;
  // The channel under "pChannelM".
  virtual void Dump(ZelDumper* dumper) const;

  // A new reference to the channel (null allowed).
  ref<DbChannelListItem> GetChannel() const;

  // Fields in order.
  ref<DbChannelListItem> pChannelM;
};

// The tuning data of satellite units.
class ApgTuningData : public TuningData {
 public:
  // The channel's default audio from the viewer's settings; when that cannot
  // be found the choice stays none, logged at level 6 ("ApgTuningData").
  explicit ApgTuningData(DbChannelListItem* channel);
  ApgTuningData(DbChannelListItem* channel, uint16_t audioStreamId, int32_t dolbyDigital);
  // Only an audio choice, for the channel already playing.
  explicit ApgTuningData(uint16_t audioStreamId);

  // The base's channel, then "audioSCIDM" and "fDolbyDigitalM".
  void Dump(ZelDumper* dumper) const override;

  uint16_t GetAudioStreamId() const { return nAudioStreamIdM; }
  int32_t HasAudioStream() const { return nAudioStreamIdM != kTuningNoAudio; }
  int32_t GetDolbyDigital() const { return fDolbyDigitalM; }
  // Both without a stream, or the same stream with the same Dolby flag.
  int32_t FSameAudio(const ApgTuningData* other) const;
  int32_t FEqual(const ApgTuningData* other) const { return FSameChannel(other) && FSameAudio(other); }

  uint16_t nAudioStreamIdM;
  int32_t fDolbyDigitalM;
};

// An ApgTuningData (channel form) on a unit with a digital satellite tuner,
// else a TuningData; the caller gets the new reference.
ref<TuningData> CreateTuningData(ZelMempool* pool, DbChannelListItem* channel);

constexpr int32_t kMaxAudioTracks = 256;

class AlternateAudioTracksInfo : public ZelCore {
 public:
  // Make with operator new(size, pool); both text lists empty in that pool.
  AlternateAudioTracksInfo();
  ~AlternateAudioTracksInfo() override;

  // The channel's audio tracks, at most 256; errSatNoStream (0x130019) when
  // it has none, with the lists empty.
  ZelStatus Fill(DbApgChannelDefinition* definition);

  // Fields in order.
  int32_t nCountM;
  uint16_t aStreamIdM[kMaxAudioTracks];
  uint8_t aStreamTypeM[kMaxAudioTracks];
  // Three ASCII letters in the low 24 bits (0x656E67 "eng").
  int32_t aLanguageM[kMaxAudioTracks];
  ZelCoreArray aboutTextsM;
  ZelCoreArray serviceLabelsM;
  int32_t nSelectedM;
};
