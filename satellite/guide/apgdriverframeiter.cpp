// The driver-backed frame source.
#include "satellite/guide/apgdriverframeiter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/cache/dbjob.h"
#include "runtime/spinlock.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "satellite/card/digitaltuning.h"
#include "satellite/guide/apgstatus.h"

namespace {

const char kIdent[] = "ApgFrameIter";
const timeval kTakeWait = {2, 0};

// The stream output file's name: the pattern's one integer conversion gets
// the time; anything else in it is taken as text.
std::string OutputName(const char* pattern, long seconds) {
  // Expands the pattern by hand, so conversions such as %s are copied as text instead of asking
  // for arguments nobody passes. Flags, width and the conversion letter do not shape the number,
  // which is written in plain decimal. With 1700 seconds, "%5d%%-%d" gives "1700%-%d": the first
  // conversion takes the time, the double sign becomes one, and the second conversion stays as it
  // is.
  std::string out;
  bool used = false;
  for (const char* p = pattern; *p; p++) {
    if (*p == '%' && p[1] == '%') {
      out += '%';
      p++;
    } else if (*p == '%' && !used) {
      const char* q = p + 1;
      while (*q && strchr("0123456789-+ #l", *q)) q++;
      if (*q == 'd' || *q == 'i' || *q == 'u' || *q == 'x') {
        out += std::to_string(seconds);
        used = true;
        // Moves to the conversion letter; the loop's own step then passes it.
        p = q;
      } else {
        out += *p;
      }
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

ApgDriverFrameIter::ApgDriverFrameIter(int32_t logIntervalSeconds) {
  const char* tuner = getenv("maintuner");
  // Text that is not a number gives 0, and any value but 1 selects the first device.
  int32_t index = tuner ? atoi(tuner) : 0;
  if (const char* pattern = getenv("APG_STREAM_OUTPUT")) {
    ZelTime now;
    now.SetNow();
    std::string name = OutputName(pattern, static_cast<long>(now.Value() / ZelTime::kNsPerSec));
    outputM = fopen(name.c_str(), "w");
  }
  int32_t s = apgM.OpenIndex(index == 1 ? 1 : 0);
  if (s != 0) {
    ZelLog(0, prierr, kIdent, "%s driver returned %d opening driver", "ApgDriverFrameIter", s);
  } else if ((s = tuneM.OpenIndex(index == 1 ? 1 : 0)) != 0) {
    ZelLog(0, prierr, kIdent, "%s driver returned %d opening tuner driver", "ApgDriverFrameIter", s);
  } else {
    ZelLog(0, priinfo, kIdent, "Kernel will log every %ld secs", static_cast<long>(logIntervalSeconds));
    apgM.Control(static_cast<uint32_t>(logIntervalSeconds));
    openM = 1;
  }
  ClearInterestedTypes();
  ClearFilters();
  // Leaves the tuning marked as changed, so the first AdvanceFrame tunes and sends the filters
  // even if no one has set anything since.
  SetTuning(0, 0);
}

ApgDriverFrameIter::~ApgDriverFrameIter() {
  // A frame still on loan goes back to the driver before the members close.
  if (pBorrowedM) apgM.ReleaseFrame(pBorrowedM, borrowedLengthM);
  if (outputM) fclose(outputM);
  tuneM.Close();
}

// The base marks the filters changed under the filter lock; the tuning is
// marked there too, so the reader's activation never clears a change it did
// not send.
void ApgDriverFrameIter::SetTuning(uint16_t network, uint16_t transponder) {
  ZelSpinGuard guard(&filterLockM);
  ApgFrameIter::SetTuning(network, transponder);
  tuningChangedM = 1;
  tuningGenerationM++;
}

int32_t ApgDriverFrameIter::UpdateFilter(uint16_t scid, uint16_t networkId, uint8_t mask) {
  return ApgFrameIter::UpdateFilter(scid, networkId, mask);
}

ZelStatus ApgDriverFrameIter::Start() {
  if (!startedM) {
    static_cast<TOslinkDriver&>(apgM).Control(0);
    startedM = 1;
  }
  return kZelOk;
}

ZelStatus ApgDriverFrameIter::LookUpTuning(uint16_t network, uint16_t transponder, TransponderParams* out) {
  return DbRetryJob(Pool(), [&]() { return GetDigitalTuningParams(Pool(), network, transponder, out, false); });
}

void ApgDriverFrameIter::BuildFilterMessage(ZelList* filters, uint8_t* out, uint32_t* length) {
  uint32_t count = 0;
  uint8_t entries[kApgFilterMaxEntries * kApgFilterEntryBytes];
  // The count rises only after an entry is written, so it equals the entries in the message; items
  // beyond the maximum are left out.
  for (filters->First(); filters->IsValid() && count < kApgFilterMaxEntries; filters->Next(), count++) {
    auto* item = static_cast<ApgFilterItem*>(filters->Current().get());
    uint8_t* e = entries + kApgFilterEntryBytes * count;
    ZelPutBe16(e, item->scidM);
    ZelPutBe16(e + 2, item->networkIdM);
    e[4] = item->maskM;
  }
  // The buffer must hold this many bytes. The length goes in twice, in 16 bits at the start and in
  // 24 bits at bytes 5 to 7: a length of 40 gives 00 28 and 00 00 28.
  uint32_t n = ApgFilterMessageLength(count);
  memset(out, 0, n);
  ZelPutBe16(out, static_cast<uint16_t>(n));
  ZelPutBe16(out + 2, kApgFilterMessageCode);
  out[4] = kApgFilterMessageFlags;
  out[5] = static_cast<uint8_t>(n >> 16);
  out[6] = static_cast<uint8_t>(n >> 8);
  out[7] = static_cast<uint8_t>(n);
  out[kApgFilterOffCount] = static_cast<uint8_t>(count);
  memcpy(out + kApgFilterOffEntries, entries, kApgFilterEntryBytes * count);
  *length = n;
}

// The look-up and the driver calls run outside the lock (the look-up is a
// database job); a tuning or filter change made meanwhile keeps its flag and
// is sent by the next activation.
void ApgDriverFrameIter::ActivateFilter() {
  uint16_t network = 0, transponder = 0;
  int32_t tune = 0, filters = 0;
  uint32_t generation = 0;
  {
    ZelSpinGuard guard(&filterLockM);
    tune = tuningChangedM;
    network = networkM;
    transponder = transponderM;
    // Taken with the values it belongs to, so a later comparison shows whether they are still the
    // latest.
    generation = tuningGenerationM;
  }
  if (tune) {
    TransponderParams t;
    ZelStatus s = LookUpTuning(network, transponder, &t);
    // A failed look-up becomes -1 without calling the tuner, as the parameters were never filled
    // in.
    int32_t r = s == kZelOk ? tuneM.Tune(t.frequency, t.streamIdA, t.streamIdB, t.port, t.systemCode, t.reserved,
                                         t.connectionType, t.pipChannel, 0)
                            : -1;
    if (r != 0) {
      ZelLog(0, prierr, kIdent, "%s driver returned %d changing channel = %s)", "ActivateFilter",
             s != kZelOk ? s : r, s != kZelOk ? ApgStatusName(s) : strerror(errno));
      // The tuning flag is still set, so the next activation tries again.
      return;
    }
  }
  uint8_t message[ApgFilterMessageLength(kApgFilterMaxEntries)];
  uint32_t n = 0;
  {
    ZelSpinGuard guard(&filterLockM);
    // If SetTuning raised the generation from 4 to 5 while the tuner was busy with 4, the flag
    // stays set for the newer tuning.
    if (tune && tuningGenerationM == generation) tuningChangedM = 0;
    // A new tuning sends the filters again.
    filters = tune || filtersChangedM;
    if (filters) BuildFilterMessage(&filtersM, message, &n);
    generation = filterGenerationM;
  }
  if (!filters || apgM.Write(message) != 0) return;
  ZelSpinGuard guard(&filterLockM);
  // Filters changed during the write have a higher generation and keep their flag, since the
  // message sent did not hold them.
  if (filterGenerationM == generation) filtersChangedM = 0;
}

ZelStatus ApgDriverFrameIter::AdvanceFrame(const uint8_t** frame, uint32_t* length) {
  *frame = nullptr;
  *length = 0;
  if (redDyeM) return errApgRedDye;
  if (pBorrowedM) {
    int32_t r = apgM.ReleaseFrame(pBorrowedM, borrowedLengthM);
    // Cleared before the result is looked at, so a release that failed is not tried again by the
    // next call or the destructor.
    pBorrowedM = nullptr;
    if (r != 0) {
      ZelLog(0, prierr, kIdent, "%s driver returned %d releasing frame", "AdvanceFrame", r);
      return errApgDriver;
    }
  }
  if (filtersChangedM || tuningChangedM) ActivateFilter();
  const uint8_t* got = nullptr;
  uint32_t n = 0;
  int32_t r = 0;
  for (;;) {
    uint64_t now = ZelReadTimeBase();
    // Zero means never polled; after that the counters are read at most once a second, and a
    // failed read sets both to zero.
    if (lastPollM == 0 || ZelTimeBaseSeconds(now - lastPollM) >= 1) {
      uint32_t counters[2];
      if (apgM.GetStats(counters) != 0) counters[0] = counters[1] = 0;
      framesTotalM = counters[0];
      framesDroppedM = counters[1];
      lastPollM = now;
    }
    r = apgM.GetAPGFrame(&got, &n, &kTakeWait);
    if (r == 0) break;
    // A signalled wait comes back at once: red dye or new filters are seen
    // now; a quiet two seconds polls the counters again.
    if (errno == EINTR || errno == ETIMEDOUT) {
      if (redDyeM) return errApgRedDye;
      if (filtersChangedM || tuningChangedM) ActivateFilter();
      // Leaves with the error still in r, so a stopped source returns errApgDriver rather than a
      // frame.
      if (!runningM) break;
      continue;
    }
    ZelLog(0, prierr, kIdent, "GetAPGFrame returned errno %d!!", errno);
    break;
  }
  if (r != 0 || !got) {
    ZelLog(0, prierr, kIdent, "%s driver returned %d getting frame", "AdvanceFrame", r);
    return errApgDriver;
  }
  // Recorded before the length checks, so a frame rejected below is still given back by the next
  // call or the destructor.
  pBorrowedM = got;
  borrowedLengthM = n;
  // Must come before the length field is read, as a shorter frame might not contain it.
  if (n < kApgDriverFrameMinBytes) {
    ZelLog(0, priwarn, kIdent, "ApgDriverFrameIter frame length bogus (%ld)", static_cast<long>(n));
    return errApgFrameTooShort;
  }
  uint32_t field = ZelGetBe16(got + kApgOffFrameLength);
  if (field > kApgFrameMax) {
    ZelLog(0, priwarn, kIdent, "ApgDriverFrameIter frame is too big (%d > %ld)", static_cast<int>(field),
           static_cast<long>(kApgFrameMax));
    return errApgFrameTooBig;
  }
  if (field < kApgFrameMin) {
    ZelLog(0, priwarn, kIdent, "ApgDriverFrameIter frame is too small (%d < %ld)", static_cast<int>(field),
           static_cast<long>(kApgFrameMin));
    return errApgFrameTooShort;
  }
  // Rejected frames have returned by now, so only accepted ones reach the file. The caller's
  // pointer is borrowed and ends with the next AdvanceFrame.
  if (outputM) fwrite(got, 1, n, outputM);
  *frame = got;
  *length = n;
  return kZelOk;
}
