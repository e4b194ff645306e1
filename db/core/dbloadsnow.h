#pragma once
// DbLoadSnow: the tables of the coded object stream, from one dynamic
// header to the next. Codes stand for the first bytes of an attribute entry;
// deltas carry an attribute as the difference from its last value in the
// object; shadows give an attribute that is not sent the value of another.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zellogfmt.h"
#include "runtime/zelstatus.h"

class Unpacker;

class DbLoadSnow : public ZelCore {
 public:
  static constexpr int32_t kMaxReserved = 16;
  static constexpr int32_t kMaxCodes = 16;
  static constexpr int32_t kMaxCodeBytes = 16;
  static constexpr int32_t kMaxPerGroup = 8;
  // Deltas or shadows one type may collect over several groups.
  static constexpr int32_t kMaxPerType = 32;

  enum ValueKind : int32_t { kNone = 0, kInt = 1, kObject = 2, kSubObject = 3 };
  // {kind, aux (type code of a reference), value (integer, server id, sub id)}.
  struct Value {
    int32_t kind;
    int32_t aux;
    int32_t value;
  };
  struct Delta {
    int32_t tyRecordM;  // 0 the main record, else a subobject type
    int32_t nAttrM;
    Value lastM;
  };
  struct Shadow {
    int32_t tyParentSubM, nParentAttrM;
    int32_t tyChildSubM, nChildAttrM;
    int32_t fFromPreviousM;
    Value previousM, currentM;
    int32_t nUsesM;
  };
  struct Code {
    uint8_t aBytesM[kMaxCodeBytes];
    int32_t nBytesM;
  };

  // One type's tables: its shadows and deltas serve objects of that main
  // type, its codes serve records of that type.
  class TypeData : public ZelCore {
   public:
    explicit TypeData(int32_t type);

    // Index or -1.
    int32_t FindDelta(int32_t recordType, int32_t attr) const;
    int32_t FindShadowByChild(int32_t recordType, int32_t attr) const;
    // The next shadow after index `after` whose parent is (recordType, attr), or -1.
    int32_t NextShadowByParent(int32_t recordType, int32_t attr, int32_t after) const;
    // A coded main record begins: values to integer 0, uses to 0.
    void StartObject();
    // A coded subobject record begins: previous = current, uses to 0.
    void StartSubObject();
    // -1 a reserved byte without a code of this type, 0 not a code, else
    // the expansion's length copied to out (kMaxCodeBytes bytes).
    int32_t Expand(uint8_t b, const DbLoadSnow* tables, uint8_t* out) const;

    int32_t tyM;
    Delta deltasM[kMaxPerType];
    int32_t nDeltasM;
    Shadow shadowsM[kMaxPerType];
    int32_t nShadowsM;
    Code codesM[kMaxCodes];
    int32_t nCodesM;
  };

  // Empty tables. REQUIRES: made by operator new (size, pool).
  DbLoadSnow();

  // The type's tables, or null.
  TypeData* FindType(int32_t type) const;
  // Decodes the lower-case hex text of a header entry (0x41, 0x45 or 0x49)
  // and installs its groups; 0xffff with a log line on any fault. The
  // tables read before the fault stay.
  ZelStatus ReadTable(int32_t entry, const char* hex, int32_t length);

  int32_t nReservedM;
  uint8_t reservedM[kMaxReserved];

 private:
  TypeData* TakeType(int32_t type);
  ZelStatus ReadCodes(Unpacker* u);
  ZelStatus ReadCodeGroup(Unpacker* u, int32_t type);
  ZelStatus ReadDeltas(Unpacker* u);
  ZelStatus ReadShadows(Unpacker* u);
  ZelStatus Finish(Unpacker* u);

  ZelCoreArray TypeDatas;
  ZelLogFmt logM;
};
