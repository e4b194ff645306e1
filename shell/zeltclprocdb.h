#pragma once
// The database commands. "dbopen" and its kin serve the database as a whole
// and live as long as the shell; "db" and "dbobj" create, open, read and
// change objects and exist only while a transaction is open, their object
// handles in the transaction's table.
#include <cstdint>

#include "shell/zeltclinterp.h"

class DbObject;
class ZelTclDbDatabase;
class ZelTclDbObject;

// "dbopen", "dbclose", "dbhandles", "dbload", "dbunload", "dbhasrefcounts",
// "dbloadmfs", "dbloadschema", "dbindex", "EnableTransactionHoldoff".
class ZelTclProcDbOpen : public ZelTclProc {
 public:
  explicit ZelTclProcDbOpen(ZelTclInterp* wrapper);
  int Command(int objc, Tcl_Obj* const objv[]) override;

  // The open database handle, or null before the first "dbopen"; owned.
  ZelTclDbDatabase* pDatabaseM = nullptr;

 private:
  int Open(int objc);
  // dbload (fsid false) or dbloadmfs: one slice into the database.
  int Load(int objc, Tcl_Obj* const objv[], bool mfs);
  int Holdoff(int objc, Tcl_Obj* const objv[]);
};

// "db" and "dbobj".
class ZelTclProcDbDatabase : public ZelTclProc {
 public:
  explicit ZelTclProcDbDatabase(ZelTclInterp* wrapper);
  int Command(int objc, Tcl_Obj* const objv[]) override;

 private:
  // --- "db" ---
  int Db(int objc, Tcl_Obj* const objv[]);
  int Schema(int objc, Tcl_Obj* const objv[]);
  int Create(int objc, Tcl_Obj* const objv[], bool sub);
  int OpenByPath(int objc, Tcl_Obj* const objv[], const char* verb);
  int OpenById(int objc, Tcl_Obj* const objv[], const char* verb);
  int IgnoreSchema(int objc, Tcl_Obj* const objv[]);
  // A new handle for the object, entered with its name as the result.
  int NewHandle(DbObject* object);

  // --- "dbobj" ---
  int DbObj(int objc, Tcl_Obj* const objv[]);
  int Equal(int objc, Tcl_Obj* const objv[]);
  int Operation(ZelTclDbObject* handle, int objc, Tcl_Obj* const objv[]);
  int Identity(DbObject* object, const char* op);
  int Attrs(DbObject* object);
  int AttrType(DbObject* object, int objc, Tcl_Obj* const objv[]);
  int Get(DbObject* object, int objc, Tcl_Obj* const objv[]);
  int GetTarget(DbObject* object, int objc, Tcl_Obj* const objv[]);
  int Write(DbObject* object, int objc, Tcl_Obj* const objv[], bool add);
  int Remove(DbObject* object, int objc, Tcl_Obj* const objv[]);
  int RemoveAt(DbObject* object, int objc, Tcl_Obj* const objv[]);
  int CopyFrom(DbObject* object, int objc, Tcl_Obj* const objv[]);
  int Marks(DbObject* object, const char* op);

  // The handle of the name in the transaction's table, or null with
  // "no such object: %s".
  ZelTclDbObject* FindDbObjHandle(const char* name);
  // The name of a handle on the very object: the one already in the table,
  // or a new one entered without touching the result. Null when the table
  // refused it.
  const char* MakeDbObjHandle(DbObject* object);
  // The attribute of the object's type named by the word, or 0 with
  // "invalid attribute: %s".
  uint32_t AttrOf(DbObject* object, Tcl_Obj* word);
  // Reads the index word against count: TCL_ERROR with the library's
  // message or "invalid index".
  int Index(Tcl_Obj* word, int32_t count, int32_t* index);
  // Refuses the write the database would take for a broken program
  // (derived attributes, a record past its size, a misplaced reference).
  int CheckWrite(DbObject* object, uint32_t id, uint32_t valueBytes, DbObject* target);
};
