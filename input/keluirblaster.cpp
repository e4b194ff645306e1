// Channel numbers as IR: the prefix, each digit's command with its gap,
// the enter key and the suffix, toggled digits alternating where the codes
// have a toggle position.
#include "input/keluirblaster.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "input/hangoformatwave.h"
#include "input/irblaster.h"
#include "input/keluformatwave.h"
#include "runtime/zellog.h"

namespace {

constexpr const char* kIdent = "KeluIrBlaster";

}  // namespace

KeluIrBlaster::KeluIrBlaster()
    : ZelCore(kOwnerZel),
      DeviceType('P'),
      DeviceCode(10000),
      DoEnterM(0),
      padDigitsM(1),
      RcvDigits(3),
      SurfDelay(120),
      lengthM(0),
      carrierM(0),
      blastM{0, 0, 0, nullptr},
      readyM(0),
      togglePositionM(8),
      toggleIndexM(8),
      toggleOnM(0) {
  memset(trainM, 0, sizeof trainM);
}

KeluIrBlaster::~KeluIrBlaster() {
  recordM = nullptr;
  deviceM = nullptr;
  ReleaseIrBlaster();
}

ZelStatus KeluIrBlaster::SetDevice(char type, int32_t code, int32_t doEnter, int32_t digits, int32_t digitGapMs) {
  return Set(type, code, doEnter, digits, digitGapMs, 1);
}

ZelStatus KeluIrBlaster::SetDeviceNoRetry(char type, int32_t code, int32_t doEnter, int32_t digits,
                                          int32_t digitGapMs) {
  return Set(type, code, doEnter, digits, digitGapMs, 0);
}

// The settings are stored before the comparison, so a call for the device already loaded changes
// only the enter flag, digit count and gap and loads nothing.
ZelStatus KeluIrBlaster::Set(char type, int32_t code, int32_t doEnter, int32_t digits, int32_t digitGapMs,
                             int32_t retried) {
  DoEnterM = doEnter;
  RcvDigits = digits;
  SurfDelay = digitGapMs;
  if (type == DeviceType && code == DeviceCode) return kZelOk;
  return HitTheDb(code, code <= 10000 ? type : 'P', retried);
}

ZelStatus KeluIrBlaster::HitTheDb(int32_t code, char type, int32_t retried) {
  // Cleared first: if the type is refused or the load fails, BuildChannel answers -1 and Single
  // appends nothing, so a record without codes is not blasted.
  readyM = 0;
  if (recordM) {
    recordM->Unload();
    recordM = nullptr;
  }
  if (type == 'P') {
    recordM = new (Pool()) KeluFormatWave();
  } else if (type == 'S' || type == 'C') {
    recordM = new (Pool()) HanGoFormatWave();
  } else {
    ZelLog(0, priwarn, kIdent, "%s::%s(), Line %d: Type( %c ) is not supported.\n", kIdent, "HitTheDb", 123, type);
    return kIrTypeNotSupported;
  }
  if (ZelStatus s = recordM->Load(code, type, retried)) return s;
  DeviceCode = code;
  DeviceType = type;
  carrierM = recordM->Carrier();
  readyM = 1;
  return kZelOk;
}

void KeluIrBlaster::Push(uint32_t entry) {
  // Entries past the buffer are dropped; a duration too long for the
  // micro's 16 bits is sent as the longest it can play.
  if (lengthM < kTrainEntries) trainM[lengthM++] = static_cast<uint16_t>(std::min<uint32_t>(entry, 0xFFFF));
}

// Appends one command to the train: its once part, then its repeat part RepeatCount() times. A
// command without entries leaves the train as it was.
void KeluIrBlaster::AppendCommand(int32_t command) {
  int32_t n = 0;
  const uint32_t* e = recordM->Fetch(&n, command);
  if (!e) return;
  const int32_t once = recordM->Once(command), repeat = recordM->Repeat(command), count = recordM->RepeatCount();
  const int32_t t = toggleIndexM;
  for (int32_t i = 0; i < once;) {
    // A toggle position from a download is used only where all six
    // entries it rewrites lie in the once part.
    if (t != 0 && i == t && t + 5 < once) {
      // Six entries become four: with t = 8 these are 8 + 9, 10 + 11, 13 and, as the loop resumes
      // at t + 5, 13 again; entry 12 is left out. Dropping two keeps the parity, so later entries
      // stay marks or spaces as they were.
      Push(e[t] + e[t + 1]);
      Push(e[t + 2] + e[t + 3]);
      Push(e[t + 5]);
      i = t + 5;
      continue;
    }
    Push(e[i++]);
  }
  if (toggleOnM) return;
  for (int32_t k = 0; k < count && lengthM < kTrainEntries; k++) {
    // The last round leaves off its final entry: a repeat part of 4 played twice adds 4 + 3 = 7
    // entries.
    const int32_t last = k + 1 == count ? repeat - 1 : repeat;
    for (int32_t i = 0; i < last; i++) Push(e[once + i]);
  }
}

void KeluIrBlaster::AppendChar(char c) {
  int32_t command = c;
  if (c == recordM->EnterCommand())
    command = recordM->EnterCommand();
  else if (c >= '0' && c <= '9')
    command = recordM->DigitCommand(c - '0');
  AppendCommand(command);
}

// Marks sit at even indexes and spaces at odd ones, so an even length ends in a space: a train of
// 68 drops to 67 and the gap is written at index 67.
void KeluIrBlaster::AppendGap(int32_t ms) {
  if (ms == 0) {
    ZelLog(0, priwarn, kIdent, "Having a BAD time.\n");
    return;
  }
  if (lengthM > 0 && lengthM % 2 == 0) lengthM--;  // the gap becomes the last mark's space
  Push(static_cast<uint32_t>(recordM->GapTicks(carrierM, ms)));
}

// Entries count carrier periods. Each is turned into milliseconds and rounded down by itself: at a
// carrier of 40000, 400 adds 10 and 39 adds 0.
int32_t KeluIrBlaster::TotalDuration() const {
  if (carrierM == 0) return 0;
  int64_t total = 0;
  for (int32_t i = 0; i < lengthM; i++) total += 1000 * static_cast<int64_t>(trainM[i]) / carrierM;
  return static_cast<int32_t>(total);
}

// Appends a whole channel number, so the caller empties the train first. The -1 for a missing
// record makes Tune return before Fire.
int32_t KeluIrBlaster::BuildChannel(int32_t channel) {
  if (!readyM) return -1;
  // The padded width is held to 0..16 so that the text fits: 3 digits and channel 7 give "007".
  char text[32];
  if (padDigitsM)
    snprintf(text, sizeof text, "%0*d", std::clamp(RcvDigits, 0, 16), channel);
  else
    snprintf(text, sizeof text, "%d", channel);
  int32_t position = 0;
  toggleOnM = 0;
  padDigitsM = 1;
  if (DeviceType == 'P' && recordM->Toggle(&position)) {
    togglePositionM = position;
    padDigitsM = 0;
    toggleOnM = 1;
  }
  // AppendCommand reads this index, 0 meaning as stored. It starts at the toggle position, so the
  // prefix and the first digit are rewritten, the second digit is not, the third is again.
  toggleIndexM = toggleOnM ? togglePositionM : 0;
  if (DeviceType == 'P') AppendCommand(KeluFormatWave::kPrefix);
  for (size_t i = 0; text[i]; i++) {
    AppendChar(text[i]);
    // For "007" with a 120 ms gap and no enter key the gaps are 240, 120 and 240; with the enter
    // key they are 120, 120 and 240.
    const bool doubled = text[i + 1] == 0 || (text[i + 1] == text[i] && !DoEnterM);
    AppendGap(doubled ? 2 * SurfDelay : SurfDelay);
    if (toggleOnM) toggleIndexM = toggleIndexM ? 0 : togglePositionM;
  }
  if (DoEnterM) {
    AppendCommand(recordM->EnterCommand());
    AppendGap(2 * SurfDelay);
  }
  if (DeviceType == 'P') AppendCommand(KeluFormatWave::kSuffix);
  return TotalDuration();
}

// blastM points at trainM, so the train must stay as built while the blaster reads it. With a
// sequence at least four entries are needed and the blaster's own answer is not passed on; without
// one a single entry will do and that answer decides.
int32_t KeluIrBlaster::Fire(int32_t input, uint16_t sequence) {
  blastM = {static_cast<uint32_t>(carrierM), static_cast<uint32_t>(lengthM), static_cast<uint32_t>(TotalDuration()),
            trainM};
  ref<IrBlaster> blaster;
  GetIrBlaster(&blaster);
  if (sequence) {
    if (lengthM < 4) {
      ZelLog(0, priwarn, kIdent, "%s::%s(), Line %d: Command had no bytes to send to irtrnx.\n", kIdent, "Fire", 751);
      return 0;
    }
    blaster->Fire(deviceM.get(), blastM, IrBlaster::kNewMicro, 1, input, sequence);
    return 1;
  }
  if (lengthM == 0) {
    ZelLog(0, priwarn, kIdent, "%s::%s(), Line %d: Command had no bytes to send to irtrnx.\n", kIdent, "Fire", 787);
    return 0;
  }
  return blaster->Fire(deviceM.get(), blastM, IrBlaster::kNewMicro) > 0;
}

int32_t KeluIrBlaster::Tune(int32_t input, uint16_t sequence, int32_t channel) {
  // Blasts still waiting from an earlier number are cancelled before the new one is built.
  if (deviceM) deviceM->CancelPendingBlasts();
  lengthM = 0;
  if (BuildChannel(channel) < 0) return 0;
  return Fire(input, sequence);
}

// Without a loaded record the train stays empty, and Fire logs that and returns 0.
int32_t KeluIrBlaster::Single(int32_t command) {
  lengthM = 0;
  if (recordM && readyM) AppendCommand(command);
  return Fire(0, 0);
}
