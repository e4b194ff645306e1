#pragma once
// The base of every guide object class, the iterator over the objects a
// sorter delivers, and the parse state of one reader.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zeltime.h"
#include "satellite/guide/apgfieldprogram.h"
#include "satellite/guide/apgobjectformat.h"
#include "satellite/guide/apgrunlet.h"

class ApgReader;
class ApgSorter;
class ZelMempool;

class ApgObject : public ZelCore {
 public:
  ApgObject(uint32_t objectId, uint8_t objectVersion);
  // Drops the runlet item.
  ~ApgObject() override;

  // The class's type code; the base answers -1.
  virtual int32_t GetObjectType();
  // Removes the last pushed target, if any.
  virtual ZelStatus PopTarget(ApgParseFrame* frame);
  // An object embedded in this one's body, `length` bytes from the lexer's
  // header; always 0 (a failing embedded object does not fail this one).
  virtual ZelStatus ParseNestedObject(ApgParseFrame* frame, const ApgInstruction* step, uint32_t length);
  // Runs the class's body program over the body after the header.
  virtual ZelStatus Parse(ApgState* state);
  virtual int32_t QueryZero() { return 0; }
  // Hands the item to the runlet and drops it; the runlet's status.
  virtual ZelStatus Realize(ApgRunlet* runlet);
  virtual void GetObjectProgram(const ApgInstruction** program, int32_t* count) = 0;
  // The descriptor's program; none (the base) skips the descriptor.
  virtual void GetDescriptorProgram(ApgParseFrame* frame, uint32_t tag, const ApgInstruction** program,
                                    int32_t* count);

  // One descriptor, the lexer at its body: its program, or a skip of length
  // bytes (0x130008 when the lexer ran out).
  ZelStatus HandleDescriptor(ApgParseFrame* frame, uint32_t tag, uint32_t length);

  void SetRunletItem(ApgRunletItem* item) { itemM = item; }
  ApgRunletItem* RunletItem() const { return itemM.get(); }

  // Fields in order.
  uint32_t object_idM;
  uint8_t object_versionM;
  ref<ApgRunletItem> itemM;
};

class ApgObjectIter : public ZelCore {
 public:
  // Creates its lexer over the sorter and loads the sorter's current frame.
  explicit ApgObjectIter(ApgSorter* sorter);
  ~ApgObjectIter() override;

  // 1 at an object of interest, 0 at the end of the stream, or a failure.
  ZelStatus First();
  ZelStatus Next();
  // Clears the header and reads it again at the lexer's position.
  ZelStatus ReloadHeader();
  const ApgObjectHeader& Header() const { return headerM; }
  ApgFieldLexer* Lexer() const { return lexerM.get(); }
  ApgSorter* Sorter() const { return sorterM.get(); }

  ref<ApgSorter> sorterM;
  ref<ApgFieldLexer> lexerM;
  ApgObjectHeader headerM;

 private:
  ZelStatus Advance(int32_t move);
};

// The system information the evaluator reads (its own Part); opaque here.
class ApgSystemInfo;

class ApgState : public ZelCore {
 public:
  static constexpr uint32_t kStringBufferBytes = 1024;

  // runlet and evaluator may be null (a parse that stores nothing).
  ApgState(ApgObjectIter* iter, ApgReader* reader, ApgRunlet* runlet, ApgExpressionSeam* evaluator,
           ApgSystemInfo* systemInfo);
  ~ApgState() override;

  ApgFieldLexer* Lexer() const { return iterM->Lexer(); }
  const ApgObjectHeader& Header() const { return iterM->Header(); }
  ApgObjectIter* Iter() const { return iterM.get(); }
  ApgReader* Reader() const { return pReaderM; }
  ApgRunlet* Runlet() const { return runletM.get(); }
  ApgExpressionSeam* Evaluator() const { return pEvaluatorM; }
  ApgSystemInfo* SystemInfo() const { return pSystemInfoM; }
  uint8_t* StringBuffer() { return aStringsM; }
  uint32_t StringBufferSize() const { return kStringBufferBytes; }
  // The reader's, or a day without one.
  ZelTime TimeUpdateInterval() const;
  ZelTime LastClockUpdate() const { return lastClockUpdateM; }
  void SetLastClockUpdate(const ZelTime& t) { lastClockUpdateM = t; }
  // The frame source's interest (1 without a reader).
  int32_t IsInterested(uint32_t type);

  // Fields in order.
  ref<ApgObjectIter> iterM;
  ApgReader* pReaderM;
  ref<ApgRunlet> runletM;
  ApgFieldLexer::Pos savedM = {0, 0};
  uint8_t aStringsM[kStringBufferBytes];
  ApgExpressionSeam* pEvaluatorM;
  ApgSystemInfo* pSystemInfoM;
  ZelTime lastClockUpdateM;
  // Objects being parsed inside one another (the top one is 1).
  int32_t nestingM = 0;
};
