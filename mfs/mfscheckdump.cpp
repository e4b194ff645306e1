// The tar dump: every node as a member, written in blocks and switched to
// a numbered file before it grows too large.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mfs/fsstream.h"
#include "mfs/mfscheck_internal.h"
#include "mfs/tmtrans.h"
#include "runtime/zelassert.h"
#include "runtime/zelwrite.h"

using namespace mfscheck_internal;

namespace {

constexpr uint32_t kTarBlock = 512;
// 20 blocks of 512 bytes make a 10240-byte buffer, the unit in which Flush writes while the dump
// is running.
constexpr uint32_t kTarBlocksPerWrite = 20;

}  // namespace

namespace mfscheck {

// The name is made in the body because MfsCheckDumpName both fills nameM and tells whether the
// pattern takes a number. Without one, nameM is the plain name and no second file can follow.
Dump::Dump(const std::string& name, uint64_t switchBytes)
    : patternM(name),
      fNumberedM(false),
      iFileM(1),
      fdM(-1),
      cTotalM(0),
      cSwitchM(switchBytes),
      bufferM(kTarBlock * kTarBlocksPerWrite),
      cBufferedM(0) {
  fNumberedM = MfsCheckDumpName(patternM, iFileM, &nameM);
  Open();
}

Dump::~Dump() {
  if (fdM >= 0) close(fdM);
}

void Dump::Open() {
  // The name comes from the command line: never follow a planted link.
  fdM = open(nameM.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fdM < 0) {
    perror("Can't open output");
    exit(1);
  }
}

void Dump::Fail(const char* why) {
  fprintf(stderr, "Error in Dump: %s\n", why);
  exit(1);
}

// The total is compared after the write, so a file passes the switch size by at most one buffer:
// with the default, 2147418112 + 10240 = 2147428352, still below 2^31. A switch may fall inside a
// member, whose remaining bytes then start the next file.
bool Dump::Flush() {
  if (cBufferedM == 0) return true;
  if (!ZelWriteAll(fdM, bufferM.data(), cBufferedM)) {
    if (errno) {
      perror("Error writing data");
    } else {
      fprintf(stderr, "Error writing data: short write\n");
    }
    return false;
  }
  cTotalM += cBufferedM;
  cBufferedM = 0;
  if (cTotalM > cSwitchM) {
    PRINT(3, "Approaching 2-gigabyte file size...\n");
    // Without a number the next file would have the same name, and opening it would truncate what
    // was just written.
    if (!fNumberedM) {
      PRINT(3, "Dump aborted!\n");
      return false;
    }
    close(fdM);
    fdM = -1;
    MfsCheckDumpName(patternM, ++iFileM, &nameM);
    PRINT(3, "Switching to output file %s\n", nameM.c_str());
    Open();
    cTotalM = 0;
  }
  return true;
}

// Copies in pieces and flushes as soon as the buffer is full, so there is room again at the top of
// the loop. With 10000 bytes buffered, a 1000-byte Put copies 240, flushes, then copies the other
// 760.
bool Dump::Put(const void* data, uint32_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    uint32_t n = std::min(size, static_cast<uint32_t>(bufferM.size()) - cBufferedM);
    memcpy(bufferM.data() + cBufferedM, p, n);
    cBufferedM += n;
    p += n;
    size -= n;
    if (cBufferedM == bufferM.size() && !Flush()) return false;
  }
  return true;
}

// Plays the stream and copies its recorded records one by one. Once Play has succeeded, each way
// out stops the stream again. *why is set only on failure.
bool Dump::DumpStream(const FsNode* h, const char** why) {
  const uint32_t fsid = h->idM, sRec = h->sRecInUseM;
  ZelStatus err = FsStream::Play(nullptr, fsid, h->sRecMaxM, 0);
  if (err) {
    fprintf(stderr, "err = %s\n", ZelErrorName(err));
    *why = "error in FsStream::Play";
    return false;
  }
  // malloc(0) may return null, which would be taken for lack of memory, hence at least 1 byte.
  uint8_t* record = static_cast<uint8_t*>(malloc(sRec ? sRec : 1));
  if (!record) {
    fprintf(stderr, "Can't malloc %ld-byte play buffer!\n", static_cast<long>(sRec));
    FsStream::Stop(fsid);
    *why = "out of memory";
    return false;
  }
  bool good = true;
  for (uint32_t i = 0; i < h->cRecRecordedM && good; i++) {
    err = FsStream::Read(fsid, i, record, sRec);
    if (err) {
      fprintf(stderr, "Error %d reading record %ld!\n", static_cast<int>(err), static_cast<long>(i));
      *why = "can't read stream file";
      good = false;
    } else if (!Put(record, sRec)) {
      *why = "i/o failure";
      good = false;
    }
  }
  free(record);
  // Stop runs even after a failed read, but its own error is reported only when nothing failed
  // before, so the first reason survives.
  if (FsStream::Stop(fsid) != kZelOk && good) {
    *why = "can't Stop() stream file";
    good = false;
  }
  return good;
}

void Dump::During(const FsNode* h, const uint8_t* contents, uint32_t) {
  uint8_t block[kTarBlock];
  MfsCheckTarHeader(h, block);
  if (!Put(block, kTarBlock)) Fail("i/o failure");
  uint64_t size = 0;
  if (h->typeM == FsFile::tyFile || h->typeM == FsFile::tyDir || h->typeM == FsFile::tyDb) {
    size = h->sizeM;
    // When the scan hands over no contents, the file is read in 64 KiB parts. An empty file then
    // skips the loop.
    if (contents) {
      if (!Put(contents, h->sizeM)) Fail("i/o failure");
    } else {
      std::vector<uint8_t> chunk(64 * 1024);
      for (uint32_t offset = 0; offset < h->sizeM;) {
        uint32_t want = std::min<uint32_t>(static_cast<uint32_t>(chunk.size()), h->sizeM - offset);
        uint32_t got = 0, fileSize = 0;
        ZelStatus err = FsFile::GetPart(TmTransaction::Current(), h->typeM, h->idM, offset, chunk.data(), want,
                                        &got, &fileSize);
        if (err) {
          fprintf(stderr, "FsFile::GetPart failed on file %ld: %s\n", static_cast<long>(h->idM), ZelErrorName(err));
          exit(1);
        }
        // The header with the size is already out, so the data must match it exactly. A full read
        // also guarantees that offset advances.
        ZelAssert(got == want && fileSize == h->sizeM);
        if (!Put(chunk.data(), got)) Fail("i/o failure");
        offset += got;
      }
    }
  } else if (h->typeM == FsFile::tyStream) {
    size = StreamBytes(h);
    const char* why = nullptr;
    if (!DumpStream(h, &why)) Fail(why);
  } else {
    Fail("Unknown file format.  Fatal error.");
  }
  static const uint8_t kZeros[kTarBlock] = {};
  // Members are padded to whole blocks: 1300 bytes leave a tail of 276, so 236 zeros follow. A
  // tail of 0 adds nothing.
  uint32_t tail = static_cast<uint32_t>(size % kTarBlock);
  if (tail && !Put(kZeros, kTarBlock - tail)) Fail("i/o failure");
}

// Writes the last, partly filled buffer directly instead of through Flush, which might abort or
// open another file after the final bytes.
void Dump::After() {
  if (cBufferedM == 0) return;
  if (!ZelWriteAll(fdM, bufferM.data(), cBufferedM)) {
    fprintf(stderr, "i/o error writing last bit\n");
    exit(1);
  }
  cTotalM += cBufferedM;
  cBufferedM = 0;
}

}  // namespace mfscheck
