/*
 * Turns integers and byte runs into compact records and reads them back, over memory blocks,
 * files, a window of another reader, or a short prefix followed by another reader. The integer
 * packers come down to PutByte and PutBytes and the unpackers to GetByte and GetBytes, so a
 * concrete stream supplies only byte transfer and positioning. SubUnpacker and PrependUnpacker
 * wrap a parent: they translate offsets and move the parent along, so its position has to stay in
 * step with theirs. Nothing here clears a failure flag once it is set.
 */
#include "runtime/packer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/kelupath.h"
#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"

// ---- Packer ----------------------------------------------------------------

Packer::~Packer() = default;

void Packer::PutByte(uint8_t byte) { PutBytes(&byte, 1); }

// Both bytes go out in one PutBytes call, so a BlockPacker with one byte of room stores neither,
// though its position still moves by two.
void Packer::PackU16(uint16_t value) {
  uint8_t b[2];
  ZelPutBe16(b, value);
  PutBytes(b, sizeof b);
}

void Packer::PackU32(uint32_t value) {
  uint8_t b[4];
  ZelPutBe32(b, value);
  PutBytes(b, sizeof b);
}

// The first four forms keep the low 7, 14, 21 or 28 bits of the two's-complement value. The top
// kept bit is the sign, which UnpackVarInt extends again.
void Packer::PackVarInt(int32_t value) {
  uint8_t b[5];
  // For example -3 becomes 0x7d; bit 6 is set, so it reads back as negative.
  if (value >= -64 && value <= 63) {
    PutByte(static_cast<uint8_t>(value & 0x7f));
    return;
  }
  if (value >= -8192 && value <= 8191) {
    // 300 (0x012c) gives 0x81 0x2c, and -100 gives 0xbf 0x9c. The mask drops the copies of the
    // sign that the shift brings in, which would otherwise spoil the tag bits.
    b[0] = static_cast<uint8_t>(0x80 | ((value >> 8) & 0x3f));
    b[1] = static_cast<uint8_t>(value);
    PutBytes(b, 2);
  } else if (value >= -(1 << 20) && value <= (1 << 20) - 1) {
    b[0] = static_cast<uint8_t>(0xc0 | ((value >> 16) & 0x1f));
    b[1] = static_cast<uint8_t>(value >> 8);
    b[2] = static_cast<uint8_t>(value);
    PutBytes(b, 3);
  } else if (value >= -(1 << 27) && value <= (1 << 27) - 1) {
    b[0] = static_cast<uint8_t>(0xe0 | ((value >> 24) & 0x0f));
    b[1] = static_cast<uint8_t>(value >> 16);
    b[2] = static_cast<uint8_t>(value >> 8);
    b[3] = static_cast<uint8_t>(value);
    PutBytes(b, 4);
  } else {
    uint32_t u = static_cast<uint32_t>(value);
    // The four bytes that follow carry the whole value, sign included, so UnpackVarInt decodes
    // both leads alike.
    b[0] = value < 0 ? 0xf7 : 0xf0;
    b[1] = static_cast<uint8_t>(u >> 24);
    b[2] = static_cast<uint8_t>(u >> 16);
    b[3] = static_cast<uint8_t>(u >> 8);
    b[4] = static_cast<uint8_t>(u);
    PutBytes(b, 5);
  }
}

// ---- BlockPacker -----------------------------------------------------------

BlockPacker::BlockPacker(void* start, uint32_t length)
    : pStartM(static_cast<uint8_t*>(start)), sPosM(0), sEndM(length), fFailedM(0) {}

void BlockPacker::PutBytes(const void* data, uint32_t length) {
  // The sum is made in 64 bits, so a huge length cannot wrap and pass the test. A run that does
  // not fit is not stored in part.
  if (sPosM + length <= sEndM) {
    // The length test keeps memcpy from being called with a null pointer when there is nothing to
    // copy.
    if (length) memcpy(pStartM + sPosM, data, length);
  } else {
    fFailedM = 1;
  }
  // Advancing after a failure is what makes sizing work: PackU32 and then PackVarInt(300) into an
  // empty block leave Size() at 6.
  sPosM += length;
}

void BlockPacker::PutByte(uint8_t byte) {
  if (sPosM < sEndM)
    pStartM[sPosM] = byte;
  else
    fFailedM = 1;
  sPosM += 1;
}

// A refused seek leaves the position alone. Seeking to exactly the block's length is allowed, but
// the next byte written there fails.
void BlockPacker::Seek(uint32_t offset) {
  if (offset > sEndM)
    fFailedM = 1;
  else
    sPosM = offset;
}

uint32_t BlockPacker::Tell() { return static_cast<uint32_t>(sPosM); }

uint32_t BlockPacker::Size() const { return static_cast<uint32_t>(sPosM); }

// ---- FilePacker ------------------------------------------------------------

FilePacker::FilePacker(const char* path) : pFileM(nullptr), fFailedM(0) {
  // "w" semantics (create or truncate), but never follow a link planted at
  // the name, and keep new files to the box's own user.
  std::string host = KeluPath(path ? path : "");
  // O_NOFOLLOW covers the last component of the path only. The mode applies when the file is
  // created; an existing file keeps the one it has.
  int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    pFileM = fdopen(fd, "w");
    // A failed fdopen leaves the descriptor with us. After success the stream owns it and fclose
    // closes it.
    if (!pFileM) close(fd);
  }
  if (!pFileM) fFailedM = 1;
}

FilePacker::~FilePacker() {
  if (pFileM) fclose(pFileM);
}

void FilePacker::PutBytes(const void* data, uint32_t length) {
  // With length 0 fwrite returns 0, which is not less than length, so an empty write succeeds on
  // an open file.
  if (!pFileM || fwrite(data, 1, length, pFileM) < length) fFailedM = 1;
}

void FilePacker::PutByte(uint8_t byte) {
  if (!pFileM || fputc(byte, pFileM) == EOF) fFailedM = 1;
}

void FilePacker::Seek(uint32_t offset) {
  if (!pFileM || fseeko(pFileM, static_cast<off_t>(offset), SEEK_SET) != 0) fFailedM = 1;
}

uint32_t FilePacker::Tell() {
  off_t at = pFileM ? ftello(pFileM) : -1;
  // Catches both the -1 of a missing or failing stream and an offset that 32 bits cannot hold. The
  // 0 returned then looks like the start of the file; the flag tells them apart.
  if (at < 0 || at > static_cast<off_t>(UINT32_MAX)) {
    fFailedM = 1;
    return 0;
  }
  return static_cast<uint32_t>(at);
}

// Call this after the last write: the fclose in the destructor flushes too, but has no way to
// report a failure.
int32_t FilePacker::Failed() {
  if (pFileM && fflush(pFileM) != 0) fFailedM = 1;
  return fFailedM;
}

// ---- Unpacker --------------------------------------------------------------

Unpacker::~Unpacker() = default;

// Serves readers that do not override it, such as PrependUnpacker::Base, where one byte may come
// from the prefix or from the parent.
uint8_t Unpacker::GetByte() {
  uint8_t b = 0;
  GetBytes(&b, 1);
  return b;
}

int32_t Unpacker::AtEnd() { return SRemaining() == 0 ? 1 : 0; }
int32_t Unpacker::IsReasonable(uint32_t) { return 1; }
int32_t Unpacker::IsAvailable(uint32_t) { return 1; }
void Unpacker::AddMark(uint32_t) {}
void Unpacker::DropMark(uint32_t) {}

uint16_t Unpacker::UnpackU16() {
  uint8_t b[2] = {};
  GetBytes(b, sizeof b);
  return ZelGetBe16(b);
}

uint32_t Unpacker::UnpackU32() {
  uint8_t b[4] = {};
  GetBytes(b, sizeof b);
  return ZelGetBe32(b);
}

// The lead byte's top bits choose how many bytes follow, and its remaining bits are the high end
// of the value. The result is put together unsigned and sign-extended at the end.
int32_t Unpacker::UnpackVarInt() {
  // Lets the check after decoding tell a failure inside this integer from one that was already
  // there.
  int32_t before = fFailedM;
  uint8_t lead = GetByte();
  uint8_t b[4] = {};
  uint32_t raw;
  int bits;  // width of the two's-complement value
  if (lead < 0x80) {
    raw = lead;
    bits = 7;
  } else if ((lead & 0xc0) == 0x80) {
    GetBytes(b, 1);
    raw = (uint32_t{lead & 0x3fu} << 8) | b[0];
    bits = 14;
  } else if ((lead & 0xe0) == 0xc0) {
    GetBytes(b, 2);
    raw = (uint32_t{lead & 0x1fu} << 16) | (uint32_t{b[0]} << 8) | b[1];
    bits = 21;
  } else if ((lead & 0xf0) == 0xe0) {
    GetBytes(b, 3);
    raw = (uint32_t{lead & 0x0fu} << 24) | (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
    bits = 28;
  } else if (lead == 0xf0 || lead == 0xf7) {
    GetBytes(b, 4);
    raw = ZelGetBe32(b);
    bits = 32;
  } else {
    fFailedM = 1;
    return 0;
  }
  // An integer cut short reads as 0 rather than as its lead byte's bits.
  if (!before && fFailedM) return 0;
  // 0xbf 0x9c gives raw 0x3f9c with 14 bits; bit 13 is set, so the bits above are filled and the
  // result is 0xffffff9c, or -100. The 32-bit form is left out, since it is complete and a shift
  // by 32 is undefined.
  if (bits < 32 && (raw & (1u << (bits - 1)))) raw |= ~((1u << bits) - 1);
  return static_cast<int32_t>(raw);
}

// Moves the position only: the failure flag stays set, and a FileUnpacker that has failed ignores
// the seek.
void Unpacker::Restore(const Markpoint& mark) { Seek(mark.Offset()); }

Unpacker::Markpoint::Markpoint(Unpacker* reader) : pReaderM(reader), sOffsetM(reader->Tell()) {
  pReaderM->AddMark(sOffsetM);
}

// Drops the offset that was marked, wherever the reader stands now. The reader must outlive the
// mark.
Unpacker::Markpoint::~Markpoint() { pReaderM->DropMark(sOffsetM); }

// ---- BlockUnpacker ---------------------------------------------------------

BlockUnpacker::BlockUnpacker(const void* start, uint32_t length)
    : pStartM(static_cast<const uint8_t*>(start)), pPosM(pStartM), pEndM(pStartM + length) {}

uint8_t BlockUnpacker::GetByte() {
  if (pPosM >= pEndM) {
    fFailedM = 1;
    return 0;
  }
  return *pPosM++;
}

void BlockUnpacker::GetBytes(void* buffer, uint32_t length) {
  // Compares lengths rather than pointers, because forming a pointer beyond the end of the block
  // is already undefined.
  if (length > static_cast<size_t>(pEndM - pPosM)) {
    fFailedM = 1;
    memset(buffer, 0, length);
    return;
  }
  if (length) memcpy(buffer, pPosM, length);
  pPosM += length;
}

uint32_t BlockUnpacker::SRemaining() { return static_cast<uint32_t>(pEndM - pPosM); }

void BlockUnpacker::Seek(uint32_t offset) {
  pPosM = offset < static_cast<size_t>(pEndM - pStartM) ? pStartM + offset : pEndM;
}

uint32_t BlockUnpacker::Tell() { return static_cast<uint32_t>(pPosM - pStartM); }

// ---- FileUnpacker ----------------------------------------------------------

FileUnpacker::FileUnpacker(const char* path) {
  std::string host = KeluPath(path ? path : "");
  fdM = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  // A pipe fails here and is refused. Where this leaves the descriptor's own position does not
  // matter, since ReadAt passes its offset to pread.
  off_t end = fdM < 0 ? -1 : lseek(fdM, 0, SEEK_END);
  // Offsets of the packed format are 32 bits; a larger file cannot be read.
  if (end < 0 || end > static_cast<off_t>(UINT32_MAX)) {
    fFailedM = 1;
    return;
  }
  sTotalM = static_cast<uint32_t>(end);
  // Stays null when the constructor fails; GetByte and GetBytes test the flag before they reach
  // the block.
  pBlockM.reset(new uint8_t[kBlockBytes]);
}

FileUnpacker::~FileUnpacker() {
  if (fdM >= 0) close(fdM);
}

uint32_t FileUnpacker::ReadAt(uint32_t offset, uint8_t* to, uint32_t length) {
  // Counts calls, so one that loops over several short reads still adds one.
  nReadsM++;
  uint32_t done = 0;
  while (done < length) {
    ssize_t n = pread(fdM, to + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // an error, or the file cut short since it was measured
    done += static_cast<uint32_t>(n);
  }
  return done;
}

bool FileUnpacker::Load(uint32_t offset) {
  // One unsigned comparison covers both ends: an offset below the base wraps to a huge number. A
  // length of 0 matches no offset, so an empty block is always read.
  if (offset - sBlockBaseM < sBlockLengthM) return true;
  // Blocks on their own boundaries, so that a seek back a little into the
  // previous block and on again reads each block once.
  uint32_t base = offset - offset % kBlockBytes;
  // With a size of 100000 and offset 70000 the base is 65536 and the length 34464.
  uint32_t length = sTotalM - base < kBlockBytes ? sTotalM - base : kBlockBytes;
  // A file cut short still answers the bytes it kept.
  sBlockBaseM = base;
  sBlockLengthM = ReadAt(base, pBlockM.get(), length);
  return offset - base < sBlockLengthM;
}

uint8_t FileUnpacker::GetByte() {
  if (fFailedM) return 0;
  if (sPosM >= sTotalM || !Load(sPosM)) {
    fFailedM = 1;
    return 0;
  }
  return pBlockM[sPosM++ - sBlockBaseM];
}

void FileUnpacker::GetBytes(void* buffer, uint32_t length) {
  uint8_t* to = static_cast<uint8_t*>(buffer);
  // Seek clamps sPosM to sTotalM and reads stop there, so the subtraction cannot wrap.
  if (fFailedM || length > sTotalM - sPosM) {
    // Zeros rather than stale bytes, like every other failed read.
    fFailedM = 1;
    memset(buffer, 0, length);
    return;
  }
  uint32_t at = sPosM;
  for (uint32_t left = length; left > 0;) {
    bool ok;
    uint32_t n;
    // Small pieces go through the block so that later reads nearby find it filled. Reading 200000
    // bytes at 65000 with block 0 loaded copies 536 from the block and fetches the other 199464
    // directly.
    if (at - sBlockBaseM < sBlockLengthM || left < kBlockBytes) {
      ok = Load(at);
      n = ok ? sBlockBaseM + sBlockLengthM - at : 0;
      if (n > left) n = left;
      if (ok) memcpy(to, pBlockM.get() + (at - sBlockBaseM), n);
    } else {
      // A large read goes straight to its buffer.
      n = left;
      ok = ReadAt(at, to, n) == n;
    }
    if (!ok) {
      fFailedM = 1;
      // Clears from the start of the buffer, so pieces already copied are wiped too.
      memset(buffer, 0, length);
      return;
    }
    to += n;
    at += n;
    left -= n;
  }
  // Stored only after everything has arrived, which is what keeps the position on failure.
  sPosM = at;
}

void FileUnpacker::Seek(uint32_t offset) {
  if (fFailedM) return;
  sPosM = offset < sTotalM ? offset : sTotalM;
}

// ---- SubUnpacker -----------------------------------------------------------

SubUnpacker::SubUnpacker(Unpacker* parent, uint32_t size)
    : pParentM(parent), sBaseM(parent->Tell()), sSizeM(size), sPosM(0) {}

uint8_t SubUnpacker::GetByte() {
  if (sPosM >= sSizeM) {
    fFailedM = 1;
    return 0;
  }
  sPosM++;
  return pParentM->GetByte();
}

void SubUnpacker::GetBytes(void* buffer, uint32_t length) {
  // Seek may leave sPosM beyond the window, so this is tested before the subtraction that would
  // wrap.
  if (sPosM > sSizeM || length > sSizeM - sPosM) {
    fFailedM = 1;
    memset(buffer, 0, length);
    return;
  }
  sPosM += length;
  pParentM->GetBytes(buffer, length);
}

// After a seek past the window nothing is left; a wrapped difference would
// pass any caller's length check.
uint32_t SubUnpacker::SRemaining() { return sPosM < sSizeM ? sSizeM - sPosM : 0; }

// Offsets count from the start of the window: if it was made at parent offset 100, Seek(8) moves
// the parent to 108.
void SubUnpacker::Seek(uint32_t offset) {
  pParentM->Seek(sBaseM + offset);
  sPosM = offset;
}

uint32_t SubUnpacker::Tell() { return pParentM->Tell() - sBaseM; }
int32_t SubUnpacker::IsReasonable(uint32_t length) { return pParentM->IsReasonable(length); }
int32_t SubUnpacker::IsAvailable(uint32_t length) { return pParentM->IsAvailable(length); }
void SubUnpacker::AddMark(uint32_t offset) { pParentM->AddMark(sBaseM + offset); }
void SubUnpacker::DropMark(uint32_t offset) { pParentM->DropMark(sBaseM + offset); }

// ---- PrependUnpacker -------------------------------------------------------

PrependUnpacker::Base::Base(const void* bytes, uint32_t count, Unpacker* parent)
    : nCountM(0), pParentM(parent), sParentStartM(parent->Tell()), sPosM(0) {
  if (count > kMaxPrepend) {
    fFailedM = 1;
    return;
  }
  if (count) memcpy(aBufferM, bytes, count);
  nCountM = count;
}

// With 4 prepended bytes and a parent that started at 10, positions 0 to 4 map to 10 and position
// 6 maps to 12.
uint32_t PrependUnpacker::Base::ParentOffset(uint32_t position) const {
  return position > nCountM ? sParentStartM + (position - nCountM) : sParentStartM;
}

void PrependUnpacker::Base::GetBytes(void* buffer, uint32_t length) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // Someone moved the parent behind our back: what it would yield is not
  // what follows our position.
  if (pParentM->Tell() != ParentOffset(sPosM)) {
    fFailedM = 1;
    memset(buffer, 0, length);
    return;
  }
  // A read may straddle the seam: with 4 prepended bytes, 5 bytes at position 3 take one from the
  // buffer and four from the parent.
  uint32_t fromBuffer = 0;
  if (sPosM < nCountM) {
    fromBuffer = nCountM - sPosM < length ? nCountM - sPosM : length;
    memcpy(out, aBufferM + sPosM, fromBuffer);
  }
  if (length > fromBuffer) {
    pParentM->GetBytes(out + fromBuffer, length - fromBuffer);
    // Callers test this reader, so the parent's flag is copied here, an earlier failure of the
    // parent included.
    if (pParentM->Failed()) fFailedM = 1;
  }
  // Moves on even if the parent failed. A parent that kept its position then no longer matches
  // ParentOffset, so the next read fails as well.
  sPosM += length;
}

uint32_t PrependUnpacker::Base::SRemaining() {
  return pParentM->SRemaining() + (sPosM < nCountM ? nCountM - sPosM : 0);
}

void PrependUnpacker::Base::Seek(uint32_t offset) {
  sPosM = offset;
  // A seek into the prepended bytes puts the parent back at its starting offset, ready to follow
  // them. If the parent clamps the offset, the position check in GetBytes fails the next read.
  pParentM->Seek(ParentOffset(offset));
  if (pParentM->Failed()) fFailedM = 1;
}

uint32_t PrependUnpacker::Base::Tell() { return sPosM; }

PrependUnpacker::Forward::Forward(const void* bytes, uint32_t count, Unpacker* parent)
    : Base(bytes, count, parent) {}

void PrependUnpacker::Forward::Seek(uint32_t offset) {
  if (offset < sPosM) {
    fFailedM = 1;
    return;
  }
  Base::Seek(offset);
}

void PrependUnpacker::Forward::AddMark(uint32_t) { fFailedM = 1; }
void PrependUnpacker::Forward::DropMark(uint32_t) { fFailedM = 1; }

// Base is built first and does not move the parent, so the mark falls on sParentStartM, the lowest
// offset a seek here can ask for.
PrependUnpacker::Seekable::Seekable(const void* bytes, uint32_t count, Unpacker* parent)
    : Base(bytes, count, parent), markM(parent) {}
