// The tuning state machine: per-channel fine-tuning adjustments found by a
// rough scan, tracked on the tuning-status bits while the capture source
// polls MS_CHECK_LOCK, and the cable plan learnt from the first one kept.
#include <cstring>
#include <initializer_list>

#include "drivers/fpga/mschips.h"
#include "drivers/fpga/tuner.h"

namespace {

// Finds and holds a fine-tuning offset for each channel, in PLL steps. A tune calls TuningPrepare
// to choose the starting state; from then on the TunerCheckLock polls drive everything, turning
// lock gains and losses into events and letting FineTuningStep alternate between retuning and
// reading two status bits. Events change state through TuningSetState, which stores or forgets
// table entries through TuningRemember. Each mediaswitch has its own MsTuning slot, but gFineTune
// and gTuneFailed are shared. TunerResetAdjustments has to run first, because a zeroed table entry
// reads as a known adjustment of 0.
MsTuning gTuning[2];
int32_t gMovementReported = 1;  // at load the last report counts as movement
int32_t gLastLock;

constexpr uint64_t kLockGraceTicks = 1000 * kTicksPerMs;
// Three seconds are 3000 * 54000 = 162000000 ticks; the extra one makes the >= test mean strictly
// longer.
constexpr uint64_t kNoMovementTicks = 162000001;

// These channels get their own scan window and neither widen the network range nor lend their
// adjustment to other channels.
bool Special(int32_t channel) { return channel == 1 || channel == 5 || channel == 6; }
// Accepts 1 to 126; entry 0 of the table stays unused.
bool InTable(int32_t channel) { return channel >= 1 && channel < kTuningChannels; }

void Sleep(unsigned long ticks) {
  static wait_queue* queue;
  current->timeout = jiffies + ticks;
  interruptible_sleep_on(&queue);
}

void TailsBits(MsMediaswitch* ms, uint32_t mask, bool set) {
  if (ms->tails == nullptr) return;
  uint32_t word = be32_to_cpu(ms->tails[11]);
  ms->tails[11] = cpu_to_be32(set ? word | mask : word & ~mask);
}

void ResetTable(MsTuning* t) {
  printk("<6>mediaswitch: resetting adjustments\n");
  // Filling by bytes works because an entry is a single signed char.
  memset(t->table, kNoAdjustment, sizeof t->table);
  t->networkMax = 0;
  t->networkMin = 0;
}

// Both limits start at 0, so the range includes 0: a first adjustment of -39 gives -39 to 0.
void Widen(MsTuning* t, int32_t adjustment) {
  if (adjustment > t->networkMax) t->networkMax = adjustment;
  if (adjustment < t->networkMin) t->networkMin = adjustment;
}

// |adjustment - reference| < 7, noting the difference.
bool Near(int32_t adjustment, int32_t reference, int32_t* difference) {
  *difference = adjustment - reference;
  return *difference > -7 && *difference < 7;
}

void Set(MsTuning* t, std::initializer_list<int32_t> channels, int32_t value) {
  for (int32_t c : channels) t->table[c] = static_cast<signed char>(value);
}

bool WaitLocked(int reads) { return DecoderWaitLock(reads, 8, nullptr) >= 0; }

// The first adjustment kept tells the cable plan: a retune of channel 5 as
// standard or IRC cable shows which one carries a picture.
void InitialChannelSetup(MsMediaswitch* ms) {
  MsTuning* t = TuningOf(ms);
  int32_t adj = t->adjustment;
  int32_t ch = ms->channel;
  int32_t d = 0;
  printk("<6> tuning:initial_channel_setup: adjust %d (%d hz), state %d\n", adj, adj * 32000, t->state);
  if (t->signalType == 1 || t->signalType == 5) {
    Set(t, {2, 5, 6}, adj);
    printk("<6> tuning:Found Terrestrial\n");
  } else if (Special(ch)) {
    Set(t, {1, 5, 6}, adj);
    if (Near(adj, 0, &d)) {
      printk("<6> tuning:found STD: special channel\n");
      t->table[2] = static_cast<signed char>(d);
    } else if (Near(adj, 23, &d)) {
      printk("<6> tuning:found HRC: special channel\n");
      // Entry 2 is the first one TuningPrepare would lend to a normal channel, so it gets the
      // equivalent normal offset: 25 on a special channel gives d = 2 and entry 2 = -37.
      t->table[2] = static_cast<signed char>(d - 39);
    } else if (Near(adj, 62, &d)) {
      printk("<6> tuning:found IRC: special channel\n");
      t->table[2] = static_cast<signed char>(d);
    }
    if (t->table[2] != kNoAdjustment) Widen(t, t->table[2]);
  } else if (Near(adj, -39, &d)) {
    // The same conversion the other way: -37 on a normal channel gives d = 2 and 25 for the
    // special ones.
    Set(t, {1, 5, 6}, d + 23);
    printk("<6> tuning:found HRC: normal channel\n");
  } else if (Near(adj, 0, &d)) {
    // The probe must hear channel 5 at its nominal frequency, without the current channel's
    // offset.
    gFineTune = 0;
    TuneChannel(5, 4);
    if (WaitLocked(30)) {
      printk("<6> tuning:Found STD: normal channel\n");
      Set(t, {5, 6}, d);
    } else {
      TuneChannel(5, 3);
      if (WaitLocked(30)) {
        printk("<6> tuning:Found IRC: normal channel\n");
        // An adjustment of 3 here becomes 65 for the special channels.
        Set(t, {1, 5, 6}, d + 62);
      } else {
        printk("<6> tuning:Found nothing: normal channel\n");
      }
    }
    // The probes left the tuner on channel 5. The offset goes back first because TuneChannel adds
    // it to the divider.
    gFineTune = adj;
    TuneChannel(ch, t->signalType);
    if (!WaitLocked(25)) printk("<6> tuning:Weird, no lock on previous channel\n");
  }
  printk("<6> tuning:used a diff of %d\n", d);
}

// 10 reads, 2 in a row; a loss counts only once it lasted over a second.
bool LockWithGrace(MsMediaswitch* ms, int* bit) {
  if (DecoderWaitLock(10, 2, bit) >= 0) {
    ms->lockLossTimer = 0;
    return true;
  }
  uint64_t now = TunerTimeBase();
  // The first failed check only starts the clock and still answers true. Zero means not running,
  // so a time base of 0 is stored as 1.
  if (ms->lockLossTimer == 0) {
    ms->lockLossTimer = now ? now : 1;
    return true;
  }
  return now - ms->lockLossTimer <= kLockGraceTicks;
}

void ReadStatus(MsTuning* t) {
  uint32_t status = DspTuneStatus();
  t->bit0 = status & 1;
  t->bit1 = (status >> 1) & 1;
}

// Loss is handled in two stages: the first leads to NO_LOCK, and only a further lost poll starts a
// scan. A lock regained in between returns to tracking with the adjustment intact.
void EventLostLock(MsMediaswitch* ms) {
  MsTuning* t = TuningOf(ms);
  if (t->state == FINE_TUNE_LOCKED || t->state == FINE_TUNE_TRACKING)
    TuningSetState(ms, FINE_TUNE_NO_LOCK);
  else if (t->state == FINE_TUNE_NO_LOCK && ms->channel >= 1)
    TuningSetState(ms, FINE_TUNE_ROUGH_TUNING);
}

void EventGotLock(MsMediaswitch* ms) {
  if (TuningOf(ms)->state == FINE_TUNE_NO_LOCK) TuningSetState(ms, FINE_TUNE_TRACKING);
}

// Called when bit0 differs from the previous measurement. Tracking then locks if the bits read 0
// and 1, or on any flip with kDirectLock; a scan needs bit0 to fall from 1 to 0 and the decoder to
// hold lock as well.
void EventCrossover(MsMediaswitch* ms) {
  MsTuning* t = TuningOf(ms);
  if (ms->flags & kMsJustRetuned) return;
  switch (t->state) {
    case FINE_TUNE_TRACKING:
      if (kDirectLock || (t->bit0 == 0 && t->bit1 == 1)) TuningSetState(ms, FINE_TUNE_LOCKED);
      break;
    case FINE_TUNE_ROUGH_TUNING:
      if ((ms->flags & kMsPrevTuneStatus) && t->bit0 == 0 && DecoderWaitLock(10, 2, nullptr) >= 0)
        TuningSetState(ms, FINE_TUNE_TRACKING);
      break;
    case FINE_TUNE_NO_LOCK:
      debug("event_crossover...bad state");
      debug("bad tuning state");
      break;
    default: break;
  }
}

// Called when bit0 stayed the same. Tracking that drifts more than 8 steps from its start falls
// back to a scan, and a scan that reaches the top of its window starts over from the bottom.
void EventMoved(MsMediaswitch* ms) {
  MsTuning* t = TuningOf(ms);
  if (ms->flags & kMsJustRetuned) return;
  switch (t->state) {
    case FINE_TUNE_TRACKING:
      if (t->adjustment > t->windowMax || t->adjustment < t->windowMin) TuningSetState(ms, FINE_TUNE_ROUGH_TUNING);
      break;
    case FINE_TUNE_LOCKED: TuningSetState(ms, FINE_TUNE_TRACKING); break;
    case FINE_TUNE_ROUGH_TUNING:
      if (t->adjustment >= t->windowMax) TuningSetState(ms, FINE_TUNE_ROUGH_TUNING);
      break;
    default: debug("event moved too far...not possible"); break;
  }
}

void Move(MsTuning* t) {
  // A scan goes upward in fixed steps; otherwise bit0 gives the direction, 1 for up and 0 for
  // down.
  t->adjustment += t->state == FINE_TUNE_ROUGH_TUNING ? t->scanStep : (t->bit0 ? 1 : -1);
}

void MeasureStep(MsMediaswitch* ms) {
  MsTuning* t = TuningOf(ms);
  bool quiet = !kDirectLock && t->state == FINE_TUNE_LOCKED;
  // The saved bits belong to the previous channel, so this first reading is not compared with them
  // and raises no event.
  if (ms->flags & kMsJustRetuned) {
    if (t->state == FINE_TUNE_LOCKED) printk("<4> tuning:We can't be locked here!!!\n");
    ReadStatus(t);
    Move(t);
    t->countdown = 3;
    t->stepKind = kStepApply;
  } else if (quiet) {
    // While locked, bit1 without bit0 means stay put and look again after 10 polls; any other
    // reading moves one step and resumes tracking.
    ReadStatus(t);
    bool changed = true;
    if (t->bit0) {
      ++t->adjustment;
    } else if (t->bit1) {
      t->countdown = 10;
      changed = false;
    } else {
      --t->adjustment;
    }
    if (changed) {
      // Set after the adjustment has moved, so that the tracking window is centred on the new
      // value.
      TuningSetState(ms, FINE_TUNE_TRACKING);
      t->countdown = 3;
      t->stepKind = kStepApply;
    }
  } else {
    // The old bits are saved before ReadStatus overwrites them; EventCrossover and LockResult
    // compare against them.
    ms->flags = t->bit0 ? ms->flags | kMsPrevTuneStatus : ms->flags & ~kMsPrevTuneStatus;
    if (!kDirectLock) t->prevBit1 = t->bit1;
    uint32_t before = t->bit0;
    ReadStatus(t);
    if (t->bit0 != before)
      EventCrossover(ms);
    else
      EventMoved(ms);
    // If the event has just locked, the adjustment stays where it is and the next step measures
    // again.
    if (kDirectLock || t->state != FINE_TUNE_LOCKED) {
      t->countdown = 3;
      t->stepKind = kStepApply;
      Move(t);
    }
  }
  ms->flags &= ~kMsJustRetuned;
}

void FineTuningStep(MsMediaswitch* ms) {
  MsTuning* t = TuningOf(ms);
  // Loaded first so that the branches below can override it. A countdown of 3 lets three polls
  // pass and acts on the fourth.
  t->countdown = t->interval;
  if (t->stepKind == kStepApply) {
    gFineTune = t->adjustment;
    TuneChannel(ms->channel, t->signalType);
    t->stepKind = kStepMeasure;
    if (kDirectLock) t->countdown = 10;
  } else if (t->stepKind == kStepMeasure) {
    MeasureStep(ms);
  }
}

int32_t LockResult(MsMediaswitch* ms) {
  MsTuning* t = TuningOf(ms);
  if (gTuneFailed) return 0;
  switch (t->state) {
    case FINE_TUNE_LOCKED: t->tuneOk = 1; return 1;
    case FINE_TUNE_TRACKING:
      if (t->tuneOk) return 1;
      // A first success while tracking needs both bits to go from 0 to 1 between two measurements;
      // the adjustment is then stored. Once tuneOk is set, tracking keeps reporting lock.
      if (!kDirectLock && !(ms->flags & kMsPrevTuneStatus) && t->prevBit1 == 0 && t->bit0 && t->bit1) {
        t->tuneOk = 1;
        TuningRemember(ms, 1);
        return 1;
      }
      return 0;
    case FINE_TUNE_ROUGH_TUNING: t->tuneOk = 0; return 0;
    default:
      // Losing lock does not withdraw an earlier success at once; that happens when the rough scan
      // begins.
      if (ms->channel >= 0 && t->tuneOk == 1) return 1;
      t->tuneOk = 0;
      return 0;
  }
}

// Three seconds without a new video tail while tuned is no picture.
int32_t CheckMovement(MsMediaswitch* ms, int32_t lock) {
  MsTuning* t = TuningOf(ms);
  if (t->tuneOk != 1 || ms->tails == nullptr) return lock;
  uint32_t tail = be32_to_cpu(ms->tails[2]);
  if (ms->video && ms->video->length && tail == t->lastVideoTail) {
    uint64_t now = TunerTimeBase();
    if (t->movementTimer == 0) {
      t->movementTimer = now ? now : 1;
    } else if (now - t->movementTimer >= kNoMovementTicks) {
      lock = 0;
      if (gMovementReported) {
        uint64_t gap = now - t->movementTimer;
        // The high word is printed as it is and only the low word is turned into milliseconds: a
        // gap of 162000001 ticks prints as 0,3000.
        printk("<6> tuning:saw no media movement for %ld,%ld ms\n", static_cast<long>(static_cast<int32_t>(gap >> 32)),
               static_cast<long>(static_cast<int32_t>((gap & 0xFFFFFFFFu) / kTicksPerMs)));
        gMovementReported = 0;
      }
    }
  } else {
    t->movementTimer = 0;
    if (!gMovementReported) {
      printk("<6> tuning:saw new media movement\n");
      gMovementReported = 1;
    }
  }
  t->lastVideoTail = tail;
  return lock;
}

}  // namespace

MsTuning* TuningOf(MsMediaswitch* ms) { return &gTuning[ms == &gMediaswitches[1] ? 1 : 0]; }

void TuningSetState(MsMediaswitch* ms, int32_t state) {
  MsTuning* t = TuningOf(ms);
  if (state < FINE_TUNE_LOCKED || state > FINE_TUNE_NO_LOCK) {
    debug("bad state\n");
    return;
  }
  t->interval = 10;
  t->state = state;
  switch (state) {
    case FINE_TUNE_LOCKED: TuningRemember(ms, 1); break;
    case FINE_TUNE_TRACKING:
      t->interval = 3;
      // The adjustment must be set before entering this state: 4 gives a window of -4 to 12.
      t->windowMax = t->adjustment + 8;
      t->windowMin = t->adjustment - 8;
      break;
    case FINE_TUNE_ROUGH_TUNING:
      // Forgets the channel's entry, so a later tune does not start from an adjustment that lost
      // its lock.
      TuningRemember(ms, 0);
      t->windowMin = Special(ms->channel) ? -9 : -50;
      t->windowMax = Special(ms->channel) ? 71 : 15;
      // A normal scan runs -50, -43 and so on to 13 and 20, where it has passed 15 and wraps; a
      // special one ends at 75, past 71.
      t->scanStep = 7;
      t->adjustment = t->windowMin;
      t->interval = 3;
      break;
    default: break;
  }
}

void TuningPrepare(MsMediaswitch* ms) {
  MsTuning* t = TuningOf(ms);
  int32_t ch = ms->channel;
  if (ch < 1) {
    // TuningRemember ignores channels below 1, so entering the locked state stores nothing here.
    TuningSetState(ms, FINE_TUNE_LOCKED);
    t->adjustment = 0;
    gFineTune = 0;
    return;
  }
  if (ch >= kTuningChannels) return;
  t->countdown = t->interval;
  ms->flags |= kMsJustRetuned;
  if (t->table[ch] != kNoAdjustment) {
    t->adjustment = t->table[ch];
    TuningSetState(ms, FINE_TUNE_TRACKING);
  } else if (Special(ch)) {
    TuningSetState(ms, FINE_TUNE_ROUGH_TUNING);
  } else {
    int32_t from = 0;
    // A normal channel without an entry borrows from the lowest-numbered normal channel that has
    // one. Special channels are passed over because one cable plan can put them near 23 while the
    // others sit near -39.
    for (int32_t n = 1; n < kTuningChannels && from == 0; ++n)
      if (t->table[n] != kNoAdjustment && !Special(n)) from = n;
    if (from) {
      t->adjustment = t->table[from];
      TuningSetState(ms, FINE_TUNE_TRACKING);
    } else {
      TuningSetState(ms, FINE_TUNE_ROUGH_TUNING);
    }
  }
  gFineTune = t->adjustment;
}

void TuningRemember(MsMediaswitch* ms, int keep) {
  MsTuning* t = TuningOf(ms);
  int32_t ch = ms->channel;
  if (!InTable(ch)) return;
  if (!keep) {
    t->table[ch] = kNoAdjustment;
    return;
  }
  int32_t adj = t->adjustment;
  if (adj < -57 || adj > 78) printk("<4> tuning:odd adjustment %d on ch %d\n", adj, ch);
  // A byte holds the entry, and 127 means none: keep nothing it cannot hold.
  if (adj < -128 || adj >= kNoAdjustment) return;
  // With a range of 0 to 0, an adjustment of 12 exceeds the margin of 10 and empties the table.
  // The reset must come before Widen and the store below, or it would wipe the new values too.
  if (!Special(ch) && (adj > t->networkMax + 10 || adj < t->networkMin - 10)) {
    printk("<6> tuning:looks like new network...adjustment %d,max %d,min %d\n", adj, t->networkMax, t->networkMin);
    ResetTable(t);
  }
  if (!Special(ch)) Widen(t, adj);
  t->table[ch] = static_cast<signed char>(adj);
  // TunerResetAdjustments sets this flag, so the cable plan is worked out once after each reset.
  if (ms->flags & kMsInitialSetup) {
    InitialChannelSetup(ms);
    ms->flags &= ~kMsInitialSetup;
  }
}

void TunerResetAdjustments(MsMediaswitch* ms) {
  MsTuning* t = TuningOf(ms);
  ResetTable(t);
  t->adjustment = 0;
  t->countdown = 0;
  t->bit0 = 0;
  ms->lockLossTimer = 0;
  t->movementTimer = 0;
  t->lastVideoTail = 0;
  ms->flags &= ~kMsPrevTuneStatus;
  ms->flags |= kMsVsyncOn | kMsInitialSetup;
  t->interval = 10;
  t->state = FINE_TUNE_TRACKING;
  t->stepKind = kStepMeasure;
}

void TunerGetAdjustments(MsMediaswitch* ms, signed char table[127]) {
  memcpy(table, TuningOf(ms)->table, sizeof TuningOf(ms)->table);
}

void TunerCheckLock(MsMediaswitch* ms, uint32_t* record) {
  MsTuning* t = TuningOf(ms);
  t->lockRecord = record;
  int32_t control = static_cast<int32_t>(record[2]);
  uint32_t status = 0;
  int bit = 0;
  // Baseband inputs have nothing to fine-tune: the decoder's lock alone switches between LOCKED
  // and NO_LOCK.
  if (ms->channel < 0) {
    status = 1;
    if (!LockWithGrace(ms, &bit)) {
      if (t->state != FINE_TUNE_NO_LOCK) TuningSetState(ms, FINE_TUNE_NO_LOCK);
    } else if (t->state != FINE_TUNE_LOCKED) {
      TuningSetState(ms, FINE_TUNE_LOCKED);
    }
    TailsBits(ms, 0x80000000u, bit != 0);
  } else if (gTuneFailed) {
    Sleep(3);
  } else {
    if (t->state == FINE_TUNE_ROUGH_TUNING) {
      Sleep(3);
    } else {
      if (LockWithGrace(ms, &bit))
        EventGotLock(ms);
      else
        EventLostLock(ms);
      TailsBits(ms, 0x80000000u, bit != 0);
    }
    status = t->bit0;
    // The caller allows fine tuning by setting the top bit of the control word. Without lock the
    // countdown stands still.
    if (control < 0 && t->state != FINE_TUNE_NO_LOCK) {
      if (t->countdown > 0)
        --t->countdown;
      else
        FineTuningStep(ms);
    }
  }
  int32_t lock = LockResult(ms);
  // CheckMovement compares the video tail, so the tails must be refreshed first.
  MsUpdateTails(ms);
  lock = CheckMovement(ms, lock);
  record[0] = static_cast<uint32_t>(lock);
  record[1] = status;
  TailsBits(ms, 0x40000000u, lock != 0);
  if (lock != gLastLock) {
    printk("<6> tuning:lock %d\n", lock);
    gLastLock = lock;
  }
  t->lockRecord = nullptr;
  // StandinTune clears the gain bit and loads 60, so the 60th poll after a tune sets it again.
  if (gRearmCountdown > 0 && --gRearmCountdown == 0) DecoderGainBit(1);
}
