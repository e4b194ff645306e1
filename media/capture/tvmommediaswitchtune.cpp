// Tuning an analog input: the driver's tune record, the bit-rate mode, the
// A/V delay, video and data-tune modes, lock bookkeeping and VBI lines.
#include <cstring>

#include "drivers/fpga/fpga.h"
#include "media/capture/momsourcecircularbuffer.h"
#include "media/capture/tvmommediaswitchsource.h"
#include "platform/devshim.h"
#include "runtime/commlog.h"
#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"

namespace {

// Turns queued tune events into driver calls. A handler drops its request when a newer one is
// already queued; before a full tune it resets the handlers, sends event 1 and clears the
// work-record counters, so the next record is measured afresh. An analog request goes through
// tune, which compares it with currentAnalogM to choose between an encoder tune and a raw one. A
// digital request goes to DigitalTune, with its second argument set when only a small part of the
// tuning changed.
constexpr int32_t kPal = 1;
constexpr int32_t kRateAllowance = 160000;
constexpr uint8_t kDataTune = 4;

// Selectors 1 and 3 share type 2, and a selector above 5 falls back to type 1 instead of failing.
int32_t SignalType(uint8_t selector) {
  static const int32_t kTypes[6] = {1, 2, 3, 2, 4, 5};
  return selector < 6 ? kTypes[selector] : 1;
}

int32_t Width(uint8_t selector) {
  static const int32_t kWidths[5] = {720, 352, 480, 0, 544};
  ZelRtAssert(selector < 5, "tune");
  return kWidths[selector];
}

}  // namespace

// The record is two big-endian words, first line then count, with the mode in byte 8; the last
// three bytes stay zero.
void TvMomMediaSwitchSource::SetVbiLines(int32_t first, int32_t count, uint8_t mode) {
  uint8_t record[12] = {};
  ZelPutBe32(record, static_cast<uint32_t>(first));
  ZelPutBe32(record + 4, static_cast<uint32_t>(count));
  record[8] = mode;
  DeviceCall(nVideoFdM, MS_SET_VBI_LINES, record);
}

void TvMomMediaSwitchSource::tune(const TvMomAnalogTuning& tuning, int32_t) {
  ZelRtAssert(!nDigitalM, "tune");
  TvMomAnalogTuning r = tuning;
  int32_t width = Width(r.WidthSelector());
  // The allowance comes off before the rate reaches the driver: a request for 4000000 leaves
  // 3840000, which selects the 200 ms delay below, or 300 ms on PAL.
  int32_t rate = r.BitRate() - kRateAllowance;
  int32_t peak = rate;
  // The maximum must exceed the rate and lie strictly between both limits; otherwise the peak
  // stays equal to the rate.
  if (r.MaxBitRate() > r.BitRate() && r.MaxBitRate() > 500000 && r.MaxBitRate() < 30000000) {
    pLoggerM->Log(priinfo, "using VBR, bitRate=%ld, maxBitRate=%ld", static_cast<long>(r.BitRate()),
                  static_cast<long>(r.MaxBitRate()));
    peak = r.MaxBitRate() - kRateAllowance;
  } else {
    pLoggerM->Log(priinfo, "using CBR, bitRate=%ld, maxBitrate=%ld", static_cast<long>(r.BitRate()),
                  static_cast<long>(r.MaxBitRate()));
  }
  int32_t delayMs = rate > 4000000 ? 150 : rate > 3000000 ? 200 : rate > 2000000 ? 250 : 300;
  if (nTvStandardM == kPal) delayMs += 100;
  nAvDelayNsM = delayMs * 1000000;

  const TvMomAnalogTuning& c = currentAnalogM;
  // currentAnalogM still holds the previous tuning here. It is replaced only near the end, or this
  // comparison would find no change.
  bool encoderChange = r.WidthSelector() != c.WidthSelector() || r.Mode() != c.Mode() ||
                       r.IFrameOnly() != c.IFrameOnly() || r.BitRate() != c.BitRate() ||
                       r.MaxBitRate() != c.MaxBitRate();
  bool wantsData = r.Mode() == kDataTune;
  if (wantsData && !nDataModeM) {
    pLoggerM->Log(priinfo, "VIDEO->DATA TUNE\n");
    ZelServiceLog("ZelSource::mediaswitch1", "DATATUNE=1");
    if (r.WidthSelector() != 1) width = 352;
    nPrescalePendingM = 1;
    const uint8_t prescale[5] = {1, 0, 0, 0, 0};
    memcpy(aPrescaleM, prescale, sizeof aPrescaleM);
    nDataModeM = 4;
    // All three channels stop before the VBI channel moves to the high-speed ring. Only VBI starts
    // again, since the other two get length 0.
    for (int fd : {nVideoFdM, nAudioFdM, nVbiFdM}) KeluDevIoctl(fd, MS_STOP, 0);
    SetRing(nVbiFdM, pHighSpeedM->nPhysicalM, pHighSpeedM->nLengthM);
    KeluDevIoctl(nVideoFdM, MS_SET_LEN, 0);
    KeluDevIoctl(nAudioFdM, MS_SET_LEN, 0);
    KeluDevIoctl(nVbiFdM, MS_START, 0);
    pDataM->nLengthM += pAudioM->nLengthM;
  } else if (!wantsData && nDataModeM) {
    nDataModeM = 0;
    pLoggerM->Log(priinfo, "DATA->VIDEO TUNE\n");
    SetVbiLines(2, 23, 0xFF);
    // The saved length undoes the audio length added on entry to data mode, and must be back
    // before SetRing passes it on.
    pDataM->nLengthM = static_cast<uint32_t>(nSavedDataLengthM);
    KeluDevIoctl(nVbiFdM, MS_STOP, 0);
    SetRing(nVbiFdM, pDataM->nPhysicalM, pDataM->nLengthM);
    KeluDevIoctl(nVideoFdM, MS_SET_LEN, pVideoM->nLengthM);
    KeluDevIoctl(nAudioFdM, MS_SET_LEN, pAudioM->nLengthM);
    for (int fd : {nVbiFdM, nAudioFdM, nVideoFdM}) KeluDevIoctl(fd, MS_START, 0);
  }

  uint8_t record[32] = {};
  const int32_t words[8] = {SignalType(r.SignalSelector()), r.Channel(), 0, width, rate, peak,
                            r.IFrameOnly(), r.AudioSelector() == 2 ? 1 : 0};
  for (int32_t i = 0; i < 8; i++) ZelPutBe32(record + i * 4, static_cast<uint32_t>(words[i]));
  int32_t result;
  if (encoderChange) {
    result = DeviceCall(nVsyncFdM, MS_TUNE_ENCODE, record);
    pEventM->Reset();
    nWaitSequenceM = 0;
  } else {
    result = DeviceCall(nVsyncFdM, MS_RAW_TUNE, record);
    nWaitSequenceM = 1;
    nSequenceCountM = 0;
  }
  nCurrentChannelM = r.Channel();

  if (result == 0) {
    nBadTunesM = 0;
    // LockChanged runs on a transition only, so repeated good tunes stay quiet.
    if (nLockStateM != 1) {
      nLockStateM = 1;
      LockChanged(1);
    }
  } else {
    if (++nBadTunesM > 5) pLoggerM->Log(prierr, "%d Bad Tunes in a row", nBadTunesM);
    if (nLockStateM != -1) {
      nLockStateM = -1;
      pLoggerM->Log(prierr, "TUNE LOCK LOST ON %d", r.Channel());
      ResetHandlers();
      LockChanged(0);
    }
  }
  if (nPrescalePendingM && result == 0) DeviceCall(nVsyncFdM, MS_SET_PRESCALE, aPrescaleM);
  nPrescalePendingM = 0;

  SetVbiLines(2, 23, 0xFF);
  if (nTvStandardM == 0) {
    SetVbiLines(21, nDataModeM ? 486 : 1, 0x55);
  } else {
    SetVbiLines(5, 17, 0x88);
    SetVbiLines(23, 1, 0x88);
  }

  // Recorded even when the tune failed, so the next request is compared with this one.
  currentAnalogM = r;
  currentAnalogM.Flag() = 0;
  nVideoEventsM = nAudioEventsM = nAudioSelectorM = 0;
  nBitsPushedM = nPayloadBitsM = 0;
  ZelTime now;
  now.Now();
  nTuneSecondM = static_cast<int32_t>(now.Value() / ZelTime::kNsPerSec);
  nSequenceCountM = nEmptyPollsM = nDecoderPollsM = 0;
}

void TvMomMediaSwitchSource::HandleAnalogTuneEvent(const EvtEvent& event) {
  // The newest request wins.
  if (HasQueued(21)) return;
  ResetHandlers();
  TvMomAnalogTuning r;
  memcpy(r.aBytesM, event.Bytes() + 4, TvMomAnalogTuning::kBytes);
  if (r.Flag()) return;
  EvtPipeGraph::Send(Control(), this, EvtEvent::Make(1));
  nWorkUsedM = nWorkPushesM = nFillM = 0;
  // -1 makes ReWork take the capacity afresh from the next buffer it gets.
  nWorkCapacityM = -1;
  tune(r, 0);
  ResetAfterTune();
}

void TvMomMediaSwitchSource::HandleDigitalTuneEvent(const EvtEvent& event) {
  if (HasQueued(54)) return;
  TvMomDigitalTuning r;
  memcpy(r.aBytesM, event.Bytes() + 4, TvMomDigitalTuning::kBytes);
  if (r.Flag()) return;
  // A negative handle is accepted by whichever input receives it.
  if (r.TunerHandle() >= 0 && r.TunerHandle() != nInputM) {
    pLoggerM->Log(prierr, "mediaswitch%ld received a bad tunerhandle : %d\n", static_cast<long>(nInputM),
                  r.TunerHandle());
    return;
  }
  // A retune keeps the handlers and the open work record. An unchanged tuning returns at once, a
  // change in Half10 alone passes 1, and a change in Word4 or Half8 passes 0.
  if (r.RetuneOnly()) {
    if (r.Word4() == currentDigitalM.Word4()) {
      if (r.Half8() == currentDigitalM.Half8() && r.Half10() == currentDigitalM.Half10()) return;
      DigitalTune(r, r.Half8() == currentDigitalM.Half8() ? 1 : 0);
    } else {
      DigitalTune(r, 0);
    }
    return;
  }
  ResetHandlers();
  EvtPipeGraph::Send(Control(), this, EvtEvent::Make(1));
  nWorkUsedM = nWorkPushesM = nFillM = 0;
  nWorkCapacityM = -1;
  DigitalTune(r, 0);
  ResetAfterTune();
}
