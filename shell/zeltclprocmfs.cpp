// The file-system command. Arguments the file system would take as a broken
// volume (a stream read as a file, a write offset off a sector boundary) and
// numbers outside what the buffers hold are refused here, before the call.
#include "shell/zeltclprocmfs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "mfs/fsfile.h"
#include "mfs/fsstream.h"
#include "mfs/fsstreamtrack.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "shell/kelush.h"

namespace {

// Runs a script's mfs subcommands by passing the verb down a chain of stages (objects, which hand
// on to streams, then paths, scans and tracking) until one claims it. Object and stream calls run
// under the wrapper's open transaction, path and scan calls work from the Tcl pool, and tracking
// calls take neither. Object bytes in both directions pass through one transfer buffer shared by
// the whole process, so a handler reserves, fills and uses it within a single command. Handlers
// answer with a Tcl status and put values and messages in the interpreter's result.
const char* const kMfsNames[] = {"mfs"};
constexpr uint32_t kSector = 512;

// The transfer buffer: a chunk of the Tcl pool kept for the process.
char* transferG = nullptr;
long transferSizeG = 0;

// One file type for both directions: code to name for output, name to code for arguments. An entry
// with accepted false can be shown but not asked for, so 0xFF prints as tyInvalid while a script
// passing tyInvalid gets a bad file type error.
struct TypeName {
  uint8_t code;
  const char* name;
  bool accepted;
};
const TypeName kTypeNames[] = {{FsFile::tyFile, "tyFile", true}, {FsFile::tyStream, "tyStream", true},
                               {FsFile::tyDir, "tyDir", true},   {FsFile::tyDb, "tyDb", true},
                               {FsFile::tyAny, "tyAny", true},   {0xFF, "tyInvalid", false}};

// A code outside the table gives an empty string, not null, so the lists built by find and scan
// keep their type element.
const char* MfsTypeName(uint8_t code) {
  for (const TypeName& t : kTypeNames)
    if (t.code == code) return t.name;
  return "";
}

// Matches the whole name with case, so tyfile is refused. On false *code is untouched; callers
// preset it to tyFile for when no type is given.
bool MfsTypeFromName(const char* name, uint8_t* code) {
  for (const TypeName& t : kTypeNames)
    if (t.accepted && strcmp(t.name, name) == 0) {
      *code = t.code;
      return true;
    }
  return false;
}

// Numbers that name things (fsids, owners) read as their valid prefix; one
// past 32 bits saturates rather than wrapping onto another object's fsid.
uint32_t Id(Tcl_Obj* obj) { return static_cast<uint32_t>(ZelTclStrtol32(Tcl_GetString(obj))); }

Tcl_Obj* Long(long value) { return Tcl_NewLongObj(value); }

}  // namespace

ZelTclProcMfs::ZelTclProcMfs(ZelTclInterp* wrapper) : ZelTclProc(wrapper, kMfsNames, 1) {}

// Reads in base 0, so 0x200 is 512 and 010 is 8; text after the digits is ignored, but text with
// no digits is refused. strtol clamps a value too big for long, which then fails the range test if
// the bounds lie strictly inside long's range. *out is written only on success.
int ZelTclProcMfs::Number(Tcl_Obj* obj, const char* what, long low, long high, long* out) {
  const char* text = Tcl_GetString(obj);
  char* end = nullptr;
  long value = strtol(text, &end, 0);
  if (end == text || value < low || value > high) return ZelTclError(Interp(), "bad %s: %s", what, text);
  *out = value;
  return TCL_OK;
}

// Growth may move the buffer and does not keep its contents, so callers reserve first and fill
// afterwards. After a failure the pointer is null and the size 0, and the next call simply asks
// the pool again.
int ZelTclProcMfs::ReserveBuffer(long n) {
  if (transferG && n < transferSizeG) return TCL_OK;
  // Rounds to a multiple of 4096 that is always above n: 0 gives 4096, while 1, 4095 and 4096 all
  // give 8192. Because of that spare room the strict test above still reuses the chunk when the
  // same n comes again.
  long size = (n + 8191) / 4096 * 4096;
  ZelMempool* pool = kelushG.pTclPool;
  if (transferG) pool->ReturnChunk(transferG);
  transferG = static_cast<char*>(pool->GetChunk(static_cast<uint32_t>(size), kOwnerTcl));
  transferSizeG = transferG ? size : 0;
  if (!transferG) return ZelTclError(Interp(), "no room for a %ld byte object", n);
  return TCL_OK;
}

int ZelTclProcMfs::Command(int objc, Tcl_Obj* const objv[]) {
  if (objc < 2) return ZelTclError(Interp(), "unrecognized mfs command");
  const char* verb = Tcl_GetString(objv[1]);
  // TCL_CONTINUE alone moves on to the next stage; a usage error or failed call ends the search
  // with its own message. If it is left after the last stage it is turned into an error, since Tcl
  // would otherwise take it as a loop's continue.
  int status = ObjectCommands(verb, objc, objv);
  if (status == TCL_CONTINUE) status = PathCommands(verb, objc, objv);
  if (status == TCL_CONTINUE) status = ScanCommands(verb, objc, objv);
  if (status == TCL_CONTINUE) status = TrackCommands(verb, objc, objv);
  if (status == TCL_CONTINUE) return ZelTclError(Interp(), "unrecognized mfs command");
  return status;
}

int ZelTclProcMfs::ObjectCommands(const char* verb, int objc, Tcl_Obj* const objv[]) {
  Tcl_Interp* interp = Interp();
  if (strcmp(verb, "size") == 0 || strcmp(verb, "moddate") == 0) {
    bool size = verb[0] == 's';
    if (objc < 3) return ZelTclError(interp, size ? "usage: mfs size <FSID>" : "usage: mfs moddate <FSID>");
    uint32_t value = 0, got = 0;
    ZelStatus status = size ? FsFile::Get(Trans(), FsFile::tyAny, Id(objv[2]), nullptr, 0, &got, &value)
                            : FsFile::GetModdate(Trans(), Id(objv[2]), &value);
    if (status != kZelOk) return ZelTclFailed(interp, "no such object", status);
    Tcl_SetObjResult(interp, Long(value));
    return TCL_OK;
  }
  if (strcmp(verb, "get") == 0) return Get(objc, objv);
  if (strcmp(verb, "getpart") == 0) return GetPart(objc, objv);
  if (strcmp(verb, "set") == 0 || strcmp(verb, "put") == 0 || strcmp(verb, "putpart") == 0)
    return SetOrPut(verb, objc, objv);
  if (strcmp(verb, "allocate") == 0) {
    long size = 0;
    if (objc < 3) return ZelTclError(interp, "usage: mfs allocate <SIZE>");
    // The bound is checked while the number is still a long: 4294967296 is refused here, where the
    // 32-bit cast below would make it 0.
    if (Number(objv[2], "size", 0, UINT32_MAX, &size) != TCL_OK) return TCL_ERROR;
    uint32_t fsid = 0;
    ZelStatus status = FsFile::Allocate(Trans(), FsFile::tyFile, static_cast<uint32_t>(size), &fsid);
    if (status != kZelOk) return ZelTclFailed(interp, "can't put object", status);
    Tcl_SetObjResult(interp, Long(fsid));
    return TCL_OK;
  }
  if (strcmp(verb, "ref") == 0 || strcmp(verb, "deref") == 0) {
    bool ref = verb[0] == 'r';
    if (objc < 3) return ZelTclError(interp, ref ? "usage: mfs ref <FSID>" : "usage: mfs deref <FSID>");
    ZelStatus status = ref ? FsFile::Ref(Trans(), Id(objv[2])) : FsFile::Deref(Trans(), Id(objv[2]));
    if (status != kZelOk) return ZelTclFailed(interp, ref ? "can't ref file" : "can't deref file", status);
    Tcl_ResetResult(interp);
    return TCL_OK;
  }
  return StreamCommands(verb, objc, objv);
}

// Reads in two passes, the first with no buffer to learn the size, the second into a buffer
// reserved for it. Both passes use the same type, tyFile unless the script names one.
int ZelTclProcMfs::Get(int objc, Tcl_Obj* const objv[]) {
  if (objc != 3 && objc != 4) return ZelTclError(Interp(), "usage: mfs get <FSID> [<FILETYPE>]");
  uint8_t type = FsFile::tyFile;
  if (objc == 4 && !MfsTypeFromName(Tcl_GetString(objv[3]), &type))
    return ZelTclError(Interp(), "bad file type: %s", Tcl_GetString(objv[3]));
  uint32_t fsid = Id(objv[2]), size = 0, got = 0;
  uint8_t actual = 0;
  // The stream test uses the type the file system reports, whatever type the script named. If
  // GetType fails, the size pass is skipped too and the answer is no such object.
  ZelStatus status = FsFile::GetType(Trans(), fsid, &actual);
  if (status == kZelOk && actual == FsFile::tyStream)
    return ZelTclError(Interp(), "can't read stream %u as a file", fsid);
  if (status == kZelOk) status = FsFile::Get(Trans(), type, fsid, nullptr, 0, &got, &size);
  if (status != kZelOk) return ZelTclFailed(Interp(), "no such object", status);
  if (size > kMaxTransfer) return ZelTclError(Interp(), "no room for a %ld byte object", static_cast<long>(size));
  if (ReserveBuffer(size) != TCL_OK) return TCL_ERROR;
  status = FsFile::Get(Trans(), type, fsid, transferG, size, &got, &size);
  if (status != kZelOk) return ZelTclFailed(Interp(), "can't read object", status);
  Tcl_SetObjResult(Interp(), Tcl_NewByteArrayObj(reinterpret_cast<unsigned char*>(transferG), static_cast<int>(size)));
  return TCL_OK;
}

int ZelTclProcMfs::GetPart(int objc, Tcl_Obj* const objv[]) {
  if (objc < 5) return ZelTclError(Interp(), "usage: mfs getpart <FSID> <OFFSET> <LENGTH>");
  long offset = 0, length = 0;
  if (Number(objv[3], "offset", 0, UINT32_MAX, &offset) != TCL_OK) return TCL_ERROR;
  if (Number(objv[4], "length", 0, kMaxTransfer, &length) != TCL_OK) return TCL_ERROR;
  uint32_t fsid = Id(objv[2]), got = 0, size = 0;
  uint8_t actual = 0;
  if (FsFile::GetType(Trans(), fsid, &actual) == kZelOk && actual == FsFile::tyStream)
    return ZelTclError(Interp(), "can't read stream %u as a file", fsid);
  if (ReserveBuffer(length) != TCL_OK) return TCL_ERROR;
  ZelStatus status = FsFile::GetPart(Trans(), FsFile::tyFile, fsid, static_cast<uint32_t>(offset), transferG,
                                     static_cast<uint32_t>(length), &got, &size);
  // All or nothing: if 60 of 100 bytes arrive, the script gets both counts and no data. A failed
  // status gives the same message, so its code is not shown.
  if (status != kZelOk || got != static_cast<uint32_t>(length))
    return ZelTclError(Interp(), "only read %d bytes of %d", static_cast<int>(got), static_cast<int>(length));
  Tcl_SetObjResult(Interp(), Tcl_NewByteArrayObj(reinterpret_cast<unsigned char*>(transferG), static_cast<int>(length)));
  return TCL_OK;
}

// Three verbs share the argument checks and the copy into the transfer buffer, then each makes its
// own call: Set, Put or SetPart. set answers with an empty result, put with the new fsid, putpart
// with the fsid it was given.
int ZelTclProcMfs::SetOrPut(const char* verb, int objc, Tcl_Obj* const objv[]) {
  Tcl_Interp* interp = Interp();
  bool set = strcmp(verb, "set") == 0, put = strcmp(verb, "put") == 0;
  if (set && objc != 4 && objc != 5) return ZelTclError(interp, "usage: mfs set <FSID> <STRING> [<FILETYPE>]");
  if (put && objc < 3) return ZelTclError(interp, "usage: mfs put <STRING>");
  if (!set && !put && objc < 5) return ZelTclError(interp, "usage: mfs putpart <FSID> <OFFSET> <STRING>");
  uint8_t type = FsFile::tyFile;
  if (set && objc == 5 && !MfsTypeFromName(Tcl_GetString(objv[4]), &type))
    return ZelTclError(interp, "bad file type: %s", Tcl_GetString(objv[4]));
  long offset = 0;
  if (!set && !put) {
    if (Number(objv[3], "offset", 0, UINT32_MAX, &offset) != TCL_OK) return TCL_ERROR;
    // Offset 1024 passes; 1000 is refused, being 488 bytes past a boundary. Only the offset is
    // held to this, not the length.
    if (offset % kSector != 0) return ZelTclError(interp, "offset %ld is not a multiple of %u", offset, kSector);
  }
  int length = 0;
  Tcl_Obj* data = objv[set ? 3 : put ? 2 : 4];
  const unsigned char* bytes = Tcl_GetByteArrayFromObj(data, &length);
  // The end of the write must fit 32 bits as well as its start. At offset 4294966784 a length of
  // 511 ends on UINT32_MAX and passes, while 512 is refused. For set and put the offset is 0, so
  // the transfer limit decides.
  if (length > kMaxTransfer || offset + length > static_cast<long>(UINT32_MAX))
    return ZelTclError(interp, "no room for a %ld byte object", static_cast<long>(length));
  if (ReserveBuffer(length) != TCL_OK) return TCL_ERROR;
  memcpy(transferG, bytes, static_cast<size_t>(length));
  uint32_t fsid = put ? 0 : Id(objv[2]);
  ZelStatus status;
  if (set) {
    status = FsFile::Set(Trans(), type, fsid, transferG, static_cast<uint32_t>(length));
    if (status != kZelOk) return ZelTclFailed(interp, "can't set object", status);
    Tcl_ResetResult(interp);
    return TCL_OK;
  }
  if (put) {
    status = FsFile::Put(Trans(), transferG, static_cast<uint32_t>(length), &fsid);
    if (status != kZelOk) return ZelTclFailed(interp, "can't put object", status);
  } else {
    status = FsFile::SetPart(Trans(), FsFile::tyFile, fsid, static_cast<uint32_t>(offset), transferG,
                             static_cast<uint32_t>(length));
    if (status != kZelOk) return ZelTclFailed(interp, "can't putpart object", status);
  }
  Tcl_SetObjResult(interp, Long(fsid));
  return TCL_OK;
}

int ZelTclProcMfs::StreamCommands(const char* verb, int objc, Tcl_Obj* const objv[]) {
  Tcl_Interp* interp = Interp();
  if (strcmp(verb, "streamsize") == 0) {
    if (objc < 3) return ZelTclError(interp, "usage: mfs streamsize <FSID>");
    return StreamSize(objv[2]);
  }
  bool create = strcmp(verb, "streamcreate") == 0;
  if (!create && strcmp(verb, "streamfill") != 0) return TCL_CONTINUE;
  if (objc < 4)
    return ZelTclError(interp, create ? "usage: mfs streamcreate <srec> <nrec>" : "usage: mfs streamfill <srec> <nrec>");
  if (!create) return StreamFill(objv);
  long sRec = 0, cRec = 0;
  if (Number(objv[2], "record size", 0, kMaxTransfer, &sRec) != TCL_OK) return TCL_ERROR;
  if (Number(objv[3], "record count", 0, INT32_MAX, &cRec) != TCL_OK) return TCL_ERROR;
  uint32_t count = static_cast<uint32_t>(cRec), fsid = 0;
  // Create gets count by address and may alter it. The value left there is ignored here, whereas
  // StreamFill loops over it.
  ZelStatus status = FsStream::Create(Trans(), static_cast<uint32_t>(sRec), &count, &fsid);
  if (status != kZelOk) return ZelTclFailed(interp, "FsStream::Create failed", status);
  Tcl_SetObjResult(interp, Long(fsid));
  return TCL_OK;
}

// Answers with a list of record size, records allocated and records recorded. The stream is put
// into play for the queries and stopped again whether or not they succeed.
int ZelTclProcMfs::StreamSize(Tcl_Obj* fsidObj) {
  uint32_t fsid = Id(fsidObj);
  ZelStatus status = FsStream::Play(Trans(), fsid, 0x20000, 0);
  if (status != kZelOk) return ZelTclFailed(Interp(), "FsStream::Play failed", status);
  int32_t allocated = 0, recorded = 0, sRec = 0;
  const char* failed = nullptr;
  // The chain ends at the first failing query, so status still belongs to the call named in
  // failed. Record 0 is measured only when something is allocated; otherwise the size is reported
  // as 0.
  if ((status = FsStream::GetCRecAllocated(fsid, &allocated)) != kZelOk)
    failed = "FsStream::GetCRecAllocated failed";
  else if ((status = FsStream::GetCRecRecorded(fsid, &recorded)) != kZelOk)
    failed = "FsStream::GetCRecRecorded failed";
  else if (allocated > 0 && (status = FsStream::GetSRec(fsid, 0, &sRec)) != kZelOk)
    failed = "FsStream::GetSRec failed";
  // Stop's status is kept apart so that it cannot overwrite a query's error, which is reported
  // first.
  ZelStatus stopped = FsStream::Stop(fsid);
  if (failed) return ZelTclFailed(Interp(), failed, status);
  if (stopped != kZelOk) return ZelTclFailed(Interp(), "FsStream::Stop failed", stopped);
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (long v : {static_cast<long>(sRec), static_cast<long>(allocated), static_cast<long>(recorded)})
    Tcl_ListObjAppendElement(nullptr, list, Long(v));
  Tcl_SetObjResult(Interp(), list);
  return TCL_OK;
}

// Creates a stream, writes the same filler to every record and answers with the new fsid. Once
// Record has succeeded, each way out must stop the stream, and once the buffer exists, free it as
// well.
int ZelTclProcMfs::StreamFill(Tcl_Obj* const objv[]) {
  long sRec = 0, cRec = 0;
  if (Number(objv[2], "record size", 0, kMaxTransfer, &sRec) != TCL_OK) return TCL_ERROR;
  if (Number(objv[3], "record count", 0, INT32_MAX, &cRec) != TCL_OK) return TCL_ERROR;
  uint32_t count = static_cast<uint32_t>(cRec), fsid = 0;
  ZelStatus status = FsStream::Create(Trans(), static_cast<uint32_t>(sRec), &count, &fsid);
  if (status != kZelOk) return ZelTclFailed(Interp(), "FsStream::Create failed", status);
  status = FsStream::Record(Trans(), fsid, static_cast<uint32_t>(sRec), 1500);
  if (status != kZelOk) return ZelTclFailed(Interp(), "FsStream::Record failed", status);
  auto* buffer = static_cast<char*>(TclPoolAlloc(static_cast<size_t>(sRec)));
  if (!buffer) {
    FsStream::Stop(fsid);
    return ZelTclError(Interp(), "no room for a %ld byte object", sRec);
  }
  memset(buffer, 0x5A, static_cast<size_t>(sRec));
  const char* failed = nullptr;
  // Runs over the count Create left, not the script's word. The first failure ends the loop and
  // keeps its status for the report below.
  for (uint32_t i = 0; i < count && !failed; i++) {
    int32_t size = 0;
    if ((status = FsStream::GetSRec(fsid, i, &size)) != kZelOk) {
      failed = "FsStream::GetSRec failed";
      break;
    }
    if (size != sRec)
      printf("mfs streamfill: file %ld, record %ld, size %d, expected %d\n", static_cast<long>(fsid),
             static_cast<long>(i), static_cast<int>(sRec), static_cast<int>(size));
    // The buffer holds only sRec bytes, so the write takes the smaller size: with sRec 1000, a
    // record of 1024 gets 1000 bytes and one of 512 gets 512.
    uint32_t n = static_cast<uint32_t>(size < sRec ? size : sRec);
    if ((status = FsStream::Write(fsid, i, buffer, n)) != kZelOk) failed = "FsStream::Write failed";
  }
  // Stop comes before the free, so the buffer outlives the recording that was handed it.
  ZelStatus stopped = FsStream::Stop(fsid);
  TclPoolFree(buffer);
  if (failed) return ZelTclFailed(Interp(), failed, status);
  if (stopped != kZelOk) return ZelTclFailed(Interp(), "FsStream::Stop failed", stopped);
  Tcl_SetObjResult(Interp(), Long(fsid));
  return TCL_OK;
}

int ZelTclProcMfs::PathCommands(const char* verb, int objc, Tcl_Obj* const objv[]) {
  Tcl_Interp* interp = Interp();
  ZelMempool* pool = kelushG.pTclPool;
  struct Usage {
    const char* verb;
    // Fewest words allowed, counting mfs and the verb; extra ones are ignored. This is what makes
    // objv[3] valid in copy, link and linkpath.
    int words;
    const char* text;
  };
  // A verb added here also needs its own branch below: the last branch does not test the name, so
  // an entry without one would run as linkpath.
  static const Usage kUsages[] = {
      {"copy", 4, "usage: mfs copy <FROM_PATH> <TO_PATH>"}, {"find", 3, "usage: mfs find <PATH>"},
      {"link", 4, "usage: mfs link <PATH> <FSID>"},         {"unlink", 3, "usage: mfs unlink <PATH>"},
      {"mkdir", 3, "usage: mfs mkdir <PATH>"},              {"rmdir", 3, "usage: mfs rmdir <PATH>"},
      {"linkpath", 4, "usage: mfs linkpath <PATH> <FSID>"}};
  const Usage* usage = nullptr;
  for (const Usage& u : kUsages)
    if (strcmp(u.verb, verb) == 0) usage = &u;
  if (!usage) return TCL_CONTINUE;
  if (objc < usage->words) return ZelTclError(interp, "%s", usage->text);
  const char* path = Tcl_GetString(objv[2]);
  ZelStatus status = kZelOk;
  // Cleared up front so that verbs with no value return an empty result; find and mkdir set theirs
  // afterwards.
  Tcl_ResetResult(interp);
  if (strcmp(verb, "copy") == 0) {
    if ((status = NmPath::Copy(pool, path, Tcl_GetString(objv[3]))) != kZelOk)
      return ZelTclFailed(interp, "copy error", status);
  } else if (strcmp(verb, "find") == 0) {
    uint32_t fsid = 0;
    uint8_t type = 0;
    if ((status = NmPath::Lookup(pool, path, &fsid, &type)) != kZelOk)
      return ZelTclFailed(interp, "object not found", status);
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, list, Long(fsid));
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(MfsTypeName(type), -1));
    Tcl_SetObjResult(interp, list);
  } else if (strcmp(verb, "link") == 0) {
    if ((status = NmPath::Link(pool, path, Id(objv[3]))) != kZelOk) return ZelTclFailed(interp, "link failed", status);
  } else if (strcmp(verb, "unlink") == 0) {
    return Unlink(path);
  } else if (strcmp(verb, "mkdir") == 0) {
    uint32_t fsid = 0;
    if ((status = NmPath::Mkdir(pool, path, &fsid)) != kZelOk)
      return ZelTclFailed(interp, "can't make directory", status);
    Tcl_SetObjResult(interp, Long(fsid));
  } else if (strcmp(verb, "rmdir") == 0) {
    if ((status = NmPath::Rmdir(pool, path)) != kZelOk) return ZelTclFailed(interp, "can't remove directory", status);
  } else if ((status = NmPath::LinkMakingDirectories(pool, path, Id(objv[3]))) != kZelOk) {
    return ZelTclFailed(interp, "can't link path", status);
  }
  return TCL_OK;
}

// Looks the path up before removing it, because the refusals depend on the type of object it
// names.
int ZelTclProcMfs::Unlink(const char* path) {
  ZelMempool* pool = kelushG.pTclPool;
  uint32_t fsid = 0;
  uint8_t type = 0;
  ZelStatus status = NmPath::Lookup(pool, path, &fsid, &type);
  if (status != kZelOk) return ZelTclFailed(Interp(), "unlink failed", status);
  // Only the variable's presence counts: even set to 0 it allows the unlink.
  if (type == FsFile::tyDb && !getenv("TV_ALLOW_UNLINK_DB_OBJ"))
    return ZelTclFailed(Interp(), "can't unlink db object", status);
  if (type == FsFile::tyDir) return ZelTclFailed(Interp(), "can't unlink directory (use rmdir)", status);
  if ((status = NmPath::Unlink(pool, path)) != kZelOk) return ZelTclFailed(Interp(), "unlink failed", status);
  return TCL_OK;
}

int ZelTclProcMfs::ScanCommands(const char* verb, int objc, Tcl_Obj* const objv[]) {
  if (strcmp(verb, "scancount") == 0) {
    if (objc < 3) return ZelTclError(Interp(), "usage: mfs scancount <PATH>");
    return ScanCount(Tcl_GetString(objv[2]));
  }
  if (strcmp(verb, "scan") == 0) return Scan(objc, objv);
  return TCL_CONTINUE;
}

int ZelTclProcMfs::ScanCount(const char* path) {
  long count = 0;
  ZelStatus status;
  {
    NmScan scan(kelushG.pTclPool, path, "");
    // The loop ends once the scan is no longer valid, which alone does not tell the end from a
    // failure. Error is therefore read afterwards, while the scan still exists, and on failure the
    // partial count is dropped.
    for (; scan.FValid(); scan.Next()) count++;
    status = scan.Error();
  }
  if (status != kZelOk) return ZelTclFailed(Interp(), "can't scan path", status);
  Tcl_SetObjResult(Interp(), Long(count));
  return TCL_OK;
}

// Answers with a list of entries, each a list of fsid, name and type name, in the order the scan
// meets them.
int ZelTclProcMfs::Scan(int objc, Tcl_Obj* const objv[]) {
  static const char kUsage[] = "usage: mfs scan path [-start string] [-count number] [-backward]";
  if (objc < 3) return ZelTclError(Interp(), kUsage);
  const char* start = "";
  // Below zero means no limit, so -count -5 lists everything too, while -count 0 gives an empty
  // list.
  long limit = -1;
  bool backward = false;
  for (int i = 3; i < objc; i++) {
    const char* word = Tcl_GetString(objv[i]);
    if (strcmp(word, "-backward") == 0) {
      backward = true;
    } else if (strcmp(word, "-start") == 0 && i + 1 < objc) {
      start = Tcl_GetString(objv[++i]);
    } else if (strcmp(word, "-count") == 0 && i + 1 < objc) {
      limit = ZelTclStrtol32(Tcl_GetString(objv[++i]));
    } else {
      // Also reached when -start or -count is the last word, as it then has no value to take.
      return ZelTclError(Interp(), kUsage);
    }
  }
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  ZelStatus status;
  {
    NmScan scan(kelushG.pTclPool, Tcl_GetString(objv[2]), start);
    // A backward scan with no error and no current entry is moved to the last one; otherwise the
    // loop below would end at once and list nothing.
    if (backward && scan.Error() == kZelOk && !scan.FValid()) scan.SeekLast();
    for (long taken = 0; (limit < 0 || taken < limit) && scan.FValid(); taken++) {
      Tcl_Obj* entry[3] = {Long(scan.GetFsId()), Tcl_NewStringObj(scan.GetName(), -1),
                           Tcl_NewStringObj(MfsTypeName(scan.GetType()), -1)};
      Tcl_ListObjAppendElement(nullptr, list, Tcl_NewListObj(3, entry));
      if (backward)
        scan.Prev();
      else
        scan.Next();
    }
    status = scan.Error();
  }
  if (status != kZelOk) {
    // The list was never handed to the interpreter and nothing else refers to it, so this releases
    // it with the entries gathered so far.
    Tcl_DecrRefCount(list);
    return ZelTclFailed(Interp(), "can't scan path", status);
  }
  Tcl_SetObjResult(Interp(), list);
  return TCL_OK;
}

int ZelTclProcMfs::TrackCommands(const char* verb, int objc, Tcl_Obj* const objv[]) {
  Tcl_Interp* interp = Interp();
  if (strcmp(verb, "track") == 0) {
    if (objc < 4) return ZelTclError(interp, "usage: mfs track <FSID> <OWNER>");
    ZelStatus status = FsStreamTrack::Track(Id(objv[2]), Id(objv[3]));
    if (status != kZelOk) return ZelTclFailed(interp, "can't track file", status);
    return TCL_OK;
  }
  if (strcmp(verb, "untrack") == 0) {
    if (objc < 3) return ZelTclError(interp, "usage: mfs untrack <FSID>");
    ZelStatus status = FsStreamTrack::Untrack(Id(objv[2]));
    if (status != kZelOk) return ZelTclFailed(interp, "can't untrack file", status);
    return TCL_OK;
  }
  if (strcmp(verb, "tracksum") == 0) {
    if (objc < 3) return ZelTclError(interp, "usage: mfs tracksum <OWNER>");
    // Sum returns its total with no status, so a usage error is this verb's only failure.
    Tcl_SetObjResult(interp, Long(static_cast<long>(FsStreamTrack::Sum(Id(objv[2])))));
    return TCL_OK;
  }
  return TCL_CONTINUE;
}
