// The tuner manager: which tuning source serves which signal source, the
// grab of a tuner for a channel, and the default and start channels.
#include "input/tunermanager.h"

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetupavconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/config/dbvxstateutil.h"
#include "graphics/resourcemanager.h"
#include "input/tuningdata.h"
#include "input/tuningsource.h"
#include "runtime/hwcap.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

// Keeps an array of tuning sources whose position equals the signal source index of the setup, and
// routes a grab by using the channel's source as that index. LoadTunerLocked fills the array, so
// it has to run before a grab or a heartbeat can reach a source. A look-up takes two steps:
// PrepareLookUp gets one from the channel's source, and OfferLookUp parks it until the next grab
// takes or drops it. The sources call back into the same object for rates, filter bytes and the
// delivery of their records. Default and start channels are found separately, in retried database
// jobs.
constexpr const char* kTag = "TunerManager";

int32_t DigitalTunerCount(ZelMempool* pool) {
  ref<ZelHwCap> hw(new (pool) ZelHwCap());
  return hw->GetDigitalTunerCount();
}

// Transient statuses that make the start channel's job run again.
bool FTransient(ZelStatus s) {
  // GetStartChannel hands these back to the retry job; a failure outside this list makes it fall
  // back to the default channel instead.
  return s == 0x21001 || s == 0x21005 || s == 0x10014 || s == 0x10001 || s == 0x30021;
}

}  // namespace

TunerManager::TunerManager(EvtPipeControl* graph, TunerMediaTarget* media)
    : EvtPipeElem(graph, "TunerManager"),
      pQualityM(nullptr),
      pResolutionM(nullptr),
      pBitRateM(nullptr),
      pFilterM(nullptr),
      tunersM(Pool(), kOwnerMom),
      pMediaManagerM(media),
      pIrDeviceM(nullptr) {}

TunerManager::~TunerManager() = default;

void TunerManager::SetCallbacks(QualityFn quality, ResolutionFn resolution, BitRateFn bitRate, FilterFn filter) {
  pQualityM = quality;
  pResolutionM = resolution;
  pBitRateM = bitRate;
  pFilterM = filter;
}

int32_t TunerManager::Quality() { return pQualityM ? pQualityM() : 0; }

int32_t TunerManager::Resolution(int32_t quality, int32_t source) {
  return pResolutionM ? pResolutionM(quality, source) : 0;
}

ZelStatus TunerManager::BitRates(int32_t quality, int32_t source, int32_t* bitRate, int32_t* maxBitRate) {
  *bitRate = *maxBitRate = 0;
  // Both rates are zeroed beforehand, so without a callback the caller gets 0 and 0 together with
  // success.
  return pBitRateM ? pBitRateM(quality, source, bitRate, maxBitRate) : kZelOk;
}

ZelStatus TunerManager::Filter(int32_t quality, int32_t source, uint8_t out[5]) {
  // Without a callback the five bytes stay untouched although the result is success, so the caller
  // must clear them first.
  return pFilterM ? pFilterM(quality, source, out) : kZelOk;
}

ZelStatus TunerManager::GiveToMedia(int32_t input, const EvtEvent& record) {
  if (!pMediaManagerM) return kZelOk;
  return pMediaManagerM->PostToSourceDeferred(input, record);
}

TuningSource* TunerManager::Tuner(int32_t index) const {
  // The index may come straight from a channel, so both ends are checked; the grab relies on null
  // here to report a missing tuner.
  if (index < 0 || index >= tunersM.Count()) return nullptr;
  return static_cast<TuningSource*>(tunersM.Get(index).get());
}

// Picks the class from the signal type and, for types 3 and 5, from the remote method. A null
// source or one without a stored type counts as type 1, so the caller gets a source in every case
// and can append it at once.
ref<TuningSource> TunerManager::BuildTuner(int32_t index, DbSignalSource* source) {
  int32_t type = 1, method = 0;
  if (source) {
    type = source->HasSignalType() ? source->GetSignalType() : 1;
    if ((type == 3 || type == 5) && source->HasDBSRemoteMethod()) method = source->GetDBSRemoteMethod();
  }
  // Types 1 to 6 pass. A stored 0 or 7 gets an internal source here, which keeps its array
  // position filled.
  if (type <= 0 || type > 6) {
    ZelLog(0, priwarn, kTag, "Unknown Signal Type %d, using Fake stand in channel.", type);
    return ref<TuningSource>(new (Pool()) InternalTuningSource(this, index, source));
  }
  ref<TuningSource> tuner;
  // The tests run from special to general: type 3 with method 1 or 3 must be caught before plain
  // type 3. Type 5 with method 4 but no serial cable control becomes an IR source of kind 'C', and
  // types 1, 2 and 4 reach the last branch.
  if (type == 3 && method == 1)
    tuner = new (Pool()) MpgQsvTuningSource(this, index, source);
  else if (type == 3 && method == 3)
    tuner = new (Pool()) ApgQsvTuningSource(this, index, source);
  else if (type == 3)
    tuner = new (Pool()) IRTuningSource(this, index, source, 'S');
  else if (type == 5 && method == 4 && SerialCableControlAvailable())
    tuner = new (Pool()) SerialCableTuningSource(this, index, source);
  else if (type == 5)
    tuner = new (Pool()) IRTuningSource(this, index, source, 'C');
  else if (type == 6)
    tuner = new (Pool()) StelvixTuningSource(this, index, source);
  else
    tuner = new (Pool()) InternalTuningSource(this, index, source);
  ZelLog(0, priinfo, kTag, "LoadTunerLocked(): adding tuner of type %s", tuner->KindName());
  return tuner;
}

void TunerManager::LoadTunerLocked() {
  tunersM.Remove(0, tunersM.Count());
  int32_t digital = DigitalTunerCount(Pool());
  int32_t count = 0;
  DbRetryJob(Pool(), [&]() -> ZelStatus {
    ref<DbSetup> setup;
    // Reset inside the job, because a repeated run must not keep the count of an earlier one.
    count = 0;
    ZelStatus s = GetSetupNoRetry(&setup);
    if (s == kZelOk && setup) count = setup->GetSourceCount();
    return s;
  });
  ZelLog(0, priinfo, kTag, "LoadTunerLocked(): loading %d signal source(s) on box", count);
  for (int32_t i = 0; i < count; i++) {
    ref<DbSignalSource> source;
    DbRetryJob(Pool(), [&]() -> ZelStatus {
      source = nullptr;
      return GetSignalSourceNoRetry(i, &source);
    });
    // When the read leaves source null a tuner is still built, so position i keeps matching signal
    // source i.
    ref<TuningSource> tuner = BuildTuner(i, source.get());
    tunersM.Append(tuner.get());
  }
  // Also reached when the setup could not be read. The single entry sits at index 0, so channels
  // of source 0 can still be tuned.
  if (count == 0) {
    ZelLog(0, priwarn, kTag, "LoadTuner found no sources. Building a default Tuner %d.", 1);
    ref<TuningSource> tuner;
    if (digital == 0) {
      ZelLog(0, priinfo, kTag, "LoadTunerLocked(): adding tuner of type %s", "InternalTuner");
      tuner = new (Pool()) InternalTuningSource(this, 0, nullptr);
    } else {
      ZelLog(0, priinfo, kTag, "LoadTunerLocked(): adding tuner of type %s", "StelvixTuningSource");
      tuner = new (Pool()) StelvixTuningSource(this, 0, nullptr);
    }
    tunersM.Append(tuner.get());
  }
}

ZelStatus TunerManager::GrabTunerLocked(TuningData* tuning, int32_t quality, int32_t input, int32_t record,
                                        int32_t dataCapture, int32_t await, uint16_t sequence) {
  ref<DbChannelListItem> channel = tuning ? tuning->GetChannel() : nullptr;
  // An offered look-up serves this grab only.
  ref<TuneLookUp> offered = pOfferedLookUpM;
  if (!channel) {
    pOfferedLookUpM = nullptr;
    return errTunerNoTuner;
  }
  if (quality == -1 && pQualityM) quality = pQualityM();
  int32_t index = channel->GetSource();
  TuningSource* tuner = Tuner(index);
  if (!tuner) {
    pOfferedLookUpM = nullptr;
    ZelLog(0, prierr, kTag, "GrabTunerLocked: No tuner found with iSource = %d", index);
    return errTunerNoTuner;
  }
  ZelStatus s = tuner->Tune(tuning, quality, input, record, dataCapture, await, sequence);
  // Withdrawn even if the source did not take it; otherwise it could reach a later grab for
  // another channel.
  pOfferedLookUpM = nullptr;
  return s;
}

int32_t TunerManager::FBlackChannelChange(TuningData* tuning) {
  ref<DbChannelListItem> channel = tuning ? tuning->GetChannel() : nullptr;
  if (!channel) return 1;
  TuningSource* tuner = Tuner(channel->GetSource());
  if (!tuner) {
    ZelLog(0, prierr, kTag, "FBlackChannelChange: No tuner found with iSource = %d", channel->GetSource());
    return 1;
  }
  return tuner->FBlackChannelChange();
}

ref<TuneLookUp> TunerManager::PrepareLookUp(TuningData* tuning) {
  ref<DbChannelListItem> channel = tuning ? tuning->GetChannel() : nullptr;
  TuningSource* tuner = channel ? Tuner(channel->GetSource()) : nullptr;
  return tuner ? tuner->PrepareLookUp(tuning) : nullptr;
}

void TunerManager::OfferLookUp(TuneLookUp* lookUp) { pOfferedLookUpM = lookUp; }

ref<TuneLookUp> TunerManager::TakeLookUp() {
  // The local reference keeps the look-up alive while the field is cleared.
  ref<TuneLookUp> offered = pOfferedLookUpM;
  pOfferedLookUpM = nullptr;
  return offered;
}

void TunerManager::HeartBeat() {
  // No null check is needed: i stays inside the array, and LoadTunerLocked appends only sources it
  // has just built.
  for (int32_t i = 0; i < tunersM.Count(); i++) Tuner(i)->HeartBeat();
}

ZelStatus TunerManager::TuneFirstRfSource(DbSignalSource* source, TuningData* tuning) {
  int32_t count = GetNumSignalSources(Pool());
  for (int32_t i = 0; i < count; i++) {
    if (GetSignalSourceConnector(Pool(), i) != 1) continue;
    // The temporary source is released on return. That works for an internal source because its
    // Tune sends the records at once and leaves nothing for a heartbeat.
    ref<InternalTuningSource> tuner(new (Pool()) InternalTuningSource(this, i, source));
    return tuner->Tune(tuning, Quality(), 0, 0, 0, 0, 0);
  }
  return 0xffff;
}

int32_t TunerManager::TunerCount() {
  int32_t count = 1;
  return GetTunerCount(&count) ? count : 1;
}

ZelStatus TunerManager::GetDefaultChannelNoRetry(ref<DbChannelListItem>* out) {
  *out = nullptr;
  ref<DbChannelList> list;
  ZelStatus s = DbGetChannelList(&list);
  if (s != kZelOk) return s;
  if (DigitalTunerCount(Pool()) > 0) {
    if (list) list->GetNearestChannel(100, -1, out);
    return kZelOk;
  }
  // A process without a channel list has an empty lineup.
  int32_t items = 0, changes = 0;
  // Without a list items stays 0, so the code after the empty case can use list unchecked.
  if (list) list->GetCounts(&items, &changes);
  if (items == 0) {
    // An empty lineup still tunes somewhere: a channel made for 100.
    uint32_t words[kDbEntryWords] = {0, 100, 0, 0, 0, 0};
    *out = new (Pool()) DbChannelListItem(-1, changes, words, nullptr);
    return kZelOk;
  }
  // The first entry marked default (of any source), else the first entry.
  for (int32_t i = 0; i < items; i++) {
    ref<DbChannelListItem> item = list->GetChannelAtIndex(i);
    // If the second and third of three entries carry the flag, the second is returned.
    if (item->GetFlags() & kDbEntrySurf) {
      *out = item;
      return kZelOk;
    }
  }
  *out = list->GetChannelAtIndex(0);
  return kZelOk;
}

ref<DbChannelListItem> TunerManager::GetDefaultChannel() {
  ref<DbChannelListItem> item;
  DbRetryJob(Pool(), [&]() -> ZelStatus { return GetDefaultChannelNoRetry(&item); });
  return item;
}

ref<DbChannelListItem> TunerManager::GetStartChannel() {
  ref<DbChannelListItem> item;
  DbRetryJob(Pool(), [&]() -> ZelStatus {
    item = nullptr;
    int32_t number = 0, source = 0;
    if (GetLastChannelNumber(&number, &source) == kZelOk) {
      ref<DbChannelList> list;
      ZelStatus s = DbGetChannelList(&list);
      if (FTransient(s)) return s;
      if (s == kZelOk && list) {
        s = list->GetChannelByNumber(static_cast<uint32_t>(number), source, &item);
        if (FTransient(s)) return s;
      }
    }
    // Index -1 means the item is not an entry of the lineup, so the last channel counts as gone
    // and the default is taken. A failed read of the last channel number ends up here too, with
    // item still null.
    if (item && item->indexM != -1) return kZelOk;
    return GetDefaultChannelNoRetry(&item);
  });
  return item;
}
