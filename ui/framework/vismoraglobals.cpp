// The interface's process globals.
#include "ui/framework/vismoraglobals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "db/config/dbsetupphoneconfig.h"
#include "db/core/dbthumbsrating.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "platform/kelupath.h"
#include "runtime/hwcap.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

// One less than the buffer in FDebugBoard, which keeps a byte for the terminator.
constexpr int32_t kNetDevBytes = 511;
constexpr RmId kPalDialOption = 0x1f0021;

}  // namespace

VismoraGlobals::VismoraGlobals()
    : ZelCore(kOwnerOsd),
      fTestModeM(0),
      fNoSetupModeM(0),
      nLongOpenIntervalM(kLongOpenInterval),
      fBackdoorsM(0),
      aDebugSwitchM{0, 0, 0},
      fOnScreenModeM(getenv("WATCHTV_ONSCREEN_MODE_DISPLAY") != nullptr),
      fPreviewTagM(0),
      nDebugLevelM(0),
      fSetupPathM(0) {}

VismoraGlobals::~VismoraGlobals() = default;

ref<SetupDialOptions> VismoraGlobals::GetDialOptions() const { return dialOptionsM; }

void VismoraGlobals::SetCurrentRecording(DbRecording* recording, DbShowing* showing) {
  currentRecordingM = recording;
  currentShowingM = showing;
}

ref<DbRecording> VismoraGlobals::GetCurrentRecording() const { return currentRecordingM; }
ref<DbShowing> VismoraGlobals::GetCurrentShowing() const { return currentShowingM; }

void VismoraGlobals::SetMainMenuRecording(DbRecording* recording, DbShowing* showing) {
  menuRecordingM = recording;
  menuShowingM = showing;
}

ref<DbRecording> VismoraGlobals::GetMainMenuRecording() const { return menuRecordingM; }
ref<DbShowing> VismoraGlobals::GetMainMenuShowing() const { return menuShowingM; }

void VismoraGlobals::SetDemoRecording(DbRecording* recording) { demoRecordingM = recording; }
ref<DbRecording> VismoraGlobals::GetDemoRecording() const { return demoRecordingM; }

// The thread group's reference keeps the globals alive once the local one goes. It uses
// CurrentGroup unchecked, so the calling thread must belong to a group.
ZelStatus VismoraGlobals::Init(ZelMempool* pool) {
  ref<VismoraGlobals> globals = new (pool) VismoraGlobals();
  ZelThread::CurrentGroup()->SetUiGlobals(globals.get());
  globals->dialInM = new (pool) ZelString("");
  // Only the variable's presence counts: VISMORA_TEST_MODE=0 turns the mode on as well. The same
  // goes for the next one.
  globals->fTestModeM = getenv("VISMORA_TEST_MODE") != nullptr;
  globals->fNoSetupModeM = getenv("VISMORA_NO_SETUP_MODE") != nullptr;
  globals->SetBackdoorsEnabled(FDebugBoard());
  globals->dialOptionsM = new (pool) SetupDialOptions(pool);
  return kZelOk;
}

int32_t VismoraGlobals::FDebugBoard() {
  const char* named = getenv("KELU_NET_DEV");
  // An empty KELU_NET_DEV counts as unset.
  const char* path = named && *named ? named : "/proc/net/dev";
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ZelLog(0, 6, "Vismora", "VismoraGlobals: couldn't open /proc/net/dev!");
    return 0;
  }
  char text[kNetDevBytes + 1];
  ssize_t n = read(fd, text, kNetDevBytes);
  close(fd);
  // A failed read returns -1 and an empty file 0; both leave an empty text, in which no interface
  // is found.
  text[n > 0 ? n : 0] = '\0';
  const char* board = getenv("DEBUG_BOARD");
  // The null test must stay ahead of strcmp. The match is exact, so "1" or "TRUE" does not count,
  // and the result is exactly 0 or 1, the value SetBackdoorsEnabled compares with.
  const int32_t present = strstr(text, "eth0") != nullptr && board && strcmp(board, "true") == 0;
  if (present) ZelLog(0, 6, "Vismora", "VismoraGlobals: debug board present!");
  return present;
}

void VismoraGlobals::SetBackdoorsEnabled(int32_t flag) {
  fBackdoorsM = flag;
  if (flag == 1) ZelLog(0, 5, "Vismora", "VismoraGlobals::SetBackdoorsEnabled: Enabling Backdoors!");
}

// Switches are numbered from 1, so switch 3 is element 2. Any other number reads as 0 here and is
// ignored by ToggleDebugSwitch.
int32_t VismoraGlobals::GetDebugSwitch(int32_t which) const {
  return which >= 1 && which <= 3 ? aDebugSwitchM[which - 1] : 0;
}

void VismoraGlobals::ToggleDebugSwitch(int32_t which) {
  if (which >= 1 && which <= 3) aDebugSwitchM[which - 1] = !aDebugSwitchM[which - 1];
}

int32_t VismoraGlobals::PickInterstitial(int32_t usual, int32_t interstitial) {
  // Tested first, so a disabled call leaves the timer as it was.
  if (getenv("KELU_DISABLE_INTERSTITIALS")) return kDisabledInterstitial;
  // Starts from the interval last used: if the variable is later removed, that value stays and the
  // timer is not restarted.
  int32_t interval = nLongOpenIntervalM;
  if (const char* text = getenv("KELU_LONGOPEN_INTERVAL")) interval = static_cast<int32_t>(strtol(text, nullptr, 10));
  if (interval != nLongOpenIntervalM) {
    nLongOpenIntervalM = interval;
    nextInterstitialM = ZelTime();
  }
  ZelTime now;
  now.Now();
  // With an interval of 60 and an interstitial given at second 1000, calls up to and including
  // second 1060 get usual; the first later one gets interstitial and moves the limit on from its
  // own time.
  if (now.Value() <= nextInterstitialM.Value()) return usual;
  // Widened before multiplying, since 31536000 seconds in nanoseconds do not fit 32 bits.
  nextInterstitialM = ZelTime(now.Value() + static_cast<int64_t>(interval) * ZelTime::kNsPerSec);
  return interstitial;
}

ref<VismoraGlobals> GetVismoraGlobals() {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  if (!group) return nullptr;
  // The cast is unchecked, so nothing but a VismoraGlobals may be put in the group's slot.
  return static_cast<VismoraGlobals*>(group->UiGlobals().get());
}

void RemoveVismoraGlobals() {
  if (ZelThreadGroup* group = ZelThread::CurrentGroup()) group->SetUiGlobals(nullptr);
}

int32_t AreBackdoorsEnabled() {
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  return globals ? globals->FBackdoorsEnabled() : 0;
}

int32_t GetDebugLevel() {
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  return globals ? globals->GetDebugLevel() : 0;
}

namespace {

// A counted object lives in a pool, never on the stack.
ref<ZelHwCap> HwCap() { return new (ZelThread::CurrentPool()) ZelHwCap(); }

}  // namespace

int32_t HasSatelliteTuner() { return HwCap()->GetDigitalTunerCount() > 0; }

int32_t IsSatelliteUnit() { return HwCap()->IsSatelliteBoard(); }

int32_t GetTvStandard() { return HwCap()->GetTvStandard(); }

// The resource is read only for standard 1; the others answer 1 without it.
int32_t FDialOptionEnabled() { return GetTvStandard() != 1 || RmGetInteger(kPalDialOption) != 0; }

RmId ThumbsIconResource(uint32_t packedRating) {
  const DbThumbsRating rating(packedRating);
  RmId base = 0;
  if (rating.FKind2() || rating.FKind3()) base = 0x1d0026;
  // Comes last so that kind 1 wins when a rating has several kinds.
  if (rating.FKind1()) base = 0x1d0020;
  const int32_t level = rating.GetLevel();
  if (base == 0 || level == 0 || level < -3 || level > 3) return 0;
  // Each set is six ids in a row, -1 to -3 and then 1 to 3. For base 0x1d0020, level -1 gives
  // 0x1d001d, -3 gives 0x1d001f, 1 gives 0x1d0020 and 3 gives 0x1d0022. The set of base 0x1d0026
  // starts right after, at 0x1d0023.
  return level > 0 ? base + static_cast<RmId>(level - 1) : base - static_cast<RmId>(-level == 1 ? 3 : -level == 2 ? 2 : 1);
}
