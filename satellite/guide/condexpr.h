#pragma once
// The guide stream's conditions: a short byte code for a stack machine that
// asks the receiver, the access card and the current channel about
// themselves and answers 0 or 1. One evaluator runs one expression at a
// time, for one thread.
#include <cstdint>

#include "db/cache/lists/dbchannellisthelper.h"
#include "runtime/zelstatus.h"

class ApgCamInterfaceBase;
class DbApgChannel;
class ApgExprContextBase;
class ApgSystemInfoBase;
class ZelMempool;

// A malformed expression, a stack fault, a bad length, a division fault.
constexpr ZelStatus kApgExprError = 0xFFFF;
constexpr ZelStatus errApgNoSystemInfo = 0x130013;
constexpr ZelStatus errApgNoCam = 0x130014;

// Evaluator modes: the user interface's task, the guide manager's states
// (with their channel count), the parser's registers.
constexpr int32_t kApgExprModeUi = 0;
constexpr int32_t kApgExprModeGuide = 1;
constexpr int32_t kApgExprModeRegister = 2;

class ApgExprEvaluator : public DbCondExprEvaluator {
 public:
  // Operand stack: 32-bit words, at most 128. A string is its bytes in
  // whole words (zero padded) with the word count on top.
  class Stack {
   public:
    static constexpr int32_t kMaxDepth = 128;
    ZelStatus Push(uint32_t value);
    ZelStatus Pop(uint32_t* value);
    // n bytes, n > 0.
    ZelStatus PushString(const uint8_t* bytes, int32_t n);
    // *bytes points into the stack (valid until the next push); *size is
    // the string's length in whole words' bytes.
    ZelStatus PopString(const uint8_t** bytes, int32_t* size);
    void Clear() { depthM = 0; }
    int32_t Depth() const { return depthM; }

   private:
    uint32_t aWordsM[kMaxDepth] = {};
    uint16_t depthM = 0;
  };

  // Either service may be null; the expressions that need it then fail.
  // maxCacheAge by mode: UI 120 s; guide n / 5 (mod 256) when above 1, else
  // 2; any other 1.
  ApgExprEvaluator(ZelMempool* pool, ApgSystemInfoBase* systemInfo, ApgCamInterfaceBase* card, int32_t mode,
                   int32_t n);
  ~ApgExprEvaluator() override;

  // Copies length (mod 256) bytes and drops the channel context.
  void SetExpression(const uint8_t* bytes, int32_t length) override;
  // The Channel the next Evaluate asks about. Call after SetExpression.
  void SetChannel(const DbObjId& channel) override;
  // The same for an ApgChannel handle (the realizer's).
  void SetApgChannel(DbApgChannel* channel);
  // DoEvaluate; on 0, *result is normalized to 1 or 0.
  ZelStatus Evaluate(int32_t* result) override;
  // Runs the expression without asking the card; the result is discarded.
  virtual void Trace();
  // Runs the expression in a (retried) job. Every failure but the
  // transient database statuses is logged and answers 0 with result 0.
  virtual ZelStatus DoEvaluate(uint32_t* result);

  uint8_t MaxCacheAge() const { return maxCacheAgeM; }

 private:
  ZelStatus Interpret(uint32_t* result);
  // One opcode at the cursor; *done when a Return ended the run.
  ZelStatus Step(uint32_t* result, bool* done);
  ZelStatus StepSimple(uint8_t op, uint32_t* result, bool* done);
  ZelStatus StepBinary(uint8_t op);
  ZelStatus StepWithOperands(uint8_t op);
  ZelStatus StepStrncmp();
  ZelStatus StepTestFeatures(uint32_t bytes);
  // Conditional-access test of PIP entry index (of channelId when absolute).
  ZelStatus HandleCondAccessTests(uint8_t op, int32_t index, bool absolute, uint32_t channelId, uint32_t* answer);
  // A bit mask of RegionBit answers, first answer highest.
  ZelStatus RegionBlock(const uint8_t* indexes, int32_t n, bool absolute, uint32_t channelId, uint32_t* mask);
  bool Take(int32_t n, const uint8_t** at);
  ZelStatus NeedSystemInfo() const;

  ref<ApgSystemInfoBase> systemInfoM;
  ref<ApgCamInterfaceBase> cardM;
  ref<ApgExprContextBase> channelContextM;
  uint8_t* pExprBytesM = nullptr;
  const uint8_t* pCursorM = nullptr;
  uint8_t exprLengthM = 0;
  Stack stackM;
  int32_t traceModeM = 0;
  int32_t resultSetM = 0;
  uint8_t maxCacheAgeM = 1;
};
