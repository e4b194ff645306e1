// The pool's diagnostics: consistency checks, statistics, leak reports and
// the dump file the pool viewer reads.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/mempool_internal.h"
#include "runtime/poolregistry.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zelwrite.h"

// The strings module says which objects are strings; weak so the pool does
// not depend on it.
const char* ZelDumpStringText(const void* object) __attribute__((weak));

// The linker defines these two symbols at the start and the end of the program's image. Only their
// addresses mean anything, and Dump uses them to tell whether the first word of a block points
// into the program.
extern "C" char __executable_start;
extern "C" char _end;

using I = ZelMempoolInternals;

namespace {

// A broken pool ends the process; the lock is released first so that the
// failure report can still use the pool.
[[noreturn]] void FailLocked(ZelMempool* p, const char* name) {
  ZelSpinLock::Unlock(p->LockWord());
  ZelAssertionFailure("", "", __LINE__, name);
}

// Best effort: if either file can't be opened nothing is reported, and a read or write error just
// ends the copy. O_NOFOLLOW refuses a symbolic link as the last path component on both sides, and
// O_TRUNC replaces an earlier copy of the same name.
void CopyFile(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out >= 0) {
    char buffer[8192];
    ssize_t n;
    while ((n = read(in, buffer, sizeof(buffer))) > 0) {
      if (!ZelWriteAll(out, buffer, static_cast<size_t>(n))) break;
    }
    close(out);
  }
  close(in);
}

// Saves the pool's backing file where it survives the reboot.
void SaveBackingFile(const char* name) {
  // The pool's name is used as a single path component, so an empty name, one with a slash, and
  // the two dot names are turned away before a path is built from it.
  if (!name[0] || strchr(name, '/') || strcmp(name, "..") == 0 || strcmp(name, ".") == 0) return;
  sync();
  CopyFile(KeluPath(std::string("/var/tmp/") + name), KeluPath(std::string("/var/log/") + name));
}

// Both bounds are exclusive, so the blocks that First and End answer are rejected too; a free-list
// link to one of them counts as damage.
bool InArena(ZelMempool* p, const void* a) {
  return a > static_cast<const void*>(I::First(p)) && a < static_cast<const void*>(I::End(p));
}

// Writes one braced group with an offset and value for each pointer-sized word that falls in [lo,
// hi), or empty braces when none does. The loop reads whole words only: with 8-byte pointers and
// 20 bytes, offsets 0 and 8 are read and the last 4 bytes are not.
void WritePointerGroup(FILE* f, const char* from, uint32_t bytes, const char* lo, const char* hi) {
  fputs(" {", f);
  for (uint32_t off = 0; off + sizeof(void*) <= bytes; off += sizeof(void*)) {
    const char* value;
    memcpy(&value, from + off, sizeof(value));
    if (value >= lo && value < hi) fprintf(f, " {%d %p}", static_cast<int32_t>(off), value);
  }
  fputs("}", f);
}

}  // namespace

// ---------------------------------------------------------------------------
// Fill pattern.

int32_t CheckDeadBeef(ZelBlock* block) {
  int32_t ok = 1;
  uint32_t* w = reinterpret_cast<uint32_t*>(block);
  uint32_t words = block->Size() / 4;
  // The fill is tested from word 4, byte 16, because the words before it are not part of the
  // pattern. A 64-byte block thus has words 4 to 15 compared.
  for (uint32_t i = 4; i < words; i++) {
    if (w[i] != kDeadBeef) {
      ZelLog(0, prierr, "mempool", "CheckDeadBeef() failed for block %p (%p is %0lx)",
             static_cast<void*>(block), static_cast<void*>(&w[i]), static_cast<unsigned long>(w[i]));
      // The loop goes on after a mismatch, so the log shows the full extent of the overwrite and
      // not just its first word.
      ok = 0;
    }
  }
  return ok;
}

// Tests the same words as CheckDeadBeef but fails at the first bad one. It does not touch the
// pool's lock, so a caller holding the lock must release it first.
void AssertDeadBeef(ZelBlock* block) {
  uint32_t* w = reinterpret_cast<uint32_t*>(block);
  uint32_t words = block->Size() / 4;
  for (uint32_t i = 4; i < words; i++) ZelRtAssert(w[i] == kDeadBeef, "AssertDeadBeef");
}

// ---------------------------------------------------------------------------
// Checks.

void ZelMempoolInternals::AssertValidPointerLocked(ZelMempool* p, const void* payload,
                                                   const char* name) {
  // The caller must hold the pool's lock, since FailLocked releases it on the way out. The name
  // given is the one the failure report carries.
  const char* first = reinterpret_cast<const char*>(p->pFirstBlockM);
  const char* end = reinterpret_cast<const char*>(p->pEndBlockM);
  const char* h = static_cast<const char*>(payload) - kHeaderBytes;
  // Range and alignment are tested on the bare address before the header is read, so a wild
  // pointer is rejected without being followed. The start sentinel itself is not accepted as a
  // block.
  if (!(h > first && h < end) || (h - first) % kBlockAlign != 0) FailLocked(p, name);
  const ZelBlock* b = reinterpret_cast<const ZelBlock*>(h);
  const char* top = h + b->Size();
  const char* below = h - b->PrevSize();
  // The block may end exactly at the end sentinel, and its lower neighbour may be the start
  // sentinel, hence the inclusive comparisons on those two sides only.
  if (!(top > first && top <= end) || !(below >= first && below < end) || b->Owner() == kOwnerFree)
    FailLocked(p, name);
  // The block below must reach exactly up to this one.
  if (reinterpret_cast<const ZelBlock*>(below)->Size() != b->PrevSize()) FailLocked(p, name);
}

// Works in two passes with the lock held. The first walks the free lists and marks each block
// found; the second walks the arena from bottom to top, compares marks with owners and clears them
// again. A non-null block must also turn up in the second pass.
void ZelMempoolInternals::InternalCheckPool(ZelMempool* p, ZelBlock* block) {
  const char* kName = "InternalCheckPool";
  ZelBlock* first = p->pFirstBlockM;
  ZelBlock* end = p->pEndBlockM;
  for (int32_t c = 0; c < ZelMempool::kFreeLists; c++) {
    uint32_t before = 0;
    for (ZelBlock* e = p->pFreeListsM[c]; e; e = FromLink(p, e->nextLink)) {
      // The address is tested before any field is read through it. Finding the mark already set
      // means the block was reached before, so a block on two lists, or a list that loops back on
      // itself, fails here instead of running forever. The first entry must have a prevLink of 0.
      if (!InArena(p, e) || e->prevLink != before || (e->prev & kCheckMark)) FailLocked(p, kName);
      e->prev |= kCheckMark;
      before = ToLink(p, e);
    }
  }
  bool met = false;
  uint32_t total = 0;
  ZelBlock* last = first;
  ZelBlock* b = first->Above();
  while (b < end) {
    uint32_t size = b->Size();
    // The lower bound makes every step move forward, as a size of 0 would keep the walk in place.
    // The upper bound keeps the next header at or below the end sentinel.
    if (size < kMinBlock || reinterpret_cast<char*>(b) + size > reinterpret_cast<char*>(end))
      FailLocked(p, kName);
    // The mark is still set in prev at this point, so PrevSize() has to leave that bit out. For
    // the lowest block the distance is measured from the start sentinel.
    if (b->PrevSize() != static_cast<uint32_t>(reinterpret_cast<char*>(b) - reinterpret_cast<char*>(last)))
      FailLocked(p, kName);
    bool marked = (b->prev & kCheckMark) != 0;
    // Catches both mismatches: a free block that is on no list, and a block in use that is still
    // on one.
    if (marked != (b->Owner() == kOwnerFree)) FailLocked(p, kName);
    b->prev &= ~kCheckMark;
    if (b == block) met = true;
    if (b->Owner() == kOwnerFree) {
      // CheckDeadBeef logs the damage and the backing file is copied before anything ends the
      // process. The lock is dropped ahead of AssertDeadBeef, which then fails on the same words.
      if (!CheckDeadBeef(b)) {
        ZelLog(0, prierr, "mempool", "CheckDeadBeef() failed for mempool %s, saving to /var/log",
               p->aNameM);
        SaveBackingFile(p->aNameM);
        ZelSpinLock::Unlock(p->LockWord());
        AssertDeadBeef(b);
        FailLocked(p, kName);  // not reached
      }
    } else if (b->Owner() != kOwnerUnassigned) {
      // Only payload bytes are summed, without headers, and unassigned blocks are left out, to
      // match how kStatBytes is compared below.
      total += size - kHeaderBytes;
    }
    last = b;
    b = b->Above();
  }
  if (b != end) FailLocked(p, kName);
  // The end sentinel is not visited by the loop, so its link down to the last block is tested
  // separately.
  if (end->PrevSize() != static_cast<uint32_t>(reinterpret_cast<char*>(end) - reinterpret_cast<char*>(last)))
    FailLocked(p, kName);
  if (block && !met) FailLocked(p, kName);
  if (total != p->pStatsM[kStatBytes]) FailLocked(p, kName);
}

void ZelMempool::SetChecking(int32_t on) { nCheckingM = on; }

void ZelMempool::Check() {
  PrintSummary();
  CheckConsistency();
}

// Holding the lock keeps other users from changing lists and headers between the two passes. On
// damage the check releases the lock itself, so the Unlock here runs only for a sound pool.
void ZelMempool::CheckConsistency() {
  ZelSpinLock::Lock(pLockM);
  I::InternalCheckPool(this, nullptr);
  ZelSpinLock::Unlock(pLockM);
}

void ZelMempool::AssertValidPointer(const void* payload) {
  ZelSpinLock::Lock(pLockM);
  I::AssertValidPointerLocked(this, payload, "AssertValidPointer");
  ZelSpinLock::Unlock(pLockM);
}

// ---------------------------------------------------------------------------
// Reports.

void ZelMempool::PrintSummary() {
  const uint32_t* st = aStatsM;
  // Besides keeping an unused pool quiet, this guards the division by kStatSearches below.
  if (st[kStatSearches] == 0) return;
  char* first = reinterpret_cast<char*>(pFirstBlockM);
  char* end = reinterpret_cast<char*>(pEndBlockM);
  char* poolEnd = reinterpret_cast<char*>(this) + nSizeM;
  // The search figure is the average number of blocks examined per search, rounded down: 7
  // examined in 2 searches prints 3. Sizes are rounded down as well, so 1023 bytes shows as 0kB.
  ZelLog(0, priinfo, "mempool",
         "%s block: %dkB/%dkB  chunk: %dkB/%dkB  unused: %dkB  search: %d (size=%ld)", aNameM,
         static_cast<int32_t>(st[kStatBytes] / 1024), static_cast<int32_t>((end - first) / 1024),
         static_cast<int32_t>(st[kStatChunkBytes] / 1024),
         static_cast<int32_t>((poolEnd - pChunkStartM) / 1024),
         static_cast<int32_t>((pChunkStartM - end - 8) / 1024),
         static_cast<int32_t>(st[kStatExamined] / st[kStatSearches]), static_cast<long>(nSizeM));
}

void ZelMempool::PrintStatistics() {
  const uint32_t* st = aStatsM;
  char* end = reinterpret_cast<char*>(pEndBlockM);
  ZelLog(0, priinfo, aNameM, "Current  (total pool size = %ld, unused = %d):",
         static_cast<long>(nSizeM), static_cast<int32_t>(pChunkStartM - end - 8));
  // Per-owner figures sit in runs of 40 words indexed by owner id: for owner 5 the blocks are word
  // 8 + 5 = 13 and the bytes word 88 + 5 = 93. Ids 0 and 1 get no line.
  for (int32_t o = 2; o < kOwners; o++) {
    if (st[kStatOwnerBlocks + o] == 0 && st[kStatOwnerChunks + o] == 0) continue;
    ZelLog(0, priinfo, aNameM, "%-12s %7d/%7d bytes (%4d blocks/%2d chunks)", OwnerName(o),
           static_cast<int32_t>(st[kStatOwnerBytes + o]),
           static_cast<int32_t>(st[kStatOwnerChunkBytes + o]),
           static_cast<int32_t>(st[kStatOwnerBlocks + o]),
           static_cast<int32_t>(st[kStatOwnerChunks + o]));
  }
  ZelLog(0, priinfo, aNameM, "%-12s %7d/%7d bytes (%4d blocks/%2d chunks)", "TOTAL",
         static_cast<int32_t>(st[kStatBytes]), static_cast<int32_t>(st[kStatChunkBytes]),
         static_cast<int32_t>(st[kStatBlocks]), static_cast<int32_t>(st[kStatChunks]));
}

void ZelMempool::PrintHighWater() {
  const uint32_t* st = aStatsM;
  ZelLog(0, priinfo, aNameM, "High water mark:");
  // An owner that has given everything back is still listed, because the test is on its maxima.
  for (int32_t o = 2; o < kOwners; o++) {
    if (st[kStatOwnerMaxBlocks + o] == 0 && st[kStatOwnerMaxChunks + o] == 0) continue;
    ZelLog(0, priinfo, aNameM, "%-12s %7d/%7d bytes (%4d blocks/%2d chunks)  %d limit",
           OwnerName(o), static_cast<int32_t>(st[kStatOwnerMaxBytes + o]),
           static_cast<int32_t>(st[kStatOwnerMaxChunkBytes + o]),
           static_cast<int32_t>(st[kStatOwnerMaxBlocks + o]),
           static_cast<int32_t>(st[kStatOwnerMaxChunks + o]),
           static_cast<int32_t>(st[kStatOwnerLimit + o]));
  }
  // These are the pool's own maxima, not the sum of the lines above; owners may peak at different
  // times, so the sum can be larger.
  ZelLog(0, priinfo, aNameM, "%-12s %7d/%7d bytes (%4d blocks/%2d chunks)", "TOTAL",
         static_cast<int32_t>(st[kStatMaxBytes]), static_cast<int32_t>(st[kStatMaxChunkBytes]),
         static_cast<int32_t>(st[kStatMaxBlocks]), static_cast<int32_t>(st[kStatMaxChunks]));
}

int32_t ZelMempool::ReportLeaks(int32_t dumpOnLeak) {
  // Cached message records are blocks of this pool, so they are freed first or they would be
  // counted as leaks.
  if (pMessageQueuesM) pMessageQueuesM->DestroyCache();
  for (ZelChunkDesc* d = pChunksM; d; d = d->next) {
    if (d->free) continue;
    fprintf(stderr, "Chunk at %p not freed.  Size = %d (0x%x)\n", static_cast<void*>(d->address),
            static_cast<int32_t>(d->size), d->size);
  }
  char* registry = reinterpret_cast<char*>(pRegistryM);
  for (ZelBlock* b = pFirstBlockM->Above(); b < pEndBlockM; b = b->Above()) {
    // Blocks up to and including the registry are taken as the pool's own and not listed. The list
    // is only for the reader; the answer comes from the counters below.
    if (b->Owner() == kOwnerFree || static_cast<char*>(b->Payload()) <= registry) continue;
    fprintf(stderr, "leak: %4d bytes at %p, user %s, pool %s\n",
            static_cast<int32_t>(b->Size() - kHeaderBytes), b->Payload(), OwnerName(b->Owner()),
            aNameM);
  }
  const uint32_t* st = aStatsM;
  // With no chunks left, both bytes and blocks must equal the figures kept for the empty pool. If
  // those were 3 blocks and 600 bytes, one leaked 100-byte block gives 4 and 700, and the answer
  // is 0.
  bool baseline = st[kStatChunks] == 0 && st[kStatBytes] == st[kStatEmptyBytes] &&
                  st[kStatBlocks] == st[kStatEmptyBlocks];
  if (baseline) return 1;
  fprintf(stderr,
          "\nTo get backtraces for leaked blocks and chunks,\n   #define DEBUG_LEAK in mempool\nand\n"
          "   setenv ZEL_POOL_DEBUG_LEAK \"%s\"\n   export ZEL_POOL_DEBUG_LEAK=\"%s\"\n\n"
          "To get backtraces for all mempools,\n   setenv ZEL_POOL_DEBUG_LEAK \"*\"\n"
          "   export ZEL_POOL_DEBUG_LEAK=\"*\"\n\n",
          aNameM, aNameM);
  if (dumpOnLeak) {
    char path[64];
    snprintf(path, sizeof(path), "/tmp/Leak.%d", ZelThread::CurrentPid());
    Dump(KeluPath(path).c_str());
  }
  return 0;
}

// The report and the dump are complete before the assertion, so they are there to read when it
// ends the program.
void ZelMempool::ShouldBeEmpty() {
  int32_t empty = ReportLeaks(1);
  ZelRtAssert(empty, "ShouldBeEmpty");
}

void ZelMempool::Dump(const char* path) {
  fprintf(stdout, "Dumping mempool to %s\n", path);
  fflush(stdout);
  // The file is opened by descriptor so that its mode and the refusal of symbolic links can be
  // set, then wrapped in a stream. Once fdopen succeeds, fclose closes the descriptor too.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  FILE* f = fdopen(fd, "w");
  if (!f) {
    close(fd);
    return;
  }
  const char* first = reinterpret_cast<const char*>(pFirstBlockM);
  const char* end = reinterpret_cast<const char*>(pEndBlockM);
  const char* poolEnd = reinterpret_cast<const char*>(this) + nSizeM;
  const char* imageLo = &__executable_start;
  const char* imageHi = &_end;

  // Held for both walks, so the dump is one consistent picture; other users of the pool wait
  // meanwhile.
  ZelSpinLock::Lock(pLockM);
  for (ZelBlock* b = pFirstBlockM->Above(); b < pEndBlockM; b = b->Above()) {
    if (b->Owner() == kOwnerFree) continue;
    const char* payload = static_cast<const char*>(b->Payload());
    uint32_t bytes = b->Size() - kHeaderBytes;
    // Each block takes one line: address, payload bytes, owner, virtual table, string text,
    // pointers into the heap, pointers into the chunks and a closing empty group. A field with
    // nothing to show is written as empty braces, so the positions stay fixed.
    fprintf(f, "block %p %d %s", b->Payload(), static_cast<int32_t>(bytes), OwnerName(b->Owner()));
    // Counted objects carry their virtual table at offset 0.
    const char* vtable = nullptr;
    // A payload too small for a pointer leaves vtable null, and the block is treated as having no
    // virtual table.
    if (bytes >= sizeof(void*)) memcpy(&vtable, payload, sizeof(vtable));
    bool inImage = vtable >= imageLo && vtable < imageHi;
    if (inImage)
      fprintf(f, " %p", static_cast<const void*>(vtable));
    else
      fputs(" {}", f);
    // The weak function has a null address when no strings module is linked, so it is tested
    // before the call. It is asked only about blocks whose first word points into the image.
    const char* text = inImage && ZelDumpStringText ? ZelDumpStringText(payload) : nullptr;
    if (text) {
      fputs(" {", f);
      // Reading stops at the arena's bounds as well as at the terminator. Braces are escaped
      // because they delimit the groups, and a newline becomes two characters to keep the record
      // on one line: a{b is written as a\{b.
      for (const char* c = text; c > first && c < end && *c; c++) {
        if (*c == '{' || *c == '}') {
          fputc('\\', f);
          fputc(*c, f);
        } else if (*c == '\n') {
          fputs("\\n", f);
        } else {
          fputc(*c, f);
        }
      }
      fputs("}", f);
    } else {
      fputs(" {}", f);
    }
    WritePointerGroup(f, payload, bytes, first, end);
    WritePointerGroup(f, payload, bytes, pChunkStartM, poolEnd);
    fputs(" {}\n", f);
  }
  // Free chunks are listed too, with the word free in place of an owner. These lines have no
  // virtual table or string field.
  for (ZelChunkDesc* d = pChunksM; d; d = d->next) {
    fprintf(f, "chunk %p %d %s", static_cast<void*>(d->address), static_cast<int32_t>(d->size),
            d->free ? "free" : OwnerName(d->owner));
    WritePointerGroup(f, d->address, d->size, first, end);
    WritePointerGroup(f, d->address, d->size, pChunkStartM, poolEnd);
    fputs(" {}\n", f);
  }
  // Released before fclose, so the last buffered output is written without holding up other users
  // of the pool.
  ZelSpinLock::Unlock(pLockM);
  fclose(f);
  fprintf(stdout,
          "\nTo view the blocks, run:\n"
          "   $KELU_ROOT/devbin/poolview.tcl <app-with-symbols> %s\n\n"
          "In the UI that comes up, find your leaked block by address (see above)\n"
          "This will help you identify the type and ownership of the blocks.\n\n"
          "Common causes for leaks:\n"
          "   - Circular refs. Redefine ownership without circular dependency\n"
          "   - Explicit Malloc or GetChunk without Free or ReturnChunk\n"
          "   - Use of non-ZelCore objects, without using delete operator (ZelLock for example)\n\n",
          path);
  fflush(stdout);
}

void ZelMempool::BlockFailure(uint32_t size) {
  ZelLog(0, priinfo, aNameM, "pool is out of space, requesting %d bytes", static_cast<int32_t>(size));
  ZelLog(0, priinfo, aNameM, "total pool size: %ld bytes", static_cast<long>(nSizeM));
  // Statistics and dump come before the assertion, which ends the program. Dump takes the pool's
  // lock itself, so this must be called without it.
  PrintStatistics();
  char path[64];
  snprintf(path, sizeof(path), "/tmp/BlockFailure.%d", ZelThread::CurrentPid());
  Dump(KeluPath(path).c_str());
  ZelRtAssert(false, "BlockFailure");
  // The function is declared noreturn, so it must not fall off its end even if the assertion were
  // to come back.
  exit(1);
}
