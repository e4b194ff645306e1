// The standin tune: retunes an input and restarts its rings, encoder and
// audio; and the raw tune, which moves the tuner alone.
#include "drivers/fpga/mschips.h"
#include "drivers/fpga/tuner.h"

namespace {

// Carries out a tune request on one mediaswitch. The full tune picks a starting adjustment,
// programs the tuner, audio mode and decoder input, waits for lock, then stops and restarts the
// rings, encoder and DSP; it answers 0 in every case and leaves the outcome in tuneOk and
// gTuneFailed. The raw tune shares the preparation and the input choice but touches no ring and
// reports failure to its caller. Both store ms->channel before TuningPrepare, which reads it from
// there.
bool Is(const MsStandin* s, int32_t kind) { return s != nullptr && s->kind == kind; }

void StopRing(MsStandin* s) {
  if (s) MsStopRing(s);
}

// Fifty milliseconds with signals held off, for the chips to settle.
void Settle() {
  static wait_queue* queue;
  unsigned long blocked = current->blocked;
  // The sleep is interruptible, so an unblocked signal would cut it short. No one else can reach
  // the local queue, which leaves the timeout to end the wait.
  current->blocked = ~0ul;
  current->timeout = jiffies + 5;
  interruptible_sleep_on(&queue);
  current->blocked = blocked;
}

bool Baseband(int32_t channel) { return channel >= -3 && channel <= -1; }

// Audio mode and decoder input: the tuner's for a channel above 0 (audio
// flag 1: mode 2), else baseband input -channel.
void UseInput(int32_t channel, uint32_t audioFlag) {
  if (channel > 0) {
    MspInit(audioFlag == 1 ? 2 : 1);
    DecoderSelectInput(0);
  } else {
    MspInit(0);
    DecoderSelectInput(-channel);
  }
}

// Steps 6 to 8: the encoder and the DSP stopped, the rings restarted.
int Restart(MsMediaswitch* ms) {
  MsStandin* video = ms->video;
  if (Is(video, kKindAvin)) {
    // Decides how the encoder comes back below: one reset here is booted again, one merely stopped
    // is started.
    if (gEncodeOnTune) {
      if (CxdPoReset(video) != 0) {
        printk("<4>mediaswitch: Couldn't po_reset the encoder\n");
        return -1;
      }
    } else {
      CxdStop(video);
    }
  }
  if (Is(ms->audio, kKindAain)) DspStop();
  StopRing(ms->audio);
  StopRing(video);
  StopRing(ms->event);
  StopRing(ms->vbi);
  // Cleared so that the test further down starts the VBI ring again; with the flag still set it
  // would be skipped.
  if (ms->vbi) ms->vbi->running = 0;
  Settle();
  if (ms->event && ms->event->length) MsStartRing(ms->event);
  if (video && video->length) {
    // A ring that leaves its area is never started, nor its encoder.
    if (MsStartRing(video) != 0) return -1;
    // After MS_TUNE_ENCODE the encoder is restarted from its loaded code.
    if (Is(video, kKindAvin) && (gEncodeOnTune ? CxdBoot(nullptr, 0, 0, 0, gTvStandard) : CxdStart(video)) != 0)
      return -1;
  }
  if (ms->audio && ms->audio->length) {
    if (Is(ms->audio, kKindAain)) DspStart();
    MsStartRing(ms->audio);
  }
  if (ms->vbi && ms->vbi->length && !ms->vbi->running && MsStartRing(ms->vbi) == 0) ms->vbi->running = 1;
  ms->flags |= kMsVsyncOn;
  return 0;
}

}  // namespace

int StandinTune(MsStandin* s, const uint32_t* record, int withEncoder) {
  MsMediaswitch* ms = MsOf(s);
  MsTuning* t = TuningOf(ms);
  int32_t channel = static_cast<int32_t>(record[1]);
  ms->channel = channel;
  gTuneFailed = 0;
  t->signalType = TunerNormaliseType(static_cast<int32_t>(record[0]));
  TuningPrepare(ms);
  // A rough scan starts at the edge of its window, so this tune counts as not yet good even if
  // every later step succeeds.
  int status = t->state == FINE_TUNE_ROUGH_TUNING ? -1 : 0;
  MsSetTails(ms);
  bool waited = false;
  int bit = 0;
  // The loop runs once and exists for its breaks: a refused capture width or channel leaves before
  // Restart, so the rings are not disturbed.
  do {
    if (withEncoder && Is(ms->video, kKindAvin)) {
      if (CxdSetCaptureWidth(static_cast<int>(record[3] & 0xFFFF)) != 0) {
        gTuneFailed = 1;
        status = -1;
        break;
      }
      CxdSetBitRates(static_cast<int32_t>(record[4]), static_cast<int32_t>(record[5]),
                     static_cast<int>(record[6]));
    }
    if (ms->tails) ms->tails[9] = cpu_to_be32(record[1]);
    DecoderChromaHold(1);
    DecoderGainBit(0);
    gRearmCountdown = 60;
    // Channel 0 and anything below -3 name neither a tuner channel nor a baseband input.
    if (channel <= 0 && !Baseband(channel)) {
      gTuneFailed = 1;
      status = -1;
      break;
    }
    // A tuner failure does not break out: the input is still selected and the rings still restart,
    // and only the status records it.
    if (channel > 0 && TuneChannel(channel, t->signalType) != 0) {
      gTuneFailed = 1;
      status = -1;
    }
    UseInput(channel, record[7]);
    if (DecoderWaitLock(35, 8, &bit) < 0) status = -1;
    waited = true;
    DecoderChromaHold(0);
    if (Restart(ms) != 0) status = -1;
  } while (false);
  // Without a lock wait, bit says nothing about this channel, so bit 31 keeps its old value.
  if (waited && ms->tails) {
    uint32_t word = be32_to_cpu(ms->tails[11]);
    ms->tails[11] = cpu_to_be32(bit ? word | 0x80000000u : word & ~0x80000000u);
  }
  t->tuneOk = status == 0;
  printk("<6>mediaswitch: returning %d from standin tune after tuning to ch %d with adjust %d\n", status,
         channel, t->adjustment);
  return 0;
}

int RawTune(MsStandin* s, const uint32_t* record) {
  MsMediaswitch* ms = MsOf(s);
  MsTuning* t = TuningOf(ms);
  int32_t channel = static_cast<int32_t>(record[1]);
  ms->channel = channel;
  t->signalType = TunerNormaliseType(static_cast<int32_t>(record[0]));
  TuningPrepare(ms);
  // With no known adjustment to start from, the raw tune gives up before touching the tuner; the
  // channel and scan state stay set for later lock checks.
  if (t->state == FINE_TUNE_ROUGH_TUNING) {
    printk("<6>mediaswitch: raw tuning to ch %d from state FINE_TUNE_ROUGH_TUNING,adjust %d\n", channel,
           t->adjustment);
    t->tuneOk = 0;
    return -1;
  }
  t->tuneOk = 1;
  if (channel > 0) {
    if (TuneChannel(channel, t->signalType) != 0) {
      printk("<6>mediaswitch: bad rawtune to ch %d\n", channel);
      gTuneFailed = 1;
      return -1;
    }
    printk("<6>mediaswitch: good rawtune to ch %d with adjust %d\n", channel, t->adjustment);
    gTuneFailed = 0;
  } else if (!Baseband(channel)) {
    return -1;
  }
  UseInput(channel, record[7]);
  return 0;
}
