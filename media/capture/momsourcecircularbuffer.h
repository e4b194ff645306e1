#pragma once
// The parser of one capture ring. The board writes each stream into a ring
// and 8-byte event records into a shared event ring; the source hands each
// record to the parser of its stream, which pairs it with the record before
// it: the bytes between the two positions are the unit the earlier record
// announced. Units become segment descriptors that point into the ring (no
// stream byte is copied), every address and length a multiple of 4, with
// the PES and GOP headers the encoder leaves out written into a small ring
// of spare bytes. The digital parsers derive from this class and replace
// slots 4 to 14.
#include <cstdint>

#include "media/capture/zelteletextpacketinputhandler.h"
#include "media/tags/tvmomkelutag.h"
#include "media/xfrm/zelpessegment.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelcore.h"
#include "runtime/zeltime.h"

// An event record as the parser reads it: two big-endian words, positions
// already turned into ring offsets by the source.
//   word 0: bits 24-31 type, 20-23 stream (15: invalidated); type 20: bits
//           0-19 length bits 5-24; types 0x80/0x82: bit 0 stamp bit 32
//   word 1: bits 0-26 position; type 20: bits 27-31 length bits 0-4;
//           types 0x80/0x82: stamp bits 0-31
struct MomEventRecord {
  static constexpr uint32_t kStreamInvalid = 15;
  static constexpr uint32_t kPositionMask = 0x07ffffff;

  uint8_t aBytesM[8];

  uint32_t Word0() const { return ZelGetBe32(aBytesM); }
  uint32_t Word1() const { return ZelGetBe32(aBytesM + 4); }
  void SetWords(uint32_t w0, uint32_t w1) {
    ZelPutBe32(aBytesM, w0);
    ZelPutBe32(aBytesM + 4, w1);
  }
  uint32_t Type() const { return aBytesM[0]; }
  uint32_t Stream() const { return (Word0() >> 20) & 0xf; }
  uint32_t Position() const { return Word1() & kPositionMask; }
  void SetPosition(uint32_t p) { ZelPutBe32(aBytesM + 4, (Word1() & ~kPositionMask) | (p & kPositionMask)); }
  // Type 20: the 25-bit byte count.
  uint32_t VbiLength() const { return (Word0() & 0xfffff) << 5 | Word1() >> 27; }
  // Types 0x80 and 0x82: the 33-bit count of 90 kHz ticks.
  uint64_t Stamp() const { return static_cast<uint64_t>(Word0() & 1) << 32 | Word1(); }

  // A record of type and stream at position (the source makes types 20 and
  // 22; tests make the rest).
  static MomEventRecord Make(uint32_t type, uint32_t stream, uint32_t position) {
    MomEventRecord r;
    r.SetWords(type << 24 | (stream & 0xf) << 20, position & kPositionMask);
    return r;
  }
  // Type 20 over length bytes from position.
  static MomEventRecord MakeVbi(uint32_t stream, uint32_t position, uint32_t length) {
    MomEventRecord r;
    r.SetWords(20u << 24 | (stream & 0xf) << 20 | ((length >> 5) & 0xfffff),
               (position & kPositionMask) | (length & 31) << 27);
    return r;
  }
};
static_assert(sizeof(MomEventRecord) == 8, "event record size");

// Event types.
enum MomEventType : uint32_t {
  kMomEvVideoPes = 0,
  kMomEvSequence = 1,
  kMomEvGop = 2,
  kMomEvIPicture = 3,
  kMomEvPPicture = 4,
  kMomEvBPicture = 5,
  kMomEvAudioPes = 8,
  kMomEvAudioFrame = 9,
  kMomEvAudioPesAlt = 10,
  kMomEvIgnored17 = 17,
  kMomEvIgnored18 = 18,
  kMomEvDiscontinuity = 19,
  kMomEvVbi = 20,
  kMomEvData = 22,
  kMomEvTimestamp = 0x80,
  kMomEvTimestamp2 = 0x82,
  kMomEvChannelChange = 0x8F,
};

// Parser kinds (one parser of each per source).
enum MomParserKind : int32_t {
  kMomParserVideo = 0,
  kMomParserAudio = 1,
  kMomParserEvent = 2,
  kMomParserData = 3,
  kMomParserHighSpeed = 4,
};

// What a parser reads of its capture source. The source implements it
// (the names are the source's own accessors).
class MomParserOwner {
 public:
  virtual ~MomParserOwner() = default;
  // 0: event type 8 carries audio, 1: type 10.
  virtual int32_t AudioEventSelector() const = 0;
  // 1 on a digital input.
  virtual int32_t IsDigital() const = 0;
  // 1 while the source's trace flag is set.
  virtual int32_t TraceFlag() const = 0;
  // The frame period in nanoseconds and in 90 kHz ticks.
  virtual int32_t FramePeriodNs() const = 0;
  virtual int32_t FramePeriodTicks() const = 0;
  // Finished buffers pushed without an audio descriptor in a row.
  virtual int32_t BuffersWithoutAudio() const = 0;
  // Running time minus last anchor source time, nanoseconds.
  virtual int64_t RunningTimeOffset() const = 0;
  // When the current tuning started.
  virtual ZelTime TuneTime() const = 0;
};

// One piece of a unit as the slots receive it: the first part up to the
// ring's end and, when the unit wraps, the second from the ring's start.
struct MomUnit {
  uint8_t* pFirstM;
  int32_t sFirstM;
  uint8_t* pSecondM;
  int32_t sSecondM;
  int32_t sLengthM;
};

class MomSourceCircularBuffer : public ZelCore {
 public:
  static constexpr int32_t kMaxSegments = 86;
  // The queue stays at or below this many descriptors.
  static constexpr int32_t kSegmentLimit = 85;
  // The most descriptors one record adds: a PES header, a leading piece,
  // the part before the ring's end, the rest and a trailing piece.
  static constexpr int32_t kSegmentsPerRecord = 5;
  // Lines about the board's own bad records: the first, then one in this
  // many.
  static constexpr int32_t kBadRecordLogEvery = 1024;
  static constexpr int32_t kStampSlots = 128;
  static constexpr uint32_t kMaxUnitLength = 0x7ffff;
  static constexpr int32_t kPesHeaderBytes = 16;
  static constexpr int32_t kGopHeaderBytes = 8;
  static constexpr int32_t kPieceBytes = 4;
  static constexpr int32_t kVbiLineBytes = 48;
  // 14,316,557 ticks of 90 kHz: the wrap of the encoder's 32-bit 27 MHz
  // clock, at 11,111 ns a tick.
  static constexpr int64_t kNsPerTick = 11111;
  static constexpr int64_t kWrapPeriodNs = 159071264827LL;
  static constexpr int32_t kNameBytes = 32;

  // The synthesized bytes stay referenced by pushed buffers until the live
  // cache writes them: up to six queued lists and the current one of 63
  // buffers each, plus the buffer being filled and this parser's own
  // queue. A producer buffer's table (4096 bytes after a 4-byte offset)
  // holds at most 255 descriptors and a piece of spare bytes is at most 16
  // bytes, so each ring is sized for all of that and the gap a wrap leaves:
  // no piece is overwritten while a buffer points at it.
  static constexpr int32_t kBuffersInFlight = TvMomKeluTagHandler::kBuffersInFlight + 1;
  static constexpr int32_t kSegmentsPerBuffer = (4096 - 4) / 16;
  static constexpr int32_t kSpareRingBytes =
      (kBuffersInFlight * kSegmentsPerBuffer + kMaxSegments + 1) * kPesHeaderBytes;
  static constexpr int32_t kVideoSpareBytes = kSpareRingBytes;
  static constexpr int32_t kAudioSpareBytes = kSpareRingBytes;

  // Everything zero or null but skip to next and discontinuity (1) and the
  // kind; the owner calls Reset before use. Allocate from a pool:
  // new (pool) MomSourceCircularBuffer(kind).
  explicit MomSourceCircularBuffer(int32_t kind);
  // Slot 0: drops the tag-handler and teletext-handler references (the
  // spare ring is the owner's to free).
  ~MomSourceCircularBuffer() override;

  // Back to the start state: the next record is only remembered, the next
  // stamp is dropped, the queue and stamp ring are empty.
  void Reset();
  // The main entry: one record of this parser's stream.
  void NextEvent(const MomEventRecord& record);
  // The same for the record's 8-byte image.
  void NextEvent(const uint8_t* record);

  // Slot 2: types 0x80 and 0x82.
  virtual void HandleTimestampEvent(const MomEventRecord& record);
  // Slot 3: type 20, VBI lines in the data ring, to the teletext handler.
  virtual void HandleVbiEvent(const MomEventRecord& record);
  // Slot 4: 1 to take the unit of length that record closes; 0 leaves the
  // previous record open (or, for a bad length, moves it on).
  virtual int32_t CheckAudioFrame(const MomEventRecord& record, int32_t length);
  // Slot 5: type 0 units; base does nothing.
  virtual void HandleVideoPes(const MomUnit& unit);
  // Slots 6 and 7: audio PES units (types 8 and 10); the unit's time goes to
  // *time. Base does nothing and answers 1.
  virtual int32_t HandleAudioPes(const MomUnit& unit, ZelTime* time, const MomEventRecord& record);
  virtual int32_t HandleAudioPesAlt(const MomUnit& unit, ZelTime* time, const MomEventRecord& record);
  // Slot 8: sets the building descriptor's kind (7) and time.
  virtual void HandleSequence(const MomUnit& unit);
  // Slot 9: base does nothing and answers 1 (the unit is replaced by a
  // synthesized GOP header whatever it answers).
  virtual int32_t HandleGop(const MomUnit& unit);
  // Slots 10 to 12: the picture's time goes to *time; anything but 1 leaves
  // the previous record open and emits nothing.
  virtual int32_t HandleVideoIframe(const MomUnit& unit, ZelTime* time);
  virtual int32_t HandleVideoBframe(const MomUnit& unit, ZelTime* time);
  virtual int32_t HandleVideoPframe(const MomUnit& unit, ZelTime* time);
  // Slot 13: into the stamp ring (the oldest drops past the threshold).
  virtual void PushTimestamp(const ZelTime& time);
  // Slot 14: the oldest stamp (the last written when empty); take moves on.
  virtual void PopTimestamp(ZelTime* out, int32_t take);

  // The encoder clock's wrap correction for picture times; answers and
  // stores the corrected time.
  void CorrectFrameTime(ZelTime* out, const ZelTime& raw);
  // Writes the SMPTE time code of time into the 8-byte GOP header at
  // header (at push time); logs when header is not a GOP header.
  static void RewriteSmpte(uint8_t* header, const ZelTime& time, int32_t closedGop, int32_t brokenLink);
  // Discontinuity := 1, last frame time := 0.
  void MarkDiscontinuity();
  // A 16-byte PES header in the spare ring as the next descriptor
  // (ticks: 90 kHz PTS; length 0: unbounded packet).
  void AddPesSegment(uint32_t ticks, int32_t length, int32_t withPts);
  // Writes the 16-byte synthesized PES header into out.
  static void BuildPesHeader(uint8_t out[16], uint32_t streamId, uint32_t ticks, int32_t length, int32_t withPts);
  // Before the processor reads bytes the board wrote by DMA.
  static void FlushDataCache(const void* start, const void* end);

  // Removes the first n queued descriptors (the source moved them into a
  // buffer); queued bytes drop by their costs, to 0 when none is left.
  // REQUIRES: 0 <= n <= segment count.
  void RemoveSegments(int32_t n);

  // Set-up (the source's).
  void SetName(const char* name);
  void SetStreamId(uint8_t id) { nStreamIdM = id; }
  // The name, or "0x%#x" of the parser's address when unnamed (one buffer
  // per parser).
  const char* Name() const;
  TvMomKeluTagHandler* TagHandler() const { return pTagHandlerM.get(); }
  ZelTeletextPacketInputHandler* TeletextHandler() const { return pTeletextM.get(); }
  // The descriptor being built (index segment count).
  ZelPesSegment* Building() { return &aSegmentsM[cSegmentsM]; }
  int32_t Kind() const { return nKindM; }

  // Fields (the source sets and reads them).
  uint8_t* pRingM;                // virtual start of the ring
  uint32_t nPhysicalM;
  int32_t nReadPosM;         // event and data parsers; -1: resynchronise
  uint32_t nLengthM;                // ring length, bytes
  ZelPesSegment aSegmentsM[kMaxSegments];
  int32_t cSegmentsM;
  int32_t nQueuedBytesM;          // sum of (length + 16)
  int32_t nStampWriteM;
  int32_t nStampReadM;
  int32_t nStampCountM;               // stamps pushed since the reset
  int32_t nLastCorrectionM;       // stamp count at the last wrap correction
  int32_t nThresholdM;
  uint8_t nFillByteM;
  uint8_t* pSpareM;               // the owner's; null: no spare ring
  int32_t nSpareSizeM;
  int32_t nSparePosM;
  int32_t nVbiAlignmentM;         // first VBI line's offset; -1 lost
  ZelTime wrapPeriodM;
  ZelTime wrapOffsetM;
  int32_t fSkipToNextM;
  MomParserOwner* pOwnerM;
  uint8_t nStreamIdM;
  int32_t fFirstStampM;
  MomEventRecord previousM;
  ZelTime lastFrameTimeM;
  ZelTime aStampsM[kStampSlots];
  ZelTime correctedM;
  int32_t fDiscontinuityM;
  // Shared with the source's other parsers (the tag handler) and held by
  // the data parser only (the teletext handler); the destructor drops both.
  ref<TvMomKeluTagHandler> pTagHandlerM;
  ref<ZelTeletextPacketInputHandler> pTeletextM;
  // Held caption bytes of the satellite parser: up to three pairs a field.
  uint8_t aHeldField1M[8];
  int32_t cHeldField1M;
  uint8_t aHeldField2M[8];
  int32_t cHeldField2M;

 protected:
  // Writes n bytes (16, 8 or 4) into the spare ring; answers where. Null
  // without a spare ring.
  uint8_t* SpareWrite(const uint8_t* bytes, int32_t n);
  // Next descriptor: the count goes up (at most kSegmentLimit).
  void AdvanceSegment();

 private:
  void EmitUnit(const MomEventRecord& record, int32_t length);
  // The unit's bytes as descriptors: aligned, split at the ring's end.
  void QueueUnit(uint32_t start, int32_t length, uint32_t kind, ZelTime time);
  void QueueRange(uint32_t start, int32_t length, uint32_t kind, const ZelTime& time);
  void QueuePiece(const uint8_t piece[kPieceBytes], uint32_t kind, const ZelTime& time);

  // 1 when the bad record that counter counts is to be logged.
  static bool LogThisOne(int32_t* counter);

  int32_t nKindM;
  int32_t cBadRecordsM;
  int32_t cFullQueueM;
  char aNameM[kNameBytes];
  mutable char aAddressNameM[24];
};
