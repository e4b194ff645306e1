// The tuning sources: records 21 and 36 for the capture path, record 54
// for the built-in satellite tuner, and the outside receivers' commits.
#include "input/tuningsource.h"

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetupavconfig.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuputil.h"
#include "graphics/resourcemanager.h"
#include "graphics/src/data/resource/resources.h"
#include "input/dctserial.h"
#include "input/inputclock.h"
#include "input/irdevice.h"
#include "input/keluirblaster.h"
#include "input/tunermanager.h"
#include "input/tuningdata.h"
#include "runtime/hwcap.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "satellite/card/digitaltuning.h"

namespace {

// Turns a channel into event records for the capture path or the satellite card, and drives
// outside receivers over IR or serial lines. Internal and external sources share the base's steps:
// StartTuningRecord creates the record, FillTuningRecords adds rates and filter, the source sets
// its own selector and frequency plan, and the records go to the media manager and the graph.
// External sources also commit the channel to their receiver, at once or from a later HeartBeat.
// The satellite source sends one record instead, filled from a database look-up that may have been
// run beforehand. Constructors read the setup, so later setup changes need new sources.
constexpr RmId kRmIrBlackChannelChange = 0x1F0034;

void PutBe32(EvtEvent* e, int32_t offset, uint32_t v) { ZelPutBe32(e->Bytes() + offset, v); }
// High byte first: 0x1234 puts 0x12 at offset and 0x34 at offset + 1.
void PutBe16(EvtEvent* e, int32_t offset, uint16_t v) {
  e->SetByte(offset, static_cast<uint8_t>(v >> 8));
  e->SetByte(offset + 1, static_cast<uint8_t>(v));
}

int32_t TvStandard() {
  ref<ZelHwCap> hw(new (ZelThread::CurrentPool()) ZelHwCap());
  return hw->GetTvStandard();
}

// The given source, else the index's of "/Setup"; an index past the list
// is errTunerNoSource (the list access itself would assert).
ZelStatus FetchSourceNoRetry(int32_t index, DbSignalSource* given, ref<DbSignalSource>* out) {
  *out = given;
  if (given) return kZelOk;
  ref<DbSetup> setup;
  ZelStatus s = GetSetupNoRetry(&setup);
  if (s != kZelOk) return s;
  // The index is checked against the same setup object that was just read, before the list access.
  if (index < 0 || index >= setup->GetSourceCount()) return errTunerNoSource;
  return GetSignalSourceNoRetry(index, out) == kZelOk ? kZelOk : errTunerNoSource;
}

// A tune runs under the video manager's lock, which its heartbeat and every
// proxy caller (the key thread among them) wait on. Its database work must
// not yield to the background hold-off there: a held-off job waits seconds
// per retry, all the while holding the lock. Clears the calling thread's
// user flag for the scope; a lock conflict then backs off briefly.
class ForegroundJobs {
 public:
  // Scopes may nest: an inner one saves the 0 set by the outer one and restores 0, and the outer
  // one then brings back the caller's flag. A null current thread turns the whole object into a
  // no-op.
  ForegroundJobs() : threadM(ZelThread::Current()), savedM(threadM ? threadM->GetUserFlag() : 0) {
    if (threadM) threadM->SetUserFlag(0);
  }
  ~ForegroundJobs() {
    if (threadM) threadM->SetUserFlag(savedM);
  }
  // A copy would restore the flag a second time, possibly while the original scope is still
  // active.
  ForegroundJobs(const ForegroundJobs&) = delete;
  ForegroundJobs& operator=(const ForegroundJobs&) = delete;

 private:
  ZelThread* threadM;
  uint32_t savedM;
};

}  // namespace

int32_t TunerBannerOff() {
  int32_t value = 0;
  // A timeout that cannot be read counts as banner on; only a stored 0 gives 1.
  return GetBannerTimeout(&value) && value == 0 ? 1 : 0;
}

// ---- TuningSource

TuningSource::TuningSource(TunerManager* manager, int32_t sourceIndex, DbSignalSource* source)
    : ZelCore(kOwnerMom), pManagerM(manager), nSourceM(sourceIndex), fVariableBitrateM(0) {
  if (source && source->HasVariableBitrate() && source->GetVariableBitrate() != 0) fVariableBitrateM = 1;
}

TuningSource::~TuningSource() = default;

// The caller's sequence number is echoed in the notice, so a listener can tell which tune has
// finished.
void TuningSource::AnnounceTuned(int32_t input, uint16_t sequence) {
  EvtEvent e = EvtEvent::Make(kTunerTuneDone);
  e.SetWord(1, static_cast<uint32_t>(input));
  e.SetWord(2, sequence);
  pManagerM->Post(e);
}

// Must come before FillTuningRecords, because Make replaces the whole record and would wipe
// anything already written to it.
void TuningSource::StartTuningRecord(EvtEvent* record, int32_t quality, int32_t input) {
  *record = EvtEvent::Make(kTunerRecordTuning);
  record->SetByte(16, static_cast<uint8_t>(input));
  int32_t audio = GetAudioSource();
  // Audio source 2 is written as 2, source 3 as 1, and the rest as 0.
  record->SetByte(18, audio == 2 ? 2 : audio == 3 ? 1 : 0);
  record->SetByte(19, static_cast<uint8_t>(pManagerM->Resolution(quality, nSourceM)));
}

// Leaves the selector at bytes 12 and 13 and the frequency plan at byte 17 to the caller, since
// those differ between internal and external sources. On a failure the records are incomplete and
// must not be sent.
ZelStatus TuningSource::FillTuningRecords(EvtEvent* tuning, EvtEvent* filter, int32_t quality, int32_t input,
                                          int32_t record, int32_t dataCapture, uint32_t channelNumber) {
  int32_t bitRate = 0, maxBitRate = 0;
  ForegroundJobs foreground;
  ZelStatus s = DbRetryJob(ZelThread::CurrentPool(),
                           [&]() -> ZelStatus { return pManagerM->BitRates(quality, nSourceM, &bitRate, &maxBitRate); });
  if (s != kZelOk) return s;
  // If the callback gives 4000000 and 6000000, a variable-rate source writes 4000000 here and
  // 6000000 below; a source without variable rate writes 6000000 in both places.
  PutBe32(tuning, 4, static_cast<uint32_t>(fVariableBitrateM ? bitRate : maxBitRate));
  PutBe32(tuning, 8, static_cast<uint32_t>(maxBitRate));
  PutBe16(tuning, 14, static_cast<uint16_t>(channelNumber));
  tuning->SetByte(20, static_cast<uint8_t>(record));
  tuning->SetByte(21, dataCapture ? 4 : 0);
  tuning->SetByte(22, 0);
  *filter = EvtEvent::Make(kTunerRecordFilter);
  // Cleared because Filter reports success without touching the bytes when no callback is set.
  uint8_t bytes[5] = {};
  s = pManagerM->Filter(quality, nSourceM, bytes);
  if (s != kZelOk) return s;
  for (int32_t i = 0; i < 5; i++) filter->SetByte(4 + i, bytes[i]);
  (void)input;
  return kZelOk;
}

// The media manager must accept both records before either enters the graph. If it refuses one,
// its status is returned and the graph sees neither.
ZelStatus TuningSource::GiveRecords(int32_t input, const EvtEvent& tuning, const EvtEvent& filter) {
  ZelStatus s = pManagerM->GiveToMedia(input, tuning);
  if (s == kZelOk) s = pManagerM->GiveToMedia(input, filter);
  if (s != kZelOk) return s;
  pManagerM->Post(tuning);
  pManagerM->Post(filter);
  return kZelOk;
}

// ---- InternalTuningSource

InternalTuningSource::InternalTuningSource(TunerManager* manager, int32_t sourceIndex, DbSignalSource* source)
    : TuningSource(manager, sourceIndex, source), nSignalTypeM(1), nCableTypeM(0) {
  ZelStatus s = DbRetryJob(ZelThread::CurrentPool(), [&]() -> ZelStatus { return ReadSetupNoRetry(source); });
  if (s != kZelOk) {
    // ReadSetupNoRetry may have stored type 2 before failing to read the cable type, so the type
    // is put back to 1 and the cable plans are not used.
    nSignalTypeM = 1;
    ZelLog(0, prierr, "InternalTuner", "Error getting signal type from setup: %s", ZelErrorName(s));
  }
}

ZelStatus InternalTuningSource::ReadSetupNoRetry(DbSignalSource* given) {
  ref<DbSignalSource> source;
  ZelStatus found = FetchSourceNoRetry(nSourceM, given, &source);
  if (found != kZelOk) return found;
  if (!source->HasSignalType()) return errTunerNoSource;
  nSignalTypeM = source->GetSignalType();
  // The cable type belongs to the setup as a whole, not to the signal source, hence the second
  // read.
  if (nSignalTypeM == 2) {
    ref<DbSetup> setup;
    ZelStatus s = GetSetupNoRetry(&setup);
    if (s != kZelOk) return s;
    nCableTypeM = setup->GetCableType();
  }
  return kZelOk;
}

// For signal type 2 the cable types 1, 2 and 3 give plans 2, 3 and 4, and other cable types give
// 1. Other signal types depend on the TV standard alone.
int32_t InternalTuningSource::FrequencyPlan() const {
  if (nSignalTypeM == 2) {
    switch (nCableTypeM) {
      case 1: return 2;
      case 2: return 3;
      case 3: return 4;
      default: return 1;
    }
  }
  return TvStandard() == 1 ? 5 : 0;
}

ZelStatus InternalTuningSource::Tune(TuningData* tuning, int32_t quality, int32_t input, int32_t record,
                                     int32_t dataCapture, int32_t, uint16_t sequence) {
  if (!tuning) return errTunerNullTuning;
  ref<DbChannelListItem> channel = tuning->GetChannel();
  if (!channel) return errTunerNullTuning;
  uint32_t number = channel->GetNumber();
  if (number == kDbNoChannelNumber) return errTunerNoChannel;
  EvtEvent parameters, filter;
  StartTuningRecord(&parameters, quality, input);
  ZelStatus s = FillTuningRecords(&parameters, &filter, quality, input, record, dataCapture, number);
  if (s != kZelOk) return s;
  // A channel outside the lineup names an input by its number: 0 and 1
  // are the two line inputs.
  uint16_t selector = static_cast<uint16_t>(number);
  // The index test keeps real lineup channels apart: channel 1 of the lineup keeps selector 1,
  // while a number 1 from outside it becomes 0xFFFE. These two values equal the -1 and -2 of
  // InputSelector once cut to 16 bits.
  if (channel->indexM == -1 && number == 0) selector = 0xFFFF;
  if (channel->indexM == -1 && number == 1) selector = 0xFFFE;
  PutBe16(&parameters, 12, selector);
  parameters.SetByte(17, static_cast<uint8_t>(FrequencyPlan()));
  if (pManagerM->Media()) {
    s = GiveRecords(input, parameters, filter);
    if (s != kZelOk) return s;
  } else {
    pManagerM->Post(parameters);
    pManagerM->Post(filter);
  }
  // Reached only after both records have gone out, so a failed tune is not announced as done.
  AnnounceTuned(input, sequence);
  return kZelOk;
}

// ---- StelvixTuningSource

namespace {

// Carries the inputs of the database look-up that depend on the tuning data. Two equal keys ask
// for the same thing, which is what lets Tune reuse a finished look-up.
struct DigitalLookUpKey {
  DbObjId channel{0, 0};
  int32_t dolby = 0;
  uint16_t audio = kTuningNoAudio;

  bool operator==(const DigitalLookUpKey& o) const {
    return channel == o.channel && dolby == o.dolby && audio == o.audio;
  }
};

DigitalLookUpKey KeyOf(TuningData* tuning) {
  DigitalLookUpKey key;
  ref<DbChannelListItem> channel = tuning ? tuning->GetChannel() : nullptr;
  if (channel) key.channel = channel->GetChannelRef();
  // Plain tuning data fails this cast and keeps the defaults: no audio stream and Dolby 0.
  auto* apg = dynamic_cast<ApgTuningData*>(tuning);
  if (apg) {
    key.audio = apg->GetAudioStreamId();
    key.dolby = apg->GetDolbyDigital();
  }
  return key;
}

ZelStatus LookUpDigital(const DigitalLookUpKey& key, DigitalTuneParams* p) {
  ForegroundJobs foreground;
  DbObjId ref = key.channel;
  // The third argument tells whether the audio id counts; it is 0 when the key holds
  // kTuningNoAudio.
  return GetDigitalTuneParams(ZelThread::CurrentPool(), &ref, key.dolby, key.audio != kTuningNoAudio ? 1 : 0,
                              key.audio, p);
}

// A look-up that can be run apart from the tune. It copies the key, so Run does not need the
// tuning data to be alive, and it keeps the status with the parameters so that a failure is handed
// on as well.
class DigitalLookUp : public TuneLookUp {
 public:
  explicit DigitalLookUp(const DigitalLookUpKey& key) : keyM(key) {}
  void Run() override {
    statusM = LookUpDigital(keyM, &paramsM);
    // Set last, after the result is stored, because Tune reads the parameters only when this flag
    // is set.
    fRanM = 1;
  }

  DigitalLookUpKey keyM;
  DigitalTuneParams paramsM;
  ZelStatus statusM = kZelOk;
};

}  // namespace

ref<TuneLookUp> StelvixTuningSource::PrepareLookUp(TuningData* tuning) {
  if (!tuning) return nullptr;
  return ref<TuneLookUp>(new (Pool()) DigitalLookUp(KeyOf(tuning)));
}

ZelStatus StelvixTuningSource::Tune(TuningData* tuning, int32_t, int32_t input, int32_t record, int32_t dataCapture,
                                    int32_t await, uint16_t sequence) {
  if (!tuning) return errTunerNullTuning;
  // Only the satellite board's source tunes the record and only its card
  // answers it: on another board the tune would stay pending for good, the
  // picture black and the screen waiting.
  ref<ZelHwCap> hw(new (ZelThread::CurrentPool()) ZelHwCap());
  if (hw->GetDigitalTunerCount() <= 0) {
    ZelLog(0, priwarn, "StelvixTuningSource", "No satellite tuner on this unit: channel %lu not tuned",
           static_cast<unsigned long>(tuning->GetChannel() ? tuning->GetChannel()->GetNumber() : 0));
    return errTunerNoTuner;
  }
  ref<DbChannelListItem> channel = tuning->GetChannel();
  EvtEvent r = EvtEvent::Make(kTunerRecordSatellite);
  PutBe32(&r, 4, channel ? channel->GetNumber() : 0);
  DigitalLookUpKey key = KeyOf(tuning);
  DigitalTuneParams p;
  ZelStatus status;
  // Taken even if it turns out not to fit; that also withdraws it from the manager.
  ref<TuneLookUp> offered = pManagerM->TakeLookUp();
  auto* done = dynamic_cast<DigitalLookUp*>(offered.get());
  // The offer may have been made for another channel or audio choice, or not yet run. In those
  // cases the look-up is done here, on the tuning thread.
  if (done && done->FRan() && done->keyM == key) {
    p = done->paramsM;
    status = done->statusM;
  } else {
    status = LookUpDigital(key, &p);
  }
  PutBe32(&r, 8, p.frequency);
  PutBe16(&r, 12, p.primaryScid);
  PutBe16(&r, 14, p.audioScid);
  PutBe16(&r, 16, p.pipChannel);
  r.SetByte(20, p.port);
  r.SetByte(21, p.systemCode);
  uint8_t mask = p.streamFlags;
  r.SetByte(23, p.connectionType);
  r.SetByte(24, p.ac3);
  // Data capture clears bits 1 and 2, other tunes clear bit 7. Flags 0x86 thus become 0x80 with
  // capture and 0x06 without it.
  mask &= dataCapture ? 0xF9 : 0x7F;
  // Flags of 0x80 alone end here when no data capture is asked for. This status replaces the
  // look-up's, and the record is still sent, with a mask of 0.
  if (mask == 0) {
    ZelLog(0, priinfo, "StelvixTuningSource", "No available services");
    status = errTunerNoServices;
  }
  r.SetByte(22, mask);
  PutBe16(&r, 18, sequence);
  r.SetByte(25, static_cast<uint8_t>(input));
  r.SetByte(26, static_cast<uint8_t>(record));
  // The await flag is stored inverted in the byte after this one: 0 when the caller waits, 1 when
  // not.
  r.SetByte(27, await ? 0 : 1);
  if (pManagerM->Media()) pManagerM->GiveToMedia(input, r);
  pManagerM->Post(r);
  return status;
}

// ---- ExternalTuningSource

ExternalTuningSource::ExternalTuningSource(TunerManager* manager, int32_t sourceIndex, DbSignalSource* source)
    : TuningSource(manager, sourceIndex, source),
      nRfChannelM(0),
      nConnectorM(0),
      nLastTuneMsM(0),
      nPendingInputM(0),
      nPendingSequenceM(0) {
  ZelStatus s = DbRetryJob(ZelThread::CurrentPool(), [&]() -> ZelStatus { return ReadSetupNoRetry(source); });
  if (s != kZelOk) ZelLog(0, prierr, "QSVTuner", "Error getting signal type from setup: %s", ZelErrorName(s));
}

ExternalTuningSource::~ExternalTuningSource() = default;

ZelStatus ExternalTuningSource::ReadSetupNoRetry(DbSignalSource* given) {
  ref<DbSignalSource> source;
  ZelStatus found = FetchSourceNoRetry(nSourceM, given, &source);
  if (found != kZelOk) return found;
  if (!source->HasConnector()) return errTunerNoSource;
  nConnectorM = source->GetConnector();
  // Only connector 1 needs an RF channel; for it a missing one makes the whole source count as not
  // found.
  if (nConnectorM == 1) {
    if (!source->HasRFChannel()) return errTunerNoSource;
    nRfChannelM = source->GetRFChannel();
  }
  return kZelOk;
}

// The negative values are cut to 16 bits in SetupCapture, so connector 3 gives 0xFFFF and
// connector 9 gives 0xFFFC.
int32_t ExternalTuningSource::InputSelector() const {
  switch (nConnectorM) {
    case 1: return nRfChannelM;
    case 3: return -1;
    case 5: return -2;
    case 7: return -3;
    case 9: return -4;
    default: return 0;  // the other connectors have no selector
  }
}

// Splits the work in two: the receiver's channel change may wait for HeartBeat, while the capture
// side is set up right away.
ZelStatus ExternalTuningSource::Tune(TuningData* tuning, int32_t quality, int32_t input, int32_t record,
                                     int32_t dataCapture, int32_t, uint16_t sequence) {
  ref<DbChannelListItem> channel = tuning ? tuning->GetChannel() : nullptr;
  if (CommitDelay() != 0) {
    // A newer tune overwrites the pending one, so in a quick run of channel changes only the last
    // channel is sent to the receiver.
    pPendingChannelM = channel;
    nPendingInputM = input;
    nPendingSequenceM = sequence;
  } else {
    Commit(input, sequence, channel.get());
  }
  ZelStatus s = SetupCapture(channel.get(), quality, input, record, dataCapture);
  if (s != kZelOk)
    ZelLog(0, prierr, "ExternalTuningSource", "Error in performing tune: %s", ZelErrorName(s));
  else
    AnnounceTuned(input, sequence);
  // Taken after the capture set-up and also on failure, so the commit delay counts from the end of
  // the latest tune.
  nLastTuneMsM = InputNowMs();
  return s;
}

void ExternalTuningSource::HeartBeat() {
  if (!pPendingChannelM) return;
  // The wait must be exceeded, not just reached: with a delay of 500 and a last tune at 1000, a
  // heartbeat at 1500 still waits and one at 1501 commits.
  if (InputNowMs() - nLastTuneMsM <= CommitDelay()) return;
  ref<DbChannelListItem> channel = pPendingChannelM;
  // Cleared before the commit, so later heartbeats do not send the same channel again.
  pPendingChannelM = nullptr;
  Commit(nPendingInputM, nPendingSequenceM, channel.get());
}

ZelStatus ExternalTuningSource::SetupCapture(DbChannelListItem* channel, int32_t quality, int32_t input,
                                             int32_t record, int32_t dataCapture) {
  EvtEvent parameters, filter;
  StartTuningRecord(&parameters, quality, input);
  // A null channel is recorded as number 0 and does not stop the capture set-up.
  uint32_t number = channel ? channel->GetNumber() : 0;
  ZelStatus s = FillTuningRecords(&parameters, &filter, quality, input, record, dataCapture, number);
  if (s != kZelOk) return s;
  parameters.SetByte(17, TvStandard() == 1 ? 5 : 0);
  PutBe16(&parameters, 12, static_cast<uint16_t>(InputSelector()));
  if (pManagerM->Media()) return GiveRecords(input, parameters, filter);
  pManagerM->Post(parameters);
  pManagerM->Post(filter);
  return kZelOk;
}

// ---- IRTuningSource

IRTuningSource::IRTuningSource(TunerManager* manager, int32_t sourceIndex, DbSignalSource* source, char type)
    : ExternalTuningSource(manager, sourceIndex, source), nTypeM(type) {
  pBlasterM = new (Pool()) KeluIrBlaster();
  // The pointer is read from the manager once, here, so SetIrDevice has to be called on the
  // manager before the tuners are loaded.
  pBlasterM->SetIrDevice(manager->GetIrDevice());
  DbRetryJob(ZelThread::CurrentPool(), [&]() -> ZelStatus { return ConfigureNoRetry(source); });
}

IRTuningSource::~IRTuningSource() = default;

ZelStatus IRTuningSource::ConfigureNoRetry(DbSignalSource* given) {
  ref<DbSignalSource> source;
  ZelStatus found = FetchSourceNoRetry(nSourceM, given, &source);
  if (found != kZelOk) return found;
  int32_t enter = source->GetEnterKeyRequired();
  // The delay has a fallback of 30, but the digit count and the code number have none: without
  // either the blaster is left unconfigured.
  int32_t delay = source->HasTunerDigitDelay() ? source->GetTunerDigitDelay() : 30;
  if (!source->HasRecieverNumDigits() || !source->HasCableBoxCodeNum()) return errTunerNoSource;
  return pBlasterM->SetDeviceNoRetry(nTypeM, source->GetCableBoxCodeNum(), enter, source->GetRecieverNumDigits(),
                                     delay);
}

int32_t IRTuningSource::FBlackChannelChange() { return RmGetInteger(kRmIrBlackChannelChange) == 1 ? 1 : 0; }

ZelStatus IRTuningSource::Commit(int32_t input, uint16_t sequence, DbChannelListItem* channel) {
  if (!pBlasterM) return 0xffff;
  uint32_t number = channel ? channel->GetNumber() : 0;
  // Only the low 16 bits are sent; 65537 would go out as 1.
  pBlasterM->Tune(input, sequence, static_cast<int32_t>(number & 0xFFFF));
  return kZelOk;
}

// ---- SerialCableTuningSource

SerialCableTuningSource::SerialCableTuningSource(TunerManager* manager, int32_t sourceIndex, DbSignalSource* source)
    : ExternalTuningSource(manager, sourceIndex, source), pDeviceM(manager->GetIrDevice()) {
  if (pDeviceM) {
    // The reference keeps the text alive during the call below. A missing resource is passed on as
    // null.
    ref<ZelString> table = RmGetString(kDctFirmwareTableResource);
    pDeviceM->SetCableLinkEnabled(1, table ? table->Utf8() : nullptr);
  }
}

ZelStatus SerialCableTuningSource::Commit(int32_t input, uint16_t sequence, DbChannelListItem* channel) {
  int32_t number = channel ? static_cast<int32_t>(channel->GetNumber()) : 0;
  if (pDeviceM) pDeviceM->TuneCableBox(number, input, sequence);
  return number;
}

// ---- the serial satellite receivers

MpgQsvTuningSource::MpgQsvTuningSource(TunerManager* manager, int32_t sourceIndex, DbSignalSource* source)
    : ExternalTuningSource(manager, sourceIndex, source) {}

ZelStatus MpgQsvTuningSource::Commit(int32_t, uint16_t, DbChannelListItem* channel) {
  // Read once, so a second try sends the same banner choice as the first.
  bool bannerOff = TunerBannerOff() != 0;
  uint16_t number = static_cast<uint16_t>(channel ? channel->GetNumber() : 0);
  if (aSerialM.SendChannel(number, bannerOff) == kQsvOk) return kZelOk;
  // The receiver may have changed its speed: find it once and try again.
  if (aSerialM.FindSpeed() == kQsvOk && aSerialM.SendChannel(number, bannerOff) == kQsvOk) return kZelOk;
  ZelLog(0, priinfo, "MpgQsvTuningSource", "MpgQsvTuningSource::Commit Error tuning via serial connection.");
  // A serial failure is only logged; it does not make the commit fail.
  return kZelOk;
}

ApgQsvTuningSource::ApgQsvTuningSource(TunerManager* manager, int32_t sourceIndex, DbSignalSource* source)
    : ExternalTuningSource(manager, sourceIndex, source) {}

ZelStatus ApgQsvTuningSource::Commit(int32_t, uint16_t, DbChannelListItem* channel) {
  uint16_t number = static_cast<uint16_t>(channel ? channel->GetNumber() : 0);
  // One try only: unlike the other serial receiver, this one does not search for a new speed after
  // a failure.
  if (aSerialM.SendChannel(number, TunerBannerOff() != 0) != kQsvOk)
    ZelLog(0, priinfo, "ApgQsvTuningSource", "ApgQsvTuningSource::Commit Error tuning via serial connection.");
  return kZelOk;
}
