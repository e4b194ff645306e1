// The slice writer: objects of the local database unloaded into the slice
// byte layout of dbsliceformat.h.
#include "db/core/dbslice.h"

#include <cstdlib>
#include <cstring>

#include "db/core/dbschema.h"
#include "db/core/dbsliceformat.h"
#include "db/core/dbstatus.h"
#include "mfs/fsfile.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"

namespace {

constexpr uint32_t kCopyBytes = 4096;

// Matches by prefix, so "s1", "s10" and "s1-a" all pass; an unset variable counts as no match.
bool FSliceHost() {
  const char* host = getenv("HOSTNAME");
  return host && strncmp(host, "s1", 2) == 0;
}

}  // namespace

DbSlice::DbSlice(ZelMempool* pool, const char* path) : ZelCore(kOwnerDatabase), pendingM(pool, kOwnerDatabase) {
  // Returning here leaves packerM empty, and the public calls test that before anything
  // dereferences it.
  if (!FSliceHost()) {
    ZelLog(0, prierr, "slice", "Slices are not made on this host: %s not written", path);
    return;
  }
  packerM.emplace(path);
  // The group byte is written once per file; each later call appends a whole item after it.
  packerM->PutByte(tyPktGroup);
}

DbSlice::~DbSlice() = default;

ZelStatus DbSlice::WriteStatus() {
  if (!packerM) return errDbCannotCreate;
  if (packerM->Failed()) return errZelSystemCall;
  return kZelOk;
}

ZelStatus DbSlice::AddComment(const char* text) {
  if (!packerM) return errDbCannotCreate;
  DbSlicePackComment(&*packerM, text);
  return WriteStatus();
}

// Works through a list instead of recursing: CompressObject writes one record, CompressValue
// appends the subobjects it refers to onto pendingM, and the loop takes the last entry until none
// is left. The primary goes in first, so its main record opens the packet.
ZelStatus DbSlice::AddObject(DbObject* object) {
  if (!packerM) return errDbCannotCreate;
  uint32_t mark = DbSliceBeginItem(&*packerM);
  packerM->PutByte(tyPktGeneric);
  ZelArray written(Pool(), kOwnerDatabase);
  pendingM.Append(object);
  ZelStatus err = kZelOk;
  while (!err && pendingM.Count() > 0) {
    ref<DbObject> o = static_cast<DbObject*>(pendingM.Get(pendingM.Count() - 1).get());
    pendingM.Remove(pendingM.Count() - 1, 1);
    // The primary's index word counts as 1.
    uint32_t index = o->Header()->FPrimary() ? 1 : static_cast<uint32_t>(o->Header()->IdSubobject());
    // A subobject is queued once per reference, so two references to it, or a cycle, bring it up
    // again. This test keeps it to one record and lets the loop end.
    if (written.Contains(index)) continue;
    written.Append(index);
    err = CompressObject(o);
  }
  // pendingM outlives the call. After an error it may still hold entries, which would otherwise
  // end up in the next object's item.
  pendingM.Remove(0, pendingM.Count());
  DbSliceEndItem(&*packerM, mark);
  // Packer calls return no status here, so write failures are picked up once at the end; an
  // earlier object error takes precedence.
  if (!err) err = WriteStatus();
  if (err) ZelLog(0, prierr, "slice", "Generate slice FAILED. (%s)", ZelErrorName(err));
  return err;
}

ZelStatus DbSlice::CompressObject(DbObject* object) {
  Packer* p = &*packerM;
  if (object->FPlainSubobject()) {
    DbSlicePackSub(p, object->GetType(), object->Header()->IdSubobject());
  } else {
    ZelRtAssert(object->GetCount(kDbAttrVersion) == 1, "CompressObject");
    DbSlicePackMain(p, object->GetType(), static_cast<int32_t>(object->GetFsId()), object->GetInt(kDbAttrVersion));
  }
  for (DbAttrIterator it(object); it.FValid(); it.Next()) {
    DbAttrId id = it.GetId();
    bool known = DbSchemaFValidAttribute(id);
    // The primary's version already stands in its main record. Attributes the schema does not know
    // are still written, unless they were made by an index.
    if (id == kDbAttrVersion || it.Attr()->FIndexMade() || (known && DbSchemaFDerived(id))) continue;
    // The schema decides the kind of a known attribute; an unknown one falls back on the kind
    // stored with it.
    int32_t kind = known ? DbSchemaAttrKind(id) : static_cast<int32_t>(it.GetKind());
    // Each value gets its own header, so an attribute with three values becomes three entries with
    // the same code.
    for (int32_t i = 0; i < object->GetCount(id); i++) {
      CompressAttr(DbAttrNumber(id), kind);
      ZelStatus err = CompressValue(object, id, kind, i);
      if (err) return err;
    }
  }
  DbSlicePackEndAttrs(p);
  return kZelOk;
}

void DbSlice::CompressAttr(int32_t number, int32_t kind) { DbSlicePackAttr(&*packerM, number, kind); }

ZelStatus DbSlice::CompressValue(DbObject* object, DbAttrId id, int32_t kind, int32_t i) {
  Packer* p = &*packerM;
  switch (kind) {
    case kDbKindInt:
      p->PackVarInt(object->GetIntAt(id, i));
      return kZelOk;
    case kDbKindString: {
      const char* s = object->GetStringAt(id, i);
      DbSlicePackString(p, s, static_cast<uint32_t>(strlen(s)));
      return kZelOk;
    }
    case kDbKindObject: {
      ref<DbObject> target;
      ZelStatus err = object->GetObject(id, i, &target);
      if (err) return err;
      // A primary target is only named by its fsid and its contents stay out of this item. A
      // subobject is named by its sub id and queued, so that its record follows in the same
      // packet.
      if (target->Header()->FPrimary()) {
        DbSlicePackObjRef(p, target->GetType(), static_cast<int32_t>(target->GetFsId()));
        return kZelOk;
      }
      ZelRtAssert(!target->Header()->FSecondary(), "CompressValue");
      DbSlicePackSubRef(p, target->GetType(), target->Header()->IdSubobject());
      pendingM.Append(target);
      return kZelOk;
    }
    default: {
      uint32_t fsid = object->GetFileAt(id, i);
      uint8_t type = 0;
      ZelStatus err = FsFile::GetType(TmTransaction::Current(), fsid, &type);
      if (err) return err;
      if (type == FsFile::tyFile) return CompressDataFile(fsid);
      // Clips travel with the clip-space accounting, which is not here.
      ZelLog(0, prierr, "slice", "File %lu of type %d is not written", static_cast<unsigned long>(fsid), type);
      return errDbBadSlice;
    }
  }
}

ZelStatus DbSlice::CompressDataFile(uint32_t fsid) {
  Packer* p = &*packerM;
  TmTransaction* trans = TmTransaction::Current();
  p->PutByte(kDbSliceDataFile);
  uint32_t got = 0, size = 0;
  // The length must precede the bytes, so this first call passes no buffer and only fetches the
  // size.
  ZelStatus err = FsFile::Get(trans, FsFile::tyFile, fsid, nullptr, 0, &got, &size);
  if (err) return err;
  p->PackVarInt(static_cast<int32_t>(size));
  uint8_t* buffer = static_cast<uint8_t*>(Pool()->Alloc(kCopyBytes, kOwnerDatabase));
  if (!buffer) {
    ZelLog(0, prierr, "slice", "Could not allocate data file buffer");
    return errDbNoMemory;
  }
  // Copies through one small buffer whatever the file's size: 10000 bytes go as 4096, 4096 and
  // 1808. An empty file skips the loop and leaves just the kind byte and a zero length.
  for (uint32_t off = 0; !err && off < size; off += kCopyBytes) {
    uint32_t n = size - off < kCopyBytes ? size - off : kCopyBytes;
    err = FsFile::GetPart(trans, FsFile::tyFile, fsid, off, buffer, n, &got, &size);
    if (!err && got != n) err = errDbCorruptObject;  // the file shrank under us
    // Only a complete read is passed on, so a short one cannot put stale buffer bytes into the
    // slice. An error ends the loop, not the function, so the buffer is still freed.
    if (!err) p->PutBytes(buffer, n);
  }
  Pool()->Free(buffer);
  return err;
}
