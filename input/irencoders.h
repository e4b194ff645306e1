#pragma once
// The front-panel micros' byte formats of a pulse train. An encoder is
// made from a blast record and encodes it whole in its constructor; the
// bytes stay the encoder's until it is destroyed.
#include <cstdint>

// A pulse train handed to an encoder: 16-bit durations in 57.6 kHz counts,
// alternately mark and space, starting with a mark.
struct IrBlastRecord {
  uint32_t carrier;  // hertz
  uint32_t count;    // entries
  uint32_t total;    // milliseconds, for the caller
  const uint16_t* entries;
};

class ProtoDevice {
 public:
  virtual const uint8_t* Data() { return bufferM; }
  // Bytes for the Atmel encoders, 32-bit words for the ASIC one.
  virtual uint32_t Size() = 0;
  // Appends one duration; false (logged) when it no longer fits.
  virtual bool Put(uint32_t index, uint16_t duration) = 0;
  virtual uint8_t CarrierCode(uint32_t hertz) = 0;
  virtual ~ProtoDevice();

 protected:
  // `name` and `line` go into the full buffer's log line.
  ProtoDevice(uint32_t capacity, const char* name, int32_t line);
  // Runs Put over the record's entries until one no longer fits or one
  // fills the buffer exactly.
  void Encode(const IrBlastRecord& record, uint32_t headerBytes);
  // Logs that the buffer is full at entry `index`.
  void Full(uint32_t index);

  uint8_t* writeM;
  uint8_t* bufferM;
  uint32_t capacityM;
  const char* nameM;
  int32_t lineM;
};

// The newer micro: 'G', the carrier code, the body length (low byte first),
// then one byte per duration below 256, else 0x01 and the duration low byte
// first.
class NewAtmel : public ProtoDevice {
 public:
  static constexpr uint32_t kBytes = 1024;
  explicit NewAtmel(const IrBlastRecord& record);
  uint32_t Size() override;
  bool Put(uint32_t index, uint16_t duration) override;
  uint8_t CarrierCode(uint32_t hertz) override;
};

// The older micro: the same header; long durations as 0xFF 0x00 pairs of
// 255 counts each, then the rest.
class OldAtmel : public ProtoDevice {
 public:
  static constexpr uint32_t kBytes = 1024;
  explicit OldAtmel(const IrBlastRecord& record);
  uint32_t Size() override;
  bool Put(uint32_t index, uint16_t duration) override;
  uint8_t CarrierCode(uint32_t hertz) override;
};

// The ASIC micro: big-endian words, the carrier code first, then
// 0x30000000 + v for a mark and 0x20000000 + v for a space.
class Asic_3_Chip : public ProtoDevice {
 public:
  static constexpr uint32_t kWords = 1024;
  explicit Asic_3_Chip(const IrBlastRecord& record);
  uint32_t Size() override;
  bool Put(uint32_t index, uint16_t duration) override;
  uint8_t CarrierCode(uint32_t hertz) override;
};
