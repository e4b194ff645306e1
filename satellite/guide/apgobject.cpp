// The guide object base, the object iterator and the parse state.
#include "satellite/guide/apgobject.h"

#include "runtime/zellog.h"
#include "satellite/guide/apgreader.h"
#include "satellite/guide/apgsorter.h"
#include "satellite/guide/apgstatus.h"

// Parses guide objects from a sorter's frames and hands their items to a runlet. ApgObjectIter
// steps to an object of interest and loads its header; Parse then runs the class's program in a
// frame over the shared ApgState, and Realize passes the item on. Embedded objects use the same
// iterator and lexer and go back through the reader.
ApgObject::ApgObject(uint32_t objectId, uint8_t objectVersion)
    : ZelCore(kOwnerApg), object_idM(objectId), object_versionM(objectVersion) {}

ApgObject::~ApgObject() = default;

int32_t ApgObject::GetObjectType() { return -1; }

ZelStatus ApgObject::PopTarget(ApgParseFrame* frame) {
  frame->PopTarget();
  return kZelOk;
}

ZelStatus ApgObject::ParseNestedObject(ApgParseFrame* frame, const ApgInstruction*, uint32_t length) {
  ApgState* state = frame->State();
  ApgFieldLexer* lexer = frame->Lexer();
  // Skips are measured from here, however far a failed parse has read.
  ApgFieldLexer::Pos start = lexer->Position();
  state->savedM = start;
  if (state->nestingM >= kApgMaxNesting) {
    // Objects inside objects are ours to bound: deeper ones pass by length.
    ZelLog(0, priwarn, "ApgObject", "Skipping object nested deeper than %d levels", kApgMaxNesting);
    lexer->SkipTo(start, length);
    return kZelOk;
  }
  // This overwrites the iterator's one header, so State()->Header() now describes the embedded
  // object. Take what is needed from the outer header before this call.
  ZelStatus status = state->Iter()->ReloadHeader();
  if (status == kZelOk && state->Reader()) {
    status = state->Reader()->ProcessObject();
  } else if (status == kZelOk) {
    // Without a reader nothing can process the object; this status sends it to the skip below.
    status = errApgAlreadyHeld;
  }
  // An embedded object that was skipped or failed part-way must not leave
  // this one reading its bytes.
  if (status != kZelOk) lexer->SkipTo(start, length);
  return kZelOk;
}

ZelStatus ApgObject::Parse(ApgState* state) {
  const ApgInstruction* program = nullptr;
  int32_t count = 0;
  GetObjectProgram(&program, &count);
  ApgParseFrame frame(state, this, Pool());
  return frame.Run(program, count);
}

ZelStatus ApgObject::Realize(ApgRunlet* runlet) {
  ref<ApgRunletItem> item = itemM;
  // Cleared before the runlet is tested, so the item is given up even when there is no runlet to
  // take it.
  itemM = nullptr;
  if (!runlet) return kZelOk;
  if (item) item->SetGuideObject(this);
  return runlet->AddItem(item.get(), object_idM, object_versionM, static_cast<uint8_t>(GetObjectType()));
}

void ApgObject::GetDescriptorProgram(ApgParseFrame*, uint32_t, const ApgInstruction** program, int32_t* count) {
  *program = nullptr;
  *count = 0;
}

ZelStatus ApgObject::HandleDescriptor(ApgParseFrame* frame, uint32_t tag, uint32_t length) {
  const ApgInstruction* program = nullptr;
  int32_t count = 0;
  GetDescriptorProgram(frame, tag, &program, &count);
  // The pointer decides, not the count: a class declines a tag by leaving the program null.
  if (program) return frame->Run(program, count);
  frame->Lexer()->SkipBytes(length);
  // Tested after the skip, which is where a length beyond the remaining data shows up.
  if (!frame->Lexer()->IsValid()) return errApgLexerExhausted;
  return kZelOk;
}

ApgObjectIter::ApgObjectIter(ApgSorter* sorter)
    : ZelCore(kOwnerApg), sorterM(sorter), lexerM(new (sorter->Pool()) ApgFieldLexer(sorter)) {}

ApgObjectIter::~ApgObjectIter() = default;

ZelStatus ApgObjectIter::First() { return sorterM->HasFrame() ? Advance(0) : 0; }
ZelStatus ApgObjectIter::Next() { return sorterM->HasFrame() ? Advance(1) : 0; }

ZelStatus ApgObjectIter::ReloadHeader() {
  // Cleared first, so no field of the previous header survives a read that fails part-way.
  headerM.Clear();
  return LoadObjectHeader(&headerM, lexerM.get());
}

ZelStatus ApgObjectIter::Advance(int32_t move) {
  for (;;) {
    headerM.Clear();
    // The sorter moves before the lexer reloads; in the other order the lexer would still be on
    // the old frame.
    if (move) sorterM->AdvanceToNextStartFrame();
    lexerM->Reload();
    int32_t has = sorterM->HasFrame();
    // Passes on 0 at the end or a failure as it is, so callers must test for exactly 1.
    if (has != 1) return has;
    ZelStatus status = LoadObjectHeader(&headerM, lexerM.get());
    if (status != kZelOk) return status;
    if (sorterM->ShouldKeep(headerM) == 1) return 1;
    ZelLog(0, priinfo, "ApgObjectIter", "Skipping object of type %s -- not interested!\n",
           ApgObjectTypeName(headerM.object_type));
    // After a rejected object the next round has to move on, even when First() began without
    // moving; otherwise it would read the same object again.
    move = 1;
  }
}

ApgState::ApgState(ApgObjectIter* iter, ApgReader* reader, ApgRunlet* runlet, ApgExpressionSeam* evaluator,
                   ApgSystemInfo* systemInfo)
    : ZelCore(kOwnerApg),
      iterM(iter),
      pReaderM(reader),
      runletM(runlet),
      pEvaluatorM(evaluator),
      pSystemInfoM(systemInfo) {}

ApgState::~ApgState() = default;

ZelTime ApgState::TimeUpdateInterval() const {
  return pReaderM ? pReaderM->TimeUpdateInterval() : ZelTime(int64_t{86400} * ZelTime::kNsPerSec);
}

int32_t ApgState::IsInterested(uint32_t type) {
  // A reader without a source also counts as interested, so nothing is filtered out.
  return pReaderM && pReaderM->Source() ? pReaderM->Source()->IsInterested(type) : 1;
}
