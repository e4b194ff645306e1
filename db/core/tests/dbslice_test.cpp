// Slices without a volume: the packet encoders checked byte for byte against
// an independent encoder written from the format tables, and the generic
// and coded record readers driven over hand-built packets into a loader
// that records every call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/core/dbloaderbase.h"
#include "db/core/dbloadgeneric.h"
#include "db/core/dbsliceformat.h"
#include "runtime/mempool.h"
#include "runtime/packer.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Calls = std::vector<std::string>;

// --- the independent encoder ---

struct Enc {
  Bytes b;
  Enc& Byte(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Enc& U32(uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) Byte(v >> s);
    return *this;
  }
  // The varint table: 7, 14, 21, 28 bits signed, else 0xF0/0xF7 and four bytes.
  Enc& V(int32_t v) {
    int64_t x = v;
    if (x >= -64 && x < 64) return Byte(static_cast<uint32_t>(v) & 0x7F);
    if (x >= -(1 << 13) && x < (1 << 13)) return Byte(0x80 | ((v >> 8) & 0x3F)).Byte(v);
    if (x >= -(1 << 20) && x < (1 << 20)) return Byte(0xC0 | ((v >> 16) & 0x1F)).Byte(v >> 8).Byte(v);
    if (x >= -(1 << 27) && x < (1 << 27))
      return Byte(0xE0 | ((v >> 24) & 0x0F)).Byte(v >> 16).Byte(v >> 8).Byte(v);
    return Byte(v < 0 ? 0xF7 : 0xF0).U32(static_cast<uint32_t>(v));
  }
  Enc& Text(const std::string& s) {
    V(static_cast<int32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // Attribute header: one byte for codes 1..254, else 0xFF and the varint.
  Enc& Attr(int32_t number, int32_t kind) {
    int32_t code = number * 4 + kind;
    return code >= 1 && code <= 254 ? Byte(code) : Byte(0xFF).V(code);
  }
  Enc& Raw(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
  // A group item holding the packet bytes.
  Enc& Item(const Bytes& packet) { return U32(static_cast<uint32_t>(packet.size())).Raw(packet); }
  static std::string Hex(const Bytes& bytes) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t x : bytes) s += {d[x >> 4], d[x & 15]};
    return s;
  }
};

// Our encoders into a block, for the cross-check.
template <class Fn>
Bytes Ours(Fn fn) {
  uint8_t block[256];
  BlockPacker p(block, sizeof block);
  fn(&p);
  EXPECT_EQ(p.Failed(), 0);
  return Bytes(block, block + p.Size());
}

TEST(DbSliceFormat, EncodersMatchTheTables) {
  // A comment of the three letters abc is this item.
  EXPECT_EQ(Ours([](Packer* p) { DbSlicePackComment(p, "abc"); }),
            (Bytes{0, 0, 0, 8, 6, 0, 0, 0, 3, 'a', 'b', 'c'}));
  // An object with no attributes but Version: type, fsid, version, the end byte.
  EXPECT_EQ(Ours([](Packer* p) {
              DbSlicePackMain(p, 5, 4000, 3);
              DbSlicePackEndAttrs(p);
            }),
            (Bytes{0x05, 0x8F, 0xA0, 0x03, 0x00}));
  struct AttrCase {
    int32_t number, kind;
    Bytes image;
  } attrs[] = {
      {1, 0, {0x04}}, {16, 1, {0x41}}, {62, 3, {0xFB}}, {63, 2, {0xFE}},
      {63, 3, {0xFF, 0x80, 0xFF}},  // code 255 is escaped
      {64, 0, {0xFF, 0x81, 0x00}},  // and every number from 64 on
  };
  for (const AttrCase& c : attrs) {
    EXPECT_EQ(Ours([&](Packer* p) { DbSlicePackAttr(p, c.number, c.kind); }), c.image) << c.number;
    EXPECT_EQ(Enc().Attr(c.number, c.kind).b, c.image) << c.number;
  }
  // Values and references at the varint bounds, against the independent encoder.
  const int32_t bounds[] = {0, -64, 63, 64, -65, 8191, -8192, 8192, -8193, (1 << 20) - 1,
                            -(1 << 20), 1 << 20, (1 << 27) - 1, -(1 << 27) - 1, INT32_MAX, INT32_MIN};
  for (int32_t v : bounds) {
    Bytes ours = Ours([&](Packer* p) {
      DbSlicePackMain(p, 3, v, 1);
      DbSlicePackSub(p, 7, v);
      DbSlicePackObjRef(p, 5, v);
      DbSlicePackSubRef(p, 7, v);
    });
    EXPECT_EQ(ours, Enc().V(3).V(v).V(1).V(7).V(v).V(5).V(1).V(v).V(7).V(v).b) << v;
  }
  EXPECT_EQ(Ours([](Packer* p) {
              DbSlicePackString(p, "hi", 2);
              DbSlicePackDataFile(p, "xyz", 3);
              DbSlicePackStreamHeader(p, 188, 2);
              DbSlicePackMainText(p, 3, "ab", 0);
              DbSlicePackObjRefText(p, 5, "q");
              DbSlicePackNullRef(p);
            }),
            Enc().Text("hi").Byte(1).Text("xyz").Byte(2).V(188).V(2)
                .V(3).V(-1).Text("ab").V(0).V(5).V(1).V(-1).Text("q").V(0).V(0).b);
  // An item's size is patched over its place-holder.
  EXPECT_EQ(Ours([](Packer* p) {
              uint32_t mark = DbSliceBeginItem(p);
              p->PutByte(tyPktGeneric);
              DbSlicePackMain(p, 3, 1, 1);
              DbSliceEndItem(p, mark);
              p->PutByte(0xAA);
            }),
            (Bytes{0, 0, 0, 4, 1, 3, 1, 1, 0xAA}));
}

TEST(DbSliceFormat, StreamKilobytesRoundUpWithoutWrapping) {
  EXPECT_EQ(DbSliceStreamKilobytes(0, 188), 0u);
  EXPECT_EQ(DbSliceStreamKilobytes(1, 1), 1u);
  EXPECT_EQ(DbSliceStreamKilobytes(8, 128), 1u);
  EXPECT_EQ(DbSliceStreamKilobytes(8, 129), 2u);
  // A 32-bit product would wrap to 0 here.
  EXPECT_EQ(DbSliceStreamKilobytes(65536, 65536), 4194304u);
  EXPECT_EQ(DbSliceStreamKilobytes(INT32_MAX, INT32_MAX), UINT32_MAX);
}

// --- the reader over a recording loader ---

class Recorder : public DbLoaderBase {
 public:
  explicit Recorder(int32_t mode) : DbLoaderBase(mode) {}

  int32_t FMoreActions() override { return cur < max; }
  ZelStatus EndGeneric(int32_t* done) override {
    *done = FNextAction();
    if (*done) calls.push_back("end");
    return 0;
  }
  int32_t FNextAction() override {
    int32_t in = min <= cur && cur < max;
    cur++;
    return in;
  }
  ZelStatus BeginMainObj(const ZelString* id, int32_t version, int32_t type, int32_t* skip) override {
    *skip = skipAll;
    calls.push_back("main " + std::string(id->Utf8()) + " v" + std::to_string(version) + " ty" +
                    std::to_string(type));
    return 0;
  }
  ZelStatus EndMainObj(const ZelString*, int32_t, int32_t, ZelStatus status) override { return status; }
  ZelStatus BeginSubObj(int32_t subId, int32_t type) override {
    calls.push_back("sub " + std::to_string(subId) + " ty" + std::to_string(type));
    return 0;
  }
  ZelStatus EndSubObj(int32_t, int32_t, ZelStatus status) override { return status; }
  ZelStatus EndAttr(uint32_t, int32_t, ZelStatus status) override { return status; }
  ZelStatus AttrInt(uint32_t attr, int32_t value) override {
    calls.push_back(Hex(attr) + "=" + std::to_string(value));
    return value == failValue ? 0x30019 : 0;
  }
  ZelStatus AttrString(uint32_t attr, ZelString* value) override {
    calls.push_back(Hex(attr) + "='" + value->Utf8() + "'");
    return 0;
  }
  ZelStatus AttrObj(uint32_t attr, const char* id, int32_t type) override {
    calls.push_back(Hex(attr) + "->" + id + " ty" + std::to_string(type));
    return 0;
  }
  ZelStatus AttrSubObj(uint32_t attr, int32_t subId, int32_t type) override {
    calls.push_back(Hex(attr) + "->sub " + std::to_string(subId) + " ty" + std::to_string(type));
    return 0;
  }
  ZelStatus BeginAttrDataFile(uint32_t attr, int32_t size) override {
    calls.push_back(Hex(attr) + " data " + std::to_string(size));
    return 0;
  }
  ZelStatus AttrDataFileChunk(uint32_t, const uint8_t* bytes, int32_t n, int32_t offset) override {
    calls.push_back("chunk " + std::to_string(n) + "@" + std::to_string(offset) + " " +
                    std::to_string(bytes[0]));
    return 0;
  }
  ZelStatus EndDataFile(uint32_t, ZelStatus status) override {
    calls.push_back("data end");
    return status;
  }
  ZelStatus BeginAttrStreamFile(uint32_t attr, int32_t nRec, int32_t sRec) override {
    calls.push_back(Hex(attr) + " stream " + std::to_string(nRec) + "x" + std::to_string(sRec));
    return 0;
  }
  ZelStatus AttrStreamFileChunk(uint32_t, const uint8_t* bytes, int32_t n, int32_t record) override {
    calls.push_back("rec " + std::to_string(record) + " " + std::string(reinterpret_cast<const char*>(bytes), n));
    return 0;
  }
  ZelStatus EndStreamFile(uint32_t, ZelStatus status) override {
    calls.push_back("stream end");
    return status;
  }

  static std::string Hex(uint32_t attr) {
    char b[16];
    snprintf(b, sizeof b, "x%x", attr);
    return b;
  }

  Calls calls;
  int32_t min = 0, max = 1000000000, cur = 0;
  int32_t skipAll = 0;
  int32_t failValue = -12345;
};

struct Reader : ::testing::Test {
  ZelMempool* pool = nullptr;
  ZelMempool* saved = nullptr;
  ref<Recorder> loader;
  void SetUp() override {
    saved = ZelThread::CurrentPool();
    ASSERT_EQ(ZelMempool::CreatePrivate("dbslice", 8u << 20, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
    loader = new (pool) Recorder(tyLoadSnow);
  }
  void TearDown() override {
    loader = nullptr;
    ZelThread::SetCurrentPool(saved);
    EXPECT_EQ(pool->ReportLeaks(0), 1) << "pool leaks";
    pool->~ZelMempool();
  }
  // Reads one packet body (after its type byte); the status.
  ZelStatus Read(const Bytes& body, uint8_t type = tyPktGeneric, int32_t* done = nullptr) {
    int32_t d = 0;
    loader->cur = 0;
    BlockUnpacker u(body.data(), static_cast<uint32_t>(body.size()));
    ZelStatus s = loader->Generic()->Process(&u, type, &d);
    if (done) *done = d;
    return s;
  }
  Calls Take() {
    Calls c;
    c.swap(loader->calls);
    return c;
  }
};

TEST_F(Reader, PlainPacketBecomesOneCallPerValue) {
  Bytes data(10000);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i / 4096 + 1);
  Enc e;
  e.V(3).V(4711).V(2)                          // Program 4711, version 2
      .Attr(16, 0).V(-8193)                    // integer
      .Attr(16, 0).V(7)                        // a second value, same header
      .Attr(17, 1).Text("Tagesschau")          // string
      .Attr(8, 1).Text("sid")                  // common attribute: its number alone
      .Attr(18, 2).V(5).V(1).V(99)             // reference by integer server id
      .Attr(64, 2).V(7).V(11)                  // escaped header, reference to sub 11
      .Attr(19, 3).Byte(1).V(10000).Raw(data)  // data file
      .Attr(20, 3).Byte(2).V(2).V(3).Raw({'a', 'b', 'c', 'd', 'e', 'f'})
      .Byte(0)
      .V(7).V(11).Attr(16, 0).V(1).Byte(0);  // subobject 11 of type 7
  int32_t done = 0;
  ASSERT_EQ(Read(e.b, tyPktGeneric, &done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(Take(), (Calls{"main 4711 v2 ty3", "x30010=-8193", "x30010=7", "x30011='Tagesschau'",
                           "x8='sid'", "x30012->99 ty5", "x30040->sub 11 ty7", "x30013 data 10000",
                           "chunk 4096@0 1", "chunk 4096@4096 2", "chunk 1808@8192 3", "data end",
                           "x30014 stream 3x2", "rec 0 ab", "rec 1 cd", "rec 2 ef", "stream end",
                           "sub 11 ty7", "x70010=1", "end"}));
  ref<ZelString> d = loader->Generic()->Describe();
  EXPECT_STREQ(d->Utf8(), "item#=1 id=4711 ty=3 subty=7 subid=11");
}

TEST_F(Reader, BadDataIsRefusedWithItsLine) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  const Bytes head = Enc().V(3).V(1).V(1).b;
  struct Case {
    const char* what;
    Bytes body;
    const char* line;
  } cases[] = {
      {"type 0 in a plain packet", Enc().V(0).V(1).V(1).Byte(0).b,
       "GenericObject bad data: type=0 version=1 serverid=1"},
      {"version -1", Enc().V(3).V(9).V(-1).Byte(0).b, "GenericObject bad data: type=3 version=-1 serverid=9"},
      // 3 bytes follow the length: the length must be smaller.
      {"string as long as the bytes left", Enc().Raw(head).Attr(16, 1).V(3).Raw({'a', 'b', 0}).b,
       "GenericAttr len=3"},
      {"negative string length", Enc().Raw(head).Attr(16, 1).V(-1).Byte(0).b, "GenericAttr len=-1"},
      {"sub id 0", Enc().Raw(head).Byte(0).V(7).V(0).Byte(0).b, "SubObject Bad Data type=7, idSub=0"},
      {"type beyond 16 bits", Enc().V(0x10003).V(1).V(1).Byte(0).b,
       "GenericObject bad data: type=65539 version=1 serverid=1"},
      {"attribute number beyond 16 bits", Enc().Raw(head).Byte(0xFF).V(0x10000 * 4).V(1).Byte(0).b,
       "GenericAttr code=262144"},
      {"data file past the end", Enc().Raw(head).Attr(16, 3).Byte(1).V(50).Byte(0).b,
       "AttrDataFile file badSize=50"},
      {"file kind 3", Enc().Raw(head).Attr(16, 3).Byte(3).Byte(0).b, "GenericAttr filetype=3"},
      {"negative record size", Enc().Raw(head).Attr(16, 3).Byte(2).V(-1).V(1).Byte(0).b,
       "AttrStreamFile sRec -1<0"},
      // 65536 records of 65536 bytes: a 32-bit product is 0 and the loop
      // would read past the end.
      {"stream larger than the packet", Enc().Raw(head).Attr(16, 3).Byte(2).V(65536).V(65536).Byte(0).b,
       "AttrStreamFile nRec=65536 sRec=65536 exceeds"},
      {"cut inside a value", Enc().Raw(head).Attr(16, 0).Byte(0x81).b, "GenericObject truncated"},
      {"cut inside the attribute list", Enc().Raw(head).Attr(16, 0).V(5).b, "GenericObject truncated"},
      {"a varint with a bad first byte", Enc().V(3).Byte(0xF3).Raw({0, 0, 0, 0}).V(1).Byte(0).b,
       "GenericObject truncated"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.body), errDbBadSlice) << c.what;
    EXPECT_TRUE(log.Saw(c.line)) << c.what;
    Take();
  }
  // Nothing after a refused value reaches the loader.
  EXPECT_EQ(Read(Enc().Raw(head).Attr(16, 1).V(-1).Attr(17, 0).V(1).Byte(0).b), errDbBadSlice);
  EXPECT_EQ(Take(), (Calls{"main 1 v1 ty3"}));
  EXPECT_TRUE(log.Saw("Err(1 nPro=1 id=1 ty=0 subty=0 subid=10)=0x3000d:MainObj err"));
}

TEST_F(Reader, OutsideTheBatchRangeValuesAreSkippedNotCalled) {
  // Actions: 0 the int, 1 the string, 2 the data file, 3 the int, 4 the end.
  Bytes body = Enc().V(3).V(1).V(1).Attr(16, 0).V(1).Attr(17, 1).Text("skipped")
                   .Attr(18, 3).Byte(1).Text("file").Attr(19, 0).V(2).Byte(0).b;
  loader->min = 3;
  int32_t done = 0;
  ASSERT_EQ(Read(body, tyPktGeneric, &done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(Take(), (Calls{"main 1 v1 ty3", "x30013=2", "end"}));
  // A range that ends early leaves the subobjects and the end unread.
  loader->min = 0;
  loader->max = 1;
  body = Enc().V(3).V(1).V(1).Attr(16, 0).V(1).Byte(0).V(7).V(11).Byte(0).b;
  ASSERT_EQ(Read(body, tyPktGeneric, &done), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(Take(), (Calls{"main 1 v1 ty3", "x30010=1"}));
  EXPECT_EQ(loader->Generic()->nIncompleteM, 1);
}

TEST_F(Reader, StatusLineAtTheMilestonesAndCounters) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  Bytes body = Enc().V(3).V(77).V(1).Byte(0).b;
  for (int i = 0; i < 10; i++) ASSERT_EQ(Read(body), 0);
  loader->skipAll = 1;
  ASSERT_EQ(Read(body), 0);
  // Written before the 2nd and the 11th record are read.
  EXPECT_TRUE(log.Saw("loadgeneric nProcessed=1 (ty=3 subty=0 svrid=77 vers=1): nNotLoaded=0 nSnow=0 "
                      "nComplete=1 nIncomplete=0 nerr=0"));
  EXPECT_TRUE(log.Saw("nProcessed=10 (ty=3 subty=0 svrid=77 vers=1): nNotLoaded=0 nSnow=0 nComplete=10"));
  EXPECT_FALSE(log.Saw("nProcessed=2 ", 100));
  DbLoadGeneric* g = loader->Generic();
  EXPECT_EQ(g->nProcessedM, 11);
  EXPECT_EQ(g->nNotLoadedM, 1);
  EXPECT_EQ(g->nCompleteM, 10);
  g->FinishRun();
  EXPECT_TRUE(log.Saw("nProcessed=11 (ty=3 subty=0 svrid=77 vers=1): nNotLoaded=1 nSnow=0 nComplete=10"));
  EXPECT_EQ(g->nProcessedM, 0);
  EXPECT_EQ(g->nCompleteM, 0);
  for (int32_t n : {1, 10, 100, 1000, 5000, 10000}) EXPECT_EQ(DbLoadMilestone(n), 1) << n;
  for (int32_t n : {0, 2, 11, 999, 4999, 5001}) EXPECT_EQ(DbLoadMilestone(n), 0) << n;
}

// --- the coded stream ---

// A dynamic header packet body (after the type byte 9).
Bytes Header(const std::vector<std::pair<int32_t, std::string>>& entries) {
  Enc e;
  e.V(0);
  for (auto& [code, text] : entries) e.V(code).Text(text);
  return e.V(0).b;
}

TEST_F(Reader, CodesExpandIntoAttributeEntries) {
  // Reserved bytes 0x01 and 0x05; type 3 has two codes: "int 16 = 50" and
  // the header of attribute 17 as a string.
  Bytes codes = Enc().V(2).Byte(0x01).Byte(0x05)
                    .V(3).V(2).V(2).Attr(16, 0).V(50).V(1).Attr(17, 1)
                    .V(7).V(1).V(1).Attr(16, 0).V(0).b;
  ASSERT_EQ(Read(Header({{0x49, Enc::Hex(codes)}}), tyPktSnow), 0);
  EXPECT_EQ(Read(Enc().V(3).V(1).V(1).Byte(0x05).Text("xy").Byte(0x01).Byte(0x03).Byte(1).Text("z")
                     .Byte(0).b, tyPktSnow), 0);
  // 0x05 expands to the string header, 0x01 to a whole entry, 0x03 is a
  // plain header (number 0, a file).
  EXPECT_EQ(Take(), (Calls{"main 1 v1 ty3", "x30011='xy'", "x30010=50", "x0 data 1", "chunk 1@0 122",
                           "data end", "end"}));
  // Type 7 has one code only: its reserved byte 0x05 is no code.
  EXPECT_EQ(Read(Enc().V(7).V(1).V(1).Byte(0x05).Byte(0).b, tyPktSnow), errDbBadSlice);
  Take();
  // A plain packet never expands.
  EXPECT_EQ(Read(Enc().V(3).V(1).V(1).Byte(0x01).Text("ab").Byte(0).b), 0);
  EXPECT_EQ(Take(), (Calls{"main 1 v1 ty3", "x0='ab'", "end"}));
}

TEST_F(Reader, DeltasShadowsAndImplicitSubIds) {
  Bytes deltas = Enc().V(3).V(2).V(7).V(16).V(0).V(30).V(0).b;  // (7,16) and (0,30) in type 3 objects
  // (0,20) -> (7,21), latest value; (7,22) -> (7,23) from the previous record.
  Bytes shadows = Enc().V(3).V(2).V(0).V(20).V(7).V(21).V(0).V(7).V(22).V(7).V(23).V(1).V(0).b;
  ASSERT_EQ(Read(Header({{0x41, Enc::Hex(deltas)}, {0x45, Enc::Hex(shadows)}}), tyPktSnow), 0);
  Enc e;
  e.V(3).V(5).V(0).Attr(20, 0).V(42).Attr(30, 2).V(5).V(1).V(1000).Byte(0);
  e.V(7).Attr(16, 0).V(100).Attr(22, 0).V(1).Byte(0);                     // sub 11
  e.V(7).Attr(16, 0).V(5).Attr(21, 0).V(8).Attr(22, 0).V(2).Byte(0);     // sub 12 sends 21
  e.V(7).Attr(16, 0).V(5).Attr(17, 2).V(7).V(14).Byte(0);                // sub 13 points forward
  e.V(7).Byte(0);                                                         // sub 14
  ASSERT_EQ(Read(e.b, tyPktSnow), 0);
  EXPECT_EQ(Take(), (Calls{"main 5 v0 ty3", "x30014=42", "x3001e->1000 ty5",
                           "sub 11 ty7", "x70010=100", "x70016=1", "x70015=42", "x70017=0",
                           "sub 12 ty7", "x70010=105", "x70015=8", "x70016=2", "x70017=1",
                           "sub 13 ty7", "x70010=110", "x70011->sub 14 ty7", "x70015=42", "x70017=2",
                           "sub 14 ty7", "x70015=42", "x70017=2", "end"}));
  // The next object starts again from 0: the delta of (0,30) too.
  ASSERT_EQ(Read(Enc().V(3).V(6).V(0).Attr(30, 2).V(5).V(1).V(7).Byte(0).V(7).Attr(16, 0).V(5).Byte(0).b,
                 tyPktSnow), 0);
  EXPECT_EQ(Take(), (Calls{"main 6 v0 ty3", "x3001e->7 ty5", "sub 11 ty7", "x70010=5",
                           "x70015=0", "x70017=0", "end"}));
  // A subobject reference must point forward.
  EXPECT_EQ(Read(Enc().V(3).V(6).V(0).Byte(0).V(7).Attr(17, 2).V(7).V(11).Byte(0).b, tyPktSnow),
            errDbBadSlice);
  Take();
}

TEST_F(Reader, TextServerIdsAndNullReferences) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  Bytes shadows = Enc().V(3).V(1).V(0).V(20).V(0).V(21).V(0).V(0).b;
  ASSERT_EQ(Read(Header({{0x45, Enc::Hex(shadows)}}), tyPktSnow), 0);
  // Main id as text, a reference by text id, a null reference to a shadow
  // child (no value, no detail) and one to an attribute that is none.
  Bytes body = Enc().V(3).V(-1).Text("EP0123").V(4).Attr(18, 2).V(5).V(1).V(-1).Text("SH9")
                   .Attr(21, 2).V(0).V(0).Attr(22, 2).V(0).V(0).Byte(0).b;
  ASSERT_EQ(Read(body, tyPktSnow), 0);
  EXPECT_EQ(Take(), (Calls{"main EP0123 v4 ty3", "x30012->SH9 ty5", "end"}));
  // A plain packet reads -1 as an integer id.
  ASSERT_EQ(Read(Enc().V(3).V(-1).V(4).Byte(0).b), 0);
  EXPECT_EQ(Take(), (Calls{"main -1 v4 ty3", "end"}));
  // References there by a negative id go by its text, others by number.
  ASSERT_EQ(Read(Enc().V(3).V(5).V(4).Attr(18, 2).V(5).V(1).V(-7).Attr(18, 2).V(5).V(1).V(9).Byte(0).b), 0);
  EXPECT_EQ(Take(), (Calls{"main 5 v4 ty3", "x30012->-7 ty5", "x30012->9 ty5", "end"}));
  std::string big(513, 'x');
  EXPECT_EQ(Read(Enc().V(3).V(-1).Text(big).V(1).Byte(0).b, tyPktSnow), errDbBadSlice);
  EXPECT_TRUE(log.Saw("GetServerIdStr len=513 too large"));
  std::string most(512, 'y');
  EXPECT_EQ(Read(Enc().V(3).V(-1).Text(most).V(1).Byte(0).b, tyPktSnow), 0);
}

TEST_F(Reader, BadHeadersFailWithTheirLines) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  struct Case {
    const char* what;
    Bytes body;
    ZelStatus want;
    const char* line;
  } cases[] = {
      {"upper case", Header({{0x41, "0A"}}), 0xffff, "badHexCh/Case=x41"},
      {"odd length", Header({{0x41, "030"}}), 0xffff, "badHexLen=3"},
      {"unknown entry", Header({{0x42, "00"}}), 0xffff, "DynHeader: bad attr=x42"},
      {"reserved out of order", Header({{0x49, Enc::Hex(Enc().V(2).Byte(5).Byte(1).V(0).b)}}), 0xffff,
       "reserved out of order"},
      {"reserved too large", Header({{0x49, Enc::Hex(Enc().V(1).Byte(0x40).V(0).b)}}), 0xffff,
       "reservedTooLarge"},
      {"code of 17 bytes", Header({{0x49, Enc::Hex(Enc().V(1).Byte(1).V(3).V(1).V(17).Raw(Bytes(17, 4)).V(0).b)}}),
       0xffff, "badCode: type=3 strSize=17 Max=16"},
      {"nine deltas", Header({{0x41, Enc::Hex(Enc().V(3).V(9).Raw(Bytes(18, 1)).V(0).b)}}), 0xffff, "tooManyDelta"},
      {"junk after the groups", Header({{0x41, Enc::Hex(Enc().V(0).Byte(1).b)}}), 0xffff, "unpackJunk"},
      {"entry longer than the packet", Enc().V(0).V(0x41).V(40).Raw({'0', '0'}).b, errDbBadSlice,
       "DynHeader: attr=x41 length=40 exceeds the packet"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.body, tyPktSnow), c.want) << c.what;
    EXPECT_TRUE(log.Saw(c.line)) << c.what;
  }
  EXPECT_TRUE(log.Saw("dynHeader attr=65 has bad hex str of size 2"));
  // A plain-mode reader takes no header at all.
  ref<Recorder> plain = new (pool) Recorder(tyLoadPlain);
  Bytes empty = Header({});
  BlockUnpacker u(empty.data(), static_cast<uint32_t>(empty.size()));
  int32_t done = 0;
  EXPECT_EQ(plain->Generic()->Process(&u, tyPktSnow, &done), errDbBadSlice);
  EXPECT_TRUE(log.Saw("Bad snow data: type=0"));
}

}  // namespace
