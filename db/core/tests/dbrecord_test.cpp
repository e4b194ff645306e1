// Object records: byte layout of every kind of value as added, replaced and
// removed, bit sets and byte strings, and the validation with its log lines.
// Layouts are read back with a small decoder of their own, by offset.
#include "db/core/dbrecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

using namespace std::string_literals;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Test1's attributes: ints, strings, files and objects of each cardinality.
enum : DbAttrId {
  kIS = 0x10010, kIO, kIM, kSS, kSO, kSM, kFS, kFO, kFM, kOSD, kOSS, kOON, kOOD, kOOS, kOMN, kOMD, kOMS,
};
constexpr DbAttrId kShowingDuration = 0x70014;

// A record in a slot of its own.
struct Record {
  explicit Record(uint16_t type, uint16_t sAlloc = 1024) : bytes(sAlloc, 0xEE) {
    h()->Init(sAlloc, type, 10);
  }
  DbObjectHeader* h() { return reinterpret_cast<DbObjectHeader*>(bytes.data()); }
  uint8_t* at(uint32_t offset) { return bytes.data() + offset; }
  std::vector<uint8_t> bytes;
};

void AddInt(DbObjectHeader* h, DbAttrId id, int32_t v) { DbPutIntValue(h->InsertValue(id, kDbKindInt, 4), v); }
void AddFile(DbObjectHeader* h, DbAttrId id, uint32_t fsid) {
  DbPutIntValue(h->InsertValue(id, kDbKindFile, 4), static_cast<int32_t>(fsid));
}
void AddString(DbObjectHeader* h, DbAttrId id, const char* s) {
  uint32_t size = static_cast<uint32_t>(strlen(s)) + 1;
  memcpy(h->InsertValue(id, kDbKindString, size), s, size);
}
void AddObject(DbObjectHeader* h, DbAttrId id, DbObjId ref) {
  DbPutObjIdValue(h->InsertValue(id, kDbKindObject, 8), ref);
}

// One value of each kind, as the bytes it stores and a way to add it.
struct Kind {
  const char* name;
  DbAttrId id;
  uint32_t kind;
  std::function<void(DbObjectHeader*, int)> add;  // adds value number n
  std::function<std::string(int)> image;          // its stored bytes
};

std::string IntImage(uint32_t v) {
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::vector<Kind> Kinds() {
  return {
      {"int", kIM, kDbKindInt, [](DbObjectHeader* h, int n) { AddInt(h, kIM, -n); },
       [](int n) { return IntImage(static_cast<uint32_t>(-n)); }},
      {"file", kFM, kDbKindFile, [](DbObjectHeader* h, int n) { AddFile(h, kFM, n == 1 ? 0 : 5000 + n); },
       [](int n) { return IntImage(n == 1 ? 0 : 5000 + n); }},
      {"string", kSM, kDbKindString,
       [](DbObjectHeader* h, int n) { AddString(h, kSM, std::string(n, char('a' + n)).c_str()); },
       [](int n) { return std::string(n, char('a' + n)) + '\0'; }},
      {"object", kOMN, kDbKindObject, [](DbObjectHeader* h, int n) { AddObject(h, kOMN, {7u + n, -n}); },
       [](int n) { return IntImage(7 + n) + IntImage(static_cast<uint32_t>(-n)); }},
  };
}

// The values area of the record at offset, as bytes.
std::string ValuesAt(Record& r, uint32_t offset) {
  return std::string(reinterpret_cast<char*>(r.at(offset + 4)), Be16(r.at(offset + 2)) - 4u);
}

// Values written while an object is being indexed are index-made; the
// record layer only asks whether the slot is set.
void DbSetIndexing(bool on) {
  static int token;
  DbSetIndexedObject(on ? reinterpret_cast<DbObject*>(&token) : nullptr);
}

class DbRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("dbrecord", 1 << 20, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
    DbSetIgnoreSchema(false);
    DbSetIndexing(false);
  }
  void TearDown() override {
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }
  ZelMempool* pool = nullptr;
};

TEST_F(DbRecordTest, OneIntRecordIs24Bytes) {
  Record r(1);
  AddInt(r.h(), kIS, 0x01020304);
  EXPECT_EQ(Be16(r.at(0)), 24);
  EXPECT_EQ(Be16(r.at(2)), 1024);
  EXPECT_EQ(Be16(r.at(4)), 1);
  EXPECT_EQ(Be32(r.at(8)), 0u);
  EXPECT_EQ(Be32(r.at(12)), 10u);
  EXPECT_EQ(Be16(r.at(16)), 0x10);  // kind 0, number 16
  EXPECT_EQ(Be16(r.at(18)), 8);
  EXPECT_EQ(Be32(r.at(20)), 0x01020304u);
  EXPECT_EQ(GetIntFromObject(r.h(), kIS), 0x01020304);
  EXPECT_EQ(r.h()->Count(kIS), 1);
  EXPECT_EQ(r.h()->Count(kIO), 0);
}

TEST_F(DbRecordTest, StringsPackWithoutPadding) {
  Record r(1);
  AddString(r.h(), kSM, "ab");
  AddString(r.h(), kSM, "");
  EXPECT_EQ(Be16(r.at(16)), 0x4000 | 0x15);
  EXPECT_EQ(Be16(r.at(18)), 8);
  EXPECT_EQ(r.h()->Count(kSM), 2);
  EXPECT_EQ(Be16(r.at(0)), 24);
  AddString(r.h(), kSM, "cd");
  EXPECT_EQ(Be16(r.at(18)), 11);
  EXPECT_EQ(Be16(r.at(0)), 16 + 12);
  EXPECT_EQ(ValuesAt(r, 16), std::string("ab\0\0cd\0", 7));
  const DbAttr* a = r.h()->FindAttribute(kSM);
  EXPECT_STREQ(reinterpret_cast<const char*>(a->PValue(2)), "cd");
  EXPECT_STREQ(reinterpret_cast<const char*>(a->PValue(1)), "");
}

// Every kind: three values into a record that has another after it, the
// middle one removed, the attribute replaced, its last value removed.
TEST_F(DbRecordTest, EveryKindAddedReplacedRemoved) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    Record r(1);
    k.add(r.h(), 1);
    AddInt(r.h(), kIS, 77);  // the record after it, moved by every change
    k.add(r.h(), 2);
    k.add(r.h(), 3);
    uint16_t number = static_cast<uint16_t>(k.id & 0xFFF);
    EXPECT_EQ(Be16(r.at(16)), k.kind << 14 | number);
    std::string all = k.image(1) + k.image(2) + k.image(3);
    EXPECT_EQ(Be16(r.at(18)), 4 + all.size());
    EXPECT_EQ(ValuesAt(r, 16), all);
    uint32_t next = 16 + DbAlign4(4 + all.size());
    EXPECT_EQ(Be16(r.at(next)), 0x10);
    EXPECT_EQ(Be32(r.at(next + 4)), 77u);
    EXPECT_EQ(Be16(r.at(0)), next + 8);
    EXPECT_EQ(r.h()->Count(k.id), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.h()->PrepareGet(k.id, k.kind, 2)), k.image(3).size()),
              k.image(3));

    r.h()->RemoveValue(r.h()->FindAttribute(k.id), 1);
    std::string kept = k.image(1) + k.image(3);
    EXPECT_EQ(ValuesAt(r, 16), kept);
    next = 16 + DbAlign4(4 + kept.size());
    EXPECT_EQ(Be16(r.at(0)), next + 8);
    EXPECT_EQ(GetIntFromObject(r.h(), kIS), 77);

    r.h()->RemoveAttribute(r.h()->FindAttribute(k.id));
    k.add(r.h(), 2);  // a replaced attribute goes to the end
    EXPECT_EQ(Be16(r.at(16)), 0x10);
    EXPECT_EQ(ValuesAt(r, 24), k.image(2));
    EXPECT_EQ(r.h()->Count(k.id), 1);

    r.h()->RemoveValue(r.h()->FindAttribute(k.id), 0);
    EXPECT_EQ(r.h()->FindAttribute(k.id), nullptr);
    EXPECT_EQ(r.h()->Count(k.id), 0);
    EXPECT_EQ(Be16(r.at(0)), 24);
    EXPECT_EQ(GetIntFromObject(r.h(), kIS), 77);
  }
}

TEST_F(DbRecordTest, CommonAttributesAndIndexMadeValues) {
  Record r(7);
  AddInt(r.h(), kDbAttrVersion, 3);
  EXPECT_EQ(Be16(r.at(16)), 0x0001);
  EXPECT_EQ(r.h()->FindAttribute(kDbAttrVersion), r.h()->FindAttribute(0x1));
  DbSetIndexing(true);
  AddString(r.h(), kDbAttrIndexPath, "/a");
  DbSetIndexing(false);
  EXPECT_EQ(Be16(r.at(24)), 0x4000 | 0x2000 | 0x4);
  EXPECT_TRUE(r.h()->FindAttribute(kDbAttrIndexPath)->FIndexMade());
  EXPECT_FALSE(r.h()->FindAttribute(kDbAttrVersion)->FIndexMade());
}

TEST_F(DbRecordTest, HeaderBitsAndIdentity) {
  Record r(3);
  EXPECT_FALSE(r.h()->FPrimary());
  r.h()->SetIdSubobject(1);  // never handed out: reads as primary
  EXPECT_TRUE(r.h()->FPrimary());
  r.h()->SetIdSubobject(-7);
  r.h()->SetBits(DbObjectHeader::SECONDARY | DbObjectHeader::CONSTRUCTION);
  EXPECT_EQ(Be32(r.at(12)), 0xFFFFFFF9u);
  EXPECT_EQ(r.h()->IdSubobject(), -7);
  EXPECT_TRUE(r.h()->FSecondary());
  EXPECT_TRUE(r.h()->FConstruction());
  r.h()->SetNeedsIndexing();
  r.h()->SetNeedsIndexing();
  EXPECT_EQ(Be16(r.at(6)), 0x5001);
}

TEST_F(DbRecordTest, BitSets) {
  Record r(7);
  r.h()->SetBit(kDbAttrBits, 40, true);
  ASSERT_EQ(r.h()->Count(kDbAttrBits), 2);
  EXPECT_EQ(ValuesAt(r, 16), IntImage(0) + IntImage(0x100));
  EXPECT_TRUE(r.h()->GetBit(kDbAttrBits, 40));
  EXPECT_FALSE(r.h()->GetBit(kDbAttrBits, 41));
  EXPECT_FALSE(r.h()->GetBit(kDbAttrBits, 500));
  r.h()->SetBit(kDbAttrBits, 40, false);
  EXPECT_EQ(r.h()->FindAttribute(kDbAttrBits), nullptr);
  EXPECT_EQ(Be16(r.at(0)), 16);

  r.h()->SetBit(kDbAttrBits, 100, false);  // beyond the values: nothing
  EXPECT_EQ(Be16(r.at(0)), 16);
  r.h()->SetBit(kDbAttrBits, 0, true);
  r.h()->SetBit(kDbAttrBits, 70, true);
  EXPECT_EQ(ValuesAt(r, 16), IntImage(1) + IntImage(0) + IntImage(0x40));
  r.h()->SetBit(kDbAttrBits, 0, false);  // values below the last stay, even at 0
  EXPECT_EQ(ValuesAt(r, 16), IntImage(0) + IntImage(0) + IntImage(0x40));
  r.h()->SetBit(kDbAttrBits, 31, true);
  r.h()->SetBit(kDbAttrBits, 70, false);  // the zero in the middle goes too
  EXPECT_EQ(ValuesAt(r, 16), IntImage(0x80000000));
  r.h()->SetBit(kDbAttrBits, 31, false);
  EXPECT_EQ(r.h()->FindAttribute(kDbAttrBits), nullptr);

  // A stored set that ends in 0 (not written by this code): setting a bit
  // beyond it trims from the value just set, so the zero below it stays and
  // the bit keeps its place.
  AddInt(r.h(), kDbAttrBits, 0);
  r.h()->SetBit(kDbAttrBits, 40, true);
  EXPECT_EQ(ValuesAt(r, 16), IntImage(0) + IntImage(0x100));
  EXPECT_TRUE(r.h()->GetBit(kDbAttrBits, 40));
}

TEST_F(DbRecordTest, ByteStrings) {
  ref<ZelByteString> out = new (pool) ZelByteString;
  Record r(1);
  r.h()->GetBytes(kIM, out.get());
  EXPECT_EQ(out->Size(), 0);

  struct Case {
    std::string bytes;
    std::string values;
  } cases[] = {
      {"", IntImage(0)},
      {"h", IntImage(1) + IntImage('h')},
      {"hell", IntImage(4) + IntImage(0x6C6C6568)},
      {"hello", IntImage(5) + IntImage(0x6C6C6568) + IntImage('o')},
  };
  for (const Case& c : cases) {
    AddInt(r.h(), kIO, 9);  // writing replaces the attribute wherever it stood
    r.h()->SetBytes(kIM, reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size()));
    ASSERT_EQ(Be16(r.at(16)), 0x11);
    EXPECT_EQ(ValuesAt(r, 24), c.values) << c.bytes;
    r.h()->GetBytes(kIM, out.get());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out->Data()), out->Size()), c.bytes);
    r.h()->RemoveAttribute(r.h()->FindAttribute(kIO));
  }
  // A stored length beyond the values read back is cut to what is there.
  DbPutIntValue(r.h()->PrepareGet(kIM, kDbKindInt, 0), 1000);
  r.h()->GetBytes(kIM, out.get());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out->Data()), out->Size()), "hello\0\0\0"s);
  DbPutIntValue(r.h()->PrepareGet(kIM, kDbKindInt, 0), -1);
  r.h()->GetBytes(kIM, out.get());
  EXPECT_EQ(out->Size(), 0);
}

TEST_F(DbRecordTest, SliceFilter) {
  EXPECT_FALSE(DbFSliceAttribute(kDbAttrVersion));
  EXPECT_FALSE(DbFSliceAttribute(kDbAttrIndexPath));  // derived
  EXPECT_FALSE(DbFSliceAttribute(kDbAttrIndexAttr));
  EXPECT_TRUE(DbFSliceAttribute(kDbAttrServerId));
  EXPECT_TRUE(DbFSliceAttribute(kShowingDuration));
  EXPECT_FALSE(DbFSliceAttribute(0x20012));  // Test2's derived IndexObject
  EXPECT_FALSE(DbFSliceAttribute(0x30005));  // not a valid id
}

// ------------------------------------------------------------- validation

class DbCheckSchemaTest : public DbRecordTest {
 protected:
  void SetUp() override {
    DbRecordTest::SetUp();
    sink = std::make_unique<logtest::BoundSocket>("/dev/log");
    ZelLogToStdout(0);
  }
  void TearDown() override {
    DbSetIgnoreSchema(false);
    ZelLogToStdout(0);
    sink.reset();
    DbRecordTest::TearDown();
  }
  // The status, and the records logged meanwhile (read up to a mark).
  ZelStatus Check(DbObjectHeader* h, std::vector<std::string>* logged) {
    ZelStatus status = h->CheckSchema();
    ZelLog(0, prierr, "DbRecordTest", "--mark--");
    logged->clear();
    for (std::string r; !(r = sink->Next()).empty();) {
      if (logtest::Body(r) == "--mark--") break;
      raw.push_back(r);
      logged->push_back(logtest::Body(r));
    }
    return status;
  }
  // Checks the status and the one message with its back trace (or none).
  void Expect(DbObjectHeader* h, ZelStatus status, const std::string& message) {
    std::vector<std::string> logged;
    EXPECT_EQ(Check(h, &logged), status) << message;
    if (message.empty()) {
      EXPECT_TRUE(logged.empty()) << logged[0];
      return;
    }
    ASSERT_EQ(logged.size(), 2u) << message;
    EXPECT_EQ(logged[0], message);
    EXPECT_TRUE(std::regex_match(logged[1], std::regex("([0-9a-f]+ ){16}"))) << logged[1];
  }
  // Test1 with one value in each single attribute.
  Record Sound() {
    Record r(1);
    AddInt(r.h(), kIS, 1);
    AddString(r.h(), kSS, "s");
    AddFile(r.h(), kFS, 5);
    AddObject(r.h(), kOSD, {7, -1});
    AddObject(r.h(), kOSS, {7, 11});
    return r;
  }
  Record Showing() {
    Record r(7);
    AddObject(r.h(), 0x70010, {30, -1});
    AddObject(r.h(), 0x70011, {31, -1});
    AddInt(r.h(), 0x70012, 15000);
    AddInt(r.h(), 0x70013, 3600);
    return r;
  }
  std::unique_ptr<logtest::BoundSocket> sink;
  std::vector<std::string> raw;
};

TEST_F(DbCheckSchemaTest, ReportIsAnErrorUnderDbObject) {
  Record r(33);  // an OBSOLETE type is checked like any other
  Expect(r.h(), errDbSchemaViolation, "Missing required attribute 0x210010");
  ASSERT_EQ(raw.size(), 2u);
  for (const std::string& record : raw) {
    EXPECT_EQ(record.find("<131>"), 0u) << record;  // local0, level 3
    EXPECT_NE(record.find(" DbObject["), std::string::npos) << record;
  }
}

TEST_F(DbCheckSchemaTest, Structure) {
  struct Case {
    const char* name;
    std::function<void(Record&)> damage;
    const char* message;
  } cases[] = {
      {"slot smaller than object", [](Record& r) { PutBe16(r.at(2), 20); }, "Object size is wrong"},
      {"zero length", [](Record& r) { PutBe16(r.at(18), 0); }, "Attribute links go backwards"},
      // Shorter than its own head: the next value would be written over the
      // record's length. The value word reads as a second such record.
      {"length below the head", [](Record& r) { PutBe16(r.at(18), 2); }, "Attribute links go backwards"},
      {"length past sObject", [](Record& r) { PutBe16(r.at(18), 12); }, "Attribute links go past end of object"},
      {"sObject inside a record", [](Record& r) { PutBe16(r.at(0), 20); }, "Attribute links go past end of object"},
      {"bytes after the last record", [](Record& r) { PutBe16(r.at(0), 26); }, "Attribute links go past end of object"},
      {"sObject below the header", [](Record& r) { PutBe16(r.at(0), 12); }, "Attribute links go past end of object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record one(1);
    AddInt(one.h(), kIS, 1);
    c.damage(one);
    // Structure comes first: neither construction nor the switch saves it.
    one.h()->SetBits(DbObjectHeader::CONSTRUCTION);
    Expect(one.h(), errDbCorruptObject, c.message);
    DbSetIgnoreSchema(true);
    Expect(one.h(), errDbCorruptObject, c.message);
    DbSetIgnoreSchema(false);
  }
}

TEST_F(DbCheckSchemaTest, CardinalityAndKind) {
  struct Case {
    const char* name;
    std::function<void(DbObjectHeader*)> change;
    ZelStatus status;
    const char* message;
  } cases[] = {
      {"sound", [](DbObjectHeader*) {}, 0, ""},
      {"optional with one", [](DbObjectHeader* h) { AddInt(h, kIO, 1); }, 0, ""},
      {"optional with two",
       [](DbObjectHeader* h) {
         AddString(h, kSO, "a");
         AddString(h, kSO, "b");
       },
       errDbSchemaViolation, "Optional 0x10014 with too many values (2)"},
      {"multi with five",
       [](DbObjectHeader* h) {
         for (int i = 0; i < 5; i++) AddObject(h, kOMS, {7, 20 + i});
       },
       0, ""},
      {"single with two", [](DbObjectHeader* h) { AddFile(h, kFS, 6); }, errDbSchemaViolation,
       "Single attr 0x10016 with wrong # values (2)"},
      {"single without values",
       [](DbObjectHeader* h) {
         // A record of length 4 holds no value.
         DbAttr* a = h->FindAttribute(kIS);
         uint8_t* p = const_cast<uint8_t*>(a->Bytes());
         PutBe16(p + 2, 4);
         PutBe16(p + 4, 0);  // the old value word: a record of number 0, skipped
         PutBe16(p + 6, 4);
       },
       errDbSchemaViolation, "Single attr 0x10010 with wrong # values (0)"},
      {"single missing", [](DbObjectHeader* h) { h->RemoveAttribute(h->FindAttribute(kSS)); },
       errDbSchemaViolation, "Missing required attribute 0x10013"},
      {"wrong kind", [](DbObjectHeader* h) { AddString(h, kIO, "1"); }, errDbSchemaViolation,
       "Attribute 0x10011 is wrong type (1)"},
      {"unknown numbers skipped",
       [](DbObjectHeader* h) {
         AddString(h, 0x10040, "x");  // beyond Test1's end
         AddString(h, 0x10040, "y");
         AddInt(h, 0xD, 1);  // a number that no attribute has
       },
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record r = Sound();
    c.change(r.h());
    Expect(r.h(), c.status, c.message);
  }
}

TEST_F(DbCheckSchemaTest, ShowingWithoutDuration) {
  Record r = Showing();
  Expect(r.h(), errDbSchemaViolation, "Missing required attribute 0x70014");
  r.h()->SetBits(DbObjectHeader::CONSTRUCTION);
  Expect(r.h(), 0, "");
  r.h()->SetBits(0);
  DbSetIgnoreSchema(true);
  EXPECT_TRUE(DbFIgnoreSchema());
  Expect(r.h(), 0, "");
  DbSetIgnoreSchema(false);
  AddInt(r.h(), kShowingDuration, 1800);
  Expect(r.h(), 0, "");
  // The first failure ends the walk.
  AddInt(r.h(), 0x70012, 1);
  AddInt(r.h(), kShowingDuration, 1);
  Expect(r.h(), errDbSchemaViolation, "Single attr 0x70012 with wrong # values (2)");
}

TEST_F(DbCheckSchemaTest, TypesOutsideTheTablePass) {
  for (uint16_t type : {149, 200, 0xFFFF}) {
    Record r(type);
    AddString(r.h(), DbMakeAttrId(type, 16), "x");
    Expect(r.h(), 0, "");
  }
  Record generic(0);  // Generic has no single attributes
  Expect(generic.h(), 0, "");
}

// ---------------------------------------------------------- misuse asserts

bool AnyEnd(int) { return true; }
#define EXPECT_ZEL_ASSERT(statement, name) \
  EXPECT_EXIT(statement, AnyEnd, "Zel Assertion Failure: \n +" name ", line")

using DbRecordDeathTest = DbRecordTest;

// Each fatal path waits 5 seconds before it stops the box: one case per
// assertion.
TEST_F(DbRecordDeathTest, CallerLayoutViolations) {
  Record r(1, 64);
  AddInt(r.h(), kIS, 1);
  AddInt(r.h(), kIM, 1);
  AddInt(r.h(), kIM, 2);
  EXPECT_ZEL_ASSERT(r.h()->FindAttribute(0x70014), "FindAttribute");
  EXPECT_ZEL_ASSERT(r.h()->PrepareGet(kIS, kDbKindString, 0), "PrepareGet");
  EXPECT_ZEL_ASSERT(GetIntFromObject(r.h(), kIM), "GetIntFromObject");
  EXPECT_ZEL_ASSERT(r.h()->RemoveValue(r.h()->FindAttribute(kIM), 2), "RemoveValue");
  EXPECT_ZEL_ASSERT(r.h()->RemoveAttribute(reinterpret_cast<DbAttr*>(r.at(40))), "RemoveAttribute");
  // 16 + 8 + 12 = 36 in use of 64: a 28-byte value needs 36 + 28 + 4.
  EXPECT_ZEL_ASSERT(r.h()->InsertValue(kSM, kDbKindString, 25), "PrepareAdd");
  EXPECT_ZEL_ASSERT(r.h()->InsertValue(0x1000, kDbKindInt, 4), "Init");
  DbSetIndexing(true);
  EXPECT_ZEL_ASSERT(AddInt(r.h(), kIM, 3), "PrepareAdd");
  DbSetIndexing(false);
  r.h()->SetBits(DbObjectHeader::INDEX_OBJECT);
  EXPECT_ZEL_ASSERT(r.h()->SetNeedsIndexing(), "SetNeedsIndexing");
  PutBe16(r.at(18), 0);
  EXPECT_ZEL_ASSERT(r.h()->FindAttribute(kIM), "PNext");
}

}  // namespace
