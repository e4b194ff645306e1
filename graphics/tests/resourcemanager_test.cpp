// The resource manager over a real database: the packed file it builds,
// read back with an independent decoder, lookups and their reports, and
// files that must be refused.
#include <string>

#include "graphics/resourcefilebuilder.h"
#include "graphics/tests/resourcefixture.h"
#include "runtime/zelbyteorder.h"

namespace rmtest {
namespace {

// Takes a byte offset, not a word index, and does no range check, so at + 4 must lie within the
// string.
uint32_t W(const std::string& f, uint32_t at) { return ZelGetBe32(reinterpret_cast<const uint8_t*>(f.data()) + at); }

// The ids in groups stand in order of creation, not by group number: after MakeResources,
// groups[1] is group 2 and groups[2] is group 3.
struct Resources : ResourceVolume {
  uint32_t imageFile = 0, loopSet = 0;
  std::vector<DbObjId> groups;

  // Group 0: texts 0, 1 and 5; group 2: an image to preload and a font;
  // group 3: a LoopSet reference. Group 1 is absent.
  void MakeResources() {
    imageFile = PutFile("image bytes");
    groups.push_back(MakeGroup(0, {{0, "Hello"}, {1, "3600"}, {5, "-2"}}));
    // The image has PreLoad 1 and format 2; the font's -1 leaves PreLoad unset. Both flag bytes in
    // the packed file depend on these values.
    groups.push_back(MakeGroup(2, {{0, nullptr, kRmImageType, 1, 2, imageFile},
                                   {1, nullptr, kRmFontType, -1, 0, PutFile("font")}}));
    groups.push_back(MakeGroup(3, {{0, nullptr, kRmLoopSetType}}));
    // MakeGroup creates the LoopSet itself and returns only the group's id, so the LoopSet's id
    // has to be read back from the stored item.
    Stored(DbObjId{groups[2].idFile, -1}, [&](DbObject* g) {
      ref<DbObject> item;
      ASSERT_EQ(g->GetObject(kRmGroupItem, 0, &item), 0);
      loopSet = item->GetObjId(kRmItemObject).idFile;
    });
    ASSERT_NE(MakeSystem(groups), 0u);
  }
};

TEST_F(Resources, BuildsThePackedFileFieldByField) {
  MakeResources();
  ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
  uint32_t file = CompressedFile(groups[0]);
  ASSERT_NE(file, 0u);
  // Start-up compares the file ids of the groups, so every group must name the one shared file.
  for (DbObjId g : groups) EXPECT_EQ(CompressedFile(g), file);
  std::string f = GetFile(file);
  EXPECT_EQ(W(f, 0), 2u);
  // The table is indexed by group number, so its length is the highest number plus one: groups 0,
  // 2 and 3 need 4 entries, with a zero offset for group 1. The first block then starts at 8 + 4 *
  // 4 = 24.
  ASSERT_EQ(W(f, 4), 4u);
  EXPECT_EQ(W(f, 12), 0u) << "group 1 absent";
  uint32_t g0 = W(f, 8), g2 = W(f, 16), g3 = W(f, 20);
  EXPECT_EQ(g0, 24u);
  EXPECT_EQ(W(f, g0), 1u);
  // A block is a type word, an item count and one word per item number. Highest item 5 gives 6
  // entries, and the gaps 2 to 4 hold zero.
  ASSERT_EQ(W(f, g0 + 4), 6u);
  for (uint32_t i = 2; i <= 4; i++) EXPECT_EQ(W(f, g0 + 8 + 4 * i), 0u) << i;
  // Texts back to back after the table, the next block on a multiple of 4.
  EXPECT_EQ(W(f, g0 + 8), 32u);
  // The literals are split because "\03600" in one piece would be read as the octal escape \036.
  // The explicit length is needed since the text contains NULs.
  EXPECT_EQ(f.substr(g0 + 32, 13), std::string("Hello\0" "3600\0" "-2\0", 13));
  // Text offsets count from the start of the block: the table ends at 8 + 6 * 4 = 32, and "Hello"
  // with its NUL takes 6 bytes, giving 38.
  EXPECT_EQ(W(f, g0 + 12), 38u);
  EXPECT_EQ(g2, (g0 + 32 + 13 + 3) / 4 * 4);
  EXPECT_EQ(W(f, g2), 2u);
  EXPECT_EQ(W(f, g2 + 4), 2u);
  // Blocks of type 2 hold the file id itself in the item word, where a text block holds an offset.
  EXPECT_EQ(W(f, g2 + 8), imageFile);
  // One flag byte per item follows the item words, at 8 + 2 * 4 = 16.
  EXPECT_EQ(static_cast<uint8_t>(f[g2 + 16]), 0x82);
  EXPECT_EQ(static_cast<uint8_t>(f[g2 + 17]), 0x00);
  EXPECT_EQ(W(f, g3), 3u);
  EXPECT_EQ(W(f, g3 + 8), loopSet);
}

TEST_F(Resources, LookupsAndTheirReports) {
  MakeResources();
  ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
  // Drains the start-up records, so that the emptiness check below sees only what the lookups
  // report.
  Logged();
  EXPECT_STREQ(RmGetString(0x0)->Utf8(), "Hello");
  // Times are stored as texts in seconds and returned in nanoseconds, so "3600" becomes 3600 *
  // 10^9; the sign is kept.
  EXPECT_EQ(RmGetTime(0x1).Value(), 3600000000000LL);
  EXPECT_EQ(RmGetTime(0x5).Value(), -2000000000LL);
  // The upper 16 bits of an RmId are the group number and the lower 16 the item number, so 0x30000
  // is item 0 of group 3.
  EXPECT_EQ(RmGetObjectRef(0x30000).idFile, loopSet);
  EXPECT_EQ(RmGetObjectRef(0x30000).idSubobject, -1);
  EXPECT_EQ(RmGetFileId(0x20000), imageFile);
  // The preloaded image is resident: the same item every time.
  ref<ImageCacheItem> image = RmGetImage(0x20000);
  ASSERT_TRUE(image);
  EXPECT_EQ(image.get(), RmGetImage(0x20000).get());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image->GetData()), image->GetSize()), "image bytes");
  EXPECT_TRUE(Logged().empty());

  // In order: a group number beyond the table of 4, a group with a zero offset, a gap in the item
  // table, an item number equal to the count of 6, and a text lookup in a type 2 block.
  struct Case {
    RmId id;
    std::string report;
  } cases[] = {
      {0x150003, "Resource group not found: RmId 0x150003 (see src/data/resource/resources.h)"},
      {0x10000, "Resource group not found: RmId 0x10000 (see src/data/resource/resources.h)"},
      {0x3, "Resource item not found: RmId 0x3 (see src/data/resource/resources.h)"},
      {0x6, "Resource item not found: RmId 0x6 (see src/data/resource/resources.h)"},
      {0x20000, "Resource type mismatch: RmId 0x20000 (types 1 2)(see src/data/resource/resources.h)"},
  };
  for (const Case& c : cases) {
    char text[16];
    snprintf(text, sizeof text, "0x%08x", c.id);
    // A failed lookup still returns a text, the id padded to eight digits, while the report prints
    // it unpadded: 0x00000003 against 0x3.
    EXPECT_STREQ(RmGetString(c.id)->Utf8(), text);
    // LoggedText empties the log, so the check after the loop covers only the last RmHasString and
    // the calls that follow it.
    EXPECT_TRUE(LoggedText(c.report)) << c.report;
    EXPECT_EQ(RmHasString(c.id), 0);
  }
  EXPECT_FALSE(RmGetImage(0));
  EXPECT_EQ(RmGetInteger(0x0), 0);  // "Hello" parses as 0
  EXPECT_TRUE(Logged().empty()) << "RmHasString and RmGetImage(0) report nothing";
}

TEST_F(Resources, RebuildsOnlyWhenTheGroupsDisagree) {
  MakeResources();
  ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
  uint32_t first = CompressedFile(groups[0]);
  DestroyResourceManagerState();
  ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
  EXPECT_EQ(CompressedFile(groups[1]), first);
  DestroyResourceManagerState();
  uint32_t other = PutFile("x");
  // Makes one group name a different file, so that the groups no longer agree and the next
  // start-up has to build a new one.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> g;
              ZelStatus s = DbDatabase::OpenObjectByObjId(pool, groups[1], &g);
              if (!s) g->SetFile(DbResourceGroupBaseData::kAttrCompressedFile, other);
              return s;
            }),
            0);
  ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
  EXPECT_NE(CompressedFile(groups[0]), first);
  EXPECT_EQ(CompressedFile(groups[1]), CompressedFile(groups[0]));
  EXPECT_STREQ(RmGetString(0x5)->Utf8(), "-2");
}

TEST_F(Resources, AChecksumMismatchIsOnlyLogged) {
  groups.push_back(MakeGroup(0, {{0, "Hi"}}));
  ASSERT_NE(MakeSystem(groups, "0123"), 0u);
  Logged();
  ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
  EXPECT_TRUE(LoggedText(std::string("Resource checksum is 0123, should be ") + kRmBuiltInChecksum));
  EXPECT_STREQ(RmGetString(0x0)->Utf8(), "Hi");
}

TEST_F(Resources, NoGroupsFailsTheBuildAndRegistersNothing) {
  ASSERT_NE(MakeSystem({}), 0u);
  Logged();
  EXPECT_EQ(CreateResourceManagerStateHeavy(pool), 0x10009);
  EXPECT_TRUE(LoggedText("Unable to record compressed resource file at all!"));
  // A failed build must leave no state behind, and RmHasString has to answer 0 without one.
  EXPECT_FALSE(GetResourceManagerState());
  EXPECT_EQ(RmHasString(0x0), 0);
}

// A packed file of words (and trailing bytes) that the groups name.
std::string Words(const std::vector<uint32_t>& words, const std::string& tail = "") {
  // Every word takes 4 bytes, so a block placed after three header words starts at offset 12.
  std::string f(words.size() * 4, '\0');
  for (size_t i = 0; i < words.size(); i++) ZelPutBe32(reinterpret_cast<uint8_t*>(f.data()) + 4 * i, words[i]);
  return f + tail;
}

TEST_F(Resources, ABadPackedFileIsRefused) {
  groups.push_back(MakeGroup(0, {{0, "Hi"}}));
  ASSERT_NE(MakeSystem(groups), 0u);
  // Most cases share the header {2, 1, 12}: version, group count, and the offset of a block of
  // type, item count and item word. Text offset 12 in such a block is the first byte after its
  // single item word.
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"version 3", Words({3, 1, 12, 1, 1, 16}, std::string("Hi\0", 3))},
      {"group table past the end", Words({2, 1000})},
      {"group offset past the end", Words({2, 1, 4096})},
      {"group offset inside the header", Words({2, 1, 4, 1, 1, 12})},
      {"item count past the block", Words({2, 1, 12, 1, 100000, 16})},
      {"text offset past the block", Words({2, 1, 12, 1, 1, 400}, "Hi")},
      {"text without its NUL", Words({2, 1, 12, 1, 1, 12}, "Hi")},
      {"unknown item type", Words({2, 1, 12, 9, 1, 1})},
      {"flag byte of an absent item", Words({2, 1, 12, 2, 1, 0}, std::string("\x82", 1))},
  };
  for (const Case& c : cases) {
    uint32_t bad = PutFile(c.file);
    // With a single group the file ids cannot disagree, so start-up reads this file instead of
    // rebuilding it.
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> g;
                ZelStatus s = DbDatabase::OpenObjectByObjId(pool, groups[0], &g);
                if (!s) g->SetFile(DbResourceGroupBaseData::kAttrCompressedFile, bad);
                return s;
              }),
              0);
    EXPECT_EQ(CreateResourceManagerStateHeavy(pool), 0xFFFF) << c.what;
    EXPECT_FALSE(GetResourceManagerState()) << c.what;
    RmId ids[] = {0x0};
    // The light path must refuse the same file by itself, as it does not go through a heavy state.
    EXPECT_EQ(CreateResourceManagerStateLight(pool, ids, 1), 0xFFFF) << c.what;
    EXPECT_FALSE(GetResourceManagerState()) << c.what;
  }
}

TEST_F(Resources, LightStateReadsOnlyItsGroups) {
  MakeResources();
  // Only the group half of an id matters here: items 0x3 and 0x30001 do not exist, yet groups 0
  // and 3 are loaded whole, including 0x1, which is not listed.
  RmId ids[] = {0x0, 0x3, 0x30001};
  ASSERT_EQ(CreateResourceManagerStateLight(pool, ids, 3), 0);
  Logged();
  EXPECT_STREQ(RmGetString(0x1)->Utf8(), "3600");
  EXPECT_EQ(RmGetObjectRef(0x30000).idFile, loopSet);
  EXPECT_FALSE(RmGetImage(0x20000));
  EXPECT_TRUE(LoggedText("Resource group not found: RmId 0x20000"));
  DestroyResourceManagerState();
  // A missing item is accepted in the list, but a missing group fails the creation.
  RmId lacking[] = {0x10000};
  EXPECT_EQ(CreateResourceManagerStateLight(pool, lacking, 1), 0x30001);
}

TEST_F(Resources, LightGroupEndsAtTheNextLargerOffset) {
  // Group 2's block stands before group 0's and group 1 is absent: group 0
  // runs to the end of the file, group 2 to group 0's block.
  std::string file = Words({2, 3, 36, 0, 20, 1, 1, 12}, std::string("two\0", 4)) +
                     Words({1, 1, 12}, std::string("zero\0", 5));
  ASSERT_EQ(W(file, 8), 36u);
  groups.push_back(MakeGroup(0, {{0, "zero"}}));
  groups.push_back(MakeGroup(2, {{0, "two"}}));
  ASSERT_NE(MakeSystem(groups), 0u);
  uint32_t fsid = PutFile(file);
  // Both groups must name the file, or their disagreement would cause a rebuild and the hand-made
  // layout would go unread.
  for (DbObjId g : groups)
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                ZelStatus s = DbDatabase::OpenObjectByObjId(pool, g, &o);
                if (!s) o->SetFile(DbResourceGroupBaseData::kAttrCompressedFile, fsid);
                return s;
              }),
              0);
  // Group 2's block spans 36 - 20 = 16 bytes, and group 0 has no larger offset, so it ends with
  // the file. The following table entry would not do as an end: for group 0 it is the zero of
  // absent group 1.
  RmId ids[] = {0x0, 0x20000};
  ASSERT_EQ(CreateResourceManagerStateLight(pool, ids, 2), 0);
  EXPECT_STREQ(RmGetString(0x0)->Utf8(), "zero");
  EXPECT_STREQ(RmGetString(0x20000)->Utf8(), "two");
  EXPECT_EQ(CompressedFile(groups[0]), fsid) << "the file was used, not rebuilt";
}

TEST_F(Resources, AFileBeyondHalfAMegabyteIsBuiltOnce) {
  std::string text(1000, 'r');
  for (uint32_t g = 0; g < 12; g++) {
    std::vector<Item> items;
    // Item keeps only the pointer, so text must outlive the MakeGroup call.
    for (int32_t i = 0; i < 50; i++) items.push_back({i, text.c_str()});
    groups.push_back(MakeGroup(g, items));
  }
  ASSERT_NE(MakeSystem(groups), 0u);
  ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
  uint32_t file = CompressedFile(groups[0]);
  // 12 groups of 50 texts at 1001 bytes each make 600600 bytes, above 0x80000 = 524288.
  EXPECT_GT(GetFile(file).size(), 0x80000u);
  // Group 11, item 49: the last text of the file.
  EXPECT_EQ(RmGetString(0xB0031)->Utf8Length(), 1000);
  DestroyResourceManagerState();
  ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
  EXPECT_EQ(CompressedFile(groups[11]), file) << "the next start-up uses the same file";
}

}  // namespace
}  // namespace rmtest
