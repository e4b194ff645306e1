// The pool command.
#include "shell/zeltclprocpool.h"

#include <cstdio>
#include <cstring>

#include "runtime/mempool.h"
#include "runtime/mempool_internal.h"
#include "runtime/poolregistry.h"
#include "runtime/zellog.h"
#include "shell/kelush.h"
#include "shell/zeltclchannel.h"

namespace {

// Lets scripts create, attach and inspect memory pools, each known to them by a handle. Command
// treats handles, allocate and attach as verbs and takes any other first word as a handle for
// Operation. Allocate and Attach wrap the pool they obtain in a ZelTclPool and insert it in the
// wrapper's object table, where Operation later finds it. The shell's own pool is inserted at
// construction, so it can be used in the same way.
const char* const kPoolNames[] = {"pool"};

// Shared pools stand at fixed addresses below the named pools, so another
// process attaches them where their pointers are valid.
ZelStatus CreateNamed(const char* name, uint32_t size, int32_t forced, int32_t shared, ZelMempool** out) {
  // Leaves at least 0x8000 bytes between this pool's end and the previous address, then rounds
  // down to a 0x4000 boundary. With the next address at 0x10000000 and a size of 0x1000, the
  // subtraction gives 0x0FFF7000 and the mask 0x0FFF4000.
  uintptr_t address = (ZelMempool::NextAddress() - size - 0x8000) & ~static_cast<uintptr_t>(0x3fff);
  ZelStatus status = ZelMempool::Create(name, size, forced, reinterpret_cast<void*>(address), shared, out);
  // Moves down only after success, so a failed creation uses up no address space and the next
  // attempt starts from the same place.
  if (status == kZelOk) ZelMempool::SetNextAddress(address);
  return status;
}

Tcl_Obj* LongObj(long value) { return Tcl_NewLongObj(value); }

}  // namespace

// Reads the Tcl pool and its size from kelushG, so both must be set before this command is
// constructed.
ZelTclProcPool::ZelTclProcPool(ZelTclInterp* wrapper) : ZelTclProc(wrapper, kPoolNames, 1) {
  auto* own = new ZelTclPool(this, Interp(), kelushG.pTclPool, kelushG.nPoolSize, 0);
  wrapper->objectTableM.InsertObject(own, 0);
}

int ZelTclProcPool::Command(int objc, Tcl_Obj* const objv[]) {
  if (objc < 2) return ZelTclError(Interp(), "insufficient arguments");
  const char* verb = Tcl_GetString(objv[1]);
  if (strcmp(verb, "handles") == 0) {
    Tcl_SetObjResult(Interp(), pWrapperM->objectTableM.Names<ZelTclPool>());
    return TCL_OK;
  }
  if (strcmp(verb, "allocate") == 0) return Allocate(objc, objv);
  if (strcmp(verb, "attach") == 0) return Attach(objc, objv);
  // A mistyped verb lands here too and is looked up as a handle, so with a further word it is
  // answered with no such pool.
  return Operation(objc, objv);
}

int ZelTclProcPool::Allocate(int objc, Tcl_Obj* const objv[]) {
  static const char kUsage[] = "usage: pool allocate [-force {-name <POOLNAME>} {-size <SIZEINBYTES>}]";
  // Eight words is the longest form without repeats: pool, allocate, -force, -shared, and -name
  // and -size with a value each. Options may come in any order, and -name implies -shared.
  if (objc > 8) return ZelTclError(Interp(), kUsage);
  int32_t forced = 0, shared = 0;
  long size = 4096;
  const char* name = "kelush-pool";
  for (int i = 2; i < objc; i++) {
    const char* word = Tcl_GetString(objv[i]);
    if (strcmp(word, "-force") == 0) {
      forced = 1;
    } else if (strcmp(word, "-shared") == 0) {
      shared = 1;
    } else if (strcmp(word, "-name") == 0) {
      if (++i >= objc) return ZelTclError(Interp(), "pool name required for -name option");
      name = Tcl_GetString(objv[i]);
      shared = 1;
    } else if (strcmp(word, "-size") == 0) {
      if (++i >= objc) return ZelTclError(Interp(), "pool size required for -size option");
      if (Tcl_GetLongFromObj(Interp(), objv[i], &size) != TCL_OK) return TCL_ERROR;
    } else {
      return ZelTclError(Interp(), "unknown argument");
    }
  }
  // A size below 1 would wrap to a huge unsigned request.
  if (size <= 0 || size > UINT32_MAX) return ZelTclFailed(Interp(), "unable to allocate new pool", errZelSegmentCreate);
  ZelMempool* pool = nullptr;
  ZelStatus status = CreateNamed(name, static_cast<uint32_t>(size), forced, shared, &pool);
  if (status != kZelOk || !pool) return ZelTclFailed(Interp(), "unable to allocate new pool", status);
  // The channel spans the pool as made, not the size asked for.
  auto* channel = new ZelTclPool(this, Interp(), pool, static_cast<int>(pool->Size()), 1);
  // The table's answer is the command's status, so an insertion that fails is reported as the
  // command failing.
  return pWrapperM->objectTableM.InsertObject(channel, 1);
}

int ZelTclProcPool::Attach(int objc, Tcl_Obj* const objv[]) {
  if (objc < 3) return ZelTclError(Interp(), "usage: pool attach <POOLNAME>");
  ZelMempool* pool = nullptr;
  ZelStatus status = ZelMempool::Attach(Tcl_GetString(objv[2]), &pool);
  if (status != kZelOk || !pool) return ZelTclFailed(Interp(), "can't attach to pool", status);
  auto* channel = new ZelTclPool(this, Interp(), pool, static_cast<int>(pool->Size()), 1);
  return pWrapperM->objectTableM.InsertObject(channel, 1);
}

int ZelTclProcPool::Operation(int objc, Tcl_Obj* const objv[]) {
  if (objc < 3) return ZelTclError(Interp(), "a pool operation is required");
  const char* handle = Tcl_GetString(objv[1]);
  // The table can hold other kinds of object, so the cast also turns away a handle that exists but
  // is not a pool, with the same message as an unknown one.
  auto* channel = dynamic_cast<ZelTclPool*>(pWrapperM->objectTableM.Lookup(handle));
  if (!channel) return ZelTclError(Interp(), "no such pool: %s", handle);
  const char* op = Tcl_GetString(objv[2]);
  if (strcmp(op, "address") == 0 || strcmp(op, "size") == 0) {
    long value = op[0] == 'a' ? static_cast<long>(reinterpret_cast<intptr_t>(channel->Start())) : channel->DataLength();
    ZelTclMessage(Interp(), "%ld", value);
    return TCL_OK;
  }
  if (strcmp(op, "dump") == 0) {
    // Log output goes to stdout just for the statistics and is switched back right after.
    ZelLogToStdout(1);
    kelushG.pTclPool->PrintStatistics();
    ZelLogToStdout(0);
    Tcl_ResetResult(Interp());
    return TCL_OK;
  }
  if (strcmp(op, "registery") == 0) {
    if (objc < 4) return ZelTclError(Interp(), "usage: pool <CHANNEL> registery <ITEMNO>");
    int item = 0;
    if (Tcl_GetIntFromObj(Interp(), objv[3], &item) != TCL_OK) return TCL_ERROR;
    ZelPoolRegistry* registry = channel->PoolOf()->GetRegistry();
    // A pool without a registry and a registry without the item give the same error.
    ZelSeed* found = registry ? registry->Lookup(item) : nullptr;
    if (!found) return ZelTclError(Interp(), "no such item: %d", item);
    Tcl_SetObjResult(Interp(), LongObj(static_cast<long>(reinterpret_cast<intptr_t>(found))));
    return TCL_OK;
  }
  if (strcmp(op, "info") == 0) {
    // Pairs each name a script sees with the index of its counter in the array from Stats.
    static const struct {
      const char* name;
      int32_t word;
    } kStats[] = {{"nblocks", kStatBlocks},         {"maxblocks", kStatMaxBlocks},
                  {"nbytes", kStatBytes},           {"maxbytes", kStatMaxBytes},
                  {"nchunks", kStatChunks},         {"maxchunks", kStatMaxChunks},
                  {"nchunkbytes", kStatChunkBytes}, {"maxchunkbytes", kStatMaxChunkBytes},
                  {"emptybytes", kStatEmptyBytes},  {"emptyblocks", kStatEmptyBlocks},
                  {"emptychunks", kStatEmptyChunks}};
    const uint32_t* stats = ZelMempoolInternals::Stats(channel->PoolOf());
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    // Builds a flat list of alternating names and values, the form Tcl's array set takes.
    for (const auto& s : kStats) {
      Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(s.name, -1));
      Tcl_ListObjAppendElement(nullptr, list, LongObj(static_cast<long>(stats[s.word])));
    }
    Tcl_SetObjResult(Interp(), list);
    return TCL_OK;
  }
  return ZelTclError(Interp(), "unknown pool command: %s", op);
}
