#pragma once
// The guide stream encoder the tests read back: bits most significant
// first, object headers, descriptors, multiple-string structures in the
// four compressions, and frames. Written from the stream's tables; it shares
// only the text tables (code words, dictionary) with the decoder.
#include <cstdint>
#include <string>
#include <vector>

namespace guideenc {

using Bytes = std::vector<uint8_t>;

// Bits most significant first.
class BitWriter {
 public:
  // n 0..32 low bits of value.
  void Put(uint32_t value, int n);
  void PutBytes(const Bytes& bytes);
  void PutBytes(const std::string& bytes);
  // Zero bits up to the next byte.
  void Align();
  bool Aligned() const { return bitsM == 0; }
  size_t ByteCount() const { return bytesM.size(); }
  // REQUIRES: aligned.
  const Bytes& Data() const { return bytesM; }

 private:
  Bytes bytesM;
  int bitsM = 0;  // bits used in the last byte
};

// The 12-byte object header (reserved sent as 65535).
Bytes ObjectHeader(uint8_t type, uint8_t version, uint32_t timeFirstReferenced, uint32_t objectId);

// tag, length (8 bits below tag 0x80, else 16), body.
Bytes Descriptor(uint8_t tag, const Bytes& body);
// The descriptor loop's bytes with their 16-bit length in front.
Bytes DescriptorLoop(const std::vector<Bytes>& descriptors);

// Compressions of a multiple-string entry.
enum Compression : uint8_t { kNone = 0, kTitle = 1, kDescription = 2, kDictionary = 3 };

// Text (ISO 8859-1 bytes) in a compression: type 0 the bytes; 1 and 2 the
// code words of the title or description book (escapes for what the book
// cannot code, a terminating code word at the end); 3 dictionary words,
// fragments and literals. Any other type answers the bytes unchanged.
Bytes Compress(uint8_t compression, const std::string& text);

struct Entry {
  uint8_t language;     // 5 bits
  uint8_t compression;  // 3 bits
  std::string text;     // compressed with Compress unless raw is set
  bool raw = false;     // text is already the compressed_data
};
// number_of_strings, then each entry's language, compression, length, data.
Bytes MultipleStrings(const std::vector<Entry>& entries);

// Where and how an object travels.
struct FrameShape {
  uint16_t networkId = 1;
  uint16_t scid = 0x100;
  uint8_t carousel = 0x01;
  uint16_t messageCode = 0x0601;
  uint32_t maxFrame = 4096;  // frame length at most, 32..4096
  uint32_t stamp = 0;
};

// An object's bytes (header and body) as frames: a start frame with the
// 24-byte header, then 12-byte-header frames; start and end flags; lengths
// padded to a multiple of 4, at least 32. The start frame's objectSize is the
// object's byte count and its object frame length the reassembled size.
std::vector<Bytes> Frames(const Bytes& object, const FrameShape& shape);
// The frames concatenated, as a recorded stream holds them.
Bytes Stream(const std::vector<Bytes>& frames);
// A frame from its parts (flags, object fields for a start frame).
Bytes Frame(uint8_t flags, const Bytes& payload, const FrameShape& shape, uint32_t objectFrameLength,
            uint32_t objectSize);

// Big-endian stores into a byte vector.
void Put16(Bytes* b, size_t at, uint16_t v);
void Put24(Bytes* b, size_t at, uint32_t v);
void Put32(Bytes* b, size_t at, uint32_t v);
void Append(Bytes* b, const Bytes& more);

}  // namespace guideenc
