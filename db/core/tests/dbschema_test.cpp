// The compiled-in schema: look-ups, flag tests and whole-table invariants.
#include "db/core/dbschema.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Code 0 doubles as the "not found" answer from name to code, so a caller cannot tell Generic, a
// real record, from an unknown name. In the other direction the failure is a null pointer.
TEST(DbSchema, TypeLookUps) {
  struct Case {
    const char* name;
    uint16_t code;
  } cases[] = {
      {"Generic", 0},  // never found, like an unknown name
      {"NoSuchType", 0},
      {"apgchannel", 0},  // case matters
      {"Test1", 1},
      {"ApgChannel", 87},
      {"Setup", 43},
      {"AvalancheIceboxSection", 148},
      {"DlWaitingOBSOLETE", 9},
  };
  for (const Case& c : cases) EXPECT_EQ(DbTypeCodeByName(c.name), c.code) << c.name;
  EXPECT_EQ(DbTypeCodeByName(nullptr), 0);
  EXPECT_STREQ(DbTypeName(87), "ApgChannel");
  EXPECT_STREQ(DbTypeName(0), "Generic");
  EXPECT_EQ(DbTypeName(149), nullptr);
  EXPECT_TRUE(DbSchemaFValidType(148));
  EXPECT_FALSE(DbSchemaFValidType(149));
  EXPECT_TRUE(DbSchemaFValidType(0x10003));  // only the low 16 bits are the code
  // The end is exclusive: ApgChannel's numbers stop at 43. A type without attributes of its own
  // (8) and a code past the table (500) both give 0, so a loop that starts at 16 simply does not
  // run for them.
  EXPECT_EQ(DbSchemaTypeEnd(87), 44u);
  EXPECT_EQ(DbSchemaTypeEnd(8), 0u);
  EXPECT_EQ(DbSchemaTypeEnd(500), 0u);
}

TEST(DbSchema, AttributeIds) {
  // Numbers below 16 are common to the types, so their id drops the type. From 16 on, the type
  // fills the upper 16 bits and the number the lower: 87 is 0x57 and 16 is 0x10, which makes
  // 0x570010.
  EXPECT_EQ(DbMakeAttrId(87, 8), 0x8u);
  EXPECT_EQ(DbMakeAttrId(87, 16), 0x570010u);
  EXPECT_EQ(DbMakeAttrId(115, 17), 0x730011u);
  EXPECT_EQ(DbAttrType(0x570010), 87);
  EXPECT_EQ(DbAttrNumber(0x570010), 16);

  struct Case {
    uint32_t type;
    const char* name;
    // An id of 0 means no match. It cannot clash with a real attribute, because number 0 is
    // unnamed.
    DbAttrId id;
  } cases[] = {
      {87, "ServerId", 0x8},
      {87, "ShortName", 0x570015},
      {200, "Title", 0},
      {147, "Path", 0x930016},  // the type's own Path before the common one
      {3, "Bits", 0x3002F},     // Program's own Bits
      {3, "Version", 0x1},
      {3, "NoSuchAttr", 0},
      {14, "NSecondsWakched", 0xE002F},  // the table's own spelling
      {14, "NSecondsWatched", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DbAttrIdByName(c.type, c.name), c.id) << c.type << " " << c.name;

  EXPECT_TRUE(DbSchemaFValidAttribute(0x570010));
  EXPECT_FALSE(DbSchemaFValidAttribute(0x57002C));  // ApgChannel ends at 44
  EXPECT_FALSE(DbSchemaFValidAttribute(0x10005));   // common attributes only with type 0
  EXPECT_FALSE(DbSchemaFValidAttribute(0x30005));
  EXPECT_FALSE(DbSchemaFValidAttribute(0x0));       // Generic's number 0 is unnamed
  EXPECT_FALSE(DbSchemaFValidAttribute(0xD));       // 13..15 never used
  EXPECT_FALSE(DbSchemaFValidAttribute(0x2B0018));  // Setup 24 is left out
  EXPECT_FALSE(DbSchemaFValidAttribute(0x570017));  // ApgChannel 23 is left out
  EXPECT_TRUE(DbSchemaFValidAttribute(0x2B0048));   // Setup 72, the largest end
  EXPECT_FALSE(DbSchemaFValidAttribute(0x2B0049));
  EXPECT_FALSE(DbSchemaFValidAttribute(0x950010));  // type 149

  EXPECT_STREQ(DbAttrName(0x730011), "Number");
  // Program's own Bits hides this common one from a look-up by name: type 3 with "Bits" gives
  // 0x3002F, not 0xC.
  EXPECT_STREQ(DbAttrName(0xC), "Bits");
  EXPECT_EQ(DbAttrName(0x57002C), nullptr);
}

TEST(DbSchema, FlagTests) {
  struct Case {
    DbAttrId id;
    // One byte packs the properties. The low two bits are the kind (0 int, 1 string, 2 object, 3
    // file), 0x04 is dependency and 0x08 derived; 0x10, 0x20 and 0x30 are optional, single and
    // multi; 0x40 is a link and 0x80 a subobject link. So 0x66 is 0x40 + 0x20 + 0x04 + 2: a single
    // dependency link to an object.
    uint8_t flags;
    const char* text;
  } cases[] = {
      {0x1, 0x10, "int optional {} base"},
      {0x4, 0x39, "string multi {} derived"},
      {0x7, 0xBA, "object multi {} derived"},
      {0x10010, 0x20, "int single {} base"},           // Test1.IS
      {0x10016, 0x23, "file single {} base"},          // Test1.FS
      {0x10019, 0x66, "object single dependency base"},  // Test1.OSD
      {0x1001A, 0xA2, "object single {} base"},        // Test1.OSS
      {0x20012, 0x7A, "object multi {} derived"},      // Test2.IndexObject
      {0x30012, 0x56, "object optional dependency base"},  // Program.Series
  };
  for (const Case& c : cases) {
    // The byte is compared as well as the text because the text leaves out the link kind: 0x7A and
    // 0xBA both read "object multi {} derived".
    EXPECT_EQ(DbSchemaAttrFlags(c.id), c.flags) << std::hex << c.id;
    char buf[64];
    EXPECT_STREQ(DbSchemaAttrDescription(c.id, buf, sizeof buf), c.text) << std::hex << c.id;
  }
  EXPECT_EQ(DbSchemaAttrKind(0x10016), kDbKindFile);
  EXPECT_TRUE(DbSchemaFSingle(0x10010));
  EXPECT_TRUE(DbSchemaFOptional(0x10011));
  EXPECT_TRUE(DbSchemaFMulti(0x10012));
  EXPECT_TRUE(DbSchemaFDependency(0x10019));
  EXPECT_FALSE(DbSchemaFDependency(0x1001B));
  EXPECT_TRUE(DbSchemaFDerived(0x5));
  EXPECT_TRUE(DbSchemaFLink(0x10019));
  EXPECT_FALSE(DbSchemaFSubobjectLink(0x10019));
  EXPECT_TRUE(DbSchemaFSubobjectLink(0x1001A));
  EXPECT_TRUE(DbSchemaFSubobjectType(7));
  EXPECT_TRUE(DbSchemaFPrimaryType(3));

  // ApgChannel's DefaultProgram targets Program.
  EXPECT_TRUE(DbSchemaFTargetAccepts(0x57001E, 8));
  // Type 3 is Program itself, yet type 8 passes too, so acceptance is wider than comparing the two
  // codes.
  EXPECT_TRUE(DbSchemaFTargetAccepts(0x57001E, 3));
  EXPECT_FALSE(DbSchemaFTargetAccepts(0x57001E, 4));
  EXPECT_TRUE(DbSchemaFTargetAccepts(0x5, 42));
  EXPECT_FALSE(DbFIsServer());
}

TEST(DbSchema, WholeTable) {
  uint32_t subobjects = 0, largestEnd = 0;
  std::set<uint8_t> flagValues;
  std::set<std::string> names;
  for (uint32_t code = 0; code < kDbSchemaTypeCount; code++) {
    const DbSchemaType& t = DbSchemaTypeRecord(code);
    ASSERT_NE(t.name, nullptr);
    // insert reports false for a repeated name. Names must be unique, since a look-up by name can
    // return only one code.
    EXPECT_TRUE(names.insert(t.name).second) << t.name;
    // Only Generic may hold numbers below 16. An own attribute down there would lose its type in
    // DbMakeAttrId and collide with a common one.
    EXPECT_EQ(t.first, code == 0 ? 0u : 16u) << t.name;
    subobjects += t.subobject;
    largestEnd = std::max(largestEnd, t.end);
    for (uint32_t n = t.first; n < t.end; n++) {
      DbAttrId id = DbMakeAttrId(code, n);
      // Ranges have gaps, such as ApgChannel 23, and those numbers have no flags worth checking.
      if (!DbSchemaFValidAttribute(id)) continue;
      uint8_t f = DbSchemaAttrFlags(id);
      flagValues.insert(f);
      // Zero cardinality bits would mean neither optional, single nor multi.
      EXPECT_NE(f & kDbAttrCardMask, 0) << std::hex << id;
      // Dependency only on links; link kinds only on objects; targets only on objects.
      if (f & kDbAttrDependency) {
        EXPECT_TRUE(DbSchemaFLink(id)) << std::hex << id;
      }
      if ((f & kDbAttrKindMask) != kDbKindObject) {
        EXPECT_EQ(f & kDbAttrLinkMask, 0) << std::hex << id;
        EXPECT_EQ(DbSchemaAttrTarget(id), 0) << std::hex << id;
      }
      EXPECT_LT(DbSchemaAttrTarget(id), kDbSchemaTypeCount);
      // The name must lead back to the same id, which also catches two attributes of one type
      // sharing a name. Generic is exempt, so common names are not checked here.
      EXPECT_EQ(DbAttrIdByName(code, DbAttrName(id)) == id || code == 0, true) << std::hex << id;
    }
  }
  EXPECT_EQ(subobjects, 44u);
  EXPECT_EQ(largestEnd, 73u);
  EXPECT_EQ(DbSchemaTypeEnd(43), 73u);
  const std::set<uint8_t> expected = {0x10, 0x11, 0x13, 0x18, 0x19, 0x1B, 0x20, 0x21, 0x23, 0x28,
                                      0x30, 0x31, 0x33, 0x38, 0x39, 0x3B, 0x52, 0x56, 0x5A, 0x66,
                                      0x6A, 0x72, 0x76, 0x7A, 0x92, 0xA2, 0xB2, 0xBA};
  // Comparing whole sets fails both when a new flag combination appears and when a listed one is
  // no longer used.
  EXPECT_EQ(flagValues, expected);
}

TEST(DbSchema, RetiredTypesAndAttributes) {
  const std::set<uint32_t> obsolete = {9, 28, 29, 30, 31, 33, 35, 36, 37, 38,
                                       44, 54, 55, 59, 63, 71, 72, 73, 106, 107};
  for (uint32_t code = 0; code < kDbSchemaTypeCount; code++) {
    std::string name = DbTypeName(code);
    // The length test keeps size() - 8 from wrapping below zero and demands some text before the
    // suffix. DlWaitingOBSOLETE has 17 letters, so the comparison starts at 9.
    bool retired = name.size() > 8 && name.compare(name.size() - 8, 8, "OBSOLETE") == 0;
    EXPECT_EQ(DbFObsoleteType(code), obsolete.count(code) == 1) << code;
    EXPECT_EQ(retired, obsolete.count(code) == 1) << name;
    for (uint32_t n = 16; n < DbSchemaTypeEnd(code); n++) {
      DbAttrId id = DbMakeAttrId(code, n);
      const char* attr = DbAttrName(id);
      // Left-out numbers have a null name, which std::string must not be built from. They become
      // empty and so must count as not obsolete.
      std::string a = attr ? attr : "";
      bool attrRetired = a.size() > 8 && a.compare(a.size() - 8, 8, "OBSOLETE") == 0;
      EXPECT_EQ(DbFObsoleteAttribute(id), attrRetired) << std::hex << id;
    }
  }
  EXPECT_TRUE(DbFObsoleteAttribute(0x3002B));   // Program.ShowingOBSOLETE
  EXPECT_FALSE(DbFObsoleteAttribute(0x3002C));  // Program.Recording
  EXPECT_STREQ(DbTypeName(30), "IntMakchPrefOBSOLETE");
  EXPECT_STREQ(DbTypeName(31), "StringMakchPrefOBSOLETE");

  const std::set<uint32_t> withoutClasses(kDbTypesWithoutClasses,
                                          kDbTypesWithoutClasses + kDbTypesWithoutClassesCount);
  // The 41 are the 20 obsolete codes plus the 21 listed in the last loop. The two groups do not
  // overlap, so size and both loops together fix the exact contents; a change to the array needs
  // the matching list and this count changed too.
  EXPECT_EQ(withoutClasses.size(), 41u);
  for (uint32_t code : obsolete) {
    EXPECT_EQ(withoutClasses.count(code), 1u) << code;
  }
  for (uint32_t code : {0, 1, 2, 16, 17, 26, 27, 32, 40, 41, 49, 108, 111, 112, 125, 127, 128, 129, 130, 131, 139}) {
    EXPECT_EQ(withoutClasses.count(code), 1u) << code;
  }
}

}  // namespace
