// "dbobj" on attribute values: get, gettarget, set, add, remove, removeat
// and copyfrom. A value is read and written by its attribute's kind.
#include <cstdio>
#include <cstring>

#include "db/core/dbfile.h"
#include "db/core/dbobject.h"
#include "db/core/dbrecord.h"
#include "db/core/dbschema.h"
#include "shell/zeltcldbobject.h"
#include "shell/zeltclprocdb.h"

namespace {

// Reads and changes attribute values, converting between Tcl words and the database's integers,
// strings, object references and file ids. Reads go by the kind stored in the record, writes by
// the kind in the schema. Write, Remove and RemoveAt pass through CheckWrite before they touch the
// object, and convert or look up what they need before changing it, so a refused command leaves
// the object as it was. CopyFrom makes its own check of references and then copies in one call.
// References show up either as handle names, through MakeDbObjHandle, or as plain id pairs.
constexpr uint32_t kMaxRecordBytes = 0xFFFE;

// The stored attribute wins over the schema, so a value is read as what it was written as even
// where the two disagree. The schema decides only when the object has no such attribute.
uint32_t KindOf(DbObject* object, DbAttrId id) {
  const DbAttr* attr = object->Header()->FindAttribute(id);
  return attr ? attr->Kind() : DbSchemaAttrKind(id);
}

// Formats a reference as file id, slash, subobject id without opening the target, so it works for
// targets that can't be opened. The file id is shown signed: 0xFFFFFFFE with subobject 3 gives
// "-2/3". Two signed 32-bit numbers, the slash and the terminator need at most 24 bytes.
Tcl_Obj* TargetText(DbObject* object, DbAttrId id, int32_t i) {
  int32_t sub = 0;
  uint32_t fsid = 0;
  object->GetObjIdParts(id, i, &sub, &fsid);
  char text[32];
  snprintf(text, sizeof text, "%ld/%ld", static_cast<long>(static_cast<int32_t>(fsid)), static_cast<long>(sub));
  return Tcl_NewStringObj(text, -1);
}

// Where a reference to target may be stored from object: a primary in any
// file, another record only in the object's own file.
bool FReachable(DbObject* object, DbObject* target) {
  return target->Header()->FPrimary() || target->GetFsId() == object->GetFsId();
}

}  // namespace

// Gates the changes made by Write, Remove and RemoveAt. valueBytes is the size of the new value, 0
// for a removal; target is null unless a reference is being written, and then the reference rules
// apply as well. On refusal the message is set and nothing has changed.
int ZelTclProcDbDatabase::CheckWrite(DbObject* object, uint32_t id, uint32_t valueBytes, DbObject* target) {
  Tcl_Interp* interp = Interp();
  const char* name = DbAttrName(id);
  // Derived values are the indexer's alone.
  if (DbSchemaFDerived(id)) return ZelTclError(interp, "attribute %s is derived", name);
  // The sum may reach 65534 but not pass it. An attribute header is counted even when the
  // attribute is already there, and the old value isn't subtracted for "set", so the test leans
  // towards refusing.
  if (object->Header()->SObject() + DbAlign4(valueBytes) + kDbAttrHeaderBytes > kMaxRecordBytes)
    return ZelTclError(interp, "no room for the value in the object");
  if (!target) return TCL_OK;
  bool primary = target->Header()->FPrimary();
  // A link attribute takes only primaries and any other object attribute only non-primaries. With
  // FReachable this means a non-primary target must lie in the object's own file. The target's
  // type must suit the attribute too, and index objects are refused whatever their type.
  if (DbSchemaFLink(id) != primary || !FReachable(object, target) ||
      !DbSchemaFTargetAccepts(id, target->GetType()) || (target->Header()->Bits() & DbObjectHeader::INDEX_OBJECT))
    return ZelTclError(interp, "attribute %s can't hold an object of type %d", name, target->GetType());
  return TCL_OK;
}

int ZelTclProcDbDatabase::Get(DbObject* object, int objc, Tcl_Obj* const objv[]) {
  Tcl_Interp* interp = Interp();
  if (objc < 4) return ZelTclError(interp, "usage: dbobj <DBOBJ> get [-noerror] <ATTR> [<INDEX>]");
  int k = 3;
  bool noError = false;
  // Options come before the attribute, and the loop stops at the first word without a leading
  // dash, so an index after the attribute is never taken for an option.
  for (; k < objc && Tcl_GetString(objv[k])[0] == '-'; k++) {
    if (!ZelTclIs(objv[k], "-noerror"))
      return ZelTclError(interp, "invalid option: %s", Tcl_GetString(objv[k]));
    noError = true;
  }
  if (k >= objc) return ZelTclError(interp, "attribute name required");
  DbAttrId id = DbAttrIdByName(object->GetType(), Tcl_GetString(objv[k]));
  if (id == 0) {
    // "-noerror" covers just an attribute name the type doesn't have; a bad index below still
    // fails.
    if (noError) return TCL_OK;
    return ZelTclError(interp, "invalid attribute: %s", Tcl_GetString(objv[k]));
  }
  int32_t count = object->GetCount(id), first = 0, end = count;
  // Counting from k keeps the options out of it: with "-noerror", an attribute and an index there
  // are 6 words and k is 4, so 2 are left. Index 1 then gives first 1 and end 2, a single pass.
  if (objc - k == 2) {
    if (Index(objv[k + 1], count, &first) != TCL_OK) return TCL_ERROR;
    end = first + 1;
  }
  uint32_t kind = KindOf(object, id);
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (int32_t i = first; i < end; i++) {
    Tcl_Obj* value = nullptr;
    if (kind == kDbKindInt) {
      value = Tcl_NewIntObj(object->GetIntAt(id, i));
    } else if (kind == kDbKindString) {
      value = Tcl_NewStringObj(object->GetStringAt(id, i), -1);
    } else if (kind == kDbKindFile) {
      value = Tcl_NewLongObj(object->GetFileAt(id, i));
    } else {
      ref<DbObject> target;
      ZelStatus status = object->GetObjectUnderConstruction(id, i, &target);
      // Skipped values make the list shorter than the count, so a position in the result need not
      // be the stored index, and asking for one index can give an empty list.
      if (status == errDbNotFound) continue;  // a target that is gone
      if (status != kZelOk) {
        // One target that can't be opened doesn't fail the whole read; its error text takes the
        // place of a handle name in the list.
        char text[64];
        snprintf(text, sizeof text, "CONFLICT err=%s", ZelErrorName(status));
        value = Tcl_NewStringObj(text, -1);
      } else {
        const char* name = MakeDbObjHandle(target);
        if (!name) {
          // The list has no owner yet, so this frees it along with its elements. Handles already
          // made for earlier targets stay in the table.
          Tcl_DecrRefCount(list);
          return TCL_ERROR;
        }
        value = Tcl_NewStringObj(name, -1);
      }
    }
    Tcl_ListObjAppendElement(nullptr, list, value);
  }
  Tcl_SetObjResult(interp, list);
  return TCL_OK;
}

int ZelTclProcDbDatabase::GetTarget(DbObject* object, int objc, Tcl_Obj* const objv[]) {
  Tcl_Interp* interp = Interp();
  if (objc < 4) return ZelTclError(interp, "usage: dbobj <DBOBJ> gettarget <ATTR> [<INDEX>]");
  DbAttrId id = AttrOf(object, objv[3]);
  if (id == 0) return TCL_ERROR;
  // The stored kind is checked, as in Get, because TargetText reads the value as a reference.
  if (KindOf(object, id) != kDbKindObject) return ZelTclError(interp, "attribute does not hold objects");
  int32_t count = object->GetCount(id), first = 0, end = count;
  if (objc == 5) {
    if (Index(objv[4], count, &first) != TCL_OK) return TCL_ERROR;
    end = first + 1;
  }
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (int32_t i = first; i < end; i++) Tcl_ListObjAppendElement(nullptr, list, TargetText(object, id, i));
  Tcl_SetObjResult(interp, list);
  return TCL_OK;
}

// "set" and "add" differ only in the final call on the object. Each case converts the word, then
// calls CheckWrite with the value's size, and only then changes anything.
int ZelTclProcDbDatabase::Write(DbObject* object, int objc, Tcl_Obj* const objv[], bool add) {
  Tcl_Interp* interp = Interp();
  if (objc < 5) return ZelTclError(interp, "usage: dbobj <DBOBJ> [set|add] <ATTR> <TCLOBJ>");
  DbAttrId id = AttrOf(object, objv[3]);
  if (id == 0) return TCL_ERROR;
  switch (DbSchemaAttrKind(id)) {
    case kDbKindInt: {
      int value = 0;
      if (Tcl_GetIntFromObj(interp, objv[4], &value) != TCL_OK || CheckWrite(object, id, 4, nullptr) != TCL_OK)
        return TCL_ERROR;
      add ? object->AddInt(id, value) : object->SetInt(id, value);
      break;
    }
    case kDbKindString: {
      int length = 0;
      const char* text = Tcl_GetStringFromObj(objv[4], &length);
      // The terminator is counted, so "abc" asks for 4 bytes.
      if (CheckWrite(object, id, static_cast<uint32_t>(length) + 1, nullptr) != TCL_OK) return TCL_ERROR;
      add ? object->AddStringUtf8(id, text) : object->SetStringUtf8(id, text);
      break;
    }
    case kDbKindObject: {
      // The target is given by handle name, not by id, so it must already be in the transaction's
      // table.
      ZelTclDbObject* target = FindDbObjHandle(Tcl_GetString(objv[4]));
      if (!target || CheckWrite(object, id, 8, target->objectM) != TCL_OK) return TCL_ERROR;
      add ? object->AddObject(id, target->objectM) : object->SetObject(id, target->objectM);
      break;
    }
    default: {
      int32_t fsid = 0;
      if (ZelTclGetLong32(interp, objv[4], &fsid) != TCL_OK || CheckWrite(object, id, 4, nullptr) != TCL_OK)
        return TCL_ERROR;
      add ? object->AddFile(id, static_cast<uint32_t>(fsid)) : object->SetFile(id, static_cast<uint32_t>(fsid));
      break;
    }
  }
  return TCL_OK;
}

int ZelTclProcDbDatabase::Remove(DbObject* object, int objc, Tcl_Obj* const objv[]) {
  Tcl_Interp* interp = Interp();
  if (objc != 4 && objc != 5) return ZelTclError(interp, "usage: dbobj <DBOBJ> remove <ATTR> [<TCLOBJ>]");
  DbAttrId id = AttrOf(object, objv[3]);
  // Nothing is added, so the size is 0; the call is there chiefly to refuse derived attributes. It
  // comes before the split below, so both forms of "remove" are covered.
  if (id == 0 || CheckWrite(object, id, 0, nullptr) != TCL_OK) return TCL_ERROR;
  if (objc == 4) {
    object->RemoveAttribute(id);
    return TCL_OK;
  }
  switch (DbSchemaAttrKind(id)) {
    case kDbKindInt: {
      int value = 0;
      if (Tcl_GetIntFromObj(interp, objv[4], &value) != TCL_OK) return TCL_ERROR;
      object->RemoveInt(id, value);
      break;
    }
    case kDbKindString:
      object->RemoveString(id, Tcl_GetString(objv[4]));
      break;
    case kDbKindObject: {
      // The handle must exist, but a target that can't be referenced from this object is no error:
      // the command succeeds and removes nothing.
      ZelTclDbObject* target = FindDbObjHandle(Tcl_GetString(objv[4]));
      if (!target) return TCL_ERROR;
      // No stored value can name a record that is unreachable from here.
      if (FReachable(object, target->objectM)) object->RemoveObject(id, target->objectM);
      break;
    }
    default: {
      int32_t fsid = 0;
      if (ZelTclGetLong32(interp, objv[4], &fsid) != TCL_OK) return TCL_ERROR;
      object->RemoveFile(id, static_cast<uint32_t>(fsid));
      break;
    }
  }
  return TCL_OK;
}

int ZelTclProcDbDatabase::RemoveAt(DbObject* object, int objc, Tcl_Obj* const objv[]) {
  if (objc < 5) return ZelTclError(Interp(), "usage: dbobj <DBOBJ> removeat <ATTR> <INDEX>]");
  DbAttrId id = AttrOf(object, objv[3]);
  int32_t index = 0;
  // The index is checked against the present count, so RemoveValueAt gets only an index that
  // exists; an attribute with no values refuses every index.
  if (id == 0 || Index(objv[4], object->GetCount(id), &index) != TCL_OK) return TCL_ERROR;
  if (CheckWrite(object, id, 0, nullptr) != TCL_OK) return TCL_ERROR;
  object->RemoveValueAt(id, index);
  return TCL_OK;
}

// Copies the attributes of another object into this one. All references are examined before the
// copy starts, so a refusal here leaves the object unchanged. Within one file references keep
// their meaning and the examination is skipped.
int ZelTclProcDbDatabase::CopyFrom(DbObject* object, int objc, Tcl_Obj* const objv[]) {
  Tcl_Interp* interp = Interp();
  if (objc < 4) return ZelTclError(interp, "usage: dbobj <DBOBJ> copyfrom <DBOBJ>");
  ZelTclDbObject* handle = FindDbObjHandle(Tcl_GetString(objv[3]));
  if (!handle) return TCL_ERROR;
  DbObject* source = handle->objectM;
  // A reference to a subobject means nothing outside its own file.
  if (source->GetType() == object->GetType() && source->GetFsId() != object->GetFsId()) {
    for (DbAttrIterator it(source); it.FValid(); it.Next()) {
      if (it.GetKind() != kDbKindObject || DbSchemaFDerived(it.GetId())) continue;
      for (int32_t i = 0; i < source->GetCount(it.GetId()); i++) {
        int32_t sub = 0;
        uint32_t fsid = 0;
        source->GetObjIdParts(it.GetId(), i, &sub, &fsid);
        ref<DbObject> target;
        // Only a reference into the source's own file with a subobject id other than kDbIdPrimary
        // is suspect. It is opened, and passes only if it turns out to be a primary; one that
        // can't be opened is refused. With the source in file 40, a reference into file 52 passes
        // unopened.
        if (fsid == source->GetFsId() && sub != kDbIdPrimary &&
            (source->GetObject(it.GetId(), i, &target) != kZelOk || !target->Header()->FPrimary()))
          return ZelTclError(interp, "can't copy references to subobjects into another file");
      }
    }
  }
  ZelStatus status = DbCopyAttributes(object, source);
  if (status != kZelOk) return ZelTclFailed(interp, "can't set up database", status);
  return TCL_OK;
}
