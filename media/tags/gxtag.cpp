/*
 * Carries tags as framed runs of odd-parity characters, in both directions. Encode has the tag
 * write its bits, regroups them into characters and adds sync, length, kind, CRC and trailer. Feed
 * walks a state machine through the same parts; after the CRC matches, Build turns the stored
 * characters back into bits and makes the tag from them. Both directions use the one character
 * buffer.
 */
#include "media/tags/gxtag.h"

#include <cstring>

#include "media/tags/gxtags.h"
#include "runtime/zelcrc.h"

namespace {

// Resume caption loading twice, then the marker "Tt"; 0x1F may stand for
// 0x94 at positions 0 and 2.
const uint8_t kSyncSequence[6] = {0x94, 0x20, 0x94, 0x20, 0x54, 0xF4};
// Erase non-displayed memory twice.
const uint8_t kTrailer[4] = {0x94, 0xAE, 0x94, 0xAE};
constexpr uint8_t kSpace = 0x20;
// The CRC and the frame length count from the marker, leaving out the four sync characters before
// it.
constexpr int32_t kMarkerOffset = 4;
// Marker, length and kind: the characters of L before the body.
constexpr int32_t kHead = 4;
// Four characters carry 7 bits and thirteen carry 6, 106 bits in all.
constexpr int32_t kGlimra2Body = 17;

bool IsFrameKind(int32_t kind) {
  return kind == 'A' || kind == 'B' || kind == 'C' || kind == 'd' || kind == 'i';
}

uint16_t FrameCrc(const uint8_t* p, int32_t n) {
  uint16_t crc = 0;
  // Parity bits are masked off, so the CRC covers only the 7-bit values.
  for (int32_t i = 0; i < n; i++) crc = ZelCrc16XmodemByte(crc, p[i] & 0x7F);
  return crc;
}

}  // namespace

GXTag::GXTag()
    : ZelCore(kOwnerExecutive),
      pCharactersM(new (Pool()) GXTagBuffer(GXTagBuffer::kCodecCapacity)),
      pPayloadM(new (Pool()) GXTagBuffer(GXTagBuffer::kCodecCapacity)) {
  Reset();
}

GXTag::~GXTag() = default;

void GXTag::Reset() {
  pCharactersM->Clear();
  pPayloadM->Clear();
  nSyncPositionM = 0;
  nLengthM = 0;
  nBodyLeftM = 0;
  aCheckM[0] = aCheckM[1] = aCheckM[2] = 0;
  nChecksM = 0;
  nKindM = 0;
  nStateM = kSync;
}

int32_t GXTag::Feed(uint8_t c) {
  // Tested before the state, so one bad character also drops a partly received frame. 0x20 has a
  // single one and passes; 0xA0 has two and resets.
  if ((c >> 7) != OddParityBit(c)) {
    Reset();
    return kGXFeedTaken;
  }
  // The held tag is released by the next character of good parity, whatever the state.
  pTagM = nullptr;
  switch (nStateM) {
    case kSync: return Sync(c);
    case kLength: {
      Store(c);
      GXTagLength length;
      // The length includes marker, length and kind, so less than 4 would make the body count
      // negative.
      if (length.Decode(c) != 0 || length.Get() < kHead) {
        Reset();
        return kGXFeedBadLength;
      }
      nLengthM = length.Get();
      nBodyLeftM = nLengthM - kHead;
      nStateM = kKind;
      return kGXFeedTaken;
    }
    case kKind:
      Store(c);
      nKindM = c & 0x7F;
      if (!IsFrameKind(nKindM)) {
        Reset();
        return kGXFeedRejected;
      }
      nStateM = kBody;
      return kGXFeedTaken;
    case kBody:
      // An empty body takes the first check character as its end.
      if (nBodyLeftM > 0) {
        Store(c);
        if (--nBodyLeftM == 0) nStateM = kCheck;
      } else {
        nStateM = kCheck;
      }
      return kGXFeedTaken;
    case kCheck: return Check(c);
    default: Reset(); return kGXFeedRejected;
  }
}

int32_t GXTag::Sync(uint8_t c) {
  int32_t k = nSyncPositionM;
  bool match = c == kSyncSequence[k] || ((k == 0 || k == 2) && c == 0x1F);
  if (!match) {
    // The character is not tried again as position 0.
    nSyncPositionM = 0;
    return kGXFeedTaken;
  }
  // Positions 0 to 3 are matched but not stored, because the CRC starts at the marker.
  if (k >= 4) Store(c);
  if (k == 5) {
    nSyncPositionM = 0;
    nStateM = kLength;
  } else {
    nSyncPositionM = k + 1;
  }
  return kGXFeedTaken;
}

int32_t GXTag::Check(uint8_t c) {
  aCheckM[nChecksM++] = ((c & 0x7F) - 32) & 63;
  if (nChecksM < 3) return kGXFeedTaken;
  // The 16 bits arrive as 6, 6 and 4, the last four shifted up by two. CRC 0x1234 is sent as 4, 35
  // and 16, each plus 32, and rejoins as 4096 + 560 + 4.
  uint32_t sent = static_cast<uint32_t>(aCheckM[0] << 10 | aCheckM[1] << 4 | aCheckM[2] >> 2) & 0xFFFF;
  if (sent != FrameCrc(pCharactersM->Storage(), pCharactersM->BytesUsed())) {
    Reset();
    return kGXFeedRejected;
  }
  ref<GXDataType> tag = Build();
  if (!tag) {
    Reset();
    return kGXFeedRejected;
  }
  pTagM = tag;
  // The buffers and nChecksM keep this frame's contents, so the payload and characters can still
  // be copied out. The caller's Reset must bring nChecksM back to 0 before another frame's check
  // characters index aCheckM.
  nStateM = kSync;
  return kGXFeedTag;
}

ref<GXDataType> GXTag::Build() {
  GXTagBuffer* chars = pCharactersM;
  GXTagBuffer* payload = pPayloadM;
  // Kind 'i' passes the framing and the CRC but yields no tag, so Check rejects the frame.
  if (nKindM == 'i') return nullptr;
  payload->Clear();
  chars->RewindToStart();
  chars->Skip(kHead * 8);
  if (nKindM == 'd') {
    ref<GXGlimra2Tag> tag = new (Pool()) GXGlimra2Tag();
    // Undoes BuildBodyD position by position; the widths and the unshifted last character must
    // match there. Fill after the 17 characters is not read.
    for (int32_t i = 0; i < kGlimra2Body; i++) {
      uint32_t c = 0;
      chars->GetValue(8, &c);
      c &= 0x7F;
      if (i == kGlimra2Body - 1)
        payload->PutValue(7, c);
      else if (i < 2 || i == kGlimra2Body - 2)
        payload->PutValue(7, (c - 32) & 127);
      else
        payload->PutValue(6, (c - 32) & 63);
    }
    tag->Read(payload);
    payload->RewindToStart();
    return tag;
  }
  // Each pass turns one pair, 16 stored bits, into 13 payload bits. A pair of fill spaces decodes
  // as 13 zero bits.
  for (int32_t bits = (nLengthM - kHead) * 8; bits > 0; bits -= 16) {
    uint32_t first = 0, second = 0;
    // Characters whose low 7 bits are 0 are fill between pairs.
    do {
      if (chars->BitsRemaining() < 8) return CreateTag(Pool(), nKindM, payload);
      chars->GetValue(8, &first);
    } while ((first & 0x7F) == 0);
    if (chars->BitsRemaining() < 8) break;
    chars->GetValue(8, &second);
    payload->PutValue(13, ((first & 0x7F) - 32) + ((second & 0x7F) - 32) * 96);
  }
  return CreateTag(Pool(), nKindM, payload);
}

int32_t GXTag::CopyPayload(uint8_t* destination, int32_t room) const {
  int32_t n = pPayloadM->BytesUsed();
  // Answers the full count even when room cuts the copy short, so a result above room means
  // truncation. room must not be negative.
  memcpy(destination, pPayloadM->Storage(), static_cast<size_t>(n < room ? n : room));
  return n;
}

int32_t GXTag::CopyCharacters(uint8_t* destination, int32_t room) const {
  int32_t n = pCharactersM->BytesUsed();
  memcpy(destination, pCharactersM->Storage(), static_cast<size_t>(n < room ? n : room));
  return n;
}

void GXTag::BuildBody13(GXTagBuffer* bits, GXTagBuffer* body) {
  // 13-bit groups from the start; the last one is padded below with zeros,
  // which the zero-filled buffer reads past its written end.
  int32_t total = bits->WritePosition();
  for (int32_t done = 0; done < total; done += 13) {
    uint32_t v = 0;
    bits->GetValue(13, &v);
    // Two base-96 digits, low one first, hold 9216 values, enough for the 8192 of 13 bits. 1000
    // becomes 40 and 10, sent as 72 and 42; Build restores 40 + 10 * 96.
    body->PutByte(WithOddParity(v % 96 + 32));
    body->PutByte(WithOddParity(v / 96 + 32));
  }
}

void GXTag::BuildBodyD(GXTagBuffer* bits, GXTagBuffer* body) {
  for (int32_t i = 0; i < kGlimra2Body; i++) {
    uint32_t v = 0;
    if (i == kGlimra2Body - 1) {
      bits->GetValue(7, &v);
      body->PutByte(WithOddParity(v));
    } else if (i < 2 || i == kGlimra2Body - 2) {
      bits->GetValue(7, &v);
      // Wraps within 7 bits: 100 is sent as 4, and Build gets back (4 - 32) & 127 = 100.
      body->PutByte(WithOddParity((v + 32) % 128));
    } else {
      bits->GetValue(6, &v);
      body->PutByte(WithOddParity(v + 32));
    }
  }
}

int32_t GXTag::Encode(GXDataType* tag) {
  int32_t kind;
  switch (tag->TypeCode()) {
    case kGXAnchorTag: kind = 'A'; break;
    case kGXClipTag: kind = 'C'; break;
    case kGXGlimra3Tag: kind = 'B'; break;
    case kGXGlimra2Tag: kind = 'd'; break;
    default: return 1;
  }
  ref<GXTagBuffer> bits = new (Pool()) GXTagBuffer(GXTagBuffer::kCodecCapacity);
  ref<GXTagBuffer> body = new (Pool()) GXTagBuffer(GXTagBuffer::kCodecCapacity);
  if (tag->Write(bits)) return 1;
  if (kind == 'd')
    BuildBodyD(bits, body);
  else
    BuildBody13(bits, body);
  GXTagLength length;
  if (length.SetRounded(body->BytesUsed() + kHead)) return 1;

  GXTagBuffer* out = pCharactersM;
  // Every refusal comes before this point, so a failed Encode leaves the earlier characters in
  // place.
  out->Clear();
  if (out->BytesUsed() & 1) out->PutByte(kSpace);
  for (uint8_t c : kSyncSequence) out->PutByte(c);
  length.Write(out);
  out->PutByte(WithOddParity(static_cast<uint32_t>(kind)));
  out->PutBytes(body->WritePosition(), body->Storage());
  // Fills up to the rounded length and is covered by the CRC. 0x20 already has odd parity, so it
  // goes in unchanged.
  for (int32_t n = body->BytesUsed(); n < length.Get() - kHead; n++) out->PutByte(kSpace);
  uint16_t crc = FrameCrc(out->Storage() + kMarkerOffset, out->BytesUsed() - kMarkerOffset);
  out->PutByte(WithOddParity((crc >> 10) + 32u));
  out->PutByte(WithOddParity(((crc >> 4) & 63) + 32u));
  out->PutByte(WithOddParity((crc & 15) * 4 + 32u));
  // Line-21 captions travel in pairs of characters; the space keeps the trailer codes aligned to
  // pairs.
  if (out->BytesUsed() & 1) out->PutByte(kSpace);
  for (uint8_t c : kTrailer) out->PutByte(c);
  return 0;
}

int32_t GXTag::EncodedSize(GXDataType* tag) {
  switch (tag->TypeCode()) {
    case kGXAnchorTag:
    case kGXClipTag:
    case kGXGlimra3Tag: {
      GXTagLength length;
      // Scales the most bits the tag can take by 16 character bits per 13 payload bits: 104 bits
      // give 16 characters.
      length.SetRounded(tag->SizeInBits() * 16 / 13 / 8);
      return length.Get() + 15;
    }
    case kGXGlimra2Tag: return 32;
    default: return 15;
  }
}
