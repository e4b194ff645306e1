// The device loop: bytes in, keys out, releases by silence, repeats gated by
// the measured byte rate.
#include "input/irdevice.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/autotest.h"
#include "input/dctserial.h"
#include "input/inputclock.h"
#include "input/usersource.h"
#include "runtime/zellog.h"
#include "runtime/zelrandom.h"
#include "runtime/zelsema.h"
#include "runtime/zelstring.h"
#include "platform/devshim.h"

namespace {

// The automatic key test is built in; a test may put its own in its place.
IrDevice::AutoTestNext autoNextG = wakeup_auto_test;
IrDevice::AutoTestHook autoHookG = AutoTestKeyHook;

}  // namespace

int32_t KeyRateGate::Measure(int fd, int32_t high, int32_t low, int32_t* byteCounter, int32_t periodMs) {
  if (fd < 0) {
    *byteCounter = 0;
    return 0;
  }
  int waiting = 0;
  // A failed query counts as no bytes waiting, so the rate then rests on the bytes the loop has
  // read.
  if (ioctl(fd, FIONREAD, &waiting) != 0) waiting = 0;
  return Update(InputNowMs(), waiting, high, low, byteCounter, periodMs);
}

// Turns bytes seen since the last measurement into a rate per period and answers whether repeats
// may run. With a period of 200 ms, 10 bytes in 400 ms give a rate of 5, which is above a high
// mark of 4 and switches the answer to 1.
int32_t KeyRateGate::Update(int64_t nowMs, int32_t waiting, int32_t high, int32_t low, int32_t* byteCounter,
                            int32_t periodMs) {
  // The first call only sets the starting time, as no interval exists yet to measure.
  if (!nStartedM) {
    nStartedM = 1;
    nLastMs = nowMs;
  }
  int64_t elapsed = nowMs - nLastMs;
  if (elapsed <= periodMs) return nAnswerM;
  // Arrivals are the growth of the unread queue plus the bytes read meanwhile: a queue going from
  // 3 to 1 with 6 bytes read means 4 arrived.
  int64_t bytes = static_cast<int64_t>(waiting) - nLastWaitingM + *byteCounter;
  if (bytes < 0) bytes = 0;
  int64_t rate = bytes * periodMs / elapsed;
  nLastWaitingM = waiting;
  nLastMs = nowMs;
  *byteCounter = 0;
  // Between the two marks the old answer stands, so a rate wavering around one value does not
  // switch repeats on and off.
  if (rate > high) nAnswerM = 1;
  else if (rate < low) nAnswerM = 0;
  return nAnswerM;
}

IrDevice::IrDevice()
    : ZelCore(kOwnerZel),
      pRepeaterM(nullptr),
      pDispatchLockM(nullptr),
      pSourceM(nullptr),
      nFdM(-1),
      nSavedTermiosM(0),
      nReleaseTimeoutUsM(150000),
      nRunningM(0),
      nRatePeriodMsM(200),
      nRateLowM(3),
      nRateHighM(4),
      nIdlePassesM(0),
      nBlastInProgressM(0),
      nKeyLedFeedbackM(1),
      nAcceptedAddressM(0),
      nLastAddressM(0),
      nPendingTuneValueM(-1),
      nPendingTuneTagM(0),
      nCableAskValueM(-1),
      nCableAskTagM(0),
      nCableFdM(-1),
      nCableWantedM(0),
      nCableOpenM(0),
      nMarkerPositionM(0),
      nMarkerFlagM(0),
      nCableChannelM(-1),
      nCableLinkUpM(0),
      pCableTableM(nullptr),
      nByteCounterM(0),
      nOvershootM(0),
      pGlobalsM(nullptr) {
  memset(&aSavedTermiosM, 0, sizeof aSavedTermiosM);
  pDispatchLockM = new (Pool()) ZelLockUnshared();
  ZelSeed::RefSeed(pDispatchLockM);
  pGlobalsM = new (Pool()) RemoteGlobals();
  ZelCore::Ref(pGlobalsM);
  InstallRemoteGlobals(pGlobalsM);
}

IrDevice::~IrDevice() {
  // The globals are withdrawn only if they are still this device's, since another device may have
  // installed its own since.
  if (GetRemoteGlobals().get() == pGlobalsM) InstallRemoteGlobals(nullptr);
  ZelCore::Unref(pGlobalsM);
  if (nFdM >= 0 && nSavedTermiosM) tcsetattr(nFdM, TCSANOW, &aSavedTermiosM);
  ZelSeed::UnrefSeed(pDispatchLockM);
  if (pCableTableM) ZelCore::Unref(pCableTableM);
}

void IrDevice::SetCableLinkEnabled(int32_t enable, const char* table) {
  enable = enable ? 1 : 0;
  // Nothing happens when the link is already in the requested state; a table passed in that case
  // is not taken over.
  if (IsCableLinkUp() == enable) return;
  if (table) {
    if (pCableTableM) ZelCore::Unref(pCableTableM);
    pCableTableM = new (Pool()) ZelString(table);
    ZelCore::Ref(pCableTableM);
  }
  // The release store comes after the table is replaced and pairs with the acquire load in
  // StepCableLink, so a loop that sees the request also sees the table.
  __atomic_store_n(&nCableWantedM, enable, __ATOMIC_RELEASE);
  // Polls once a second for at most 8 seconds, blocking the caller; it returns either way, so the
  // caller must ask for the link state itself.
  for (int32_t i = 0; i < 8 && IsCableLinkUp() != enable; i++) InputSleepUs(1000000);
}

void IrDevice::TuneCableBox(int32_t channel, int32_t value, uint16_t tag) {
  // The loop takes value and tag only with the channel: a done the link
  // reports before it has the channel is not this tune's.
  __atomic_store_n(&nCableAskValueM, value, __ATOMIC_RELAXED);
  __atomic_store_n(&nCableAskTagM, tag, __ATOMIC_RELAXED);
  // Stored last and with release order, so the loop's exchange that finds this channel also finds
  // its value and tag.
  __atomic_store_n(&nCableChannelM, channel, __ATOMIC_RELEASE);
}

void IrDevice::SaveTerminal() {
  // The flag is set only when the settings were really read, and the destructor restores them only
  // then.
  nSavedTermiosM = nFdM >= 0 && tcgetattr(nFdM, &aSavedTermiosM) == 0;
}

void IrDevice::SetLoopTiming(int32_t releaseUs, int32_t periodMs, int32_t low, int32_t high) {
  nReleaseTimeoutUsM = releaseUs;
  nRatePeriodMsM = periodMs;
  nRateLowM = low;
  nRateHighM = high;
}

void IrDevice::SetAutoTest(AutoTestNext next, AutoTestHook hook) {
  autoNextG = next;
  autoHookG = hook;
}

// The table is freed at once instead of being kept, so it must be null or come from malloc, and
// the caller may not use it afterwards.
void IrDevice::SetLookupTable(int32_t, void* table) { free(table); }

void IrDevice::SetKeyLed(int32_t flag) {
  nKeyLedFeedbackM = flag;
  if (!flag) ClearLed(1);
}

void IrDevice::NotifyCommandDone(uint16_t tag, int32_t value) {
  if (pSourceM) pSourceM->PostCommandDone(tag, value);
}

// The held key ends: its release, the marker's extra second, LED 1 off.
void IrDevice::Release(TvKeyCode* held, int32_t heldSource, int32_t heldAddress) {
  pSourceM->KeyUp(*held, heldSource, heldAddress);
  if (nKeyLedFeedbackM && nMarkerFlagM) {
    InputSleepUs(1000000);
    nMarkerFlagM = 0;
  }
  ClearLed(1);
  *held = TVKEY_NONE;
}

void IrDevice::AdvanceMarker(TvKeyCode key) {
  static const TvKeyCode kSequence[] = {TVKEY_NUM9, TVKEY_NUM1, TVKEY_NUM1};
  // The position counts matched keys: 9, 1, 1 bring it to 3, and CLEAR then logs the marker and
  // sets the flag that holds the LED for an extra second at release. A key that does not fit
  // returns it to 0.
  if (nMarkerPositionM < 3 && key == kSequence[nMarkerPositionM]) {
    nMarkerPositionM++;
  } else if (nMarkerPositionM == 3 && key == TVKEY_CLEAR) {
    nMarkerPositionM = 0;
    ZelLog(0, prierr, "Remote", "**911 TIMESTAMP**");
    nMarkerFlagM = 1;
  } else {
    nMarkerPositionM = 0;
  }
}

void IrDevice::DeliverByte(uint8_t byte, TvKeyCode* held, int32_t* heldSource, int32_t* heldAddress) {
  TvKeyCode key = TVKEY_NONE;
  int32_t address = 0;
  if (!DecodeByte(byte, &key, &address)) return;
  if (key < 0 || key > kTvKeyMaxEvent) return;
  // Recorded before the filter below, so the last address also shows remotes whose keys are
  // refused.
  nLastAddressM = address;
  // Address 0 on either side matches anything; a key is refused only when both addresses are set
  // and differ.
  if (address != 0 && nAcceptedAddressM != 0 && address != nAcceptedAddressM) return;
  if (nOvershootM && key == TVKEY_PLAY)
    ZelLog(0, priinfo, "overshoot", "play pressed: now=%lu ms", static_cast<unsigned long>(InputNowMs()));
  // Runs ahead of the held-key check, so the hook also sees the repeated codes of a key that stays
  // down.
  if (autoHookG) autoHookG(key);
  // A repeated code for the held key sends no second KeyDown; its arrival is enough to keep the
  // loop from timing out.
  if (*held == key) return;
  if (*held != TVKEY_NONE) {
    // The old key must go up, with its own source and address, before the new one goes down, so
    // the source never has two remote keys down.
    Release(held, *heldSource, *heldAddress);
    pSourceM->KeyDown(key, kKeySourceRemote, address);
    if (nKeyLedFeedbackM) SetLed(1);
  } else {
    pSourceM->KeyDown(key, kKeySourceRemote, address);
    if (nKeyLedFeedbackM) SetLed(1);
    AdvanceMarker(key);
  }
  *held = key;
  *heldSource = kKeySourceRemote;
  *heldAddress = address;
}

// The cable-box link lives in the loop's own process: other threads only
// set the device's fields (wanted, channel), which the loop applies here.
void IrDevice::StepCableLink(DctSerial* link) {
  int32_t wanted = __atomic_load_n(&nCableWantedM, __ATOMIC_ACQUIRE);
  // Acts only when the request differs from the current state, so the descriptor is opened or
  // closed once per change.
  if (wanted != nCableOpenM) {
    if (wanted) {
      nCableFdM = KeluDevOpen(kDctDevice, O_RDWR | O_NOCTTY);
      if (nCableFdM < 0) {
        nCableFdM = -1;
        // A failed open withdraws the request; otherwise the loop would try the device again on
        // every pass.
        wanted = 0;
        __atomic_store_n(&nCableWantedM, 0, __ATOMIC_RELEASE);
      }
      link->SetDescriptor(nCableFdM);
      if (pCableTableM) link->SetFirmwareTable(pCableTableM->Utf8());
      if (nCableFdM >= 0) link->Reset();
    } else {
      if (nCableFdM >= 0) KeluDevClose(nCableFdM);
      nCableFdM = -1;
      link->SetDescriptor(-1);
      link->OnLinkClosed();
    }
    nCableOpenM = wanted;
  }
  if (nCableOpenM) {
    // Taking the channel and clearing it are one atomic step, so a request is tuned once and one
    // stored just afterwards is kept for the next pass. While the link is closed the request stays
    // waiting.
    int32_t channel = __atomic_exchange_n(&nCableChannelM, -1, __ATOMIC_ACQ_REL);
    if (channel >= 0) {
      // Kept aside until the box confirms the change, when Start posts them with the tune-done
      // event.
      nPendingTuneValueM = __atomic_load_n(&nCableAskValueM, __ATOMIC_RELAXED);
      nPendingTuneTagM = __atomic_load_n(&nCableAskTagM, __ATOMIC_RELAXED);
      link->Tune(channel);
    }
  }
  nCableLinkUpM = nCableOpenM && link->LinkState() >= kDctLinkUp;
}

void IrDevice::Start(UserSource* source) {
  pSourceM = source;
  nBlastInProgressM = 0;
  __atomic_store_n(&nRunningM, 1, __ATOMIC_RELEASE);
  const char* overshoot = getenv("measure_overshoot");
  nOvershootM = overshoot && strcmp(overshoot, "true") == 0;
  TvKeyCode held = TVKEY_NONE;
  int32_t heldSource = 0, heldAddress = 0;
  DctSerial link;
  while (Running()) {
    StepCableLink(&link);
    // Repeats are held back during a blast; the gate is then not measured either, so its next
    // interval covers the whole pause.
    if (!nBlastInProgressM && pRepeaterM &&
        aGateM.Measure(nFdM, nRateHighM, nRateLowM, &nByteCounterM, nRatePeriodMsM))
      pRepeaterM->HeartBeat();
    if (nFdM < 0 && nCableFdM < 0) {
      // With nothing to read the loop only sleeps, so a stop or a cable request may wait up to 3
      // seconds to be noticed.
      InputSleepUs(3000000);
      continue;
    }
    fd_set reads;
    FD_ZERO(&reads);
    int top = -1;
    if (nFdM >= 0) FD_SET(nFdM, &reads), top = nFdM;
    if (nCableFdM >= 0) FD_SET(nCableFdM, &reads), top = top > nCableFdM ? top : nCableFdM;
    // This wait is also how long silence lasts before a held key is released: 150 ms by default,
    // 25 ms during a blast.
    int32_t waitUs = nBlastInProgressM ? 25000 : nReleaseTimeoutUsM;
    timeval tv = {waitUs / 1000000, waitUs % 1000000};
    int n = select(top + 1, &reads, nullptr, nullptr, &tv);
    // After a failed select the sets do not tell which descriptors are ready, so they are emptied
    // to keep the reads below from blocking.
    if (n < 0) FD_ZERO(&reads);
    if (n == 0 && nCableFdM >= 0) {
      // Reached only after a full timeout, so the whole wait, 150 ms by default, can be credited
      // to the link's timers.
      link.Tick(waitUs / 1000);
      // The box confirmed a change: the tune-done event with the caller's tag.
      if (link.TakeDone() && nPendingTuneValueM != -1 && pSourceM) {
        pSourceM->PostCommandDone(nPendingTuneTagM, nPendingTuneValueM);
        nPendingTuneValueM = -1;
      }
    }
    if (nCableFdM >= 0 && FD_ISSET(nCableFdM, &reads)) {
      uint8_t b;
      if (KeluDevRead(nCableFdM, &b, 1) == 1) link.ReceiveByte(b);
    }
    if (nFdM >= 0 && !FD_ISSET(nFdM, &reads)) {
      nByteCounterM = 0;
      if (held != TVKEY_NONE) Release(&held, heldSource, heldAddress);
      OnIdle();
      continue;
    }
    uint8_t byte;
    if (nFdM >= 0 && read(nFdM, &byte, 1) == 1) {
      nIdlePassesM = 0;
      // Counts bytes already taken from the queue, which the gate could not see from the waiting
      // count alone.
      nByteCounterM++;
      DeliverByte(byte, &held, &heldSource, &heldAddress);
    }
  }
  // The loop owns the cable descriptor, so it closes it on the way out and clears the state,
  // letting a later Start open the link afresh.
  if (nCableFdM >= 0) KeluDevClose(nCableFdM);
  nCableFdM = -1;
  nCableOpenM = 0;
  nCableLinkUpM = 0;
  pSourceM = nullptr;
}

void IrDevice::OnIdle() {
  nIdlePassesM++;
  uint32_t draw;
  ZelReadRandom(&draw, sizeof draw);
  if (draw % 20 == 0 || autoNextG == nullptr || pSourceM == nullptr) return;
  TvKeyCode key = autoNextG();
  if (key == TVKEY_NONE) return;
  printf("*** auto_test event: %s\n", IR_code_to_string(key));
  ZelLog(0, priinfo, "autotest", "*** auto_test event: %s", IR_code_to_string(key));
  pSourceM->KeyDown(key, kKeySourceRemote, 0);
  if (nKeyLedFeedbackM) SetLed(1);
  // The test key is held for a second inside the loop itself, so bytes from the remote are not
  // read until it has been released.
  InputSleepUs(1000000);
  pSourceM->KeyUp(key, kKeySourceRemote, 0);
  if (nKeyLedFeedbackM && nMarkerFlagM) {
    InputSleepUs(1000000);
    nMarkerFlagM = 0;
  }
  ClearLed(1);
}
