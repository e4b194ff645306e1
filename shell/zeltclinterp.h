#pragma once
// The classes that bind the box's objects to Tcl: the interpreter wrapper
// that owns everything the shell makes, the command objects that serve Tcl
// command names, the named handles scripts refer to, and the tables that
// resolve those names. One wrapper per process; single-threaded.
#include <tcl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "db/core/dbslice.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class TmTransaction;
class ZelTclInterp;
class ZelTclProc;

// Empty base: every shell object lives in the Tcl pool (owner "tcl").
class ZelTclCore {
 public:
  virtual ~ZelTclCore() = default;
  static void* operator new(size_t size);
  static void operator delete(void* block);
};

class ZelTclObjectTable;

// A named handle: "%.8s%d" of a prefix and a process-wide counter, so
// names are never reused within a process.
class ZelTclObject : public ZelTclCore {
 public:
  static constexpr int kNameBytes = 35;
  ZelTclObject();
  // Leaves its table when still in one.
  ~ZelTclObject() override;
  void SetName(const char* prefix);
  const char* Name() const { return aNameM; }
  ZelTclObjectTable* Table() const { return pTableM; }

  char aNameM[kNameBytes];
  ZelTclObjectTable* pTableM;
};

// Handle name → object; owns what is entered in it.
class ZelTclObjectTable {
 public:
  // REQUIRES: owner outlives the table; its interpreter gets the errors.
  explicit ZelTclObjectTable(ZelTclInterp* owner);
  // Deletes every object still in the table.
  ~ZelTclObjectTable();
  ZelTclObjectTable(const ZelTclObjectTable&) = delete;
  ZelTclObjectTable& operator=(const ZelTclObjectTable&) = delete;

  // Enters the object under its name (the table owns it from now on); with
  // setResult the result becomes the name. A taken name: "out of memory".
  int InsertObject(ZelTclObject* object, int setResult);
  // TCL_OK with *object set, or "object \"%s\" not found" and TCL_ERROR.
  int FindObject(const char* name, ZelTclObject** object);
  // The object without an error result, or null.
  ZelTclObject* Lookup(const char* name);
  // Takes the object out (the caller owns it again).
  int RemoveObject(ZelTclObject* object);
  // A list object of the names of the objects that are T or derive from it.
  template <class T>
  Tcl_Obj* Names();
  // The first object that is T (or derives from it) and satisfies match,
  // or null.
  template <class T, class Match>
  T* FindIf(Match match);

 private:
  void NotFound(const char* name);
  ZelTclInterp* pOwnerM;
  Tcl_HashTable tableM;
};

// The process's interpreter wrapper; created once and never destroyed.
class ZelTclInterp : public ZelTclCore {
 public:
  // Over an interpreter the caller owns.
  explicit ZelTclInterp(Tcl_Interp* interp);
  // With an interpreter of its own.
  ZelTclInterp();
  ~ZelTclInterp() override;

  // The process's wrapper, or null before the shell's set-up.
  static ZelTclInterp* Process();
  static void SetProcess(ZelTclInterp* wrapper);

  Tcl_Interp* Interp() const { return pInterpM; }
  // Appends at the tail; the wrapper owns the object from now on.
  void Append(ZelTclProc* proc);
  // Takes the object out of the list and deletes it (null: nothing).
  void Remove(ZelTclProc* proc);
  // Evaluates a script: the status, with the string result in *result.
  int Eval(const char* script, const char** result);

  Tcl_Interp* pInterpM;
  ZelTclObjectTable objectTableM;
  ZelTclObjectTable* pTransTableM = nullptr;
  TmTransaction* pTransactionM = nullptr;
  ZelTclObjectTable* pSliceTableM = nullptr;
  ref<DbSlice> pSliceM;
  ZelTclProc* pProcsM = nullptr;
  ZelTclProc* pDbProcM = nullptr;
  int fOwnsInterpM = 0;
};

// A command object serving one or more Tcl command names.
class ZelTclProc : public ZelTclCore {
 public:
  // Deletes the names it registered.
  ~ZelTclProc() override;
  // objv[0] is the name it was called under.
  virtual int Command(int objc, Tcl_Obj* const objv[]) = 0;

  ZelTclProc* pNextM = nullptr;
  ZelTclInterp* pWrapperM;

 protected:
  // REQUIRES: names has static storage (it is kept for the destructor).
  ZelTclProc(ZelTclInterp* wrapper, const char* const* names, int count);
  Tcl_Interp* Interp() const { return pWrapperM->Interp(); }

 private:
  const char* const* ppNamesM;
  int nNamesM;
};

// Calls the client-data object's Command.
int ZelTclProcDispatch(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

// --- results ---
// Formats into 256 bytes (longer text is cut) and sets a new string result.
void ZelTclMessage(Tcl_Interp* interp, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same, answering TCL_ERROR: for usage and argument errors.
int ZelTclError(Tcl_Interp* interp, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A failed operation: "%s (%s)\n" of the text and the status name, the
// error code set to the name; answers TCL_ERROR.
int ZelTclFailed(Tcl_Interp* interp, const char* text, ZelStatus status);
// A number as strtol in base 0 reads it where a long is 32 bits: its valid
// prefix, or 0, saturated at the 32-bit bounds.
int32_t ZelTclStrtol32(const char* text);
// Whether the word's text is exactly name.
inline bool ZelTclIs(Tcl_Obj* word, const char* name) { return strcmp(Tcl_GetString(word), name) == 0; }
// Tcl_GetLongFromObj as where a long is 32 bits: a value past 32 bits
// (signed or unsigned; 0xffffffff reads as -1) is the library's own error.
int ZelTclGetLong32(Tcl_Interp* interp, Tcl_Obj* obj, int32_t* out);

template <class T>
Tcl_Obj* ZelTclObjectTable::Names() {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  Tcl_HashSearch search;
  for (Tcl_HashEntry* e = Tcl_FirstHashEntry(&tableM, &search); e; e = Tcl_NextHashEntry(&search)) {
    auto* object = static_cast<ZelTclObject*>(Tcl_GetHashValue(e));
    if (dynamic_cast<T*>(object))
      Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(object->Name(), -1));
  }
  return list;
}

template <class T, class Match>
T* ZelTclObjectTable::FindIf(Match match) {
  Tcl_HashSearch search;
  for (Tcl_HashEntry* e = Tcl_FirstHashEntry(&tableM, &search); e; e = Tcl_NextHashEntry(&search)) {
    T* object = dynamic_cast<T*>(static_cast<ZelTclObject*>(Tcl_GetHashValue(e)));
    if (object && match(object)) return object;
  }
  return nullptr;
}
