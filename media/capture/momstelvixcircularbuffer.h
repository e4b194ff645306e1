#pragma once
// The stream parser of a satellite-service input. The receiver's pictures
// carry their time, field flags and captions in picture user data, and its
// audio PES headers their own time: this parser takes them from there
// instead of the encoder's stamp records, writes the field flags into the
// picture coding extension, queues the captions as data segments (field 1
// also to the tag handler) and puts the corrected time back into each audio
// header.
#include <cstdint>

#include "media/capture/momsourcecircularbuffer.h"
#include "media/capture/stelvixformat.h"

class MomStelvixCircularBuffer : public MomSourceCircularBuffer {
 public:
  // The base's start state; prints "MomStelvixCircularBuffer\n" on standard
  // error. Allocate from a pool: new (pool) MomStelvixCircularBuffer(kind).
  explicit MomStelvixCircularBuffer(int32_t kind);
  ~MomStelvixCircularBuffer() override;

  // Slot 4: the event filter of StelvixTakesEvent.
  int32_t CheckAudioFrame(const MomEventRecord& record, int32_t length) override;
  // Slots 6 and 7: the header's time to *time; when the packet fits the
  // unit, the corrected time is written back into the header. 0 for a unit
  // under 64 bytes or without a header or time, else 1.
  int32_t HandleAudioPes(const MomUnit& unit, ZelTime* time, const MomEventRecord& record) override;
  int32_t HandleAudioPesAlt(const MomUnit& unit, ZelTime* time, const MomEventRecord& record) override;
  // Slot 9: the closed-GOP bit to the source's field; 0 for a malformed
  // unit, else 1.
  int32_t HandleGop(const MomUnit& unit) override;
  // Slots 10 to 12: user data, captions and the video PES header. Answer 1.
  int32_t HandleVideoIframe(const MomUnit& unit, ZelTime* time) override;
  int32_t HandleVideoBframe(const MomUnit& unit, ZelTime* time) override;
  int32_t HandleVideoPframe(const MomUnit& unit, ZelTime* time) override;

  // Where the closed-GOP bit goes (the source's field); null: nowhere.
  void SetClosedGopField(int32_t* field) { pClosedGopM = field; }

  static StelvixUnit ToStelvix(const MomUnit& unit);

 private:
  int32_t Picture(const MomUnit& unit, ZelTime* time, int32_t bPicture, const char* ident);
  int32_t AudioUnit(const MomUnit& unit, ZelTime* time, const MomEventRecord& record);
  // Queues each pair as a data segment of kind; field-1 pairs also go to
  // the tag handler.
  void EmitPairs(const uint8_t* bytes, int32_t count, uint32_t kind, const char* ident);

  int32_t* pClosedGopM;
};
