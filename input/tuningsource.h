#pragma once
// How one signal source of "/Setup" is tuned: the box's own tuner, an
// outside receiver driven by IR or a serial line, or the built-in satellite
// tuner. Each tune hands the capture path its records through the media
// manager and posts them into the pipe graph through the tuner manager.
// Every operation runs with the video manager's lock held.
#include <cstdint>

#include "events/evtevent.h"
#include "input/mpgqsvdps32.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbChannelListItem;
class DbSignalSource;
class IrDevice;
class KeluIrBlaster;
class TunerManager;
class TuningData;

// Event types of the records and of the tune-done notice.
constexpr int32_t kTunerRecordTuning = 21;
constexpr int32_t kTunerRecordFilter = 36;
constexpr int32_t kTunerRecordSatellite = 54;
constexpr int32_t kTunerTuneDone = 72;

constexpr ZelStatus errTunerNoSource = 0x90006;
constexpr ZelStatus errTunerNoTuner = 0x9000a;
constexpr ZelStatus errTunerNoServices = 0x140001;
constexpr ZelStatus errTunerNoChannel = 0x140002;
constexpr ZelStatus errTunerNullTuning = 0x30001;

// The database look-up of a grab, taken out of it so that it can run
// before the grab, without the video manager's lock: it reads the guide
// and touches no tuner state. Made by the source under the lock; Run on
// any thread; the grab that finds it offered for its channel uses its
// answer instead of looking up again.
class TuneLookUp : public ZelCore {
 public:
  TuneLookUp() : ZelCore(kOwnerMom) {}
  virtual void Run() = 0;
  int32_t FRan() const { return fRanM; }

  volatile int32_t fRanM = 0;
};

class TuningSource : public ZelCore {
 public:
  // Make with operator new(size, pool). source may be null (no object):
  // the variable-bit-rate flag is then 0.
  TuningSource(TunerManager* manager, int32_t sourceIndex, DbSignalSource* source);
  ~TuningSource() override;

  virtual ZelStatus Tune(TuningData* tuning, int32_t quality, int32_t input, int32_t record, int32_t dataCapture,
                         int32_t await, uint16_t sequence) = 0;
  // Posts the tune-done event (72: input, sequence).
  virtual void AnnounceTuned(int32_t input, uint16_t sequence);
  virtual void HeartBeat() {}
  // 1: a channel change on this tuner shows black.
  virtual int32_t FBlackChannelChange() { return 1; }
  // The log name of the class.
  virtual const char* KindName() const = 0;
  // The look-up the grab of tuning would do, not yet run; null when the
  // source has none worth doing apart.
  virtual ref<TuneLookUp> PrepareLookUp(TuningData*) { return nullptr; }

  int32_t SourceIndex() const { return nSourceM; }

  // Fields in order.
  TunerManager* pManagerM;
  int32_t nSourceM;
  int32_t fVariableBitrateM;

 protected:
  // The tuning-parameter record without its selector, plan and flags: type,
  // input, audio input and resolution.
  void StartTuningRecord(EvtEvent* record, int32_t quality, int32_t input);
  // Bit rates (from the callback in a retried job), record and capture
  // bytes, the channel number; the filter record. The callback's error.
  ZelStatus FillTuningRecords(EvtEvent* tuning, EvtEvent* filter, int32_t quality, int32_t input, int32_t record,
                              int32_t dataCapture, uint32_t channelNumber);
  // Both records to the media manager for the input, then as events; the
  // media manager's error ends it before the events.
  ZelStatus GiveRecords(int32_t input, const EvtEvent& tuning, const EvtEvent& filter);
};

// The box's own tuner (antenna or cable), and the stand-in for sources of
// unknown type.
class InternalTuningSource : public TuningSource {
 public:
  // Reads SignalType and, for cable, "/Setup"'s CableType; any error leaves
  // signal type 1, logged under "InternalTuner".
  InternalTuningSource(TunerManager* manager, int32_t sourceIndex, DbSignalSource* source);
  ZelStatus Tune(TuningData* tuning, int32_t quality, int32_t input, int32_t record, int32_t dataCapture, int32_t await,
                 uint16_t sequence) override;
  const char* KindName() const override { return "InternalTuningSource"; }
  // The frequency-plan code of the record.
  int32_t FrequencyPlan() const;

  // Fields in order.
  int32_t nSignalTypeM;
  int32_t nCableTypeM;

 private:
  ZelStatus ReadSetupNoRetry(DbSignalSource* source);
};

// The built-in satellite tuner: one record 54 per tune. A unit without a
// satellite tuner refuses the tune (errTunerNoTuner) and posts nothing.
class StelvixTuningSource : public TuningSource {
 public:
  using TuningSource::TuningSource;
  ZelStatus Tune(TuningData* tuning, int32_t quality, int32_t input, int32_t record, int32_t dataCapture, int32_t await,
                 uint16_t sequence) override;
  const char* KindName() const override { return "StelvixTuningSource"; }
  // The channel's digital tuning parameters from the guide.
  ref<TuneLookUp> PrepareLookUp(TuningData* tuning) override;
};

// Tunes nothing and reports the tune done.
class TestTuningSource : public TuningSource {
 public:
  using TuningSource::TuningSource;
  ZelStatus Tune(TuningData*, int32_t, int32_t input, int32_t, int32_t, int32_t, uint16_t sequence) override {
    AnnounceTuned(input, sequence);
    return kZelOk;
  }
  const char* KindName() const override { return "TestTuningSource"; }
};

// A receiver outside the box: the capture is set up at once, the receiver
// is told the channel now or, after CommitDelay, from the heartbeat.
class ExternalTuningSource : public TuningSource {
 public:
  // Reads Connector and, for connector 1, RFChannel; errors are logged
  // under "QSVTuner" and leave the defaults.
  ExternalTuningSource(TunerManager* manager, int32_t sourceIndex, DbSignalSource* source);
  ~ExternalTuningSource() override;

  ZelStatus Tune(TuningData* tuning, int32_t quality, int32_t input, int32_t record, int32_t dataCapture, int32_t await,
                 uint16_t sequence) override;
  // Commits the pending channel once CommitDelay has passed since the last tune.
  void HeartBeat() override;
  virtual int32_t CommitDelay() { return 0; }
  virtual ZelStatus SetupCapture(DbChannelListItem* channel, int32_t quality, int32_t input, int32_t record,
                                 int32_t dataCapture);
  virtual ZelStatus Commit(int32_t input, uint16_t sequence, DbChannelListItem* channel) = 0;

  // The record's input selector for the connector (RF: the RF channel).
  int32_t InputSelector() const;

  // Fields in order.
  int32_t nRfChannelM;
  int32_t nConnectorM;
  int64_t nLastTuneMsM;  // InputNowMs of the last tune
  ref<DbChannelListItem> pPendingChannelM;
  int32_t nPendingInputM;
  uint16_t nPendingSequenceM;

 private:
  ZelStatus ReadSetupNoRetry(DbSignalSource* source);
};

// A receiver driven by the IR emitter: only the last of a burst of changes
// is blasted, 500 ms after the burst.
class IRTuningSource : public ExternalTuningSource {
 public:
  // type 'S' (satellite receiver) or 'C' (cable box).
  IRTuningSource(TunerManager* manager, int32_t sourceIndex, DbSignalSource* source, char type);
  ~IRTuningSource() override;
  void AnnounceTuned(int32_t, uint16_t) override {}
  // Integer resource 0x1F0034 equals 1.
  int32_t FBlackChannelChange() override;
  int32_t CommitDelay() override { return 500; }
  // 0xffff without a blaster; else the blast with the input and sequence, 0.
  ZelStatus Commit(int32_t input, uint16_t sequence, DbChannelListItem* channel) override;
  const char* KindName() const override { return "IRTuningSource"; }

  // Fields in order.
  ref<KeluIrBlaster> pBlasterM;
  char nTypeM;

 private:
  ZelStatus ConfigureNoRetry(DbSignalSource* source);
};

// The cable box on the serial link: the link posts the tune-done event
// when the box confirms.
class SerialCableTuningSource : public ExternalTuningSource {
 public:
  // Opens the device's cable-box link with string resource 0x1F0011.
  SerialCableTuningSource(TunerManager* manager, int32_t sourceIndex, DbSignalSource* source);
  void AnnounceTuned(int32_t, uint16_t) override {}
  // The channel to the link, input and sequence as its pending value and
  // tag; answers the channel number.
  ZelStatus Commit(int32_t input, uint16_t sequence, DbChannelListItem* channel) override;
  const char* KindName() const override { return "SerialCableTuningSource"; }

  // Fields in order.
  IrDevice* pDeviceM;
};

// An outside satellite receiver on the serial line, plain numbers; one
// speed search after a failed tune. Commit answers 0 in every case.
class MpgQsvTuningSource : public ExternalTuningSource {
 public:
  MpgQsvTuningSource(TunerManager* manager, int32_t sourceIndex, DbSignalSource* source);
  ZelStatus Commit(int32_t input, uint16_t sequence, DbChannelListItem* channel) override;
  const char* KindName() const override { return "MpgQsvTuningSource"; }

  // Embedded: the object lives in the pool with the source.
  PCQsvDps32 aSerialM;
};

// The guide-data generation's receiver; no speed search.
class ApgQsvTuningSource : public ExternalTuningSource {
 public:
  ApgQsvTuningSource(TunerManager* manager, int32_t sourceIndex, DbSignalSource* source);
  ZelStatus Commit(int32_t input, uint16_t sequence, DbChannelListItem* channel) override;
  const char* KindName() const override { return "ApgQsvTuningSource"; }

  ApgQsvSerial aSerialM;
};

// The banner-off flag of the serial receivers: the banner time-out is set
// and 0.
int32_t TunerBannerOff();
