#pragma once
// DbLoadGeneric: parses one generic object packet (plain or coded) and turns
// it into calls of its loader's operations: main object, subobjects, one call
// per attribute value and the file calls. It keeps the run's counters, a
// periodic status line and the description of the record being read.
#include <cstdint>

#include "db/core/dbloadsnow.h"
#include "runtime/zelcore.h"
#include "runtime/zellogfmt.h"
#include "runtime/zelstatus.h"

class DbLoaderBase;
class Unpacker;
class ZelString;

// Puts text in front of an error-detail chain ("text:older"); a chain that
// grows past 400 bytes is reported through info and dropped.
void DbLoadChainDetail(ZelMempool* pool, ref<ZelString>* detail, ZelLogFmt* info, const char* text);

class DbLoadGeneric : public ZelCore {
 public:
  // The loader is not counted: it owns this reader.
  // REQUIRES: made by operator new (size, pool).
  DbLoadGeneric(DbLoaderBase* loader, int32_t mode);
  ~DbLoadGeneric() override;

  // Reads one object packet of the type (1 or 9). REQUIRES: the unpacker
  // stands after the type byte and is bounded to the packet. done says the
  // completing action was performed (or the object was up to date).
  ZelStatus Process(Unpacker* u, uint8_t packetType, int32_t* done);
  // "item#=%d id=%s ty=%d" and " subty=%d subid=%d" inside a subobject; a
  // new string in the reader's pool.
  ref<ZelString> Describe();
  // The error summary when there were errors, the status line, then every
  // counter back to 0. Called when a run ends.
  void FinishRun();

  int32_t FInMain() const { return fInMainM; }
  const ZelString* ServerId() const { return pServerIdM; }
  const DbLoadSnow* Snow() const { return pSnowM; }

  // The counters, in their order.
  int32_t nProcessedM, nSnowM, nNotLoadedM, nCompleteM, nIncompleteM, nErrGenericM;
  ZelStatus errLastM;

 private:
  bool FCoded() const { return tyPacketM == 9; }
  int32_t RecordType() const { return fInMainM ? 0 : tySubM; }
  void StatusLine();
  ZelStatus MainObj(Unpacker* u, int32_t* skip);
  ZelStatus SubObj(Unpacker* u);
  ZelStatus DynHeader(Unpacker* u);
  // A numeric id's text is made only when numericText (a reference to a
  // non-negative id is added by number, its text never read).
  ZelStatus UnpackServerId(Unpacker* u, int32_t* id, ref<ZelString>* text, bool numericText = true);
  ZelStatus ReadAttributes(Unpacker* u, int32_t type);
  ZelStatus ReadAttr(Unpacker* u, int32_t type, uint8_t b);
  ZelStatus GenAttr(Unpacker* u, uint32_t attr, int32_t number, int32_t kind);
  ZelStatus GenInt(Unpacker* u, uint32_t attr, int32_t number);
  ZelStatus GenString(Unpacker* u, uint32_t attr);
  ZelStatus GenRef(Unpacker* u, uint32_t attr, int32_t number);
  ZelStatus GenDataFile(Unpacker* u, uint32_t attr);
  ZelStatus GenStreamFile(Unpacker* u, uint32_t attr);
  // The coded steps for one value of attribute number n in the current record.
  void ApplyInt(int32_t n, int32_t* v);
  void ApplyObj(int32_t n, int32_t type, int32_t* v);
  ZelStatus ApplySub(int32_t n, int32_t type, int32_t* s);
  ZelStatus ApplyNull(uint32_t attr, int32_t n);
  // A value given by a shadow, through the same steps as a value read.
  ZelStatus GiveShadowValue(int32_t n, const DbLoadSnow::Value& value);
  ZelStatus FlushShadows();
  // Bytes the stream must skip for a value outside the batch range.
  void Skip(Unpacker* u, uint64_t n);
  // Refuses a record whose unpacker ran past its end.
  ZelStatus Truncated();
  ZelStatus ReportErr(ZelStatus status, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void AddDetail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const char* IdText() const;

  DbLoaderBase* pLoaderM;
  int32_t nModeM;
  ref<DbLoadSnow> pSnowM;
  uint8_t tyPacketM;
  int32_t tyMainM;
  int32_t fInMainM;
  int32_t nVersionM;
  ref<DbLoadSnow::TypeData> pTypeDataM;
  int32_t tySubM;
  int32_t idSubM;
  ref<ZelString> pServerIdM;
  ref<ZelString> pErrDetailM;
  ZelLogFmt infoM;
  ZelLogFmt errM;
};

// 1 for the counts whose reports and status lines are written: 1, 10, 100,
// 1000 and every positive multiple of 5000.
int32_t DbLoadMilestone(int32_t n);
// 1 for the transient codes whose reports are rate-limited.
int32_t DbLoadTransient(ZelStatus status);
