#pragma once
// DbLoaderBase: the operations the generic record reader drives while it
// parses an object packet. The loader decides what each call does and which
// actions of its current batch range are performed. Every operation that
// answers a status answers 0 for success.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbLoadGeneric;
class Unpacker;
class ZelString;

enum DbLoadMode : int32_t {
  tyLoadPlain = 1,  // generic records only
  tyLoadSnow = 2,   // coded records and their dynamic headers too
};

class DbLoaderBase : public ZelCore {
 public:
  // Makes the loader's generic reader with the mode; the loader owns it.
  // REQUIRES: made by operator new (size, pool).
  explicit DbLoaderBase(int32_t mode);
  ~DbLoaderBase() override;

  // Before each subobject record: whether any action may still lie in range.
  virtual int32_t FMoreActions() = 0;
  // After the last record: the completing action; done says it was performed.
  virtual ZelStatus EndGeneric(int32_t* done) = 0;
  // Counts one action; 1 when it lies in the batch range, else 0.
  virtual int32_t FNextAction() = 0;
  // The main record begins; skip set means the object is up to date.
  virtual ZelStatus BeginMainObj(const ZelString* serverId, int32_t version, int32_t type,
                                 int32_t* skip) = 0;
  virtual ZelStatus EndMainObj(const ZelString* serverId, int32_t version, int32_t type,
                               ZelStatus status) = 0;
  virtual ZelStatus BeginSubObj(int32_t subId, int32_t type) = 0;
  virtual ZelStatus EndSubObj(int32_t subId, int32_t type, ZelStatus status) = 0;
  // After each value, with the status of reading and adding it.
  virtual ZelStatus EndAttr(uint32_t attr, int32_t kind, ZelStatus status) = 0;
  virtual ZelStatus AttrInt(uint32_t attr, int32_t value) = 0;
  // The string is the caller's; take a reference to keep it.
  virtual ZelStatus AttrString(uint32_t attr, ZelString* value) = 0;
  virtual ZelStatus AttrObj(uint32_t attr, const char* serverId, int32_t type) = 0;
  // Formats the integer server id with "%ld" and calls AttrObj.
  virtual ZelStatus AttrIntObj(uint32_t attr, int32_t serverId, int32_t type);
  virtual ZelStatus AttrSubObj(uint32_t attr, int32_t subId, int32_t type) = 0;
  virtual ZelStatus BeginAttrDataFile(uint32_t attr, int32_t size) = 0;
  // bytes hold length bytes of the file from offset; they are the caller's.
  virtual ZelStatus AttrDataFileChunk(uint32_t attr, const uint8_t* bytes, int32_t length,
                                      int32_t offset) = 0;
  virtual ZelStatus EndDataFile(uint32_t attr, ZelStatus status) = 0;
  virtual ZelStatus BeginAttrStreamFile(uint32_t attr, int32_t nRec, int32_t sRec) = 0;
  virtual ZelStatus AttrStreamFileChunk(uint32_t attr, const uint8_t* bytes, int32_t length,
                                        int32_t record) = 0;
  virtual ZelStatus EndStreamFile(uint32_t attr, ZelStatus status) = 0;

  DbLoadGeneric* Generic() const { return pGenericM; }

 protected:
  DbLoadGeneric* pGenericM;
};
