#pragma once
// Byte-stream writers and readers of packed records.
//
// Every packer and unpacker carries a sticky failure flag instead of
// returning errors: running out of room, running past the end or reading bad
// data sets the flag, later calls go on harmlessly (failed reads deliver
// zeros), and the caller tests Failed() once after a group of operations.
//
// Packed integers: 16- and 32-bit words big-endian, and a signed variable
// integer of one to five bytes:
//   0xxxxxxx                     -64 .. 63
//   10xxxxxx + 1 byte            -8192 .. 8191
//   110xxxxx + 2 bytes           -2^20 .. 2^20 - 1
//   1110xxxx + 3 bytes           -2^27 .. 2^27 - 1
//   0xf0 / 0xf7 + 4 bytes        any other value (0xf7 when negative)
//
// Not counted objects; each belongs to one thread at a time.
#include <cstdint>
#include <cstdio>
#include <memory>

class Packer {
 public:
  virtual ~Packer();
  // Append at the position; a failure sets the flag, never asserts.
  virtual void PutBytes(const void* data, uint32_t length) = 0;
  virtual void PutByte(uint8_t byte);
  // Offset from the start of the stream.
  virtual void Seek(uint32_t offset) = 0;
  virtual uint32_t Tell() = 0;

  void PackU16(uint16_t value);
  void PackU32(uint32_t value);
  // Always the shortest form; the one-byte form goes through PutByte, the
  // longer ones through a single PutBytes.
  void PackVarInt(int32_t value);
};

// Writes into a caller's block. On overflow the position still advances, so
// packing once into an empty block and reading Size() sizes a record.
class BlockPacker : public Packer {
 public:
  BlockPacker(void* start, uint32_t length);

  void PutBytes(const void* data, uint32_t length) override;
  void PutByte(uint8_t byte) override;
  // Sets the flag when offset exceeds the block's length.
  void Seek(uint32_t offset) override;
  uint32_t Tell() override;

  // Bytes written, or that would have been written on overflow.
  uint32_t Size() const;
  int32_t Failed() const { return fFailedM; }

 private:
  uint8_t* pStartM;
  uint64_t sPosM;  // may run past sEndM; 64 bits so it never wraps
  uint64_t sEndM;
  int32_t fFailedM;
};

// Writes a file (box path, mapped under "KELU_ROOT"): created or truncated,
// never through a symbolic link, mode 0600 when new.
class FilePacker : public Packer {
 public:
  // A file that cannot be opened sets the flag at once.
  explicit FilePacker(const char* path);
  ~FilePacker() override;

  void PutBytes(const void* data, uint32_t length) override;
  void PutByte(uint8_t byte) override;
  void Seek(uint32_t offset) override;
  uint32_t Tell() override;

  // Flushes first, so a write the stream had only buffered is counted.
  int32_t Failed();

 private:
  FILE* pFileM;
  int32_t fFailedM;
};

class Unpacker {
 public:
  // Keeps a reader able to seek back to the offset it marks, for as long as
  // it lives.
  class Markpoint {
   public:
    explicit Markpoint(Unpacker* reader);
    virtual ~Markpoint();
    Markpoint(const Markpoint&) = delete;
    Markpoint& operator=(const Markpoint&) = delete;

    Unpacker* Reader() const { return pReaderM; }
    uint32_t Offset() const { return sOffsetM; }

   private:
    Unpacker* pReaderM;
    uint32_t sOffsetM;
  };

  Unpacker() : fFailedM(0) {}
  virtual ~Unpacker();

  // 0 to 255; 0 with the flag set past the end.
  virtual uint8_t GetByte();
  // Exactly length bytes or the flag (the buffer then zero-filled).
  virtual void GetBytes(void* buffer, uint32_t length) = 0;
  // Bytes left from the position to the end.
  virtual uint32_t SRemaining() = 0;
  // 1 when SRemaining() is 0.
  virtual int32_t AtEnd();
  virtual void Seek(uint32_t offset) = 0;
  virtual uint32_t Tell() = 0;
  // Readers of streams that arrive over time answer these; the random-access
  // readers here say yes and need no marks.
  virtual int32_t IsReasonable(uint32_t length);
  virtual int32_t IsAvailable(uint32_t length);
  virtual void AddMark(uint32_t offset);
  virtual void DropMark(uint32_t offset);

  uint16_t UnpackU16();
  uint32_t UnpackU32();
  // A five-byte lead other than 0xf0 / 0xf7, or input that ends inside the
  // integer, sets the flag and reads as 0.
  int32_t UnpackVarInt();
  // Seeks back to the mark's offset. REQUIRES: the mark is on this reader.
  void Restore(const Markpoint& mark);

  int32_t Failed() const { return fFailedM; }

 protected:
  int32_t fFailedM;
};

class BlockUnpacker : public Unpacker {
 public:
  BlockUnpacker(const void* start, uint32_t length);

  uint8_t GetByte() override;
  // More than is left: flag set, buffer zero-filled, position unchanged.
  void GetBytes(void* buffer, uint32_t length) override;
  uint32_t SRemaining() override;
  // Clamped to the end.
  void Seek(uint32_t offset) override;
  uint32_t Tell() override;

 private:
  const uint8_t* pStartM;
  const uint8_t* pPosM;
  const uint8_t* pEndM;
};

// Reads a file (box path, mapped under "KELU_ROOT") in blocks: readers take
// a file byte by byte and seek back to repeat a piece, and a block answers
// both from memory. The size is measured once when opening; reads stop there
// even if the file grows meanwhile. A read past it, past the end of a file
// cut short meanwhile, or a read error sets the flag (the buffer then
// zero-filled, the position kept).
class FileUnpacker : public Unpacker {
 public:
  static constexpr uint32_t kBlockBytes = 64 * 1024;

  // A file that cannot be opened, is no seekable file or is over 4 GiB sets
  // the flag at once.
  explicit FileUnpacker(const char* path);
  ~FileUnpacker() override;
  FileUnpacker(const FileUnpacker&) = delete;
  FileUnpacker& operator=(const FileUnpacker&) = delete;

  uint8_t GetByte() override;
  void GetBytes(void* buffer, uint32_t length) override;
  uint32_t SRemaining() override { return sTotalM - sPosM; }
  // To min(offset, size). Once failed, Seek does nothing and Tell answers 0.
  void Seek(uint32_t offset) override;
  uint32_t Tell() override { return fFailedM ? 0 : sPosM; }

  // Reads from the file made, for tests.
  uint32_t nReadsM = 0;

 private:
  // Up to length bytes at offset: fewer at an error or the file's end.
  uint32_t ReadAt(uint32_t offset, uint8_t* to, uint32_t length);
  // Makes the block hold the offset, or false. REQUIRES: offset < sTotalM.
  bool Load(uint32_t offset);

  int fdM = -1;
  uint32_t sTotalM = 0;
  uint32_t sPosM = 0;
  std::unique_ptr<uint8_t[]> pBlockM;
  uint32_t sBlockBaseM = 0;
  uint32_t sBlockLengthM = 0;  // 0: the block holds nothing
};

// A window of `size` bytes of the parent, starting at the parent's offset
// when made. Reads past the window set this reader's flag; the parent's own
// failures stay in the parent's flag. The parent must not be used directly
// while the window is in use.
class SubUnpacker : public Unpacker {
 public:
  SubUnpacker(Unpacker* parent, uint32_t size);

  uint8_t GetByte() override;
  void GetBytes(void* buffer, uint32_t length) override;
  uint32_t SRemaining() override;
  // No bound test: the parent decides what lies beyond the window.
  void Seek(uint32_t offset) override;
  uint32_t Tell() override;
  int32_t IsReasonable(uint32_t length) override;
  int32_t IsAvailable(uint32_t length) override;
  void AddMark(uint32_t offset) override;
  void DropMark(uint32_t offset) override;

 private:
  Unpacker* pParentM;
  uint32_t sBaseM;
  uint32_t sSizeM;
  uint32_t sPosM;
};

// Yields a few bytes already consumed, then goes on with the parent from its
// offset when made. Forward only reads on; Seekable may seek anywhere.
class PrependUnpacker {
 public:
  static constexpr uint32_t kMaxPrepend = 256;

  class Base : public Unpacker {
   public:
    // More than kMaxPrepend bytes sets the flag; they are not kept.
    Base(const void* bytes, uint32_t count, Unpacker* parent);

    void GetBytes(void* buffer, uint32_t length) override;
    uint32_t SRemaining() override;
    void Seek(uint32_t offset) override;
    uint32_t Tell() override;

   protected:
    uint32_t ParentOffset(uint32_t position) const;

    uint8_t aBufferM[kMaxPrepend];
    uint32_t nCountM;
    Unpacker* pParentM;
    uint32_t sParentStartM;
    uint32_t sPosM;
  };

  class Forward : public Base {
   public:
    Forward(const void* bytes, uint32_t count, Unpacker* parent);
    // Going back sets the flag.
    void Seek(uint32_t offset) override;
    // Marks are refused: they set the flag.
    void AddMark(uint32_t offset) override;
    void DropMark(uint32_t offset) override;
  };

  class Seekable : public Base {
   public:
    Seekable(const void* bytes, uint32_t count, Unpacker* parent);

   private:
    Unpacker::Markpoint markM;  // on the parent, at its offset when made
  };
};
