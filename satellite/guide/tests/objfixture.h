/*
 * Tests encode an object body, and the fixture turns it into a parsed object of the real guide
 * class plus everything that object stored. Parse runs the bytes through a frame source, a sorter
 * and an object iterator, creates the object, gives it a fresh Item and lets it parse. Item keeps
 * records and parents at matching indexes, and the collector holds the log lines. The next Parse
 * that creates an object replaces both, so treat raw pointers taken from them as valid only until
 * then.
 */
#pragma once
// The object classes' tests: a runlet item that records every record with
// its parent, a condition double, and a fixture that parses one encoded
// object of a real class (or runs a reader over a stream).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/apgsorter.h"
#include "satellite/guide/apgutil.h"
#include "satellite/guide/objclasses.h"
#include "satellite/guide/tests/guidefixture.h"

namespace objtest {

using guideenc::Bytes;

// Every record with its parent, in the order handed over.
class Item : public ApgRunletItem {
 public:
  // Answers without a lookup: the guide id becomes the object id and the type the second number,
  // so source 0x1234 of type 5 gives {0x1234, 5}.
  ZelStatus RefForGuideId(uint32_t guideId, uint16_t dbType, DbObjId* out) override {
    *out = DbObjId{guideId, static_cast<int32_t>(dbType)};
    return kZelOk;
  }
  void AddRecord(DbCached* record, DbCached* parent) override {
    records.push_back(record);
    parents.push_back(parent);
  }
  // The type code is compared before the cast, so the cast always fits. The pointers are borrowed
  // from records.
  template <class T>
  std::vector<T*> Of() {
    std::vector<T*> v;
    for (auto& r : records)
      if (r->GetTypeCode() == T::kTypeCode) v.push_back(static_cast<T*>(r.get()));
    return v;
  }
  std::vector<ref<DbCached>> records;
  std::vector<DbCached*> parents;
};

// The label condition: TRUE, Return is 1, anything else 0.
class Conditions : public ApgExpressionSeam {
 public:
  ZelStatus Evaluate(const uint8_t* bytes, uint32_t n, int32_t, uint32_t* result) override {
    *result = n == 2 && bytes[0] == 5 && bytes[1] == 0;
    return kZelOk;
  }
  ZelStatus SaveExpression(const uint8_t*, uint32_t) override { return kZelOk; }
};

inline std::string Text(const ZelString* s) { return s ? ZelString::Utf8(s) : "(null)"; }

class Structure : public guidetest::GuideFixture {
 public:
  void SetUp() override {
    GuideFixture::SetUp();
    setenv("APG_NEVER_SET_TIME", "1", 1);
    ApgUtil::ForgetNeverSetTime();
    ApgRegisterGuideObjectClasses();
    ZelLogToStdout(0);
    logs = std::make_unique<logtest::LogCollector>();
  }
  void TearDown() override {
    ApgSetGuideCardInterface(nullptr);
    unsetenv("APG_NEVER_SET_TIME");
    unsetenv("APG_CA_SCID");
    ApgUtil::ForgetNeverSetTime();
    // These refs point into the pool, so they are released before the base fixture is torn down.
    object = nullptr;
    item = nullptr;
    logs.reset();
    GuideFixture::TearDown();
  }
  ZelStatus Parse(uint8_t type, uint32_t id, uint8_t version, const Bytes& body,
                  const guideenc::FrameShape& shape = guideenc::FrameShape()) {
    ref<ApgFileFrameIter> source = Source(Object(id, body, version, type, shape), shape);
    source->AddInterestedType(type);
    ref<ApgNonSorter> sorter = new (pool) ApgNonSorter(source.get());
    sorter->Start();
    ref<ApgObjectIter> iter = new (pool) ApgObjectIter(sorter.get());
    // -1 means the stream gave no first object; object and item then still hold the previous
    // parse.
    if (iter->First() != 1) return -1;
    ref<ApgState> state = new (pool) ApgState(iter.get(), nullptr, nullptr, &conditions, nullptr);
    ApgObject* o = nullptr;
    ZelStatus s = CreateGuideObject(pool, type, id, version, &o);
    if (s) return s;
    object = o;
    item = new (pool) Item();
    object->SetRunletItem(item.get());
    return object->Parse(state.get());
  }

  Conditions conditions;
  ref<ApgObject> object;
  ref<Item> item;
  std::unique_ptr<logtest::LogCollector> logs;
};

}  // namespace objtest
