// Directory scans.
#include "mfs/nmscan.h"

#include <cstring>

#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/nmdir.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"

// --- NmScan ---

NmScan::NmScan(ZelMempool* pool, const char* dirPath, const char* startName)
    : errM(0), pRootM(nullptr), pNodeM(nullptr), posM(0) {
  // A return here or after a failed resolve leaves pRootM null, which is what makes the seeks do
  // nothing and the destructor skip RemoveIterator.
  if (dirPath && std::strlen(dirPath) >= kNmPathMax) {
    errM = errNmPathTooLong;
    return;
  }
  NmActive* root = nullptr;
  errM = NmPath::ResolveDirectory(pool, dirPath, &root);
  if (errM) return;
  pRootM = root;
  pRootM->AddIterator();
  Seek(startName);
}

NmScan::NmScan(ZelMempool* pool, uint32_t dirFsid, const char* startName)
    : errM(0), pRootM(nullptr), pNodeM(nullptr), posM(0) {
  NmActive* root = nullptr;
  errM = NmActive::Activate(pool, dirFsid, nullptr, false, &root);
  if (errM) return;
  pRootM = root;
  pRootM->AddIterator();
  Seek(startName);
}

NmScan::~NmScan() {
  if (pRootM) pRootM->RemoveIterator();
}

void NmScan::Seek(const char* name) {
  // Cleared before the search, so an error or a name above every entry leaves no current entry
  // instead of the old one.
  pNodeM = nullptr;
  if (errM || !pRootM) return;
  NmActive* node;
  uint32_t pos;
  bool atEnd, found;
  errM = NmActive::Search(pRootM, name ? name : "", true, false, &node, &pos, &atEnd, &found);
  if (!errM && !atEnd) {
    pNodeM = node;
    posM = pos;
  }
}

void NmScan::SeekFirst() {
  if (errM || !pRootM) return;
  errM = NmActive::FirstEntry(pRootM, &pNodeM, &posM);
  if (errM) pNodeM = nullptr;
}

void NmScan::SeekLast() {
  if (errM || !pRootM) return;
  errM = NmActive::LastEntry(pRootM, &pNodeM, &posM);
  if (errM) pNodeM = nullptr;
}

bool NmScan::FValid() const { return errM == 0 && pNodeM != nullptr; }

void NmScan::Next() {
  // This is the virtual test: on an NmPrefixScan that has stepped off its prefix, neither Next nor
  // Prev moves again, and only a seek brings it back.
  if (!FValid()) return;
  errM = NmActive::NextEntry(&pNodeM, &posM);
  if (errM) pNodeM = nullptr;
}

void NmScan::Prev() {
  if (!FValid()) return;
  errM = NmActive::PrevEntry(&pNodeM, &posM);
  if (errM) pNodeM = nullptr;
}

uint32_t NmScan::GetFsId() const { return NmEntry::Fsid(pNodeM->Rec(posM)); }
uint8_t NmScan::GetType() const { return NmEntry::Type(pNodeM->Rec(posM)); }
const char* NmScan::GetName() const { return NmEntry::Name(pNodeM->Rec(posM)); }

// --- NmPrefixScan ---

NmPrefixScan::NmPrefixScan(ZelMempool* pool, const char* dirPath, const char* prefix)
    : NmScan(pool, dirPath, prefix), cbPrefixM(prefix ? int32_t(std::strlen(prefix)) : 0) {
  prefixM = new (pool) ZelString(prefix ? prefix : "");
}

NmPrefixScan::~NmPrefixScan() = default;

// Names come in order, so those with the prefix stand together and the first mismatch ends the
// scan. A null prefix compares zero bytes, which every name passes.
bool NmPrefixScan::FValid() const {
  return NmScan::FValid() &&
         std::strncmp(GetName(), prefixM->Utf8(), size_t(cbPrefixM)) == 0;
}

// --- NmScanNoTransItem ---

NmScanNoTransItem::NmScanNoTransItem(uint32_t fsid, uint8_t type, const char* name)
    : ZelCore(kOwner), fsidM(fsid), typeM(type) {
  nameM = new (Pool()) ZelString(name);
}

NmScanNoTransItem::~NmScanNoTransItem() { nameM = nullptr; }

// --- NmScanNoTrans ---

NmScanNoTrans::NmScanNoTrans(ZelMempool* pool, const char* dirPath, const char* startName,
                             const char* prefix)
    : pPoolM(pool),
      errM(0),
      dirFsidM(0),
      batchM(pool, kArrayOwner),
      indexM(0),
      fAtStartM(false),
      fAtEndM(false) {
  if (dirPath) dirPathM = new (pool) ZelString(dirPath);
  prefixM = new (pool) ZelString(prefix ? prefix : "");
  // Names below the prefix never match: start no lower than it.
  const char* start = startName;
  // With prefix "log", a startName of "a" is raised to "log", while "log7" is kept.
  if (!start || std::strcmp(start, prefixM->Utf8()) < 0) start = prefixM->Utf8();
  Fill(start, true, false);
  indexM = 0;
}

NmScanNoTrans::~NmScanNoTrans() = default;

NmScanNoTransItem* NmScanNoTrans::Item(int32_t i) const {
  return static_cast<NmScanNoTransItem*>(batchM.Get(i).get());
}

uint32_t NmScanNoTrans::GetFsId() const { return Item(indexM)->fsidM; }
uint8_t NmScanNoTrans::GetType() const { return Item(indexM)->typeM; }
const char* NmScanNoTrans::GetName() const { return Item(indexM)->nameM->Utf8(); }

ZelStatus NmScanNoTrans::FillOnce(const char* start, bool forward, bool fromEnd) {
  TmTransaction trans;
  ZelStatus err = 0;
  // The path is looked up until it succeeds once; later batches go by fsid.
  if (!dirFsidM) {
    uint32_t fsid = 0;
    uint8_t type = 0;
    err = NmPath::Lookup(pPoolM, dirPathM ? dirPathM->Utf8() : nullptr, &fsid, &type);
    if (!err && type != FsFile::tyDir) err = errNmNotDirectory;
    if (!err) dirFsidM = fsid;
  }
  // Every attempt starts from an empty batch, so a retry cannot append to what the failed one
  // collected.
  batchM.Remove(0, batchM.Count());
  fAtStartM = fAtEndM = false;
  if (!err) {
    // The scan lives in this inner block so that its iterator on the root node is gone before the
    // transaction ends below.
    NmScan scan(pPoolM, dirFsidM, start);
    if (fromEnd) {
      scan.SeekLast();
    } else if (!forward && start) {
      // Backwards from the greatest name not above start, even when start
      // itself has gone since the last batch.
      if (!scan.FValid()) {
        scan.SeekLast();
      } else if (std::strcmp(scan.GetName(), start) > 0) {
        // With names "k" and "p" and start "m", the seek lands on "p" and this step goes back to
        // "k".
        scan.Prev();
      }
    }
    const char* prefix = prefixM->Utf8();
    size_t cb = std::strlen(prefix);
    // Only matches count towards kBatch. Going backwards with prefix "b" over a, b1, b2, c: c is
    // skipped, b2 and b1 are taken, and a sets fAtStartM. When the directory itself runs out,
    // neither flag is set, so a further step reads again and can find names added since.
    while (batchM.Count() < kBatch && scan.FValid()) {
      int c = std::strncmp(scan.GetName(), prefix, cb);
      if (c == 0) {
        ref<NmScanNoTransItem> item =
            new (pPoolM) NmScanNoTransItem(scan.GetFsId(), scan.GetType(), scan.GetName());
        batchM.Append(item);
      }
      if (forward) {
        if (c > 0) {
          fAtEndM = true;
          break;
        }
        scan.Next();
      } else {
        if (c < 0) {
          fAtStartM = true;
          break;
        }
        scan.Prev();
      }
    }
    err = scan.Error();
  }
  return TmTransaction::CommitOrAbort(&trans, err);
}

void NmScanNoTrans::Fill(const char* start, bool forward, bool fromEnd) {
  // Another owner's lock on the directory passes too.
  ZelStatus err = TmRetried([&] { return FillOnce(start, forward, fromEnd); }, errFsConflict);
  // A failed attempt may have left part of a batch.
  if (err) batchM.Remove(0, batchM.Count());
  errM = err;
  // An empty directory and a prefix without matches both end here, so Error() is nonzero although
  // the read succeeded.
  if (!err && batchM.Count() == 0) errM = errNmNameNotFound;
  // A backward batch was collected in descending order; reversing it keeps batchM ascending, so
  // indexM means the same in both directions.
  if (!forward) {
    for (int32_t i = 0, j = batchM.Count() - 1; i < j; i++, j--) {
      ref<ZelCore> a = batchM.Get(i), b = batchM.Get(j);
      batchM.Set(i, b);
      batchM.Set(j, a);
    }
  }
}

void NmScanNoTrans::Next() {
  int32_t n = batchM.Count();
  if (n == 0) return;
  if (indexM + 1 < n) {
    indexM++;
    return;
  }
  if (fAtEndM) {
    indexM = n;
    return;
  }
  // The reference keeps the name alive while Fill empties the batch that held it.
  ref<ZelString> last = Item(n - 1)->nameM;
  Fill(last->Utf8(), true, false);
  // The refill starts at the last name itself. If it is still there it is item 0 and the scan goes
  // on at 1, which is past the end when nothing follows; if it was removed, item 0 is already the
  // next name.
  indexM = batchM.Count() > 0 && std::strcmp(Item(0)->nameM->Utf8(), last->Utf8()) == 0 ? 1 : 0;
}

void NmScanNoTrans::Prev() {
  int32_t n = batchM.Count();
  if (n == 0) return;
  if (indexM - 1 >= 0) {
    indexM--;
    return;
  }
  if (fAtStartM) {
    indexM = -1;
    return;
  }
  ref<ZelString> first = Item(0)->nameM;
  Fill(first->Utf8(), false, false);
  n = batchM.Count();
  // Mirror of Next: a refill of c, d, e, f from "f" stands on index 2, "e"; with "f" removed, the
  // batch's last item is the one wanted. If only "f" comes back, the index is -1, before the
  // start.
  indexM = n > 0 && std::strcmp(Item(n - 1)->nameM->Utf8(), first->Utf8()) == 0 ? n - 2 : n - 1;
}

void NmScanNoTrans::SeekLast() {
  Fill(nullptr, false, true);
  // An empty batch gives -1, which FValid() refuses.
  indexM = batchM.Count() - 1;
}
