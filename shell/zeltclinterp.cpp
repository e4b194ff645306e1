// The interpreter wrapper, the handle tables and the command objects.
#include "shell/zeltclinterp.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mfs/tmtrans.h"
#include "shell/kelush.h"

namespace {

// Ties the shell's C++ objects to one Tcl interpreter. A command typed in a script reaches
// ZelTclProcDispatch, which calls Command on the object registered as client data; handles named
// in its words are resolved through the tables. Tables own their handles and the wrapper owns its
// commands, while a handle deleted by other means takes itself out of its table. Errors are left
// as the interpreter's result, with TCL_ERROR returned.
ZelTclInterp* processWrapperG = nullptr;
// Shared by all prefixes and never reset, so a db0 may be followed by memory1.
int32_t nameCounterG = 0;

}  // namespace

void* ZelTclCore::operator new(size_t size) {
  void* block = TclPoolAlloc(size);
  // Must throw rather than return null: the constructor would otherwise run on a null block.
  if (!block) throw std::bad_alloc();
  return block;
}

void ZelTclCore::operator delete(void* block) { TclPoolFree(block); }

// --- named objects ---

ZelTclObject::ZelTclObject() : aNameM{}, pTableM(nullptr) {}

ZelTclObject::~ZelTclObject() {
  if (pTableM) pTableM->RemoveObject(this);
}

// Keeps at most 8 characters of the prefix: "memorychannel" at count 12 becomes "memorych12". Call
// it before the object enters a table, because RemoveObject looks the entry up by the current
// name.
void ZelTclObject::SetName(const char* prefix) {
  snprintf(aNameM, sizeof aNameM, "%.8s%d", prefix, static_cast<int>(nameCounterG++));
}

// --- tables ---

ZelTclObjectTable::ZelTclObjectTable(ZelTclInterp* owner) : pOwnerM(owner) {
  Tcl_InitHashTable(&tableM, TCL_STRING_KEYS);
}

ZelTclObjectTable::~ZelTclObjectTable() {
  Tcl_HashSearch search;
  // Each delete leaves the table, so start the search afresh every time.
  for (Tcl_HashEntry* e; (e = Tcl_FirstHashEntry(&tableM, &search));) {
    auto* object = static_cast<ZelTclObject*>(Tcl_GetHashValue(e));
    Tcl_DeleteHashEntry(e);
    // Cleared before the delete, so that ~ZelTclObject does not call back into RemoveObject for an
    // entry already gone.
    object->pTableM = nullptr;
    delete object;
  }
  Tcl_DeleteHashTable(&tableM);
}

int ZelTclObjectTable::InsertObject(ZelTclObject* object, int setResult) {
  int isNew = 0;
  Tcl_HashEntry* e = Tcl_CreateHashEntry(&tableM, object->Name(), &isNew);
  // The object is not entered and its pTableM is unchanged, so it still belongs to the caller.
  if (!isNew) return ZelTclError(pOwnerM->Interp(), "out of memory");
  Tcl_SetHashValue(e, object);
  object->pTableM = this;
  if (setResult) Tcl_SetObjResult(pOwnerM->Interp(), Tcl_NewStringObj(object->Name(), -1));
  return TCL_OK;
}

void ZelTclObjectTable::NotFound(const char* name) {
  ZelTclMessage(pOwnerM->Interp(), "object \"%.59s\" not found", name);
}

ZelTclObject* ZelTclObjectTable::Lookup(const char* name) {
  Tcl_HashEntry* e = Tcl_FindHashEntry(&tableM, name);
  return e ? static_cast<ZelTclObject*>(Tcl_GetHashValue(e)) : nullptr;
}

int ZelTclObjectTable::FindObject(const char* name, ZelTclObject** object) {
  *object = Lookup(name);
  if (*object) return TCL_OK;
  NotFound(name);
  return TCL_ERROR;
}

int ZelTclObjectTable::RemoveObject(ZelTclObject* object) {
  Tcl_HashEntry* e = Tcl_FindHashEntry(&tableM, object->Name());
  // Compares the object as well as the name, so another object entered under the same name is not
  // removed.
  if (!e || Tcl_GetHashValue(e) != object) {
    NotFound(object->Name());
    return TCL_ERROR;
  }
  Tcl_DeleteHashEntry(e);
  object->pTableM = nullptr;
  return TCL_OK;
}

// --- the wrapper ---

ZelTclInterp::ZelTclInterp(Tcl_Interp* interp) : pInterpM(interp), objectTableM(this) {}

ZelTclInterp::ZelTclInterp() : pInterpM(Tcl_CreateInterp()), objectTableM(this), fOwnsInterpM(1) {}

// Commands go first, as each deletes its names from the interpreter. Transaction handles go before
// the transaction is aborted, and slice handles before the slice reference is dropped, so that no
// handle outlives what it depends on.
ZelTclInterp::~ZelTclInterp() {
  while (pProcsM) Remove(pProcsM);
  delete pTransTableM;
  pTransTableM = nullptr;
  if (pTransactionM) {
    pTransactionM->Abort(0);
    delete pTransactionM;
    pTransactionM = nullptr;
  }
  delete pSliceTableM;
  pSliceM = nullptr;
  if (fOwnsInterpM) Tcl_DeleteInterp(pInterpM);
  if (processWrapperG == this) processWrapperG = nullptr;
}

ZelTclInterp* ZelTclInterp::Process() { return processWrapperG; }
void ZelTclInterp::SetProcess(ZelTclInterp* wrapper) { processWrapperG = wrapper; }

void ZelTclInterp::Append(ZelTclProc* proc) {
  // Walks the links rather than the nodes, so an empty list needs no special case.
  ZelTclProc** at = &pProcsM;
  while (*at) at = &(*at)->pNextM;
  proc->pNextM = nullptr;
  *at = proc;
}

void ZelTclInterp::Remove(ZelTclProc* proc) {
  if (!proc) return;
  for (ZelTclProc** at = &pProcsM; *at; at = &(*at)->pNextM) {
    if (*at == proc) {
      *at = proc->pNextM;
      break;
    }
  }
  // Clears the second pointer to the same object, which would otherwise dangle. An object not
  // found in the list is deleted all the same.
  if (pDbProcM == proc) pDbProcM = nullptr;
  delete proc;
}

int ZelTclInterp::Eval(const char* script, const char** result) {
  Tcl_ResetResult(pInterpM);
  int status = Tcl_Eval(pInterpM, script);
  // Points into the interpreter's own result; copy it before the interpreter is used again.
  if (result) *result = Tcl_GetStringResult(pInterpM);
  return status;
}

// --- command objects ---

ZelTclProc::ZelTclProc(ZelTclInterp* wrapper, const char* const* names, int count)
    : pWrapperM(wrapper), ppNamesM(names), nNamesM(count) {
  // All names share this object, and Command tells them apart by objv[0]. No delete callback is
  // given, so a script that deletes a command does not delete the object; the wrapper's list still
  // owns it.
  for (int i = 0; i < count; i++)
    Tcl_CreateObjCommand(wrapper->Interp(), names[i], ZelTclProcDispatch, this, nullptr);
}

ZelTclProc::~ZelTclProc() {
  for (int i = 0; i < nNamesM; i++) Tcl_DeleteCommand(pWrapperM->Interp(), ppNamesM[i]);
}

int ZelTclProcDispatch(ClientData data, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
  return static_cast<ZelTclProc*>(data)->Command(objc, objv);
}

// --- results ---

namespace {

void SetMessageV(Tcl_Interp* interp, const char* format, va_list args) {
  char text[256];
  vsnprintf(text, sizeof text, format, args);
  // Tcl copies the text, so the stack buffer may go.
  Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
}

}  // namespace

void ZelTclMessage(Tcl_Interp* interp, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetMessageV(interp, format, args);
  va_end(args);
}

int ZelTclError(Tcl_Interp* interp, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetMessageV(interp, format, args);
  va_end(args);
  return TCL_ERROR;
}

int ZelTclFailed(Tcl_Interp* interp, const char* text, ZelStatus status) {
  const char* name = ZelErrorName(status);
  ZelTclMessage(interp, "%s (%s)\n", text, name);
  // The cast matters: a variadic call needs a real pointer as its end mark, not an integer 0.
  Tcl_SetErrorCode(interp, name, static_cast<char*>(nullptr));
  return TCL_ERROR;
}

int32_t ZelTclStrtol32(const char* text) {
  long value = strtol(text, nullptr, 0);
  // Base 0 takes the prefix into account: "0x10" gives 16, "010" gives 8 and "12abc" gives 12.
  // 4294967295 saturates to 2147483647 where long is 64 bits.
  return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

int ZelTclGetLong32(Tcl_Interp* interp, Tcl_Obj* obj, int32_t* out) {
  long value = 0;
  if (Tcl_GetLongFromObj(interp, obj, &value) != TCL_OK) return TCL_ERROR;
  // Accepts both the signed and the unsigned 32-bit range: 4294967295 comes out as -1 and
  // 4294967296 fails. On failure *out is not written.
  if (value < INT32_MIN || value > static_cast<long>(UINT32_MAX)) {
    if (interp) Tcl_SetObjResult(interp, Tcl_NewStringObj("integer value too large to represent", -1));
    return TCL_ERROR;
  }
  *out = static_cast<int32_t>(static_cast<uint32_t>(value));
  return TCL_OK;
}
