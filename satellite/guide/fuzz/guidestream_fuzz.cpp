// Guide streams from outside (the satellite) through the frame source, the
// pass-through sorter and the reader: frames, object headers, descriptor
// loops, strings in every compression, loops and nested objects read by a
// program that uses each kind of step, with nothing stored.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "satellite/guide/apgobject.h"
#include "satellite/guide/apgreader.h"
#include "satellite/guide/apgsorter.h"
#include "satellite/guide/apgtext.h"
#include "testing/fuzz/kelufuzz.h"
#include "testing/guideenc/guideenc.h"

namespace {

ZelMempool* poolG = nullptr;
constexpr uint8_t kType = 0x80;

ZelStatus Nested(ApgObject* object, ApgParseFrame* frame, const ApgInstruction* step, uint32_t length) {
  return object->ParseNestedObject(frame, step, length);
}

ZelStatus Decode(ApgObject*, ApgParseFrame* frame, const ApgInstruction*, uint32_t, uint32_t) {
  ref<ZelString> text;
  return DecodeString(frame, &text);
}

const ApgInstruction kBody[] = {
    {eLoadRegister, 8, 0, {}},
    {eStartLoop, 4, 0, {}},
    {eStringData, 0, 0, {}},
    {eEndLoop, 0, 0, {}},
    {eFunctionHtmlString, 0, 0, ApgStepFunction(&Decode)},
    {eDescriptors, 16, 0, {}},
    {eFunctionInt, 16, 0, ApgStepFunction(&Nested)},
    {eSkipLengthBytes, 8, 0, {}},
    {eEOP, 0, 0, {}},
};
const ApgInstruction kDescriptor[] = {
    {eLoadDescriptorLengthRegister, 0, 3, {}},
    {eIfBetween, 3, ApgRange(1, 64), {}},
    {eStartLoopRegister, 3, 0, {}},
    {eIntData, 8, 0, {}},
    {eEndLoop, 0, 0, {}},
    {eEndIf, 0, 0, {}},
    {eEOP, 0, 0, {}},
};

class FuzzObject : public ApgObject {
 public:
  FuzzObject(uint32_t id, uint8_t version) : ApgObject(id, version) {}
  int32_t GetObjectType() override { return kType; }
  void GetObjectProgram(const ApgInstruction** program, int32_t* count) override {
    *program = kBody;
    *count = sizeof kBody / sizeof kBody[0];
  }
  void GetDescriptorProgram(ApgParseFrame*, uint32_t tag, const ApgInstruction** program, int32_t* count) override {
    *program = tag & 1 ? kDescriptor : nullptr;
    *count = tag & 1 ? static_cast<int32_t>(sizeof kDescriptor / sizeof kDescriptor[0]) : 0;
  }
};

ApgObject* Create(ZelMempool* pool, uint32_t id, uint8_t version) { return new (pool) FuzzObject(id, version); }

guideenc::Bytes Body(const guideenc::Bytes& nested) {
  guideenc::BitWriter w;
  w.Put(1, 8);
  w.Put(2, 4);
  w.Put(0, 4);
  w.PutBytes(guideenc::MultipleStrings({{0, 1, "Title"}, {1, 2, "Description"}}));
  w.PutBytes(guideenc::MultipleStrings({{0, 3, "Action Academy"}}));
  w.PutBytes(guideenc::MultipleStrings({{2, 0, "plain <b>x</b> &#65;"}, {0, 5, "none"}}));
  w.PutBytes(guideenc::DescriptorLoop({guideenc::Descriptor(0x03, {1, 2, 3}), guideenc::Descriptor(0x85, {}),
                                        guideenc::Descriptor(0x04, {9})}));
  w.Put(static_cast<uint32_t>(nested.size()), 16);
  w.PutBytes(nested);
  w.Put(2, 8);
  w.Put(0xABCD, 16);
  return w.Data();
}

}  // namespace

void KeluFuzzSetUp() {
  if (ZelMempool::CreatePrivate("guidefuzz", 8 << 20, nullptr, &poolG) != 0) abort();
  ZelThread::SetCurrentPool(poolG);
  ApgRegisterObjectClass(kType, Create);
}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  guideenc::Bytes inner = guideenc::ObjectHeader(kType, 1, 0, 2);
  guideenc::Append(&inner, Body({}));
  guideenc::Bytes outer = guideenc::ObjectHeader(kType, 1, 0, 1);
  guideenc::Append(&outer, Body(inner));
  guideenc::FrameShape small;
  small.maxFrame = 48;
  guideenc::Bytes two = guideenc::Stream(guideenc::Frames(outer, guideenc::FrameShape()));
  guideenc::Append(&two, guideenc::Stream(guideenc::Frames(outer, small)));
  return {{"one-object", guideenc::Stream(guideenc::Frames(outer, guideenc::FrameShape()))},
          {"small-frames", guideenc::Stream(guideenc::Frames(outer, small))},
          {"two-objects", two}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  FILE* f = size ? fmemopen(copy.data(), copy.size(), "r") : fopen("/dev/null", "r");
  if (!f) return 0;
  {
    ref<ApgFileFrameIter> source = new (poolG) ApgFileFrameIter(f);
    source->AddFilter(0x100, 1, 0xFF);
    source->AddInterestedType(kType);
    ref<ApgNonSorter> sorter = new (poolG) ApgNonSorter(source.get());
    ref<ApgReader> reader = new (poolG) ApgReader(nullptr, source.get(), sorter.get());
    reader->Run();
  }
  fclose(f);
  return 0;
}
