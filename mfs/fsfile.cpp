// File operations by fsid: each enters the volume, activates the object in
// the caller's transaction and does one FsActive step.
#include "mfs/fsfile.h"

#include <cstdlib>

#include "mfs/fsactive.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fsvolume.h"
#include "mfs/tmtrans.h"
#include "runtime/zelstring.h"

namespace {

// These two modes split the calls below: those that only look at an object activate it with kRead,
// those that make or change one with kWrite.
constexpr uint8_t kRead = TmActive::kModeRead;
constexpr uint8_t kWrite = TmActive::kModeWrite;

// Answers the callers' fsid 0 guard. Activate takes fsid 0 as the request for a new object (see
// Create), so a call on an existing object has to turn 0 away before it gets there. A null op
// leaves out the trace line.
ZelStatus NotFound(const char* op, uint32_t fsid) {
  if (op) MfsTrace("FsFile::%s on %ld returns notfound", op, static_cast<long>(static_cast<int32_t>(fsid)));
  return errFsFileNotFound;
}

}  // namespace

ZelStatus FsFile::Create(TmTransaction* trans, uint8_t type, uint32_t* fsid) {
  *fsid = 0;
  FsGimme gimme;
  FsActive* a = nullptr;
  // The fsid argument 0 asks for a new object; its id is then read from the activation.
  ZelStatus err = FsActive::Activate(type, trans, 0, kWrite, &a);
  if (err) return err;
  uint32_t idRet = a->Id();
  // Id 0 stands for no object in every call here, so handing it out would give the caller an
  // object it could never reach again.
  FsAssertText(idRet != 0, "idRet != 0");
  *fsid = idRet;
  return kZelOk;
}

ZelStatus FsFile::Put(TmTransaction* trans, const void* data, uint32_t size, uint32_t* fsid) {
  *fsid = 0;
  FsGimme gimme;
  FsActive* a = nullptr;
  ZelStatus err = FsActive::Activate(tyFile, trans, 0, kWrite, &a);
  if (err) return err;
  // The final true replaces the whole content, as in Set. If this fails, *fsid stays 0 and the new
  // object, which has no reference, is left to the end of the transaction.
  err = a->SetPart(0, data, size, true);
  if (err) return err;
  *fsid = a->Id();
  return kZelOk;
}

ZelStatus FsFile::Allocate(TmTransaction* trans, uint8_t type, uint32_t size, uint32_t* fsid) {
  *fsid = 0;
  FsGimme gimme;
  FsActive* a = nullptr;
  ZelStatus err = FsActive::Activate(type, trans, 0, kWrite, &a);
  if (err) return err;
  err = a->Allocate(size);
  if (err) return err;
  *fsid = a->Id();
  return kZelOk;
}

ZelStatus FsFile::Get(TmTransaction* trans, uint8_t type, uint32_t fsid, void* buffer,
                      uint32_t length, uint32_t* bytesRead, uint32_t* size) {
  *bytesRead = 0;
  *size = 0;
  if (fsid == 0) return NotFound("Get", fsid);
  FsGimme gimme;
  FsActive* a = nullptr;
  ZelStatus err = FsActive::Activate(type, trans, fsid, kRead, &a);
  if (err) return err;
  // A null buffer forces the length to 0, so a caller that passes null with a nonzero length still
  // gets just the size.
  return a->GetPart(0, buffer, buffer ? length : 0, bytesRead, size);
}

ZelStatus FsFile::GetFile(TmTransaction* trans, uint32_t fsid, void* buffer, uint32_t length,
                          uint32_t* bytesRead, uint32_t* size) {
  return Get(trans, tyFile, fsid, buffer, length, bytesRead, size);
}

ZelStatus FsFile::GetFileBytes(TmTransaction* trans, uint32_t fsid, ZelByteString* out) {
  if (fsid == 0) return NotFound("Get", fsid);
  FsGimme gimme;
  FsActive* a = nullptr;
  ZelStatus err = FsActive::Activate(tyFile, trans, fsid, kRead, &a);
  if (err) return err;
  uint32_t got = 0, size = 0;
  // The first step reads no bytes and only learns the size, which out needs before it can take the
  // data. Both steps use the same activation, so they see the same object.
  err = a->GetPart(0, nullptr, 0, &got, &size);
  // For an empty file err is kZelOk here, so the call succeeds without touching out.
  if (err || size == 0) return err;
  out->SetSize(static_cast<int32_t>(size));
  return a->GetPart(0, out->Data(), size, &got, &size);
}

ZelStatus FsFile::GetPart(TmTransaction* trans, uint8_t type, uint32_t fsid, uint32_t offset,
                          void* buffer, uint32_t length, uint32_t* bytesRead, uint32_t* size) {
  *bytesRead = 0;
  *size = 0;
  if (fsid == 0) return NotFound(nullptr, fsid);
  FsGimme gimme;
  FsActive* a = nullptr;
  ZelStatus err = FsActive::Activate(type, trans, fsid, kRead, &a);
  if (err) return err;
  return a->GetPart(offset, buffer, buffer ? length : 0, bytesRead, size);
}

ZelStatus FsFile::Set(TmTransaction* trans, uint8_t type, uint32_t fsid, const void* data,
                      uint32_t size) {
  if (fsid == 0) return NotFound("Set", fsid);
  FsGimme gimme;
  FsActive* a = nullptr;
  ZelStatus err = FsActive::Activate(type, trans, fsid, kWrite, &a);
  if (err) return err;
  return a->SetPart(0, data, size, true);
}

ZelStatus FsFile::SetPart(TmTransaction* trans, uint8_t type, uint32_t fsid, uint32_t offset,
                          const void* data, uint32_t size) {
  if (fsid == 0) return NotFound(nullptr, fsid);
  FsGimme gimme;
  FsActive* a = nullptr;
  ZelStatus err = FsActive::Activate(type, trans, fsid, kWrite, &a);
  if (err) return err;
  // The final false keeps the existing sectors and writes at offset, where Set passes true to
  // start the content afresh.
  return a->SetPart(offset, data, size, false);
}

ZelStatus FsFile::GetType(TmTransaction* trans, uint32_t fsid, uint8_t* type) {
  *type = 0;
  if (fsid == 0) return NotFound("GetType", fsid);
  FsGimme gimme;
  FsActive* a = nullptr;
  // The type is what the caller wants to learn, so tyAny accepts whatever the object is.
  ZelStatus err = FsActive::Activate(tyAny, trans, fsid, kRead, &a);
  if (err) return err;
  *type = a->Type();
  return kZelOk;
}

ZelStatus FsFile::GetRef(TmTransaction* trans, uint32_t fsid, uint32_t* count) {
  *count = 0;
  if (fsid == 0) return NotFound("GetRef", fsid);
  FsGimme gimme;
  FsActive* a = nullptr;
  ZelStatus err = FsActive::Activate(tyAny, trans, fsid, kRead, &a);
  if (err) return err;
  *count = a->GetRef();
  return kZelOk;
}

ZelStatus FsFile::Ref(TmTransaction* trans, uint32_t fsid) {
  if (fsid == 0) return NotFound("Ref", fsid);
  FsGimme gimme;
  FsActive* a = nullptr;
  // Changing the count changes the object, so this needs write mode, while GetRef gets by with
  // read mode.
  ZelStatus err = FsActive::Activate(tyAny, trans, fsid, kWrite, &a);
  if (err) return err;
  return a->Ref();
}

ZelStatus FsFile::Deref(TmTransaction* trans, uint32_t fsid) {
  if (fsid == 0) return NotFound("Deref", fsid);
  FsGimme gimme;
  FsActive* a = nullptr;
  ZelStatus err = FsActive::Activate(tyAny, trans, fsid, kWrite, &a);
  if (err) return err;
  return a->Deref();
}

ZelStatus FsFile::GetModdate(TmTransaction* trans, uint32_t fsid, uint32_t* date) {
  *date = 0;
  if (fsid == 0) return NotFound("GetModdate", fsid);
  FsGimme gimme;
  FsActive* a = nullptr;
  ZelStatus err = FsActive::Activate(tyAny, trans, fsid, kRead, &a);
  if (err) return err;
  *date = a->hdrM.dateM;
  return kZelOk;
}

// The size and date come from the object's header, the other two fields from the stored
// transaction id. The stamp is stable only if the object is not new and its mode has neither the
// write nor the logged bit; after a Ref in the same transaction, for example, it is not.
ZelStatus FsFile::GetStamp(TmTransaction* trans, uint32_t fsid, FsFileStamp* stamp, bool* stable) {
  *stamp = FsFileStamp{};
  *stable = false;
  if (fsid == 0) return NotFound("GetStamp", fsid);
  FsGimme gimme;
  FsActive* a = nullptr;
  ZelStatus err = FsActive::Activate(tyAny, trans, fsid, kRead, &a);
  if (err) return err;
  stamp->sizeM = a->hdrM.sizeM;
  stamp->dateM = a->hdrM.dateM;
  stamp->generationM = a->idStoredM.generationM;
  stamp->tranCountM = a->idStoredM.tranCountM;
  *stable = !a->IsNew() && !(a->Mode() & (TmActive::kModeWrite | FsActive::kModeLogged));
  return kZelOk;
}

ZelStatus FsFile::Truncate(TmTransaction* trans, uint32_t fsid) {
  if (fsid == 0) return NotFound(nullptr, fsid);
  FsGimme gimme;
  FsActive* a = nullptr;
  ZelStatus err = FsActive::Activate(tyStream, trans, fsid, kWrite, &a);
  if (err) return err;
  return a->Truncate();
}

ZelStatus FsFile::Deactivate(TmTransaction* trans, uint32_t fsid) {
  if (fsid == 0) return NotFound(nullptr, fsid);
  FsGimme gimme;
  FsActive* a = nullptr;
  // Activating for read is how the call gets hold of the activation that it then drops.
  ZelStatus err = FsActive::Activate(tyAny, trans, fsid, kRead, &a);
  if (err) return err;
  return a->Deactivate();
}

// Built from the public calls above, each of which takes its own FsGimme inside the one held here,
// so FsGimme must allow nesting in one thread. An fsid of 0 is refused by GetType.
ZelStatus FsFile::Copy(TmTransaction* trans, uint32_t fsid, uint32_t* copy) {
  *copy = 0;
  FsGimme gimme;
  uint8_t type = 0;
  ZelStatus err = GetType(trans, fsid, &type);
  if (err) return err;
  uint32_t got = 0, size = 0;
  err = Get(trans, tyAny, fsid, nullptr, 0, &got, &size);
  if (err) return err;
  uint32_t target = 0;
  // The sectors must exist before the loop, because SetPart only writes into those the object
  // already has.
  err = Allocate(trans, type, size, &target);
  if (err) return err;
  uint8_t* chunk = static_cast<uint8_t*>(aligned_alloc(8, kCopyChunk));
  if (!chunk) return errFsNoMemory;
  // A size of 40000 goes in three steps: 16384 at offset 0, 16384 at 16384 and 7232 at 32768. Full
  // chunks keep each offset a multiple of 512, as SetPart requires. A size of 0 skips the loop and
  // gives an empty object.
  for (uint32_t offset = 0; offset < size && !err;) {
    uint32_t want = size - offset < kCopyChunk ? size - offset : kCopyChunk;
    uint32_t amt_read = 0, total = 0;
    err = GetPart(trans, type, fsid, offset, chunk, want, &amt_read, &total);
    if (err) break;
    // A read of nothing would leave offset where it is and the loop would never end.
    FsAssertText(amt_read != 0, "amt_read != 0");
    err = SetPart(trans, type, target, offset, chunk, amt_read);
    offset += amt_read;
  }
  free(chunk);
  if (err) return err;
  *copy = target;
  return kZelOk;
}

ZelStatus FsCreateRootDirectory() {
  if (!pVolumeG || !FsStarted()) return errFsActiveNoVolume;
  // An empty directory as the name space reads it: one leaf that is also
  // the root, four bytes of header and no entries.
  static const uint8_t kEmptyRoot[4] = {0x00, 0x04, 0x03, 0x00};
  FsGimme gimme;
  TmTransaction t;
  uint32_t fsid = 0;
  ZelStatus err = FsFile::Create(&t, FsFile::tyDir, &fsid);
  // The root is known by its id, so any other id is an error, found before content or a reference
  // is added. The later steps run only while err is 0, so the first failure is the one reported.
  if (!err && fsid != 1) err = 0x1101B;
  if (!err) err = FsFile::Set(&t, FsFile::tyDir, fsid, kEmptyRoot, sizeof kEmptyRoot);
  // Without this reference the commit would drop the new directory again.
  if (!err) err = FsFile::Ref(&t, fsid);
  if (err) {
    t.Abort(err);
    return err;
  }
  return t.Commit();
}
