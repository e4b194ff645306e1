// Frame sources: checks, object grouping, filters and red dye.
#include "satellite/guide/apgframeiter.h"

#include <cerrno>
#include <cstring>

#include "runtime/spinlock.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "satellite/guide/apgstatus.h"

namespace {

const char kIdent[] = "ApgFrameIter";

// Doubles as the "no window" mark: ShouldKeep compares the window with this exact value and then
// skips the time check.
ZelTime EndOfTime() { return ZelTime(int64_t{ZelTime::kMaxDaySeconds} * ZelTime::kNsPerSec); }

uint32_t Get24(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }

}  // namespace

// Clearing first means a failed load leaves valid at 0, so CurrentFrame answers null. LoadFrame
// may pass the pointer this reference already held, because data is a copy that Clear does not
// touch.
ZelStatus ApgFrameRef::Load(const uint8_t* data, uint32_t n) {
  Clear();
  if (!data || n < kApgFrameHeaderBytes) return errApgFrameTooShort;
  // The flag decides the header size before the start-only fields can be read. A start frame of
  // length 36 gives a payload of 12 bytes, a middle frame of the same length 24.
  uint32_t header = (data[kApgOffFlags] & kApgFlagStart) ? kApgStartHeaderBytes : kApgFrameHeaderBytes;
  uint32_t length = ZelGetBe16(data + kApgOffFrameLength);
  // The length field sizes every read of the payload: never past what arrived.
  if (n < header || length < header || length > n) return errApgFrameTooShort;
  valid = 1;
  frame = data;
  payload = data + header;
  payloadLength = static_cast<uint16_t>(length - header);
  payloadBytes = payloadLength;
  return kZelOk;
}

// With n = 70000, payloadBytes is 69976 while the 16-bit payloadLength wraps to 4440, so readers
// of large objects must go by payloadBytes.
ZelStatus ApgFrameRef::LoadWhole(const uint8_t* data, uint32_t n) {
  Clear();
  // The 16-bit length field of an object above 64 KiB has wrapped: the
  // owner's byte count is the length.
  if (!data || n < kApgStartHeaderBytes || !(data[kApgOffFlags] & kApgFlagStart)) return errApgFrameTooShort;
  valid = 1;
  frame = data;
  payload = data + kApgStartHeaderBytes;
  payloadBytes = n - kApgStartHeaderBytes;
  payloadLength = static_cast<uint16_t>(payloadBytes);
  return kZelOk;
}

// This and the accessors below read through frame unchecked: call them only while valid is set.
uint16_t ApgFrameRef::FrameLength() const { return ZelGetBe16(frame + kApgOffFrameLength); }
uint16_t ApgFrameRef::NetworkId() const { return static_cast<uint16_t>(ZelGetBe32(frame + kApgOffNetworkId)); }
uint16_t ApgFrameRef::Scid() const { return ZelGetBe16(frame + kApgOffScid); }
uint32_t ApgFrameRef::ObjectFrameLength() const { return Get24(frame + kApgOffObjectLength); }
uint32_t ApgFrameRef::ObjectSize() const { return ZelGetBe32(frame + kApgOffObjectSize); }
uint32_t ApgFrameRef::Stamp() const { return ZelGetBe32(frame + kApgOffStamp); }

ApgFilterItem::ApgFilterItem(uint16_t scid, uint16_t networkId, uint8_t mask)
    : ZelCore(kOwnerApg), scidM(scid), networkIdM(networkId), maskM(mask) {}

// The carousel byte is tested as bits: mask 0x06 passes carousel 0x02 but not 0x01, and a zero
// mask passes nothing.
int32_t ApgFilterItem::Passes(uint16_t scid, uint16_t networkId, uint8_t carousel) const {
  return scid == scidM && networkId == networkIdM && (carousel & maskM) != 0;
}

// Builds the marker once: a 24-byte start header and 12 payload bytes, holding the type at payload
// byte 0 and the object id at byte 8. Both start and end flags are set, so it forms a complete
// one-frame object and AdvancePosition goes straight to eInEnd.
ApgFrameIter::ApgFrameIter() : ZelCore(kOwnerApg), windowM(EndOfTime()), filtersM(kOwnerApg) {
  memset(redDyeFrameM, 0, sizeof redDyeFrameM);
  uint8_t* f = redDyeFrameM;
  ZelPutBe16(f + kApgOffFrameLength, kApgRedDyeFrameBytes);
  f[kApgOffFlags] = kApgFlagStart | kApgFlagEnd;
  f[kApgOffObjectLength + 2] = kApgRedDyeFrameBytes;
  ZelPutBe32(f + kApgOffObjectSize, kApgRedDyeFrameBytes);
  ZelPutBe32(f + kApgOffNetworkId, kApgRedDyeNetworkId);
  ZelPutBe16(f + kApgOffScid, kApgRedDyeScid);
  f[kApgOffCarousel] = kApgRedDyeCarousel;
  uint8_t* h = f + kApgStartHeaderBytes;
  h[0] = kApgTypeRedDye;
  ZelPutBe32(h + 8, kApgRedDyeObjectId);
}

ApgFrameIter::~ApgFrameIter() = default;

// Within this class it is the one place that withdraws a red dye request. ResetWindow and
// NoteFiltersChanged are virtual and run here with the filter lock held, which an override has to
// allow for.
void ApgFrameIter::ClearFilters() {
  ZelSpinGuard guard(&filterLockM);
  filtersM.RemoveAll();
  ResetWindow();
  redDyeM = 0;
  NoteFiltersChanged(1);
}

void ApgFrameIter::SetTuning(uint16_t network, uint16_t transponder) {
  networkM = network;
  transponderM = transponder;
}

void ApgFrameIter::AddFilter(uint16_t scid, uint16_t networkId, uint8_t mask) {
  ZelSpinGuard guard(&filterLockM);
  AppendFilter(scid, networkId, mask);
}

// Takes no lock itself, since both callers already hold filterLockM. Duplicates are not looked
// for: AddFilter can add a second item for the same pair, UpdateFilter avoids it.
void ApgFrameIter::AppendFilter(uint16_t scid, uint16_t networkId, uint8_t mask) {
  filtersM.Append(new (Pool()) ApgFilterItem(scid, networkId, mask));
  collectorM.filterCount++;
  NoteFiltersChanged(1);
}

void ApgFrameIter::SetWindow(const ZelTime& window) { windowM = window; }
void ApgFrameIter::ResetWindow() { windowM = EndOfTime(); }
ZelTime ApgFrameIter::GetWindow() const { return windowM; }

int32_t ApgFrameIter::UpdateFilter(uint16_t scid, uint16_t networkId, uint8_t mask) {
  ZelSpinGuard guard(&filterLockM);
  // The walk uses the list's own cursor, so even a search that changes nothing needs the lock.
  for (filtersM.First(); filtersM.IsValid(); filtersM.Next()) {
    auto* item = static_cast<ApgFilterItem*>(filtersM.Current().get());
    if (item->scidM != scid || item->networkIdM != networkId) continue;
    if (item->maskM == mask) return 0;
    item->maskM = mask;
    NoteFiltersChanged(1);
    return 1;
  }
  AppendFilter(scid, networkId, mask);
  return 1;
}

ZelStatus ApgFrameIter::Start() { return kZelOk; }
void ApgFrameIter::ActivateFilter() {}

// eVirgin keeps LoadFrame from reusing a start frame held from before, and eSeekingStart lifts the
// end-of-stream position that would make the advance return at once. On return the first matching
// start frame is already loaded.
void ApgFrameIter::Restart() {
  stateM = eVirgin;
  positionM = eSeekingStart;
  AdvanceToNextStartFrame();
}

const ApgFrameRef* ApgFrameIter::CurrentFrame() const {
  return stateM == eValidFrame && currentM.valid ? &currentM : nullptr;
}

// An empty list matches nothing: without filters each start frame except the red dye marker is
// dropped.
int32_t ApgFrameIter::MatchesFilter(uint16_t scid, uint16_t networkId, uint8_t carousel) {
  ZelSpinGuard guard(&filterLockM);
  for (filtersM.First(); filtersM.IsValid(); filtersM.Next()) {
    if (static_cast<ApgFilterItem*>(filtersM.Current().get())->Passes(scid, networkId, carousel)) return 1;
  }
  return 0;
}

void ApgFrameIter::AddInterestedType(uint32_t type) {
  if (type < kApgTypeFirst || type > kApgTypeLast || !ApgObjectTypeHasClass(type)) return;
  ZelSpinGuard guard(&typeLockM);
  // One bit per type, counted from the first: 0x83 sets bit 3 when the range begins at 0x80.
  typeMaskM |= uint64_t{1} << (type - kApgTypeFirst);
}

void ApgFrameIter::ClearInterestedTypes() {
  ZelSpinGuard guard(&typeLockM);
  typeMaskM = 0;
}

int32_t ApgFrameIter::IsInterested(uint32_t type) {
  if (type == kApgTypeRedDye) return 1;
  // The range check keeps the shift below from running past the mask for foreign type values.
  if (type < kApgTypeFirst || type > kApgTypeLast) return 0;
  ZelSpinGuard guard(&typeLockM);
  return (typeMaskM >> (type - kApgTypeFirst)) & 1;
}

// The window limits how far ahead an object may first be needed. With two hours set at 10:00, one
// first referenced at 11:30 is kept and one at 12:30 is not.
int32_t ApgFrameIter::ShouldKeep(const ApgObjectHeader& header) {
  if (!IsInterested(header.object_type)) return 0;
  if (header.object_type == kApgTypeRedDye) return 1;
  ZelTime window = windowM;
  if (window == EndOfTime()) return 1;
  ZelTime now;
  now.SetNow();
  return header.time_first_referenced <= now + window;
}

int32_t ApgFrameIter::HasFilters() {
  ZelSpinGuard guard(&filterLockM);
  return !filtersM.IsEmpty();
}

void ApgFrameIter::RequestRedDye() {
  ZelSpinGuard guard(&filterLockM);
  redDyeM = 1;
}

// Only lowers a flag, which AdvanceToNextStartFrame tests between frames; an AdvanceFrame in
// progress is not interrupted.
void ApgFrameIter::Stop() { runningM = 0; }

// Zeroing each counter after printing makes a report cover the time since the previous one; the
// filter count keeps growing.
void ApgFrameIter::ApgFrameIterCollector::Report() {
  ZelLog(0, priinfo, kIdent, "Metrics For: %s", "Frame Iterator");
  ZelLog(0, priinfo, kIdent, "    %s : %lu", "Apg Filter Count", static_cast<unsigned long>(filterCount));
  struct {
    const char* name;
    int32_t* counter;
  } rows[] = {
      {"advanceFrameReturnedNoMoreFramesM", &advanceFrameReturnedNoMoreFramesM},
      {"frameLoadGotErrorM", &frameLoadGotErrorM},
      {"unexpectedStartFrameM", &unexpectedStartFrameM},
      {"advanceToNextStartFrameInDroppedFrameM", &advanceToNextStartFrameInDroppedFrameM},
  };
  for (auto& r : rows) {
    if (*r.counter) ZelLog(0, priinfo, kIdent, "     %s: %d", r.name, *r.counter);
    *r.counter = 0;
  }
}

void ApgFrameIter::DumpStats() {
  collectorM.Report();
  ZelLog(0, priinfo, kIdent, "FrameIter: %ld total %ld dropped", static_cast<long>(framesTotalM),
         static_cast<long>(framesDroppedM));
}

// Middle and end frames met while seeking leave the position at eSeekingStart, so the loop reads
// past them. It ends on an accepted start, on Stop or when the source fails. After the end,
// further calls do nothing until Restart.
void ApgFrameIter::AdvanceToNextStartFrame() {
  if (positionM == eNotExpectingMoreFrames) return;
  if (stateM == eDroppedFrame) collectorM.advanceToNextStartFrameInDroppedFrameM++;
  positionM = eSeekingStart;
  while (runningM && positionM == eSeekingStart) LoadFrame();
  if (!runningM) {
    positionM = eNotExpectingMoreFrames;
    ZelLog(0, priinfo, kIdent, "eNoMoreFrames!");
    stateM = eNoMoreFrames;
    currentM.Clear();
  }
  if (stateM != eNoMoreFrames) stateM = eValidFrame;
}

void ApgFrameIter::NextFrameOfObject() {
  // Reading nothing after a drop preserves a start frame that may be waiting in currentM for
  // AdvanceToNextStartFrame.
  if (stateM == eDroppedFrame || stateM == eNoMoreFrames) return;
  LoadFrame();
}

// Takes one frame from the source, or the held start frame, and runs it through the length check,
// the grouping check and the filters before the position moves. The outcome is left in stateM and
// positionM, not returned.
void ApgFrameIter::LoadFrame() {
  const uint8_t* frame = nullptr;
  uint32_t length = 0;
  ZelStatus status = kZelOk;
  if (stateM == eDroppedFrame && positionM == eSeekingStart && currentM.valid && currentM.IsStart()) {
    // The start frame that caused the drop begins the next object.
    frame = currentM.frame;
    length = currentM.FrameLength();
  } else {
    status = AdvanceFrame(&frame, &length);
  }
  if (status == errApgRedDye) {
    ZelLog(0, priinfo, kIdent, "ApgFrameIter in red dye mode!");
    // In the middle of an object the first call only drops that object. The marker follows on the
    // next seeking call, which relies on AdvanceFrame answering errApgRedDye again.
    if (positionM == eInStart || positionM == eInMiddle || positionM == eNotExpectingMoreFrames) {
      positionM = eSeekingStart;
      stateM = eDroppedFrame;
      currentM.Clear();
      return;
    }
    frame = redDyeFrameM;
    length = kApgRedDyeFrameBytes;
    char when[64];
    ZelTime now;
    now.SetNow();
    now.FormatText(when, sizeof when);
    ZelLog(0, priinfo, kIdent, "reporting redDye: %s", when);
  } else if (status != kZelOk) {
    // Any failure besides red dye ends the stream, a bad frame length in a file included.
    positionM = eNotExpectingMoreFrames;
    ZelLog(0, priinfo, kIdent, "eNoMoreFrames!");
    stateM = eNoMoreFrames;
    ZelLog(0, priinfo, kIdent, "AdvanceFrame returned %s -- eNoMoreFrames", ApgStatusName(status));
    collectorM.advanceFrameReturnedNoMoreFramesM++;
    currentM.Clear();
    return;
  }
  // A malformed frame costs only the current object. Load has cleared currentM, so the next call
  // reads a new frame.
  if (currentM.Load(frame, length) != kZelOk) {
    positionM = eSeekingStart;
    stateM = eDroppedFrame;
    collectorM.frameLoadGotErrorM++;
    return;
  }
  // The object's end frame never came. currentM is deliberately not cleared: the new start frame
  // is picked up again by the next LoadFrame, so the following object is not lost too.
  if (currentM.IsStart() && positionM != eSeekingStart) {
    positionM = eSeekingStart;
    stateM = eDroppedFrame;
    collectorM.unexpectedStartFrameM++;
    return;
  }
  // The marker is known by its address, not its contents, and bypasses the filters.
  int32_t redDye = currentM.frame == redDyeFrameM;
  if (currentM.IsStart() && !redDye && !MatchesFilter(currentM.Scid(), currentM.NetworkId(), currentM.Carousel())) {
    positionM = eSeekingStart;
    stateM = eDroppedFrame;
    // Without this the rejected start would count as a held one, and the seeking loop would load
    // the same frame forever.
    currentM.Clear();
    return;
  }
  AdvancePosition();
}

// An object of three frames goes eInStart, eInMiddle, eInEnd; one of a single frame goes straight
// to eInEnd. Outside eSeekingStart only non-start frames get here, as LoadFrame has already turned
// starts away.
void ApgFrameIter::AdvancePosition() {
  int32_t s = currentM.IsStart();
  int32_t e = currentM.IsEnd();
  switch (positionM) {
    case eSeekingStart:
      if (s) positionM = e ? eInEnd : eInStart;
      stateM = eValidFrame;
      break;
    case eInStart:
    case eInMiddle:
      positionM = e ? eInEnd : eInMiddle;
      stateM = eValidFrame;
      break;
    // A continuation frame after the end belongs to no object.
    case eInEnd:
      positionM = eSeekingStart;
      stateM = eDroppedFrame;
      break;
    case eNotExpectingMoreFrames:
      break;
  }
}

ApgFileFrameIter::ApgFileFrameIter(FILE* file) : fileM(file) {
  ZelTime now;
  now.SetNow();
  createdM = static_cast<int32_t>(now.Value() / ZelTime::kNsPerSec);
}

ZelStatus ApgFileFrameIter::AdvanceFrame(const uint8_t** frame, uint32_t* length) {
  *frame = nullptr;
  *length = 0;
  // Tested before any read, so the file stays at a frame boundary.
  if (redDyeM) return errApgRedDye;
  if (eofM || !fileM) return errApgEndOfFile;
  // A frame cut off by the end of the file counts as the end and is not delivered. eofM makes that
  // answer last until Restart.
  auto shortRead = [this]() {
    if (feof(fileM)) {
      eofM = 1;
      return errApgEndOfFile;
    }
    return errApgReadError;
  };
  // Reading 24 bytes at once cannot run into the next frame, because lengths below 32 are refused.
  size_t got = fread(bufferM, 1, kApgStartHeaderBytes, fileM);
  totalM += got;
  if (got < kApgStartHeaderBytes) return shortRead();
  uint32_t n = ZelGetBe16(bufferM + kApgOffFrameLength);
  if (n > kApgFrameMax) {
    ZelLog(0, priwarn, "ApgFrameIter", "ApgFileFrameIter frame is too big (%d > %ld)", static_cast<int>(n),
           static_cast<long>(kApgFrameMax));
    return errApgFrameTooBig;
  }
  // Also keeps n - 24 below from wrapping; the smallest frame, 32, leaves 8 bytes to read.
  if (n < kApgFrameMin) {
    ZelLog(0, priwarn, "ApgFrameIter", "ApgFileFrameSize frame is too small (%d <= 0)", static_cast<int>(n));
    return errApgFrameTooShort;
  }
  got = fread(bufferM + kApgStartHeaderBytes, 1, n - kApgStartHeaderBytes, fileM);
  totalM += got;
  if (got < n - kApgStartHeaderBytes) return shortRead();
  // Holds the frame back until the average since construction is within the limit. At 102400 per
  // second, 300000 bytes wait at 2 s (150000) and pass at 3 s (100000). During the first second
  // the total itself is compared.
  while (rateM) {
    ZelTime now;
    now.SetNow();
    int64_t seconds = now.Value() / ZelTime::kNsPerSec - createdM;
    uint64_t rate = seconds > 0 ? totalM / static_cast<uint64_t>(seconds) : totalM;
    if (rate <= rateM) break;
    ZelSleepTicks(1);
  }
  // Overwrites the recorded stamp with the replay's time, as if the frame had just arrived.
  ZelPutBe32(bufferM + kApgOffStamp, static_cast<uint32_t>(ZelReadTimeBase() >> 12));
  lengthM = n;
  *frame = bufferM;
  *length = n;
  return kZelOk;
}

// The rewind and the eofM reset must precede the base call, which already reads frames.
void ApgFileFrameIter::Restart() {
  if (fileM) {
    rewind(fileM);
    clearerr(fileM);
  }
  eofM = 0;
  ApgFrameIter::Restart();
}
