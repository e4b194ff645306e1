// The field-program interpreter and the descriptor loop.
#include <cstring>

#include "db/cache/dbcached.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "satellite/guide/apgfieldprogram.h"
#include "satellite/guide/apgobject.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/apgtext.h"

namespace {

// Runs a field program, an array of ApgInstruction, against the bits of a guide object and writes
// what it reads into database records. Run calls Step until eEOP, the end of the array or an
// error; Step reads from the lexer and stores through WriteTarget into a record on the target
// stack. eDescriptors enters RunDescriptors, which hands each descriptor to the object's
// HandleDescriptor with this same frame, so registers, targets and lexer position are shared
// between the object's program and its descriptor handling.
const char kIdent[] = "ApgParseFrame";

// Indexed by opcode number, so the order must match the opcode values; the assert below checks the
// count but not the order.
const char* const kOpcodeNames[] = {
    "eReserved", "eIntData", "eStoreInt", "eAddInt", "eStringData", "eStoreHtmlString", "eStoreString", "eStoreRef",
    "eAddRef", "eStoreExpr", "eStoreDescriptorExpr", "eSaveDescriptorExpr", "eStoreBytes", "eFunctionInt",
    "eFunctionString", "eFunctionHtmlString", "eFunction", "eLoadRegister", "eLoadExprRegister",
    "eLoadDescriptorExprRegister", "eLoadDescriptorLengthRegister", "eIfEqual", "eIfNotEqual", "eIfBetween",
    "eEndIf", "eStartLoop", "eStartLoopRegister", "eEndLoop", "eSkipBytes", "eSkipLengthBytes", "eDescriptors",
    "eEOP",
};
static_assert(sizeof kOpcodeNames / sizeof kOpcodeNames[0] == 32, "32 opcodes");

// The range packs two inclusive bounds into one word, the lower in the low 16 bits and the upper
// in the high 16: 0x00050002 accepts 2 to 5. Equality is the same test with equal halves, such as
// 0x00030003.
bool InRange(uint32_t value, uint32_t range) { return (range & 0xFFFF) <= value && value <= (range >> 16); }

// A byte block of n bytes from the lexer; null when it ran out.
struct Block {
  Block(ApgFieldLexer* lexer, uint32_t n, ZelMempool* pool) : poolM(pool), bytesM(lexer->ReadBytes(n, pool)) {}
  ~Block() {
    if (bytesM) poolM->Free(bytesM);
  }
  ZelMempool* poolM;
  uint8_t* bytesM;
};

}  // namespace

const char* ApgOpcodeName(uint32_t opcode) { return opcode < 32 ? kOpcodeNames[opcode] : "?"; }

ApgParseFrame::ApgParseFrame(ApgState* state, ApgObject* object, ZelMempool* pool)
    : pPoolM(pool),
      loopCountM(pool, kOwnerApg),
      loopLimitM(pool, kOwnerApg),
      loopStartM(pool, kOwnerApg),
      pStateM(state),
      pEvaluatorM(state ? state->Evaluator() : nullptr),
      pObjectM(object),
      headerM(state ? state->Header() : ApgObjectHeader()),
      pLexerM(state ? state->Lexer() : nullptr),
      targetsM(pool, kOwnerApg) {}

ApgParseFrame::~ApgParseFrame() = default;

DbCached* ApgParseFrame::GetTarget(uint32_t index) const {
  int32_t n = targetsM.Count();
  // With an empty stack this wraps to 0xFFFFFFFF, and the n == 0 test below turns the request into
  // null.
  if (index == kApgLastTarget) index = static_cast<uint32_t>(n - 1);
  if (n == 0 || index >= static_cast<uint32_t>(n)) return nullptr;
  return static_cast<DbCached*>(targetsM.Get(static_cast<int32_t>(index)).get());
}

void ApgParseFrame::PushTarget(DbCached* record) { targetsM.Append(record); }

void ApgParseFrame::PopTarget() {
  if (targetsM.Count() > 0) targetsM.Remove(targetsM.Count() - 1, 1);
}

void ApgParseFrame::SetRegister(uint32_t index, uint32_t value) {
  ZelRtAssert(index < kApgRegisterCount, "SetRegister");
  registersM[index] = value;
}

uint32_t ApgParseFrame::GetRegister(uint32_t index) const { return index < kApgRegisterCount ? registersM[index] : 0; }

ZelStatus ApgParseFrame::Run(const ApgInstruction* program, int32_t count) {
  int32_t pc = 0;
  while (pc < count && program[pc].opcode != eEOP) {
    ZelStatus status = Step(program, count, &pc);
    if (status != kZelOk) return status;
  }
  return kZelOk;
}

// Finds the close that matches the opener at *pc by counting openers of the same family in
// between, and leaves *pc just after it. With If, If, EndIf, EndIf at 0 to 3 and *pc at 0, depth
// goes to 1, back to 0, and the close at 3 ends the search with *pc = 4. Meeting eEOP or the end
// of the program first is an error and leaves *pc alone.
ZelStatus ApgParseFrame::SkipBlock(const ApgInstruction* program, int32_t count, int32_t* pc, uint32_t open1,
                                   uint32_t open2, uint32_t open3, uint32_t close) {
  int32_t depth = 0;
  for (int32_t i = *pc + 1; i < count; i++) {
    uint32_t op = program[i].opcode;
    if (op == eEOP) break;
    if (op == open1 || op == open2 || op == open3) {
      depth++;
    } else if (op == close) {
      if (depth == 0) {
        *pc = i + 1;
        return kZelOk;
      }
      depth--;
    }
  }
  return errApgUnmatchedBlock;
}

ZelStatus ApgParseFrame::ReadExpression(uint32_t length, int32_t mode, uint32_t* result) {
  *result = 0;
  Block block(pLexerM, length, pPoolM);
  if (!block.bytesM) {
    ZelLog(0, priwarn, kIdent, "Lexer went bad reading expression");
    return errApgLexerExhausted;
  }
  // Without an evaluator the result stays 0, but the bytes have been read, so the lexer has moved
  // past the expression either way.
  if (!pEvaluatorM) return kZelOk;
  return pEvaluatorM->Evaluate(block.bytesM, length, mode, result);
}

namespace {

// Writes one field of the step's target: a field that is not an attribute
// keeps the record's flags as they were.
template <class F>
ZelStatus WriteTarget(ApgParseFrame* frame, uint32_t key, F write) {
  DbCached* target = frame->GetTarget(ApgKeyIndex(key));
  if (!target) return errApgNoTarget;
  DbFieldIndex d = key & 0xFFFFFF;
  if (ApgKeyAttribute(key) != kApgNoAttribute) {
    write(target, d);
    return kZelOk;
  }
  // MakeWritable comes first so that the flags are saved from the data about to be changed. They
  // are put back after the write, which undoes whatever the setter did to them.
  target->MakeWritable();
  uint32_t flags = target->Data()->flagsM;
  write(target, DbMakeFieldIndex(kDbNoHasBit, ApgKeyOffset(key)));
  target->Data()->flagsM = flags;
  return kZelOk;
}

}  // namespace

ZelStatus ApgParseFrame::Step(const ApgInstruction* program, int32_t count, int32_t* pc) {
  const ApgInstruction* s = &program[*pc];
  ApgFieldLexer* lx = pLexerM;
  uint32_t bits = s->operand & 0xFF;
  ZelStatus status = kZelOk;
  // The default is the following instruction; eEndLoop may replace it. SkipBlock sets *pc itself,
  // so the cases that use it return directly instead of reaching the assignment at the bottom.
  // Early error returns leave *pc on the failing instruction.
  int32_t next = *pc + 1;
  auto exhausted = [lx]() { return !lx->IsValid(); };
  switch (s->opcode) {
    case eReserved:
    case eIntData:
      lx->SkipBits(bits);
      if (exhausted()) return errApgLexerExhausted;
      break;
    case eStoreInt:
    case eAddInt: {
      uint32_t v = lx->ReadBits(bits);
      if (exhausted()) return errApgLexerExhausted;
      int32_t add = s->opcode == eAddInt;
      status = WriteTarget(this, s->target, [v, add](DbCached* t, DbFieldIndex d) {
        if (add) {
          t->AddIntAt(d, static_cast<int32_t>(v));
        } else {
          t->SetIntAt(d, static_cast<int32_t>(v));
        }
      });
      break;
    }
    case eStringData:
    case eStoreHtmlString:
    case eStoreString:
    case eFunctionString:
    case eFunctionHtmlString:
      status = ReadMultipleStrings(this, s);
      break;
    case eStoreRef:
    case eAddRef: {
      uint32_t id = lx->ReadBits(32);
      if (exhausted()) return errApgLexerExhausted;
      // 0xFFFFFFFF means no reference: its 32 bits are consumed and the field is left as it was.
      if (id == 0xFFFFFFFF) break;
      DbObjId ref = DbNullObjId;
      status = RefForGuideId(pObjectM, id, static_cast<uint16_t>(s->operand & 0xFFFF), &ref);
      if (status != kZelOk) break;
      int32_t add = s->opcode == eAddRef;
      status = WriteTarget(this, s->target, [ref, add](DbCached* t, DbFieldIndex d) {
        if (add) {
          t->AddRefAt(d, ref);
        } else {
          t->SetRefAt(d, ref);
        }
      });
      break;
    }
    case eStoreExpr:
    case eStoreDescriptorExpr:
    case eStoreBytes: {
      // The length has three sources: eStoreBytes carries it in the instruction, eStoreExpr reads
      // it from the stream, and eStoreDescriptorExpr takes the one RunDescriptors set for the
      // current descriptor.
      uint32_t n = s->opcode == eStoreBytes ? s->operand : s->opcode == eStoreExpr ? lx->ReadBits(bits)
                                                                                    : descriptorLengthM;
      if (exhausted()) return errApgLexerExhausted;
      Block block(lx, n, pPoolM);
      if (!block.bytesM) return errApgLexerExhausted;
      const uint8_t* bytes = block.bytesM;
      status = WriteTarget(this, s->target, [bytes, n](DbCached* t, DbFieldIndex d) { t->SetBytesAt(d, bytes, n); });
      break;
    }
    case eSaveDescriptorExpr: {
      Block block(lx, descriptorLengthM, pPoolM);
      if (!block.bytesM) return errApgLexerExhausted;
      if (pEvaluatorM) status = pEvaluatorM->SaveExpression(block.bytesM, descriptorLengthM);
      break;
    }
    case eFunctionInt: {
      uint32_t v = lx->ReadBits(bits);
      if (exhausted()) return errApgLexerExhausted;
      status = s->function.withInt ? s->function.withInt(pObjectM, this, s, v) : kZelOk;
      break;
    }
    case eFunction:
      status = s->function.plain ? s->function.plain(pObjectM, this, s) : kZelOk;
      break;
    case eLoadRegister: {
      uint32_t v = lx->ReadBits(bits);
      if (exhausted()) return errApgLexerExhausted;
      SetRegister(s->target, v);
      break;
    }
    case eLoadExprRegister:
    case eLoadDescriptorExprRegister: {
      uint32_t n = s->opcode == eLoadExprRegister ? lx->ReadBits(bits) : descriptorLengthM;
      if (exhausted()) {
        ZelLog(0, priwarn, kIdent, "Lexer went bad reading expression");
        return errApgLexerExhausted;
      }
      uint32_t result = 0;
      status = ReadExpression(n, 2, &result);
      if (status == kZelOk) SetRegister(s->target, result);
      break;
    }
    case eLoadDescriptorLengthRegister:
      SetRegister(s->target, descriptorLengthM);
      break;
    case eIfEqual:
    case eIfBetween:
    case eIfNotEqual: {
      bool pass = InRange(GetRegister(s->operand), s->target);
      if (s->opcode == eIfNotEqual) pass = !pass;
      // A failed condition jumps past the matching eEndIf; a true one falls into the body, and the
      // eEndIf met later does nothing.
      if (!pass) {
        status = SkipBlock(program, count, pc, eIfEqual, eIfNotEqual, eIfBetween, eEndIf);
        return status;
      }
      break;
    }
    case eEndIf:
      break;
    case eStartLoop:
    case eStartLoopRegister: {
      uint32_t n = s->opcode == eStartLoop ? lx->ReadBits(bits) : GetRegister(s->operand);
      if (s->opcode == eStartLoop && exhausted()) return errApgLexerExhausted;
      // A zero count has to skip the body here, because eEndLoop tests the count after a pass and
      // would let one through. eStartLoopRegister is given twice just to fill the third opener.
      if (n == 0) return SkipBlock(program, count, pc, eStartLoop, eStartLoopRegister, eStartLoopRegister, eEndLoop);
      loopCountM.Append(0);
      loopLimitM.Append(n);
      loopStartM.Append(static_cast<uint32_t>(*pc));
      break;
    }
    case eEndLoop: {
      int32_t top = loopCountM.Count() - 1;
      if (top < 0) break;
      uint32_t done = loopCountM.Get(top) + 1;
      // Jumps to the instruction after the start, so the count is not read from the stream again.
      // With a limit of 3, done is 1 and 2 on the jumps back and 3 when the loop is popped: three
      // passes.
      if (done < loopLimitM.Get(top)) {
        loopCountM.Set(top, done);
        next = static_cast<int32_t>(loopStartM.Get(top)) + 1;
      } else {
        loopCountM.Remove(top, 1);
        loopLimitM.Remove(top, 1);
        loopStartM.Remove(top, 1);
      }
      break;
    }
    case eSkipBytes:
      lx->SkipBytes(s->operand);
      if (exhausted()) return errApgLexerExhausted;
      break;
    case eSkipLengthBytes: {
      uint32_t n = lx->ReadBits(bits);
      if (!exhausted()) lx->SkipBytes(n);
      if (exhausted()) return errApgLexerExhausted;
      break;
    }
    case eDescriptors: {
      uint32_t n = lx->ReadBits(bits);
      if (exhausted()) return errApgLexerExhausted;
      status = RunDescriptors(n);
      break;
    }
    default:
      break;
  }
  *pc = next;
  return status;
}

ZelStatus ApgParseFrame::StoreCore(uint32_t key, ZelCore* value) {
  return WriteTarget(this, key, [value](DbCached* t, DbFieldIndex d) { t->SetCoreAt(d, value); });
}

ZelStatus ApgParseFrame::RunDescriptors(uint32_t length) {
  ApgFieldLexer* lx = pLexerM;
  ApgFieldLexer::Pos p = lx->Position();
  ZelStatus status = kZelOk;
  while (status == kZelOk && lx->IsValid() && lx->IsBefore(p, length)) {
    uint32_t tag = lx->ReadBits(8);
    // Tag 0x83 followed by bytes 01 20 has a length of 0x120, or 288 bytes; tag 0x08 followed by
    // byte 05 has a length of 5.
    uint32_t n = lx->ReadBits(tag >= kApgLongDescriptorTag ? 16 : 8);
    if (!lx->IsValid()) {
      ZelLog(0, priwarn, kIdent, "Lexer went bad reading tag/nBytes for descriptor!");
      return errApgLexerExhausted;
    }
    ApgFieldLexer::Pos q = lx->Position();
    descriptorLengthM = n;
    status = pObjectM->HandleDescriptor(this, tag, n);
    descriptorLengthM = 0;
    if (status == kZelOk) {
      // Moves to the descriptor's end as counted from q, so a handler may read fewer than n bytes,
      // or none for a tag it does not use, and the next tag is still found.
      lx->SkipTo(q, n);
      if (!lx->IsValid()) return errApgLexerExhausted;
    }
  }
  if (status != kZelOk) return status;
  // Finishes at the stated length from p, where the instruction after eDescriptors takes up
  // reading.
  lx->SkipTo(p, length);
  if (!lx->IsValid()) return errApgLexerExhausted;
  return kZelOk;
}

ZelStatus RefForGuideId(ApgObject* object, uint32_t guideId, uint16_t dbType, DbObjId* out) {
  *out = DbNullObjId;
  // An object without a runlet item gets the null reference and kZelOk, so eStoreRef then stores a
  // null reference rather than failing the parse.
  ApgRunletItem* item = object ? object->RunletItem() : nullptr;
  if (!item) return kZelOk;
  return item->RefForGuideId(guideId, dbType, out);
}

ZelStatus PushLinkedTarget(ApgObject* object, ApgParseFrame* frame, uint32_t key, DbCached* record,
                           uint32_t parentIndex, int32_t single) {
  // The parent has to be looked up before the push: with kApgLastTarget as parentIndex, a later
  // lookup would find the new record itself. When there is no parent nothing is pushed, so the
  // caller has nothing to pop.
  DbCached* parent = frame->GetTarget(parentIndex);
  if (!parent) return errApgNoTarget;
  ref<DbCached> keep(parent);
  frame->PushTarget(record);
  if (object && object->RunletItem()) object->RunletItem()->AddRecord(record, parent);
  DbFieldIndex d = key & 0xFFFFFF;
  if (single) {
    parent->SetRefAt(d, record->GetObjectRef());
  } else {
    parent->AddRefAt(d, record->GetObjectRef());
  }
  return kZelOk;
}
