#pragma once
// FsNodeLogRecord: a node change pending in a transaction. It logs the node
// (tag 1) when the transaction prepares and writes the node page at commit,
// so a node page on disk is never newer than the log.
#include <cstddef>
#include <cstdint>

#include "mfs/fsnodetable.h"
#include "mfs/tmobject.h"
#include "runtime/zelstatus.h"

class FsRunList;
class TmTransaction;

class FsNodeLogRecord : public TmLogRecord {
 public:
  static constexpr const char* kFactoryName = "FsNodeLogRecord";

  // Joins the transaction's object list. The node, list and content belong
  // to the active object and outlive this record.
  FsNodeLogRecord(TmTransaction* trans, uint32_t fsid, FsNode* node, FsRunList* runList,
                  FsDataBuffer* content);
  ~FsNodeLogRecord() override { Release(); }

  // The factory entry: recovery never makes node records this way.
  static TmLogRecord* NewFsNodeLogRecord(TmTransaction* trans, uint32_t fsid, const void* data,
                                         uint32_t size);

  ZelStatus Prepare() override;
  ZelStatus Commit() override;
  ZelStatus Abort() override;
  ZelStatus WriteLog(const void* data, uint32_t size) override;

  // Builds the record image (header, node, data flag, length, content);
  // returns its length. Sets the transaction's logged flag.
  uint32_t BuildRecord(uint8_t* out, uint32_t room);
  // Gives back the slot held for a new node, if any.
  void Release();

  // Fields in order.
  FsNode* pNodeM;
  FsRunList* pRunListM;
  FsDataBuffer* pContentM;
  // The slot held for a new node from prepare to its write, or 0xFFFFFFFF.
  uint32_t reservedM = 0xFFFFFFFF;
};

extern TmLogFactory fsNodeLogFactoryG;
void FsNodeLogRegister();
