#pragma once
// Tag records that ride in the recorded stream as data segments, and the
// handler that keeps them pending for their lifetime in video frames while
// the capture source pushes buffers. The parser turns caption pairs into
// records (version-2 previews) or into event-type-75 payload packets
// (anchor, clip and version-3 preview tags) for the recorder.
#include <cstdint>

#include "events/evtpipe.h"
#include "media/tags/gxtag.h"
#include "media/tags/gxtags.h"
#include "media/tags/tvmomdatasegment.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zeltime.h"

// What the tag handler needs of its capture source.
class TvMomTagSource {
 public:
  virtual ~TvMomTagSource() = default;
  // The graph the payload events are posted on; null: none are sent.
  virtual EvtPipeControl* TagGraph() = 0;
  // The stream id of the element the source currently feeds.
  virtual uint32_t TagStreamId() = 0;
  // 0 to 3.
  virtual int32_t TagInputNumber() = 0;
};

class TvMomKeluTag : public ZelCore {
 public:
  TvMomKeluTag() : ZelCore(kOwnerMom) {}
  uint32_t nKindM = 0;
  uint8_t* pDataM = nullptr;
  int32_t nSizeM = 0;
  uint32_t nLifetimeM = 0;
  uint32_t nStartFrameM = 0;
};

// A version-2 preview as its 24-byte big-endian record; kind word 1.
class TvMomGlmrTag2 : public TvMomKeluTag {
 public:
  static constexpr int32_t kRecordBytes = 24;
  // Fills the record from the tag; lifetime = its duration in frames.
  explicit TvMomGlmrTag2(const GXGlimra2Tag& tag);
  // A zero record of kind word 1 (a holder to be filled).
  TvMomGlmrTag2();
  uint8_t aRecordM[kRecordBytes];
};

class TvMomKeluTagHandler;

class TvMomKeluTagParser : public ZelCore {
 public:
  // Payload packets: event type 75, the first carries 14 payload bytes, the
  // others 23.
  static constexpr uint16_t kEventType = 75;
  static constexpr int32_t kFirstPayload = 14;
  static constexpr int32_t kNextPayload = 23;

  explicit TvMomKeluTagParser(TvMomKeluTagHandler* handler);
  ~TvMomKeluTagParser() override;
  // One caption pair (exchanged: the bytes come swapped); a preview record
  // or null.
  ref<TvMomKeluTag> ProcessPair(const uint8_t pair[2], int32_t exchanged);
  void Reset();
  GXTag* Codec() const { return pCodecM; }

 private:
  void PostPayload();

  ref<TvMomKeluTagHandler> pHandlerM;
  ref<GXTag> pCodecM;
  ZelTime startM;
};

class TvMomKeluTagHandler : public ZelCore {
 public:
  static constexpr int32_t kMaxEntries = 4;
  // The ring is packed again while pushed buffers still point into it: the
  // live cache keeps them unwritten in at most six queued lists and the
  // current one (push waits for a free list), up to 63 buffers each, every
  // buffer with up to four records. The ring holds all of them and the
  // buffer being packed, with room for the gap a wrap leaves.
  static constexpr int32_t kListsInFlight = 7;
  static constexpr int32_t kBuffersPerList = 63;
  static constexpr int32_t kBuffersInFlight = kListsInFlight * kBuffersPerList;
  static constexpr int32_t kDataAreaBytes = 42 * 1024;
  static_assert(kDataAreaBytes >= (kBuffersInFlight + 1) * kMaxEntries * TvMomGlmrTag2::kRecordBytes +
                                      TvMomGlmrTag2::kRecordBytes);

  // source: counted, with its tag view. Frame count 0, nothing pending.
  // The parser refers back to the handler: Shutdown ends the pair.
  TvMomKeluTagHandler(ZelCore* source, TvMomTagSource* view);
  ~TvMomKeluTagHandler() override;

  // A preview record the pair completes replaces the pending ones of its
  // kind and starts at the current frame count.
  void ProcessPair(const uint8_t pair[2], int32_t exchanged);
  // Makes record pending from now on, replacing those of its kind word.
  void AddRecord(TvMomKeluTag* record);
  // Once per picture: drops records whose lifetime has passed.
  void NextFrame(const ZelTime& pictureTime);
  // Rebuilds the segment entries from the pending records; more than four
  // records, or a record the ring cannot take, leave no entries.
  void PackEntries();
  // REQUIRES: 0 <= index < EntryCount().
  void GetSegmentEntry(int32_t index, uint8_t out[kDataSegmentBytes]) const;
  void ClearRecords();
  // Drops the records, the data area, the parser and the source.
  void Shutdown();

  int32_t EntryCount() const { return nEntriesM; }
  int32_t EntryBytes() const { return nEntryBytesM; }
  int32_t PendingCount() const { return pendingM.Count(); }
  uint32_t FrameCount() const { return nFrameCountM; }
  ZelTime FrameTime() const { return frameTimeM; }
  ZelCore* Source() const { return pSourceM; }
  TvMomTagSource* SourceView() const { return pViewM; }
  uint8_t* DataArea() const { return pDataM; }

 private:
  uint32_t nFrameCountM;
  ZelTime frameTimeM;
  ref<TvMomKeluTagParser> pParserM;
  uint8_t aEntriesM[kMaxEntries][kDataSegmentBytes];
  ZelCoreArray pendingM;
  int32_t nEntryBytesM;
  int32_t nEntriesM;
  uint8_t* pDataM;
  int32_t nDataOffsetM;
  ref<ZelCore> pSourceM;
  TvMomTagSource* pViewM;
};
