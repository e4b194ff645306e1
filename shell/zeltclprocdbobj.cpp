// "dbobj": reading and changing objects through their handles. Values are
// converted by the attribute's kind; writes the database would take as a
// broken program (and stop the box for) are refused here first.
#include <cstdio>
#include <cstring>

#include "db/core/dbfile.h"
#include "db/core/dbobject.h"
#include "db/core/dbschema.h"
#include "db/core/dbstatus.h"
#include "shell/zeltcldbobject.h"
#include "shell/zeltclprocdb.h"

namespace {

// Runs "dbobj": resolves handle names to objects, then tries an operation word against one group
// of operations after another. DbObj answers "handles" and "equal" itself and passes the rest to
// Operation, which asks Identity, then Marks, then its own list; the first two return TCL_CONTINUE
// for a word they don't know. The lookup helpers for handles, attributes and indexes leave their
// message in the interpreter, so their callers just return TCL_ERROR. Operations on attribute
// values use the same helpers.
const char* const kKindNames[] = {"int", "string", "object", "file"};

}  // namespace

// The dynamic_cast also turns away a name that belongs to another kind of handle in the table,
// with the same message as for an unknown name.
ZelTclDbObject* ZelTclProcDbDatabase::FindDbObjHandle(const char* name) {
  auto* handle = dynamic_cast<ZelTclDbObject*>(pWrapperM->pTransTableM->Lookup(name));
  if (!handle) ZelTclMessage(Interp(), "no such object: %s", name);
  return handle;
}

// Reuses a handle where there is one, so reading the same reference twice gives the same name and
// doesn't fill the table. Opening with "db" differs: it enters a new handle each time. The name
// returned belongs to the handle.
const char* ZelTclProcDbDatabase::MakeDbObjHandle(DbObject* object) {
  ZelTclObjectTable* table = pWrapperM->pTransTableM;
  // The same record, whichever open made the handle.
  auto* handle = table->FindIf<ZelTclDbObject>([&](ZelTclDbObject* h) {
    // Two DbObject instances may stand for one record. The file id alone would confuse subobjects
    // of one file, so the header address must match too.
    return h->objectM->GetFsId() == object->GetFsId() && h->objectM->Header() == object->Header();
  });
  if (handle) return handle->Name();
  handle = new ZelTclDbObject(object);
  // The 0 keeps the interpreter's result as it is, since "get" calls this repeatedly while it
  // builds its own list.
  if (table->InsertObject(handle, 0) == TCL_OK) return handle->Name();
  delete handle;
  return nullptr;
}

uint32_t ZelTclProcDbDatabase::AttrOf(DbObject* object, Tcl_Obj* word) {
  DbAttrId id = DbAttrIdByName(object->GetType(), Tcl_GetString(word));
  if (id == 0) ZelTclMessage(Interp(), "invalid attribute: %s", Tcl_GetString(word));
  return id;
}

// Accepts 0 to count - 1, so with a count of 3 the last valid index is 2, and with a count of 0
// none is. The output is written only on success.
int ZelTclProcDbDatabase::Index(Tcl_Obj* word, int32_t count, int32_t* index) {
  int value = 0;
  if (Tcl_GetIntFromObj(Interp(), word, &value) != TCL_OK) return TCL_ERROR;
  if (value < 0 || value >= count) return ZelTclError(Interp(), "invalid index");
  *index = value;
  return TCL_OK;
}

// "handles" and "equal" are tested before the table is searched, so these words are taken as
// commands and not as handle names. The handle is looked up before the operation word is required,
// so a bad name is reported first.
int ZelTclProcDbDatabase::DbObj(int objc, Tcl_Obj* const objv[]) {
  Tcl_Interp* interp = Interp();
  const char* needs = "dbobj requires at least the object handle and an operation";
  if (objc < 2) return ZelTclError(interp, "%s", needs);
  if (ZelTclIs(objv[1], "handles")) {
    Tcl_SetObjResult(interp, pWrapperM->pTransTableM->Names<ZelTclDbObject>());
    return TCL_OK;
  }
  if (ZelTclIs(objv[1], "equal")) return Equal(objc, objv);
  ZelTclDbObject* handle = FindDbObjHandle(Tcl_GetString(objv[1]));
  if (!handle) return TCL_ERROR;
  if (objc < 3) return ZelTclError(interp, "%s", needs);
  return Operation(handle, objc, objv);
}

int ZelTclProcDbDatabase::Equal(int objc, Tcl_Obj* const objv[]) {
  if (objc < 4) return ZelTclError(Interp(), "usage: dbobj equal <DBOBJ> <DBOBJ>");
  ZelTclDbObject* a = FindDbObjHandle(Tcl_GetString(objv[2]));
  // The second name is looked up only if the first was found, so the message left is about the
  // first bad name, and a null b covers both failures.
  ZelTclDbObject* b = a ? FindDbObjHandle(Tcl_GetString(objv[3])) : nullptr;
  if (!b) return TCL_ERROR;
  Tcl_SetObjResult(Interp(), Tcl_NewIntObj(DbFObjectsEqual(a->objectM, b->objectM) ? 1 : 0));
  return TCL_OK;
}

int ZelTclProcDbDatabase::Operation(ZelTclDbObject* handle, int objc, Tcl_Obj* const objv[]) {
  // The object outlives its handle for the length of the command.
  ref<DbObject> object = handle->objectM;
  const char* op = Tcl_GetString(objv[2]);
  // TCL_CONTINUE means "not my operation"; any other status, an error included, is final and ends
  // the search.
  int status = Identity(object, op);
  if (status != TCL_CONTINUE) return status;
  status = Marks(object, op);
  if (status != TCL_CONTINUE) return status;
  if (strcmp(op, "attrs") == 0) return Attrs(object);
  if (strcmp(op, "attrtype") == 0) return AttrType(object, objc, objv);
  if (strcmp(op, "get") == 0) return Get(object, objc, objv);
  if (strcmp(op, "gettarget") == 0) return GetTarget(object, objc, objv);
  // Only "set" and "add" get here, so the first letter is enough to tell them apart.
  if (strcmp(op, "set") == 0 || strcmp(op, "add") == 0) return Write(object, objc, objv, op[0] == 'a');
  if (strcmp(op, "remove") == 0) return Remove(object, objc, objv);
  if (strcmp(op, "removeat") == 0) return RemoveAt(object, objc, objv);
  if (strcmp(op, "copyfrom") == 0) return CopyFrom(object, objc, objv);
  // These words are recognised but refused with a fixed status instead of "invalid object
  // command". The $dbobj in the text is literal. The longest text, with
  // "settargetcountbutbecareful", has 39 characters and fits the buffer.
  for (const char* never : {"delete", "targetcount", "settargetcountbutbecareful"})
    if (strcmp(op, never) == 0) {
      char text[64];
      snprintf(text, sizeof text, "dbobj $dbobj %s", never);
      return ZelTclFailed(Interp(), text, errDbLoaderFailed);
    }
  return ZelTclError(Interp(), "invalid object command: %s", op);
}

// fsid, subobjid, type, primary, secondary, construction; TCL_CONTINUE
// for any other operation.
int ZelTclProcDbDatabase::Identity(DbObject* object, const char* op) {
  Tcl_Interp* interp = Interp();
  const DbObjectHeader* h = object->Header();
  Tcl_Obj* result = nullptr;
  if (strcmp(op, "fsid") == 0) {
    result = Tcl_NewLongObj(object->GetFsId());
  } else if (strcmp(op, "subobjid") == 0) {
    result = Tcl_NewLongObj(h->IdSubobject());
  } else if (strcmp(op, "type") == 0) {
    uint16_t code = object->GetType();
    const char* name = DbTypeName(code);
    if (!name) return ZelTclError(interp, "type %d not in schema", code);
    result = Tcl_NewStringObj(name, -1);
  } else if (strcmp(op, "primary") == 0 || strcmp(op, "secondary") == 0 || strcmp(op, "construction") == 0) {
    // One of three words got here, so the first letter decides: p, s, or else construction.
    bool yes = op[0] == 'p' ? h->FPrimary() : op[0] == 's' ? h->FSecondary() : h->FConstruction();
    result = Tcl_NewStringObj(yes ? "1" : "0", -1);
  } else {
    return TCL_CONTINUE;
  }
  Tcl_SetObjResult(interp, result);
  return TCL_OK;
}

// touch, reindex, markasrubbish, clear; TCL_CONTINUE for any other.
int ZelTclProcDbDatabase::Marks(DbObject* object, const char* op) {
  // None of these sets a result, so the command answers with whatever the interpreter holds, and
  // success is the only sign.
  if (strcmp(op, "touch") == 0)
    object->Touch();
  else if (strcmp(op, "reindex") == 0)
    object->SetNeedsIndexing();
  else if (strcmp(op, "markasrubbish") == 0)
    object->SetBit(kDbAttrBits, 0, true);
  else if (strcmp(op, "clear") == 0)
    object->Clear();
  else
    return TCL_CONTINUE;
  return TCL_OK;
}

// Lists the attributes present on the object, not those its type allows. An id without a name
// appears as hexadecimal, such as 0x2a. The buffer holds "0x", sixteen digits and the terminator,
// and Tcl copies the text, so reusing it each round is fine.
int ZelTclProcDbDatabase::Attrs(DbObject* object) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (DbAttrIterator it(object); it.FValid(); it.Next()) {
    const char* name = DbAttrName(it.GetId());
    char id[24];
    if (!name) {
      snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(it.GetId()));
      name = id;
    }
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name, -1));
  }
  Tcl_SetObjResult(Interp(), list);
  return TCL_OK;
}

int ZelTclProcDbDatabase::AttrType(DbObject* object, int objc, Tcl_Obj* const objv[]) {
  if (objc < 4) return ZelTclError(Interp(), "usage: dbobj <DBOBJ) attrtype <ATTR>");
  DbAttrId id = AttrOf(object, objv[3]);
  if (id == 0) return TCL_ERROR;
  // The kind indexes kKindNames directly, so that table must keep the order of the kind constants.
  // The answer comes from the schema, whereas "get" goes by the kind of the stored attribute when
  // there is one.
  Tcl_SetObjResult(Interp(), Tcl_NewStringObj(kKindNames[DbSchemaAttrKind(id)], -1));
  return TCL_OK;
}
