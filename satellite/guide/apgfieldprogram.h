#pragma once
// Field programs: tables of instructions that read guide object bodies and
// their descriptors bit by bit into database records, the bit reader that
// walks an object across its frames, and the parse frame of one run.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgobjectformat.h"

class ApgObject;
class ApgParseFrame;
class ApgSorter;
class ApgState;
class DbCached;
class ZelMempool;

enum ApgOpcode : uint32_t {
  eReserved = 0,
  eIntData = 1,
  eStoreInt = 2,
  eAddInt = 3,
  eStringData = 4,
  eStoreHtmlString = 5,
  eStoreString = 6,
  eStoreRef = 7,
  eAddRef = 8,
  eStoreExpr = 9,
  eStoreDescriptorExpr = 10,
  eSaveDescriptorExpr = 11,
  eStoreBytes = 12,
  eFunctionInt = 13,
  eFunctionString = 14,
  eFunctionHtmlString = 15,
  eFunction = 16,
  eLoadRegister = 17,
  eLoadExprRegister = 18,
  eLoadDescriptorExprRegister = 19,
  eLoadDescriptorLengthRegister = 20,
  eIfEqual = 21,
  eIfNotEqual = 22,
  eIfBetween = 23,
  eEndIf = 24,
  eStartLoop = 25,
  eStartLoopRegister = 26,
  eEndLoop = 27,
  eSkipBytes = 28,
  eSkipLengthBytes = 29,
  eDescriptors = 30,
  eEOP = 31,
};
// "eStoreInt" and so on; "?" outside 0..31.
const char* ApgOpcodeName(uint32_t opcode);

struct ApgInstruction;
using ApgFunctionIntFn = ZelStatus (*)(ApgObject* object, ApgParseFrame* frame, const ApgInstruction* step,
                                       uint32_t value);
using ApgFunctionStringFn = ZelStatus (*)(ApgObject* object, ApgParseFrame* frame, const ApgInstruction* step,
                                          uint32_t compressedLength, uint32_t languageCode);
using ApgFunctionFn = ZelStatus (*)(ApgObject* object, ApgParseFrame* frame, const ApgInstruction* step);

// The function a function step calls (its kind follows the opcode).
union ApgStepFunction {
  constexpr ApgStepFunction() : plain(nullptr) {}
  constexpr ApgStepFunction(ApgFunctionIntFn f) : withInt(f) {}
  constexpr ApgStepFunction(ApgFunctionStringFn f) : withString(f) {}
  constexpr ApgStepFunction(ApgFunctionFn f) : plain(f) {}
  ApgFunctionIntFn withInt;
  ApgFunctionStringFn withString;
  ApgFunctionFn plain;
};

// One step: opcode, operand (bit count, byte count, register or database
// type) and target (a target key, a register or a range). Function steps
// name their function beside the target word (a pointer needs 64 bits here).
struct ApgInstruction {
  uint32_t opcode;
  uint32_t operand;
  uint32_t target;
  ApgStepFunction function;
};

// Target key: stack index (0xFF: the last pushed) << 24 | field << 16 |
// byte offset in the record. The low 24 bits are the record's field
// designator (has-value bit << 16 | position, bit 0xFF: none); the field
// value kApgNoAttribute marks a field that is not a database attribute,
// written in place without marking the record changed.
constexpr uint32_t kApgLastTarget = 0xFF;
constexpr uint32_t kApgNoAttribute = 0xFE;
constexpr uint32_t ApgTargetKey(uint32_t index, uint32_t field, uint32_t offset) {
  return (index & 0xFF) << 24 | (field & 0xFF) << 16 | (offset & 0xFFFF);
}
constexpr uint32_t ApgKeyIndex(uint32_t key) { return key >> 24; }
constexpr uint32_t ApgKeyAttribute(uint32_t key) { return (key >> 16) & 0xFF; }
constexpr uint32_t ApgKeyOffset(uint32_t key) { return key & 0xFFFF; }
// A value range, inclusive and unsigned.
constexpr uint32_t ApgRange(uint32_t low, uint32_t high) { return (high & 0xFFFF) << 16 | (low & 0xFFFF); }

constexpr int32_t kApgRegisterCount = 32;

// Reads an object's bytes most significant bit first across its frames.
class ApgFieldLexer : public ZelCore {
 public:
  struct Pos {
    uint32_t bytes;
    uint32_t bit;
  };

  // Loads the sorter's current frame.
  explicit ApgFieldLexer(ApgSorter* sorter);
  ~ApgFieldLexer() override;

  // The sorter's current frame: a start frame resets the byte count and
  // copies its identities; none makes the lexer invalid.
  void Reload();
  int32_t IsValid() const { return frameM.valid; }
  // n 1..32; 0 and an invalid lexer when no frame follows.
  uint32_t ReadBits(uint32_t n);
  void SkipBits(uint32_t n);
  void SkipBytes(uint32_t n);
  // A new pool buffer of n + 1 bytes, NUL-terminated (free with
  // ZelMempool's Free); null when the lexer ran out.
  uint8_t* ReadBytes(uint32_t n, ZelMempool* pool);
  // n bytes into a caller's buffer; 0 when the lexer ran out.
  int32_t ReadBytesInto(uint8_t* out, uint32_t n);
  Pos Position() const { return Pos{countM, bitM}; }
  int32_t IsBefore(const Pos& p, uint32_t n) const { return countM < p.bytes + n; }
  // Skips forward until the byte count is p + n (nothing when at or past it).
  void SkipTo(const Pos& p, uint32_t n);

  uint16_t NetworkId() const { return networkIdM; }
  uint16_t Scid() const { return scidM; }
  uint8_t Carousel() const { return carouselM; }
  uint32_t ObjectFrameLength() const { return objectFrameLengthM; }
  uint32_t ObjectSize() const { return objectSizeM; }
  const ApgFrameRef& Frame() const { return frameM; }

  // Fields in order.
  ApgSorter* pSorterM;
  ApgFrameRef frameM;
  const uint8_t* pReadM = nullptr;
  uint32_t countM = 0;
  uint32_t bitM = 0;
  const uint8_t* pEndM = nullptr;
  uint16_t networkIdM = 0;
  uint16_t scidM = 0;
  uint8_t carouselM = 0;
  uint32_t objectFrameLengthM = 0;
  uint32_t objectSizeM = 0;

 private:
  // A readable byte at the read pointer, fetching the next frame; 0 at end.
  int32_t EnsureByte();
};

// What a parse frame asks of the conditional-expression evaluator.
class ApgExpressionSeam {
 public:
  // Evaluates an expression of n bytes in mode into *result.
  virtual ZelStatus Evaluate(const uint8_t* bytes, uint32_t n, int32_t mode, uint32_t* result) = 0;
  // Keeps n bytes as the evaluator's expression for the object's class.
  virtual ZelStatus SaveExpression(const uint8_t* bytes, uint32_t n) = 0;
};

// One program run over one object; on the stack.
class ApgParseFrame {
 public:
  ApgParseFrame(ApgState* state, ApgObject* object, ZelMempool* pool);
  ~ApgParseFrame();
  ApgParseFrame(const ApgParseFrame&) = delete;
  ApgParseFrame& operator=(const ApgParseFrame&) = delete;

  // Runs count steps (or up to eEOP); the first failing status, else 0.
  ZelStatus Run(const ApgInstruction* program, int32_t count);
  // 0xFF: the last pushed; null beyond the stack.
  DbCached* GetTarget(uint32_t index) const;
  void PushTarget(DbCached* record);
  void PopTarget();
  int32_t TargetCount() const { return targetsM.Count(); }
  // REQUIRES: index 0..31 (assertion SetRegister).
  void SetRegister(uint32_t index, uint32_t value);
  // 0 for an index outside 0..31.
  uint32_t GetRegister(uint32_t index) const;
  uint32_t DescriptorLength() const { return descriptorLengthM; }
  void SetDescriptorLength(uint32_t n) { descriptorLengthM = n; }
  // Stores a string (or another counted value) in the field of key;
  // 0xFFFF when the key names no target.
  ZelStatus StoreCore(uint32_t key, ZelCore* value);
  // The descriptor loop over L bytes.
  ZelStatus RunDescriptors(uint32_t length);

  ApgFieldLexer* Lexer() const { return pLexerM; }
  ApgState* State() const { return pStateM; }
  ApgObject* Object() const { return pObjectM; }
  ZelMempool* Pool() const { return pPoolM; }
  ApgExpressionSeam* Evaluator() const { return pEvaluatorM; }

  // Fields in order.
  ZelMempool* pPoolM;
  ZelArray loopCountM;
  ZelArray loopLimitM;
  ZelArray loopStartM;
  uint32_t registersM[kApgRegisterCount] = {};
  ApgState* pStateM;
  ApgExpressionSeam* pEvaluatorM;
  ApgObject* pObjectM;
  ApgObjectHeader headerM;
  ApgFieldLexer* pLexerM;
  ZelCoreArray targetsM;
  // The multiple-string entry being read.
  uint32_t languageCodeM = 0;
  uint32_t compressionTypeM = 0;
  uint32_t compressedLengthM = 0;
  int32_t dataPendingM = 0;
  int32_t markupM = 0;
  uint32_t descriptorLengthM = 0;

 private:
  ZelStatus Step(const ApgInstruction* program, int32_t count, int32_t* pc);
  ZelStatus SkipBlock(const ApgInstruction* program, int32_t count, int32_t* pc, uint32_t open1, uint32_t open2,
                      uint32_t open3, uint32_t close);
  ZelStatus ReadExpression(uint32_t length, int32_t mode, uint32_t* result);
};

// Support for class functions.
// The database reference for a guide object id through the object's item.
ZelStatus RefForGuideId(ApgObject* object, uint32_t guideId, uint16_t dbType, DbObjId* out);
// Pushes record; registers it as a child of the target at parentIndex; and
// stores a reference to it in the parent's field of key (single: the one
// reference, else appended). 0xFFFF when there is no such parent.
ZelStatus PushLinkedTarget(ApgObject* object, ApgParseFrame* frame, uint32_t key, DbCached* record,
                           uint32_t parentIndex, int32_t single);
