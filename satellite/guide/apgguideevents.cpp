/*
 * Turns command-line words, guide events and card readings into results and calls on objects the
 * host supplies. ApgHandleGuideEvent asks the host for the state machine, card and cache on each
 * event and skips an action whose object is null, so events may come before the runlet exists.
 * ApgGpsUtcOffsetEvent writes its value to the payload byte the handler reads, so the two must
 * change together.
 */
#include "satellite/guide/apgguideevents.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/zellog.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgstatemachine.h"

// The name is borrowed from argv or the environment, not copied. A word other than "-test" counts
// as a file name, even with a leading dash. On a second name the first stays in out and the
// environment is not consulted.
int32_t ApgParseManagerArgs(int argc, char** argv, ApgManagerArgs* out) {
  *out = ApgManagerArgs();
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-test") == 0) {
      out->fTesting = 1;
    } else if (out->pFileNameM) {
      return 1;
    } else {
      out->pFileNameM = argv[i];
    }
  }
  if (!out->pFileNameM) out->pFileNameM = getenv("KELU_APG_FILE");
  return 0;
}

namespace {

void Note(const char* text) { ZelLog(0, priwarn, "ApgManager", "%s", text); }

}  // namespace

int32_t ApgHandleGuideEvent(const EvtEvent& event, ApgGuideEventHost* host) {
  ApgStateMachine* machine = host->StateMachine();
  ApgCamInterfaceBase* cam = host->Cam();
  ApgIdInfoCache* cache = host->IdCache();
  // One-byte arguments sit at record byte 5. It is read for all sub-codes, though only some use
  // it.
  uint8_t arg = event.Byte(kApgEventPayload + 1);
  switch (event.SubCode()) {
    case kApgEvtBootNow:
      Note("APG Booting because we got the event to boot now!");
      if (machine) machine->RequestBootNow();
      break;
    case kApgEvtInit:
      Note("APG Going to Init because we got the event!");
      if (machine) machine->RequestInit();
      break;
    case kApgEvtNetworks:
      host->UpdateNetworkList(event);
      break;
    case kApgEvtCleanup:
      Note("APG Cleanup because we got the event!");
      if (machine) machine->RequestCleanup();
      break;
    case kApgEvtSkip:
      Note("APG Skipping this state because we got the event!");
      if (machine) machine->RequestSkip();
      break;
    case kApgEvtForceReboot:
      Note("APG Booting because we got the event to boot now! (force reboot immediate)");
      if (machine) machine->RequestBootNow();
      // Sent even when there is no state machine to take the request.
      host->SendEvent(EvtEvent::Make(kApgStatusEventType, kApgStatusRebootAnnounced));
      break;
    case kApgEvtGpsUtcOffset:
      host->SetGpsUtcOffset(arg);
      break;
    case kApgEvtCss:
      if (cam) cam->SetCss(arg);
      break;
    case kApgEvtMarketId:
      if (cam) cam->SetMarketId(arg);
      break;
    case kApgEvtCwStat:
      if (cam) cam->SetCwStat(arg);
      break;
    case kApgEvtDumpMetrics:
      host->LogMetrics();
      break;
    case kApgEvtToState:
      if (machine) machine->HandleEvent(event);
      break;
    case kApgEvtCoverage:
      if (machine) machine->ReportGuideCoverage();
      break;
    case kApgEvtClearIdCache:
      if (cache) cache->Clear();
      break;
    case kApgEvtAuditCache:
      ZelLog(0, priinfo, "ApgRunlet", "AuditCache() entered");
      host->AuditCache();
      break;
    default:
      // Our own shutdown notice among them: a test stream's end leaves the
      // process running until it is stopped from outside.
      break;
  }
  return CONSUMED;
}

// Without a cache or an entry the answer is 0, so the object is taken. Versions are compared for
// equality only: with 5 held, an arriving 4 is taken as well.
int32_t ApgSorterAlreadyHave(ApgIdInfoCache* cache, uint32_t id, uint8_t version) {
  uint8_t held = 0;
  int32_t state = 0;
  if (!cache || cache->Lookup(id, &held, &state) != kZelOk) return 0;
  return held == version && state != ApgIdInfoCache::kStateIncomplete;
}

EvtEvent ApgGpsUtcOffsetEvent(uint8_t offset) {
  EvtEvent e = EvtEvent::Make(kApgGuideEventType, kApgEvtGpsUtcOffset);
  e.SetByte(kApgEventPayload + 1, offset);
  if (offset == 0) fprintf(stderr, "ApgManager:: GPS to UTC offset suspiciously zero!\n");
  return e;
}

// The known flag tells a market id of 0 from none at all. Fields start at zero, so a first reading
// of unknown market, id 0 and css 0 reports no change. A null card leaves the stored values alone.
int32_t ApgCardValues::Changed(ApgCamInterfaceBase* cam) {
  if (!cam) return 0;
  uint8_t market = 0;
  int32_t known = cam->GetMarketId(&market) ? 1 : 0;
  uint8_t css = cam->GetCss();
  int32_t changed = known != fMarketIdKnownM || market != nMarketIdM || css != nCssM;
  fMarketIdKnownM = known;
  nMarketIdM = market;
  nCssM = css;
  return changed;
}
