// The index writer: runs sorted in memory, merged pairwise on the Unix file
// system, then written into the media file system in one transaction.
#include "db/core/dbindexwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

// An empty path, which RunPath gives while there is no run folder, counts as a file that cannot be
// opened. The caller owns the returned stream and must fclose it, which also closes the
// descriptor.
FILE* OpenRunForRead(const std::string& path) {
  if (path.empty()) return nullptr;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "r");
  // A failed fdopen does not take over the descriptor, so it must be closed here or it would leak.
  if (!f) close(fd);
  return f;
}

// One input of a two-run merge: its part of the writer's buffer.
struct RunInput {
  FILE* file;
  uint8_t* part;
  uint32_t held = 0;  // entries in the part
  uint32_t next = 0;  // first entry not yet moved
  bool eof = false;

  bool FHas() const { return next < held; }
  // Not the same as !FHas(): a used-up part may still have more entries waiting in the file. Only
  // a read that yields no entry sets eof.
  bool FDone() const { return eof && next >= held; }
  // One read of the part's size once it is used up; nothing read is the end.
  void Refill(uint32_t cbPart, uint32_t cbEntry) {
    // Reading while entries are still unread would overwrite them, so a part is refilled only once
    // it is used up.
    if (FHas() || eof) return;
    size_t got = fread(part, 1, cbPart, file);
    held = static_cast<uint32_t>(got / cbEntry);
    next = 0;
    if (held == 0) eof = true;
  }
};

}  // namespace

// A null pBufferM marks a writer whose Init has not succeeded; Add and Finish test it and answer
// errDbCorruptObject.
DbIndexWriter::DbIndexWriter()
    : ZelCore(kOwner),
      cbEntryM(0),
      cbBufferM(0),
      cbBlockM(0),
      pCompareM(nullptr),
      pBufferM(nullptr),
      cbUsedM(0),
      nRunsM(0) {}

DbIndexWriter::~DbIndexWriter() {
  if (pBufferM) Pool()->ReturnChunk(pBufferM);
  if (runFolderM) {
    // Covers every number ever given out. Merged inputs are already gone, and unlink simply fails
    // on those. The files must go first because rmdir removes only an empty folder.
    for (uint32_t r = 0; r < nRunsM; r++) unlink(RunPath(r).c_str());
    rmdir(runFolderM->Utf8());
  }
}

ZelStatus DbIndexWriter::Init(uint32_t entrySize, uint32_t bufferSize, uint32_t blockSize,
                              const char* dir, const char* name, DbCompareFn compare) {
  ZelRtAssert(entrySize != 0 && blockSize != 0 && blockSize % entrySize == 0, "Init");
  // A merge splits the buffer in three parts of whole entries.
  if (blockSize % kDbIndexBlockUnit != 0 || bufferSize < blockSize || bufferSize / 3 / entrySize == 0)
    return errDbCorruptObject;
  pBufferM = static_cast<uint8_t*>(Pool()->GetChunk(bufferSize, kOwner));
  if (!pBufferM) return errDbNoMemory;
  cbEntryM = entrySize;
  cbBufferM = bufferSize;
  cbBlockM = blockSize;
  ZelString::Create(&dirM, Pool(), dir);
  ZelString::Create(&nameM, Pool(), name);
  pCompareM = compare;
  return kZelOk;
}

ZelStatus DbIndexWriter::Add(const void* entry) {
  if (!pBufferM) return errDbCorruptObject;
  // The buffer need not be a whole number of entries. With 100 bytes and 12-byte entries, eight
  // fill 96 bytes, and the ninth (96 + 12 > 100) writes a run first.
  if (cbUsedM + cbEntryM > cbBufferM) {
    ZelStatus err = WriteRun();
    if (err) return err;
  }
  memcpy(pBufferM + cbUsedM, entry, cbEntryM);
  cbUsedM += cbEntryM;
  return kZelOk;
}

bool DbIndexWriter::MakeRunFolder() {
  if (runFolderM) return true;
  std::string tmp = KeluTmpDir();
  if (!KeluMakeDirs(tmp)) return false;
  std::string templ = tmp + "/DbIndexWriter.XXXXXX";
  if (!mkdtemp(&templ[0])) return false;  // mode 0700
  ZelString::Create(&runFolderM, Pool(), templ.c_str());
  return true;
}

std::string DbIndexWriter::RunPath(uint32_t run) const {
  if (!runFolderM) return "";
  return std::string(runFolderM->Utf8()) + "/" + nameM->Utf8() + ".temp." + std::to_string(run);
}

// Sorts the buffer, squeezes out duplicates in place and writes the rest as the next run. An empty
// buffer still makes an empty run, so Finish has at least one run to merge even when nothing was
// added.
ZelStatus DbIndexWriter::WriteRun() {
  uint32_t n = cbUsedM / cbEntryM;
  if (n > 1) qsort(pBufferM, n, cbEntryM, pCompareM);
  uint32_t kept = n ? 1 : 0;
  // The first kept entries are the distinct ones so far. A A B C C goes: A skipped, B moved to
  // slot 1, C moved to slot 2, C skipped, leaving A B C with kept at 3. Only neighbours are
  // compared, so the sort must bring identical entries together.
  for (uint32_t i = 1; i < n; i++) {
    const uint8_t* e = pBufferM + i * cbEntryM;
    uint8_t* last = pBufferM + (kept - 1) * cbEntryM;
    if (memcmp(e, last, cbEntryM) == 0) continue;
    if (kept != i) memmove(last + cbEntryM, e, cbEntryM);
    kept++;
  }
  cbUsedM = 0;
  bool folder = MakeRunFolder();
  FILE* f = folder ? DbCreateScratchFile(RunPath(nRunsM)) : nullptr;
  // The number is used up even when no file was created. MergeTempFiles then misses that file and
  // answers errDbRunRead, so the lost run cannot go unnoticed.
  nRunsM++;
  if (!f) return kZelOk;  // noticed when the runs are merged
  size_t bytes = static_cast<size_t>(kept) * cbEntryM;
  bool ok = fwrite(pBufferM, 1, bytes, f) == bytes;
  // fclose flushes what is still buffered, so its failure is a write failure too. It stands before
  // && so that the file is closed even after a short fwrite.
  ok = fclose(f) == 0 && ok;
  return ok ? ZelStatus{kZelOk} : ZelStatus{errDbRunWrite};
}

// Merges the half-open range of runs [first, end) and answers the surviving run and its size. Five
// runs split at 2: 0 and 1 give run 5, 3 and 4 give run 6, 2 and 6 give run 7, and 5 and 7 give
// run 8. Outputs get new numbers beyond the range, so they never disturb the recursion.
ZelStatus DbIndexWriter::MergeTempFiles(uint32_t first, uint32_t end, uint32_t* run,
                                        uint64_t* size) {
  ZelRtAssert(first < end, "MergeTempFiles");
  if (end - first == 1) {
    struct stat st;
    std::string path = RunPath(first);
    if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return errDbRunRead;
    *run = first;
    *size = static_cast<uint64_t>(st.st_size);
    return kZelOk;
  }
  uint32_t mid = (first + end) / 2;
  ZelRtAssert(first < mid && mid < end, "MergeTempFiles");
  uint32_t ra = 0, rb = 0;
  uint64_t sa = 0, sb = 0;
  ZelStatus err = MergeTempFiles(first, mid, &ra, &sa);
  if (!err) err = MergeTempFiles(mid, end, &rb, &sb);
  if (!err) err = MergeTwoRuns(ra, rb, run, size);
  return err;
}

namespace {

// Merges two sorted inputs through the output part, dropping an entry equal
// byte for byte to the last one moved; adds the bytes written to *written.
ZelStatus MergeLoop(RunInput* a, RunInput* b, FILE* out, uint8_t* outPart, uint32_t perPart,
                    uint32_t cbEntry, DbCompareFn compare, uint64_t* written) {
  uint32_t cbPart = perPart * cbEntry;
  // A copy, because the output part is reused after each flush and a duplicate may arrive just
  // after one.
  std::vector<uint8_t> last(cbEntry);
  bool haveLast = false;
  uint32_t used = 0;
  for (;;) {
    a->Refill(cbPart, cbEntry);
    b->Refill(cbPart, cbEntry);
    // Flushing before the end test leaves less than a full part for the write after the loop.
    if (used == perPart) {
      if (fwrite(outPart, 1, cbPart, out) != cbPart) return errDbRunWrite;
      *written += cbPart;
      used = 0;
    }
    if (a->FDone() && b->FDone()) break;
    while (used < perPart) {
      RunInput* from;
      // An entry may be taken from one input alone only when the other is done. If the other is
      // merely used up, its next entry could be the smaller one, so the loop goes back to refill.
      // Ties take b first.
      if (a->FHas() && b->FHas()) {
        from = compare(a->part + a->next * cbEntry, b->part + b->next * cbEntry) < 0 ? a : b;
      } else if (a->FHas() && b->FDone()) {
        from = a;
      } else if (b->FHas() && a->FDone()) {
        from = b;
      } else {
        break;  // an input needs refilling
      }
      // The entry is consumed before the duplicate test, so skipping it still makes progress. The
      // pointer stays valid because parts are refilled only outside this inner loop.
      const uint8_t* e = from->part + from->next++ * cbEntry;
      if (haveLast && memcmp(e, last.data(), cbEntry) == 0) continue;
      memcpy(outPart + used++ * cbEntry, e, cbEntry);
      memcpy(last.data(), e, cbEntry);
      haveLast = true;
    }
  }
  size_t rest = static_cast<size_t>(used) * cbEntry;
  if (fwrite(outPart, 1, rest, out) != rest) return errDbRunWrite;
  *written += rest;
  return kZelOk;
}

}  // namespace

ZelStatus DbIndexWriter::MergeTwoRuns(uint32_t a, uint32_t b, uint32_t* run, uint64_t* size) {
  FILE* fa = OpenRunForRead(RunPath(a));
  FILE* fb = OpenRunForRead(RunPath(b));
  // Counted before the file is created, so the destructor also removes a half-written output.
  uint32_t out = nRunsM++;
  FILE* fo = fa && fb ? DbCreateScratchFile(RunPath(out)) : nullptr;
  ZelStatus err = kZelOk;
  if (!fa || !fb) {
    err = errDbRunRead;
  } else if (!fo) {
    err = errDbRunWrite;
  }
  uint64_t written = 0;
  if (!err) {
    // WriteRun has already emptied the buffer, so the merge can reuse it. For 1000 bytes and
    // 16-byte entries, 333 / 16 gives 20 entries a part, placed at offsets 0, 320 and 640.
    uint32_t perPart = cbBufferM / 3 / cbEntryM;
    uint32_t cbPart = perPart * cbEntryM;
    RunInput ia{fa, pBufferM};
    RunInput ib{fb, pBufferM + cbPart};
    err = MergeLoop(&ia, &ib, fo, pBufferM + 2 * cbPart, perPart, cbEntryM, pCompareM, &written);
  }
  if (fa) fclose(fa);
  if (fb) fclose(fb);
  if (fo && fclose(fo) != 0 && !err) err = errDbRunWrite;
  if (err) return err;
  // The inputs go only after the output has been closed without error; on a failure they stay
  // until the destructor.
  unlink(RunPath(a).c_str());
  unlink(RunPath(b).c_str());
  *run = out;
  *size = written;
  return kZelOk;
}

ZelStatus DbIndexWriter::Finish(uint32_t stamp) {
  ZelStatus err = FinishNoLog(stamp);
  if (err) ZelLog(0, prierr, "DbIndexWriter", "Finish is returning %s", ZelErrorName(err));
  return err;
}

ZelStatus DbIndexWriter::FinishNoLog(uint32_t stamp) {
  if (!pBufferM) return errDbCorruptObject;
  ZelStatus err = WriteRun();
  uint32_t finalRun = 0;
  uint64_t size = 0;
  if (!err) err = MergeTempFiles(0, nRunsM, &finalRun, &size);
  if (err) return err;
  // Media-file-system files have 32-bit sizes.
  if (size > UINT32_MAX - kDbKeyHeaderBytes) return errDbRunRead;
  // Rounds up: 1300 bytes in 512-byte blocks make 3 blocks, and an empty run makes none. The key
  // file holds one entry per block after its header.
  uint32_t blocks = static_cast<uint32_t>((size + cbBlockM - 1) / cbBlockM);
  uint64_t cbKey = uint64_t{blocks} * cbEntryM + kDbKeyHeaderBytes;
  uint8_t* image = static_cast<uint8_t*>(Pool()->GetChunk(static_cast<uint32_t>(cbKey), kOwner));
  if (!image) return errDbNoMemory;
  ZelPutBe32(image + kDbKeyEntrySize, cbEntryM);
  ZelPutBe32(image + kDbKeyEntryCount, static_cast<uint32_t>(size / cbEntryM));
  ZelPutBe32(image + kDbKeyBlockSize, cbBlockM);
  ZelPutBe32(image + kDbKeyEntriesPerBlock, cbBlockM / cbEntryM);
  ZelPutBe32(image + kDbKeyBlockCount, blocks);
  ZelPutBe32(image + kDbKeyStamp, stamp);
  FILE* run = OpenRunForRead(RunPath(finalRun));
  if (!run) {
    Pool()->ReturnChunk(image);
    return errDbRunRead;
  }
  err = DbRetriedTransaction(
      [&](TmTransaction* trans) { return WriteFiles(trans, run, size, image); });
  Pool()->ReturnChunk(image);
  fclose(run);
  return err;
}

ZelStatus DbIndexWriter::WriteFiles(TmTransaction* trans, FILE* run, uint64_t size,
                                    uint8_t* keyImage) {
  // The transaction body can run again, so each attempt must read the run from its start.
  rewind(run);
  uint32_t fsid = 0;
  ZelStatus err = FsFile::Allocate(trans, FsFile::tyFile, static_cast<uint32_t>(size), &fsid);
  uint32_t blocks = static_cast<uint32_t>((size + cbBlockM - 1) / cbBlockM);
  for (uint32_t i = 0; !err && i < blocks; i++) {
    uint64_t at = uint64_t{i} * cbBlockM;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(cbBlockM, size - at));
    // Init made the buffer at least one block long, so the read fits. A block shorter than one
    // entry would put the copy of its last entry before the buffer.
    if (n < cbEntryM || fread(pBufferM, 1, n, run) != n) return errDbRunRead;
    err = FsFile::SetPart(trans, FsFile::tyFile, fsid, static_cast<uint32_t>(at), pBufferM, n);
    // Key slot i receives the last entry of block i, its greatest in sort order. With 1300 bytes
    // and 4-byte entries, the last block holds 276 bytes and its key entry comes from offset 272.
    memcpy(keyImage + kDbKeyHeaderBytes + i * cbEntryM, pBufferM + n - cbEntryM, cbEntryM);
  }
  ref<ZelString> path;
  if (!err) {
    ZelString::Format(&path, Pool(), "%s/%s.index", dirM->Utf8(), nameM->Utf8());
    err = NmPath::LinkMakingDirectories(Pool(), path->Utf8(), fsid);
  }
  uint32_t keyFsid = 0;
  if (!err) err = FsFile::Put(trans, keyImage, kDbKeyHeaderBytes + blocks * cbEntryM, &keyFsid);
  if (!err) {
    ZelString::Format(&path, Pool(), "%s/%s.key", dirM->Utf8(), nameM->Utf8());
    err = NmPath::LinkMakingDirectories(Pool(), path->Utf8(), keyFsid);
  }
  return err;
}

ZelStatus DbInstallDirectory(const char* newDir, const char* currentDir) {
  ZelMempool* pool = ZelThread::CurrentPool();
  ref<ZelString> swap;
  ZelString::Format(&swap, pool, "%s.swap", currentDir);
  return DbRetriedTransaction([&](TmTransaction*) {
    ZelStatus err = NmPath::Rename(pool, currentDir, swap->Utf8());
    // Remembered before err is reused: a missing current directory is no error, but then there is
    // nothing to move from the swap name to newDir.
    bool existed = err == kZelOk;
    if (err && err != errNmNameNotFound) return err;
    err = NmPath::Rename(pool, newDir, currentDir);
    if (!err && existed) err = NmPath::Rename(pool, swap->Utf8(), newDir);
    return err;
  });
}

ZelStatus DbEmptyDirectory(const char* dir) {
  ZelMempool* pool = ZelThread::CurrentPool();
  // Each pass scans afresh, since the previous batch is already unlinked. 45 names take batches of
  // 20, 20 and 5, and a fourth scan that finds nothing ends the loop.
  for (;;) {
    std::vector<std::string> paths;
    ZelStatus err;
    {
      NmScanNoTrans scan(pool, dir, nullptr, nullptr);
      for (; scan.FValid(); scan.Next()) {
        // The names are copied so that they outlive the scan, which is closed before the unlinking
        // starts.
        paths.push_back(std::string(dir) + "/" + scan.GetName());
        if (paths.size() == NmScanNoTrans::kBatch) break;
      }
      err = scan.Error();
    }
    // A missing directory, or the end of its names.
    if (err && err != errNmNameNotFound) return err;
    if (paths.empty()) return kZelOk;
    err = DbRetriedTransaction([&](TmTransaction*) {
      for (const std::string& p : paths) {
        ZelStatus e = NmPath::Unlink(pool, p.c_str());
        if (e) return e;
      }
      // The cast gives both returns of the lambda the same type, as its deduced return type
      // requires.
      return static_cast<ZelStatus>(kZelOk);
    });
    if (err) return err;
  }
}

FILE* DbCreateScratchFile(const std::string& path) {
  if (path.empty()) return nullptr;
  // O_EXCL makes an existing name fail instead of being truncated, so run numbers must not repeat;
  // nRunsM only ever grows.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w");
  if (!f) close(fd);
  return f;
}
