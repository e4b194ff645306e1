#pragma once
// The guide tests' pool, streams made by the encoder and replayed through a
// file source, a test object class whose programs each test sets, and a
// runlet that records what it is given.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "db/cache/dbcached.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbtypelayout.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgobject.h"
#include "satellite/guide/apgrunlet.h"
#include "testing/guideenc/guideenc.h"

namespace guidetest {

using guideenc::Bytes;

// The test class stands in the row of a type that has no class of its own.
constexpr uint8_t kTestType = 0x80;
constexpr uint8_t kOtherTestType = 0x82;

// Programs of the test class: the body's, and one per descriptor tag.
struct Programs {
  std::vector<ApgInstruction> body;
  std::map<uint32_t, std::vector<ApgInstruction>> descriptors;
};
inline Programs& CurrentPrograms() {
  static Programs p;
  return p;
}

class TestObject : public ApgObject {
 public:
  TestObject(uint32_t id, uint8_t version, uint8_t type) : ApgObject(id, version), typeM(type) {}
  int32_t GetObjectType() override { return typeM; }
  void GetObjectProgram(const ApgInstruction** program, int32_t* count) override {
    *program = CurrentPrograms().body.data();
    *count = static_cast<int32_t>(CurrentPrograms().body.size());
  }
  void GetDescriptorProgram(ApgParseFrame*, uint32_t tag, const ApgInstruction** program, int32_t* count) override {
    auto it = CurrentPrograms().descriptors.find(tag);
    *program = it == CurrentPrograms().descriptors.end() ? nullptr : it->second.data();
    *count = it == CurrentPrograms().descriptors.end() ? 0 : static_cast<int32_t>(it->second.size());
  }
  uint8_t typeM;
};

inline ApgObject* CreateTestObject(ZelMempool* pool, uint32_t id, uint8_t version) {
  return new (pool) TestObject(id, version, kTestType);
}
inline ApgObject* CreateOtherTestObject(ZelMempool* pool, uint32_t id, uint8_t version) {
  return new (pool) TestObject(id, version, kOtherTestType);
}

// What the reader and the objects hand the runlet.
struct Recorded {
  std::string what;  // "item", "marker"
  uint32_t id;
  uint8_t version;
  uint8_t type;
  int32_t kind;
};

class RecordingItem : public ApgRunletItem {
 public:
  ZelStatus RefForGuideId(uint32_t guideId, uint16_t dbType, DbObjId* out) override {
    *out = DbObjId{guideId, static_cast<int32_t>(dbType)};
    return kZelOk;
  }
  void AddRecord(DbCached* record, DbCached*) override { records.push_back(record); }
  std::vector<ref<DbCached>> records;
};

class RecordingRunlet : public ApgRunlet {
 public:
  ZelStatus NewItem(uint32_t, uint8_t, uint8_t, ref<ApgRunletItem>* out) override {
    *out = new (Pool()) RecordingItem();
    return kZelOk;
  }
  ZelStatus AddItem(ApgRunletItem*, uint32_t id, uint8_t version, uint8_t type) override {
    log.push_back({"item", id, version, type, 0});
    return kZelOk;
  }
  ZelStatus AddMarker(int32_t kind, uint32_t id, uint8_t version, uint8_t type) override {
    log.push_back({"marker", id, version, type, kind});
    return kZelOk;
  }
  int32_t IdInfoHolds(uint32_t id, uint8_t version) override {
    auto it = held.find(id);
    return it != held.end() && it->second == version;
  }
  ZelStatus Status() override { return kZelOk; }
  std::vector<Recorded> log;
  std::map<uint32_t, uint8_t> held;
};

class GuideFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, ZelMempool::CreatePrivate("guidetest", 8 << 20, nullptr, &pool));
    ZelThread::SetCurrentPool(pool);
    ApgRegisterObjectClass(kTestType, CreateTestObject);
    ApgRegisterObjectClass(kOtherTestType, CreateOtherTestObject);
    CurrentPrograms() = Programs();
  }
  void TearDown() override {
    ApgRegisterObjectClass(kTestType, nullptr);
    ApgRegisterObjectClass(kOtherTestType, nullptr);
    CurrentPrograms() = Programs();
    for (FILE* f : files) fclose(f);
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }

  // A file source replaying bytes, with one filter for the frame settings' identities and
  // interest in both test types.
  ref<ApgFileFrameIter> Source(const Bytes& stream, const guideenc::FrameShape& shape = guideenc::FrameShape()) {
    streams.push_back(stream);
    FILE* f = fmemopen(streams.back().data(), streams.back().size(), "r");
    if (streams.back().empty()) f = fopen("/dev/null", "r");
    files.push_back(f);
    ref<ApgFileFrameIter> source = new (pool) ApgFileFrameIter(f);
    source->AddFilter(shape.scid, shape.networkId, 0xFF);
    source->AddInterestedType(kTestType);
    source->AddInterestedType(kOtherTestType);
    return source;
  }

  // An object of the test type: header and body, in frames of shape.
  static Bytes Object(uint32_t id, const Bytes& body, uint8_t version = 1, uint8_t type = kTestType,
                      const guideenc::FrameShape& shape = guideenc::FrameShape()) {
    Bytes o = guideenc::ObjectHeader(type, version, 0, id);
    guideenc::Append(&o, body);
    return guideenc::Stream(guideenc::Frames(o, shape));
  }

  ZelMempool* pool = nullptr;
  std::vector<FILE*> files;
  std::deque<Bytes> streams;
};

// The record designator of a channel field by name.
inline uint32_t ChannelField(const char* name) {
  const DbTypeLayout* l = DbGetTypeLayout(0x57);
  for (uint16_t i = 0; l && i < l->fieldCount; i++)
    if (std::string(l->fields[i].name) == name) return DbMakeFieldIndex(l->fields[i].hasBit, l->fields[i].position);
  ADD_FAILURE() << "no channel field " << name;
  return 0;
}

inline ref<DbCached> NewChannel(ZelMempool* pool) {
  ref<DbCachedData> data;
  DbApgChannel::MakeData(&data, pool);
  data->InitNew();
  ref<DbCached> h;
  DbApgChannel::MakeHandle(&h, pool, data.get(), 0);
  return h;
}

}  // namespace guidetest
