#pragma once
// TmObject: what a transaction holds (activated objects, pending log
// records). Objects live in the shared file-system heap: make them with
// new (FsHeap()) or FsNew; the transaction destroys them when it finishes.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class TmTransaction;

class TmObject : public ZelSeed {
 public:
  // Appends itself to the transaction's list (when one is given).
  TmObject(TmTransaction* trans, uint32_t fsid, int32_t priority = 0);
  // `owner`: the pool owner the object's block is counted under.
  TmObject(TmTransaction* trans, uint32_t fsid, int32_t priority, int32_t owner);
  // REQUIRES: errM set or the transaction in tyFinish. Leaves the list.
  ~TmObject() override;

  // First phase: may append more objects; non-zero aborts the transaction.
  virtual ZelStatus Prepare() = 0;
  // Second phase after the commit record is on disk / after the abort.
  virtual ZelStatus Commit() = 0;
  virtual ZelStatus Abort() = 0;

  TmTransaction* Transaction() const { return pTransM; }
  uint32_t Id() const { return idM; }
  TmObject* Next() const { return pNextM; }
  int32_t Priority() const { return nPriorityM; }
  ZelStatus Status() const { return errM; }
  void SetStatus(ZelStatus err) { errM = err; }

  // Fields in order.
  TmTransaction* pTransM;
  uint32_t idM;
  TmObject* pNextM;
  int32_t nPriorityM;
  ZelStatus errM;
};

// A log record pending in a transaction.
class TmLogRecord : public TmObject {
 public:
  // factoryName names the factory that remakes the record at recovery; it
  // is kept, not copied (a static string).
  TmLogRecord(TmTransaction* trans, uint32_t fsid, const char* factoryName);
  ~TmLogRecord() override;
  // Writes the record's body; the base only asserts data and size are given.
  virtual ZelStatus WriteLog(const void* data, uint32_t size);

  const char* FactoryName() const { return pszFactoryM; }
  const char* pszFactoryM;  // a static string
};

// Per-process list of record factories by name.
class TmLogFactory {
 public:
  using Fn = TmLogRecord* (*)(TmTransaction* trans, uint32_t fsid, const void* data,
                              uint32_t size);
  // Puts the entry at the head of the list. The entry must stay alive (a
  // static object); registering the same entry again does nothing.
  static void Register(TmLogFactory* entry);
  // The record made by the named factory; a missing one is an assertion.
  static TmLogRecord* NewLogRecord(const char* name, TmTransaction* trans, uint32_t fsid,
                                   const void* data, uint32_t size);
  // Whether a factory of that name is registered.
  static bool FRegistered(const char* name);

  TmLogFactory(const char* name, Fn fn) : pszNameM(name), pfnM(fn), pNextM(nullptr) {}

  const char* pszNameM;
  Fn pfnM;
  TmLogFactory* pNextM;
};
