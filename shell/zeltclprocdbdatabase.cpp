// "db": the schema, and creating and opening objects in the open
// transaction. Every object made or opened gets a new handle.
#include <cstdio>
#include <cstring>

#include "db/core/dbactive.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbfile.h"
#include "db/core/dbschema.h"
#include "db/core/dbthreadstate.h"
#include "shell/kelush.h"
#include "shell/zeltcldbobject.h"
#include "shell/zeltclprocdb.h"

namespace {

// Serves "db": finds the open database, lists its schema, and creates or opens objects whose new
// handles go into the transaction's table. Command sends "db" to Db and "dbobj" to DbObj. Db
// checks the database name first and then picks a method by verb; creating and opening end in
// NewHandle, which makes the handle's name the command's result. The database handle is borrowed
// from the "dbopen" command, so nothing here works until that command holds one. Failures put a
// message in the interpreter and return TCL_ERROR.
const char* const kDbDatabaseNames[] = {"db", "dbobj"};
// Code 0 stands for a failed lookup, so the types run from 1 up to and including this one.
constexpr uint32_t kLastTypeCode = kDbSchemaTypeCount - 1;
constexpr uint32_t kLastCommonAttr = 12;

}  // namespace

ZelTclProcDbDatabase::ZelTclProcDbDatabase(ZelTclInterp* wrapper) : ZelTclProc(wrapper, kDbDatabaseNames, 2) {}

int ZelTclProcDbDatabase::Command(int objc, Tcl_Obj* const objv[]) {
  if (ZelTclIs(objv[0], "db")) return Db(objc, objv);
  if (ZelTclIs(objv[0], "dbobj")) return DbObj(objc, objv);
  return ZelTclError(Interp(), "unknown database command");
}

int ZelTclProcDbDatabase::Db(int objc, Tcl_Obj* const objv[]) {
  Tcl_Interp* interp = Interp();
  if (objc < 3) return ZelTclError(interp, "usage: db <DB> <command> ...");
  // A missing "dbopen" command and one without an open handle both leave handle null, and both are
  // reported as "no such database". The name given must match the handle's as well.
  auto* opener = static_cast<ZelTclProcDbOpen*>(pWrapperM->pDbProcM);
  ZelTclDbDatabase* handle = opener ? opener->pDatabaseM : nullptr;
  if (!handle || !ZelTclIs(objv[1], handle->Name())) return ZelTclError(interp, "no such database");
  // Keeps the database referenced for the whole command, whatever becomes of the handle meanwhile.
  ref<DbDatabase> held = handle->databaseM;
  Tcl_Obj* verb = objv[2];
  if (ZelTclIs(verb, "server")) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj("0", -1));
    return TCL_OK;
  }
  if (ZelTclIs(verb, "schema")) return Schema(objc, objv);
  if (ZelTclIs(verb, "create")) return Create(objc, objv, false);
  if (ZelTclIs(verb, "createsub")) return Create(objc, objv, true);
  // The literal is passed on because the open methods choose their behaviour from its text: strcmp
  // finds the plain form, and the "can" prefix finds the probing forms.
  for (const char* v : {"open", "openconstruction", "canopenconstruction"})
    if (ZelTclIs(verb, v)) return OpenByPath(objc, objv, v);
  for (const char* v : {"openid", "openidconstruction", "canopenidconstruction"})
    if (ZelTclIs(verb, v)) return OpenById(objc, objv, v);
  if (ZelTclIs(verb, "ignoreschema")) return IgnoreSchema(objc, objv);
  return ZelTclError(interp, "no such db command: %s", Tcl_GetString(verb));
}

int ZelTclProcDbDatabase::Schema(int objc, Tcl_Obj* const objv[]) {
  Tcl_Interp* interp = Interp();
  const char* usage = "usage: db <DB> schema [types | attrs | attrinfo] ...";
  if (objc < 4) return ZelTclError(interp, "%s", usage);
  bool types = ZelTclIs(objv[3], "types"), attrs = ZelTclIs(objv[3], "attrs"), info = ZelTclIs(objv[3], "attrinfo");
  if (!types && !attrs && !info) return ZelTclError(interp, "%s", usage);
  if (attrs && objc < 5) return ZelTclError(interp, "usage db $db schema attrs <type>");
  if (info && objc < 6) return ZelTclError(interp, "usage db $db schema attrinfo <type> <attr>");
  uint16_t code = 0;
  // "types" has no type word, so the lookup is skipped for it and code stays 0 unused. For the
  // other two forms objv[4] is known to exist from the counts checked above.
  if (!types && (code = DbTypeCodeByName(Tcl_GetString(objv[4]))) == 0)
    return ZelTclError(interp, "invalid object type: %s", Tcl_GetString(objv[4]));
  if (info) {
    DbAttrId id = DbAttrIdByName(code, Tcl_GetString(objv[5]));
    if (id == 0) return ZelTclError(interp, "invalid attribute: %s", Tcl_GetString(objv[5]));
    char text[64];
    Tcl_SetObjResult(interp, Tcl_NewStringObj(DbSchemaAttrDescription(id, text, sizeof text), -1));
    return TCL_OK;
  }
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  // Codes and ids without a name are left out, so gaps in the numbering don't show in the list.
  auto append = [&](const char* name) {
    if (name) Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name, -1));
  };
  if (types) {
    for (uint32_t c = 1; c <= kLastTypeCode; c++) append(DbTypeName(c));
  } else {
    for (uint32_t n = 1; n <= kLastCommonAttr; n++) append(DbAttrName(n));
    // The common attributes above run to an inclusive end, the type's own to an exclusive one. Own
    // attributes need an id built from type code and number, while the common ones are named by
    // the bare number.
    for (uint32_t n = kDbSchemaFirstOwnAttr; n < DbSchemaTypeEnd(code); n++) append(DbAttrName(DbMakeAttrId(code, n)));
  }
  Tcl_SetObjResult(interp, list);
  return TCL_OK;
}

// Passing 1 makes the name the result; MakeDbObjHandle passes 0 to leave the result alone. When
// the table refuses the handle it still belongs to this method and is deleted here.
int ZelTclProcDbDatabase::NewHandle(DbObject* object) {
  auto* handle = new ZelTclDbObject(object);
  if (pWrapperM->pTransTableM->InsertObject(handle, 1) == TCL_OK) return TCL_OK;
  delete handle;
  return TCL_ERROR;
}

int ZelTclProcDbDatabase::Create(int objc, Tcl_Obj* const objv[], bool sub) {
  Tcl_Interp* interp = Interp();
  if (objc < (sub ? 5 : 4))
    return ZelTclError(interp, sub ? "usage: db <DB> createsub <TYPE> <DBOBJ>" : "usage: db <DB> create <TYPE>");
  uint16_t code = DbTypeCodeByName(Tcl_GetString(objv[3]));
  if (code == 0) return ZelTclError(interp, "invalid object type");
  ZelMempool* pool = kelushG.pTclPool;
  ref<DbObject> object;
  ZelStatus status;
  if (sub) {
    // A name that isn't in the table and a name of some other kind of handle both give null, hence
    // one message for both.
    auto* parent = dynamic_cast<ZelTclDbObject*>(pWrapperM->pTransTableM->Lookup(Tcl_GetString(objv[4])));
    if (!parent) return ZelTclError(interp, "intended parent object not found");
    status = DbDatabase::CreateSubobject(pool, code, parent->objectM, &object);
  } else {
    status = DbDatabase::CreateObject(pool, code, &object);
  }
  if (status != kZelOk) return ZelTclFailed(interp, "can't create object", status);
  return NewHandle(object);
}

int ZelTclProcDbDatabase::OpenByPath(int objc, Tcl_Obj* const objv[], const char* verb) {
  Tcl_Interp* interp = Interp();
  if (objc < 4) return ZelTclError(interp, "usage: db <DB> %s <PATH>", verb);
  ZelMempool* pool = kelushG.pTclPool;
  const char* path = Tcl_GetString(objv[3]);
  ref<DbObject> object;
  // The construction forms open through the transaction's own state, so an
  // object it has not finished opens too.
  ZelStatus status = strcmp(verb, "open") == 0 ? DbDatabase::OpenObject(pool, path, &object)
                                               : DbDatabase::OpenObjectForLoading(pool, path, &object);
  // A probe turns every failure to open into "0" and still succeeds. The object it may have opened
  // is dropped at return, with no handle entered.
  if (strncmp(verb, "can", 3) == 0) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(status == kZelOk ? "1" : "0", -1));
    return TCL_OK;
  }
  if (status != kZelOk) return ZelTclFailed(interp, "can't open object", status);
  return NewHandle(object);
}

// Opens by file id and subobject id, the latter being kDbIdPrimary when left out. "openid" goes
// through DbDatabase, the construction forms through DbActive, and the probing form answers as in
// OpenByPath.
int ZelTclProcDbDatabase::OpenById(int objc, Tcl_Obj* const objv[], const char* verb) {
  Tcl_Interp* interp = Interp();
  bool plain = strcmp(verb, "openid") == 0;
  if (objc < 4) return ZelTclError(interp, "usage: db <DB> %s <FSID> [<SUBOBJID>]", verb);
  int32_t fsid = 0, sub = kDbIdPrimary;
  if (ZelTclGetLong32(interp, objv[3], &fsid) != TCL_OK) return TCL_ERROR;
  if (objc == 5) {
    // Only the construction forms know the two words; for "openid" they are read as a number like
    // anything else.
    if (!plain && ZelTclIs(objv[4], "primary"))
      sub = kDbIdPrimary;
    else if (!plain && ZelTclIs(objv[4], "secondary"))
      sub = kDbIdSecondary;
    else if (ZelTclGetLong32(interp, objv[4], &sub) != TCL_OK)
      return TCL_ERROR;
  }
  ZelMempool* pool = kelushG.pTclPool;
  ref<DbObject> object;
  // The signed number is reinterpreted as unsigned, so -2 becomes 0xFFFFFFFE. That is the inverse
  // of the signed form in which "dbobj gettarget" prints a file id.
  ZelStatus status = plain ? DbDatabase::OpenObjectById(pool, static_cast<uint32_t>(fsid), sub, &object)
                           : DbActive::OpenObject(pool, static_cast<uint32_t>(fsid), sub, &object);
  if (strncmp(verb, "can", 3) == 0) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(status == kZelOk ? "1" : "0", -1));
    return TCL_OK;
  }
  if (status != kZelOk) return ZelTclFailed(interp, "can't open object", status);
  return NewHandle(object);
}

int ZelTclProcDbDatabase::IgnoreSchema(int objc, Tcl_Obj* const objv[]) {
  Tcl_Interp* interp = Interp();
  if (objc < 4) return ZelTclError(interp, "usage: db <DB> ignoreschema <0 or 1>");
  int32_t value = 0;
  if (ZelTclGetLong32(interp, objv[3], &value) != TCL_OK) return TCL_ERROR;
  // Any nonzero number turns the setting on, and the word comes back as typed: 5 sets true and
  // answers 5.
  DbSetIgnoreSchema(value != 0);
  Tcl_SetObjResult(interp, objv[3]);
  return TCL_OK;
}
