#pragma once
// The tag codec: a tag's bits as a frame of 7-bit caption characters with
// odd parity, hidden in line-21 captions as a pop-on caption that is loaded
// and erased without being shown; and the decoder that finds such frames in
// the caption bytes, one character at a time.
#include <cstdint>

#include "media/tags/gxfields.h"
#include "media/tags/gxtagbuffer.h"
#include "runtime/zelcore.h"

// GXTag::Feed results.
enum : int32_t {
  kGXFeedTaken = 0,
  kGXFeedRejected = 1,
  kGXFeedTag = 2,
  kGXFeedBadLength = 3,
};

class GXTag : public ZelCore {
 public:
  // Decoder states.
  enum : int32_t { kSync = 0, kLength = 1, kKind = 2, kBody = 3, kCheck = 4 };

  // Both buffers of 540 bytes. Make with operator new(size, pool).
  GXTag();
  ~GXTag() override;

  // Empties both buffers and every count; the state becomes sync. A decoded
  // tag stays held.
  void Reset();
  // Takes one 8-bit character: 0 taken (or bad parity, which resets), 1
  // frame rejected, 2 a tag is complete, 3 invalid length code. After 2 the
  // caller takes the tag and resets before feeding on.
  int32_t Feed(uint8_t character);
  ref<GXDataType> CurrentTag() const { return pTagM; }
  // The current frame's kind character (still valid after result 2).
  int32_t Kind() const { return nKindM; }
  int32_t State() const { return nStateM; }
  int32_t SyncPosition() const { return nSyncPositionM; }
  int32_t FrameLength() const { return nLengthM; }

  // The bytes used in the payload (decoded bits) or character buffer,
  // copied to destination up to room bytes; answers the bytes used.
  int32_t CopyPayload(uint8_t* destination, int32_t room) const;
  int32_t CopyCharacters(uint8_t* destination, int32_t room) const;
  GXTagBuffer* Characters() const { return pCharactersM; }

  // The complete frame of the tag in the character buffer: 0, or 1 for a
  // tag without a frame kind, one that cannot write itself, or a body that
  // would need a length above 508. The same codec decodes again only after
  // Reset.
  int32_t Encode(GXDataType* tag);
  // The frame size in characters, estimated.
  static int32_t EncodedSize(GXDataType* tag);

 private:
  int32_t Sync(uint8_t character);
  int32_t Check(uint8_t character);
  // The tag of the stored frame, or null.
  ref<GXDataType> Build();
  void BuildBody13(GXTagBuffer* bits, GXTagBuffer* body);
  void BuildBodyD(GXTagBuffer* bits, GXTagBuffer* body);
  void Store(uint8_t character) { pCharactersM->PutByte(character); }

  ref<GXDataType> pTagM;
  int32_t nSyncPositionM;
  int32_t nLengthM;
  int32_t nBodyLeftM;
  int32_t aCheckM[3];
  int32_t nChecksM;
  int32_t nKindM;
  ref<GXTagBuffer> pCharactersM;
  ref<GXTagBuffer> pPayloadM;
  int32_t nStateM;
};
