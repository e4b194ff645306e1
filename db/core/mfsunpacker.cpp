/*
 * Reads are served from one cached page, which LoadPage replaces when the position has moved into
 * another. The constructor asks for the file size once, and the bound tests in GetByte and
 * GetBytes rest on it, so both test before they load. Seek only moves the position; the next read
 * does the loading.
 */
#include "db/core/mfsunpacker.h"

#include <cstring>

#include "mfs/fsfile.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/zelcore.h"

namespace {

// Runs one file-system read in the thread's transaction or a short own one.
template <class Fn>
ZelStatus InTransaction(Fn fn) {
  bool began = TmTransaction::BeginIfNone();
  ZelStatus err = fn(TmTransaction::Current());
  // Reached when fn fails too, so a transaction begun here does not outlive the read.
  TmTransaction::CommitOrLeave(began);
  return err;
}

}  // namespace

MfsUnpacker::MfsUnpacker(ZelMempool* pool, uint32_t fsid)
    : pPoolM(pool), fsidM(fsid), pPageM(nullptr), nPageBaseM(1), sFileM(0), nPosM(0) {
  pPageM = static_cast<uint8_t*>(pool->Alloc(kPageBytes, kOwnerDatabase));
  if (!pPageM) {
    fFailedM = 1;
    return;
  }
  ZelStatus err = InTransaction([&](TmTransaction* trans) {
    uint32_t got = 0;
    return FsFile::Get(trans, FsFile::tyAny, fsidM, nullptr, 0, &got, &sFileM);
  });
  if (err) {
    sFileM = 0;
    fFailedM = 1;
  }
}

MfsUnpacker::~MfsUnpacker() {
  if (pPageM) pPoolM->Free(pPageM);
}

void MfsUnpacker::LoadPage() {
  uint32_t base = nPosM & ~(kPageBytes - 1);
  // The base starts at 1, which is no multiple of 4096, so the first call cannot match and must
  // read.
  if (base == nPageBaseM) return;
  ZelStatus err = InTransaction([&](TmTransaction* trans) {
    uint32_t got = 0, size = 0;
    uint32_t want = sFileM - base < kPageBytes ? sFileM - base : kPageBytes;
    return FsFile::GetPart(trans, FsFile::tyAny, fsidM, base, pPageM, want, &got, &size);
  });
  if (err) {
    fFailedM = 1;
    memset(pPageM, 0, kPageBytes);
  }
  // Recorded after a failed read too: the zeroed page is then served without another try until a
  // different page is loaded.
  nPageBaseM = base;
}

uint8_t MfsUnpacker::GetByte() {
  if (!pPageM || nPosM >= sFileM) {
    fFailedM = 1;
    return 0;
  }
  LoadPage();
  return pPageM[nPosM++ - nPageBaseM];
}

void MfsUnpacker::GetBytes(void* buffer, uint32_t length) {
  // Bytes past the end would be whatever the last page held: refuse them.
  if (!pPageM || nPosM > sFileM || length > sFileM - nPosM) {
    fFailedM = 1;
    if (length) memset(buffer, 0, length);
    return;
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (length) {
    LoadPage();
    // At position 4090 a request for 10 bytes copies 6, then loads the page at 4096 and copies the
    // other 4.
    uint32_t inPage = kPageBytes - (nPosM - nPageBaseM);
    uint32_t n = inPage < length ? inPage : length;
    memcpy(out, pPageM + (nPosM - nPageBaseM), n);
    out += n;
    nPosM += n;
    length -= n;
  }
}

uint32_t MfsUnpacker::SRemaining() { return sFileM - nPosM; }

void MfsUnpacker::Seek(uint32_t offset) { nPosM = offset; }

uint32_t MfsUnpacker::Tell() { return nPosM; }
