/*
 * Turns caption pairs into tag records and keeps them ready to be packed into buffers. The handler
 * passes each pair to its parser, which feeds the codec; a version-2 preview comes back as a
 * pending record, while anchor, clip and version-3 tags leave at once as event packets. NextFrame
 * advances the frame count that dates and expires records. PackEntries then writes the pending
 * ones into a shared ring and builds the descriptors that GetSegmentEntry hands out.
 */
#include "media/tags/tvmomkelutag.h"

#include <cstring>

#include "events/evtevent.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"

namespace {
constexpr uint32_t kPreviewKind = 1;
constexpr int64_t kNsPerMs = 1000000;
}  // namespace

// The array starts zeroed, so bytes 21 and 23 stay 0. A missing position is stored as 0xFFFF in
// both coordinates. The program number is split: 0x0100010009 puts 00 01 00 09 at byte 4 and its
// upper 01 at byte 20.
TvMomGlmrTag2::TvMomGlmrTag2(const GXGlimra2Tag& tag) : aRecordM() {
  bool noPosition = !tag.HasPosition();
  uint8_t* r = aRecordM;
  ZelPutBe32(r + 0, 1);
  ZelPutBe32(r + 4, static_cast<uint32_t>(tag.ProgramNumber()));
  ZelPutBe16(r + 8, static_cast<uint16_t>(noPosition ? -1 : int32_t(tag.PositionX())));
  ZelPutBe16(r + 10, static_cast<uint16_t>(noPosition ? -1 : int32_t(tag.PositionY())));
  ZelPutBe16(r + 12, static_cast<uint16_t>(tag.Duration()));
  ZelPutBe16(r + 14, static_cast<uint16_t>(tag.Code()));
  r[16] = static_cast<uint8_t>(tag.Prefix1());
  r[17] = static_cast<uint8_t>(tag.Prefix2());
  r[18] = static_cast<uint8_t>(tag.Mode());
  r[19] = static_cast<uint8_t>(tag.ReferenceLow());
  r[20] = static_cast<uint8_t>(tag.ProgramNumber() >> 32);
  r[22] = static_cast<uint8_t>(tag.ReferenceHigh());
  nKindM = kPreviewKind;
  pDataM = aRecordM;
  nSizeM = kRecordBytes;
  nLifetimeM = tag.Duration();
}

TvMomGlmrTag2::TvMomGlmrTag2() : aRecordM() {
  nKindM = kPreviewKind;
  pDataM = aRecordM;
  nSizeM = kRecordBytes;
}

TvMomKeluTagParser::TvMomKeluTagParser(TvMomKeluTagHandler* handler)
    : ZelCore(kOwnerMom), pHandlerM(handler), pCodecM(new (Pool()) GXTag()) {
  Reset();
}

TvMomKeluTagParser::~TvMomKeluTagParser() = default;

void TvMomKeluTagParser::Reset() {
  pCodecM->Reset();
  startM = ZelTime();
}

ref<TvMomKeluTag> TvMomKeluTagParser::ProcessPair(const uint8_t pair[2], int32_t exchanged) {
  uint8_t first = exchanged ? pair[1] : pair[0];
  uint8_t second = exchanged ? pair[0] : pair[1];
  // The parity bit is ignored, so 0x80 0x80 counts as padding too. Such a pair never reaches the
  // codec and cannot disturb a tag in progress.
  if ((first & 0x7F) == 0 && (second & 0x7F) == 0) return nullptr;
  // While the codec is idle the second byte is not looked at, so a sync
  // sequence begins on the first byte of a pair.
  bool complete = pCodecM->Feed(first) == kGXFeedTag;
  if (!complete && (pCodecM->State() != GXTag::kSync || pCodecM->SyncPosition() != 0))
    complete = pCodecM->Feed(second) == kGXFeedTag;
  // Taken again after each pair that leaves the codec inside the sync with two or more positions
  // matched. Once the codec moves on the time stays put, so the packets carry the time of the
  // tag's beginning, not of its completion.
  if (pCodecM->State() == GXTag::kSync && pCodecM->SyncPosition() >= 2) startM = pHandlerM->FrameTime();
  if (!complete) return nullptr;

  ref<TvMomKeluTag> record;
  ref<GXDataType> tag = pCodecM->CurrentTag();
  switch (tag ? tag->TypeCode() : 0) {
    case kGXGlimra2Tag:
      record = new (Pool()) TvMomGlmrTag2(*static_cast<GXGlimra2Tag*>(tag.get()));
      break;
    case kGXAnchorTag:
    case kGXClipTag:
    case kGXGlimra3Tag:
      // Must run before the Reset below, which clears the codec's payload and startM, both of
      // which go into the packets.
      PostPayload();
      break;
    default:
      break;
  }
  Reset();
  return record;
}

void TvMomKeluTagParser::PostPayload() {
  uint8_t payload[GXTagBuffer::kCodecCapacity];
  int32_t n = pCodecM->CopyPayload(payload, sizeof payload);
  // The answer of CopyPayload is limited to the local array, since the copies below trust n.
  if (n > int32_t(sizeof payload)) n = sizeof payload;
  TvMomTagSource* view = pHandlerM->SourceView();
  EvtPipeControl* graph = view ? view->TagGraph() : nullptr;
  // A graph is found only through a view, so past this test view can be used without another
  // check.
  if (n <= 0 || !graph) return;
  uint32_t input = static_cast<uint32_t>(view->TagInputNumber() & 3) << 6;
  int32_t rest = n > kFirstPayload ? n - kFirstPayload : 0;
  // Rounds the rest up to whole packets: 14 bytes need 1 packet, 60 bytes need 1 + 68 / 23 = 3,
  // and 61 bytes need 4.
  int32_t packets = 1 + (rest + kNextPayload - 1) / kNextPayload;

  EvtEvent first(kEventType);
  first.SetWord(1, view->TagStreamId());
  first.SetWord(2, static_cast<uint32_t>(startM.Value() / kNsPerMs));
  int32_t done = n < kFirstPayload ? n : kFirstPayload;
  memcpy(first.Bytes() + 12, payload, static_cast<size_t>(done));
  // The input takes the top two bits and the count the low six: input 2 with three packets gives
  // 0x83.
  first.SetByte(26, static_cast<uint8_t>(input | static_cast<uint32_t>(packets)));
  first.SetByte(27, static_cast<uint8_t>(pCodecM->Kind()));
  EvtPipeGraph::SendToMaster(graph, first);
  // Following packets are numbered from 1, and the receiver drops the tag when a number does not
  // match, so they must be sent in this order.
  for (int32_t index = 1; done < n; index++) {
    EvtEvent next(1u << 16 | kEventType);
    int32_t take = n - done < kNextPayload ? n - done : kNextPayload;
    memcpy(next.Bytes() + 4, payload + done, static_cast<size_t>(take));
    next.SetByte(27, static_cast<uint8_t>(input | static_cast<uint32_t>(index)));
    EvtPipeGraph::SendToMaster(graph, next);
    done += take;
  }
}

TvMomKeluTagHandler::TvMomKeluTagHandler(ZelCore* source, TvMomTagSource* view)
    : ZelCore(kOwnerMom),
      nFrameCountM(0),
      aEntriesM(),
      pendingM(Pool(), kOwnerMom),
      nEntryBytesM(0),
      nEntriesM(0),
      pDataM(static_cast<uint8_t*>(Pool()->AllocZero(kDataAreaBytes, kOwnerMom))),
      nDataOffsetM(0),
      pSourceM(source),
      pViewM(view) {
  pParserM = new (Pool()) TvMomKeluTagParser(this);
}

TvMomKeluTagHandler::~TvMomKeluTagHandler() {
  if (pDataM) Pool()->Free(pDataM);
}

void TvMomKeluTagHandler::ProcessPair(const uint8_t pair[2], int32_t exchanged) {
  if (!pParserM) return;
  ref<TvMomKeluTag> record = pParserM->ProcessPair(pair, exchanged);
  if (record) AddRecord(record);
}

void TvMomKeluTagHandler::AddRecord(TvMomKeluTag* record) {
  uint32_t kind = record->nKindM;
  // Removing before appending leaves at most one pending record per kind word, so a newer preview
  // takes the place of the older one even if that had frames left.
  pendingM.RemoveIf([kind](ZelCore* c) { return static_cast<TvMomKeluTag*>(c)->nKindM == kind; });
  record->nStartFrameM = nFrameCountM;
  pendingM.Append(record);
}

void TvMomKeluTagHandler::NextFrame(const ZelTime& pictureTime) {
  nFrameCountM++;
  frameTimeM = pictureTime;
  uint32_t now = nFrameCountM;
  pendingM.RemoveIf([now](ZelCore* c) {
    auto* t = static_cast<TvMomKeluTag*>(c);
    // A record added at count 10 with lifetime 3 is pending at counts 10, 11 and 12 and goes when
    // the count reaches 13. Lifetime 0 ends at the next frame.
    return t->nStartFrameM + t->nLifetimeM <= now;
  });
}

void TvMomKeluTagHandler::PackEntries() {
  nEntriesM = 0;
  nEntryBytesM = 0;
  if (!pDataM) return;
  for (int32_t i = 0; i < pendingM.Count(); i++) {
    if (nEntriesM == kMaxEntries) {
      nEntriesM = nEntryBytesM = 0;
      return;
    }
    ref<ZelCore> held = pendingM.Get(i);
    auto* record = static_cast<TvMomKeluTag*>(held.get());
    // A record has to lie in one piece, so one that does not fit in the tail starts again at 0.
    // The offset is kept between calls; starting each call at 0 would overwrite bytes that earlier
    // buffers still point to.
    if (record->nSizeM > kDataAreaBytes - nDataOffsetM) nDataOffsetM = 0;
    int32_t packed = PackBytes(aEntriesM[nEntriesM], kDataTagRecord, record->pDataM, record->nSizeM,
                               pDataM + nDataOffsetM, kDataAreaBytes - nDataOffsetM);
    if (packed < 0) {
      nEntriesM = nEntryBytesM = 0;
      return;
    }
    // An inline record answers 0 and uses no ring space, but its descriptor still counts. A
    // 24-byte preview adds 24 + 16 = 40 to the entry bytes.
    nDataOffsetM += packed;
    nEntryBytesM += packed + kDataSegmentBytes;
    nEntriesM++;
  }
}

void TvMomKeluTagHandler::GetSegmentEntry(int32_t index, uint8_t out[kDataSegmentBytes]) const {
  ZelRtAssert(index >= 0 && index < nEntriesM, "GetSegmentEntry");
  memcpy(out, aEntriesM[index], kDataSegmentBytes);
}

void TvMomKeluTagHandler::ClearRecords() { pendingM.Remove(0, pendingM.Count()); }

void TvMomKeluTagHandler::Shutdown() {
  ClearRecords();
  nEntriesM = nEntryBytesM = 0;
  if (pDataM) Pool()->Free(pDataM);
  // Cleared so that the destructor does not free the area again and a later PackEntries leaves no
  // entries.
  pDataM = nullptr;
  pParserM = nullptr;
  pSourceM = nullptr;
  pViewM = nullptr;
}
