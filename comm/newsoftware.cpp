/*
 * Gets the box rebooted into software that is already in the database, at a moment when no
 * recording suffers. CheckAndInstall picks a system name, Check reads whether that system is
 * active, and Install waits for 02:00, then for the recordings, and ends in the reboot. Both idle
 * loops of WaitForIdle get their answer from RecordingWait and differ in how far ahead they let it
 * look. Sleeps and the reboot go through two function pointers kept here, so a replacement must be
 * set before an installation starts.
 */
#include "comm/newsoftware.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/callstatusreporter.h"
#include "comm/commglobals.h"
#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbsetupserviceconfig.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbswsystem.h"
#include "mfs/nmscan.h"
#include "runtime/reboot.h"
#include "runtime/zeltime.h"

namespace {

// sleep returns the seconds left when a signal cuts it short, so the loop sleeps the rest. Zero or
// a negative count returns at once.
void SleepSeconds(int32_t seconds) {
  while (seconds > 0) seconds = static_cast<int32_t>(sleep(static_cast<unsigned>(seconds)));
}

NewSoftware::Sleeper gSleeper = SleepSeconds;
NewSoftware::Rebooter gRebooter = nullptr;

CommLogger* Log() { return CommGlobals::GetLogger(); }

// Days and seconds joined in 64 bits, on the same scale as the showing times in RecordingWait.
int64_t NowSeconds() {
  ZelTime now;
  now.SetNow();
  int32_t day = 0, seconds = 0;
  now.ToDaySeconds(&day, &seconds);
  return static_cast<int64_t>(day) * 86400 + seconds;
}

}  // namespace

void NewSoftware::SetSleeper(Sleeper sleeper) { gSleeper = sleeper ? sleeper : SleepSeconds; }
void NewSoftware::SetRebooter(Rebooter rebooter) { gRebooter = rebooter; }

void NewSoftware::CheckAndInstall(ZelMempool* pool) {
  Log()->Info("NewSoftware: getting SwSystem name");
  ref<ZelString> name;
  // A failed read, a missing name and an empty one all fall back to "master".
  std::string wanted = GetSwSystemName(pool, &name) && name && name->Utf8Length() > 0 ? name->Utf8() : "master";
  if (Check(pool, wanted.c_str())) Install(pool);
}

bool NewSoftware::Check(ZelMempool* pool, const char* name) {
  std::string path = std::string("/SwSystem/") + name;
  int32_t active = 0;
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbSwSystem> system;
    ZelStatus s = DbSwSystem::FetchByPath(path.c_str(), &system);
    if (s == 0) active = system->GetActive();
    return s;
  });
  // A system that cannot be read counts as nothing to install, which keeps Install from being
  // reached.
  if (status != 0) {
    Log()->Error("NewSoftware: failure reading SwSystem %s: %s", name, ZelErrorName(status));
    return false;
  }
  if (active) {
    Log()->Info("NewSoftware: SwSystem %s is already active.", name);
    return false;
  }
  Log()->Info("NewSoftware: SwSystem %s is present but NOT active.", name);
  return true;
}

void NewSoftware::Install(ZelMempool* pool) {
  // Without a reporter the status is left out and the installation goes on.
  if (ref<ZelCore> core = CommGlobals::GetReporter()) {
    CallStatusReporter* reporter = static_cast<CallStatusReporter*>(core.get());
    reporter->UpdateSubphase("Complete");
    reporter->UpdateSubphaseStatus(kCallPendingRestart);
  }
  // Only the status matters; the fetched record is dropped. On failure the wait for 02:00 is
  // skipped and WaitForIdle alone picks the moment.
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbSwSystem> active;
    return DbSwSystem::FetchByPath("/SwSystem/ACTIVE", &active);
  });
  if (status != 0) {
    Log()->Error("NewSoftware: error loading setup: %s", ZelErrorName(status));
  } else {
    Log()->Info("NewSoftware: software is not active, new software will be installed at 02:00.");
    WaitUntilTwoAm();
  }
  // Even without the active system's record the reboot waits for the
  // recordings: it must never cut one.
  WaitForIdle(pool);
  Log()->Info("NewSoftware: rebooting to install new software...");
  gSleeper(10);
  Reboot();
}

int32_t NewSoftware::SecondsUntilTwoAm(int32_t localSeconds) {
  // 02:00 is second 7200. At 01:00 the wait is 7200 - 3600 = 3600; at 23:00 it is 7200 - 82800 =
  // -75600, plus 86400 = 10800. At exactly 02:00 it is 0, not a day.
  int32_t wait = 7200 - localSeconds;
  return wait < 0 ? wait + 86400 : wait;
}

void NewSoftware::WaitUntilTwoAm() {
  int64_t local = NowSeconds() + GetTimeZoneOffset(1) + (FDaylightSavings(1) ? 3600 : 0);
  // The remainder of a negative number is negative in C++, so a day is added and the remainder
  // taken again to keep the argument within 0 to 86399.
  gSleeper(SecondsUntilTwoAm(static_cast<int32_t>(((local % 86400) + 86400) % 86400)));
}

void NewSoftware::WaitForIdle(ZelMempool* pool) {
  // Each round sleeps as long as the recording found needs, then looks again, since another may
  // have come near meanwhile. A failed check ends the whole wait, the second loop included.
  for (int32_t tries = 0;; ++tries) {
    if (tries == kIdleTries) {
      Log()->Notice("NewSoftare: VRX not idle after %d tries.  Rebooting anyway.", kIdleTries);
      break;
    }
    int32_t wait = 0;
    ZelStatus status = GetRecordingWait(pool, &wait);
    if (status != 0) {
      Log()->Error("NewSoftware: error %s for recording in progress.  Rebooting anyway.\n", ZelErrorName(status));
      return;
    }
    if (wait == 0) {
      Log()->Info("NewSoftare: VRX is idle.  Can reboot now.");
      return;
    }
    gSleeper(wait);
  }
  // "Anyway" stops short of a recording under way: each one running now
  // is let finish; one merely due soon no longer holds the reboot.
  for (;;) {
    int32_t wait = 0;
    // With a lookahead of 0 only a recording whose padded start has passed counts, so a chain of
    // closely following ones cannot hold the reboot through their lead time.
    if (RecordingWait(pool, 0, &wait) != 0 || wait == 0) return;
    Log()->Notice("NewSoftware: waiting %d s for the recording under way", wait);
    gSleeper(wait);
  }
}

ZelStatus NewSoftware::GetRecordingWait(ZelMempool* pool, int32_t* seconds) {
  return RecordingWait(pool, kLookaheadSeconds, seconds);
}

ZelStatus NewSoftware::RecordingWait(ZelMempool* pool, int32_t lookahead, int32_t* seconds) {
  *seconds = 0;
  std::vector<uint32_t> ids;
  NmScanNoTrans scan(pool, "/Recording/Active", nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) ids.push_back(scan.GetFsId());
  // A missing directory means no active recordings, not a failure. Another scan error is returned
  // at the end, after the ids read so far have been examined.
  ZelStatus error = scan.Error() == errNmNameNotFound ? 0 : scan.Error();
  int64_t now = NowSeconds();
  for (uint32_t fsid : ids) {
    int32_t state = 0, tuner = 0, start = 0, end = 0;
    int64_t showStart = 0, duration = 0;
    // The job sets tuner back to 0 itself, so a repeated run keeps no value from an earlier one.
    ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
      ref<DbRecording> recording;
      ZelStatus s = DbRecording::Fetch(DbObjId{fsid, -1}, &recording);
      if (s != 0) return s;
      state = recording->GetState();
      start = recording->GetStartPadding();
      end = recording->GetEndPadding();
      tuner = 0;
      if (recording->HasRecordingBehavior()) {
        ref<DbRecordingBehavior> behavior;
        if ((s = recording->GetRecordingBehaviorObject(&behavior)) != 0) return s;
        if (behavior) tuner = behavior->GetTunerBehavior();
      }
      ref<DbShowing> showing;
      if ((s = recording->GetShowingObject(&showing)) != 0) return s;
      if (!showing) return errDbNotFound;
      showStart = static_cast<int64_t>(showing->GetDate()) * 86400 + showing->GetTime();
      duration = showing->GetDuration();
      return 0;
    });
    if (status != 0) {
      // An unreadable recording, or one without a showing, is passed over; it neither holds the
      // reboot nor changes the returned status.
      Log()->Error("NewSoftware: OpenRecording failed, error %s\n", ZelErrorName(status));
      continue;
    }
    if (state == 2 || state == 4 || state == 5 || tuner == 7) continue;
    int64_t paddedStart = showStart - start, paddedEnd = showStart + duration + end;
    // For a showing at 1000 lasting 1800 with paddings 60 and 120, the window is 940 to 2920. At
    // 700 a lookahead of 300 reaches 1000, so the wait is 2920 - 700 + 10 = 2230; with a lookahead
    // of 0 it is no match. The 10 added keeps a match from ever giving 0, which means idle.
    if (now <= paddedEnd && paddedStart <= now + lookahead) {
      *seconds = static_cast<int32_t>(paddedEnd - now + 10);
      // The first match is enough: callers ask again after sleeping, and that finds others still
      // running.
      break;
    }
  }
  return error;
}

void NewSoftware::Reboot() {
  if (gRebooter) gRebooter();
  ZelReboot(0);
}
