// The small-settings registry over a mounted database: where values live by
// size, the limits and the counts they keep, the name checks, the tree
// operations, and the keyword lists on top.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cache/dbglobals.h"
#include "db/config/dbkeywords.h"
#include "db/config/tvdbregistry.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/schema/tests/schemadb.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "runtime/zelstring.h"
#include "testing/kelutest.h"

namespace {

// The two places a value can stand, under the same numbers as in the registry's source, so that
// the tests can look at the stored form without going through Get.
constexpr DbAttrId kData = 0x7D0012, kFile = 0x7D0013;

// The fixture publishes its registry in the process-wide settings slot, where DbGetRegistry looks
// for it. LoadUsage is not called, so its counts hold only what was written through it.
struct RegistryTest : schematest::SchemaDb {
  ref<TvDbRegistry> registry;

  void SetUp() override {
    SchemaDb::SetUp();
    registry = new (pool) TvDbRegistry(pool);
    DbSetSettingsRegistry(registry.get());
  }
  void TearDown() override {
    // The slot is emptied before the reference is dropped and the volume goes, so that nothing
    // finds a registry whose database is being taken down.
    DbSetSettingsRegistry(nullptr);
    registry = nullptr;
    SchemaDb::TearDown();
  }

  // The length goes along with the bytes and no ending zero is added, so the size counted is that
  // of the text alone.
  ZelStatus Put(const char* client, const char* path, const std::string& value) {
    return registry->Set(client, path, reinterpret_cast<const uint8_t*>(value.data()),
                         static_cast<int32_t>(value.size()));
  }
  std::string Read(const char* client, const char* path, ZelStatus* status = nullptr) {
    ref<ZelByteString> bytes;
    ZelStatus s = registry->Get(client, path, &bytes);
    if (status) *status = s;
    if (s != kZelOk) return "<none>";
    return std::string(reinterpret_cast<const char*>(bytes->Data()), static_cast<size_t>(bytes->Size()));
  }
  // These are the registry's counts in memory, not a fresh count of the database. A client it has
  // no record of gives {0, 0}.
  std::pair<int32_t, int32_t> Counts(const char* client) {
    int32_t count = 0, bytes = 0;
    registry->Counts(client, &count, &bytes);
    return {count, bytes};
  }
  static std::vector<std::string> Texts(const ZelCoreArray& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.Count(); i++) out.emplace_back(static_cast<ZelString*>(list.Get(i).get())->Utf8());
    return out;
  }
};

// One object is taken from 5 to 99 to 100 and back to 2 bytes. Its fsid stays the same, because
// Set rewrites the object it finds, while the entry name follows the size.
TEST_F(RegistryTest, ShortValuesPackIntoDataLongOnesGoToAFile) {
  ASSERT_EQ(Put("app", "/a/b", "abcde"), 0);
  uint32_t fsid = Named("/State/Registry/app/a/b 5");
  ASSERT_NE(fsid, 0u);
  // The count, then four bytes to a word, the first in the low eight bits.
  EXPECT_EQ(Ints({fsid, -1}, kData), (std::vector<int32_t>{5, 0x64636261, 0x65}));

  // 99 is the longest value kept inline and 100 the first that goes to a file. The 99 bytes take
  // 25 words, the last of which holds only three; the different last byte shows that this
  // part-filled word survives.
  std::string v99(99, 'x'), v100(100, 'y');
  v99[98] = 'z';
  ASSERT_EQ(Put("app", "/a/b", v99), 0);
  EXPECT_EQ(Count({fsid, -1}, kFile), 0);
  EXPECT_NE(Named("/State/Registry/app/a/b 99"), 0u);
  EXPECT_EQ(Read("app", "/a/b"), v99);

  ASSERT_EQ(Put("app", "/a/b", v100), 0);
  // The inline words have to go when the file comes: ReadValue looks at them first and would give
  // the old value.
  EXPECT_EQ(Count({fsid, -1}, kData), 0);
  EXPECT_EQ(Count({fsid, -1}, kFile), 1);
  EXPECT_NE(Named("/State/Registry/app/a/b 100"), 0u);
  // The size is part of the entry name, so a rewrite with another size must also take the old name
  // away.
  EXPECT_EQ(Named("/State/Registry/app/a/b 99"), 0u);
  EXPECT_EQ(Read("app", "/a/b"), v100);

  ASSERT_EQ(Put("app", "/a/b", "hi"), 0);
  EXPECT_EQ(Count({fsid, -1}, kFile), 0);
  EXPECT_EQ(Read("app", "/a/b"), "hi");
  // Four writes to one path are one value, counted with the size of the last, 2 bytes.
  EXPECT_EQ(Counts("app"), std::make_pair(1, 2));
}

// The value of "/ab" is stored under "ab 4" and that of "/" under " 4", since the last component
// of "/" is empty.
TEST_F(RegistryTest, AValueIsFoundByItsWholeLastComponent) {
  ASSERT_EQ(Put("app", "/ab", "long"), 0);
  ASSERT_EQ(Put("app", "/", "root"), 0);
  ZelStatus s = 0;
  // The look-up is for the prefix "a " with its space. The scan can land on "ab 4", which does not
  // begin so, and the answer is not found.
  EXPECT_EQ(Read("app", "/a", &s), "<none>");
  EXPECT_EQ(s, errDbNotFound);
  EXPECT_EQ(Read("app", "/"), "root");
  EXPECT_EQ(Read("app", "/ab"), "long");
  ASSERT_EQ(Put("app", "/a", "short"), 0);
  EXPECT_EQ(Read("app", "/ab"), "long");
  EXPECT_EQ(Read("app", "/a"), "short");
}

// The words are read as stored: the count first, and a count the words
// cannot hold, or one of a file's size, is no value.
TEST_F(RegistryTest, AnInlineValueIsReadFromItsStoredWords) {
  ASSERT_EQ(Put("app", "/v", "abcde"), 0);
  // The fsid is taken once, before the words are changed, because the entry name depends on the
  // size they state.
  uint32_t fsid = Named("/State/Registry/app/v 5");
  ASSERT_NE(fsid, 0u);
  // A count of n needs (n + 3) / 4 words after it. 6 needs two, and the spare upper bytes 0x7a7a
  // of the second are ignored; 5 with one word falls short; 100 is refused by the inline limit
  // whatever follows it.
  struct Case {
    std::vector<int32_t> words;
    ZelStatus want;
    std::string value;
  } cases[] = {
      {{0}, kZelOk, ""},
      {{4, 0x64636261}, kZelOk, "abcd"},
      {{6, 0x64636261, 0x7a7a6665}, kZelOk, "abcdef"},
      {{5, 0x64636261}, errRegistryBadName, "<none>"},
      {{-1}, errRegistryBadName, "<none>"},
      {{100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, errRegistryBadName,
       "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value + " " + std::to_string(c.words[0]));
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                ZelStatus s = DbDatabase::OpenPrimaryObject(pool, fsid, &o);
                if (s) return s;
                // AddInt appends, so the old words must go first or the new count would not stand
                // in front.
                o->RemoveAttribute(kData);
                for (int32_t w : c.words) o->AddInt(kData, w);
                return kZelOk;
              }),
              0);
    ZelStatus s = 0;
    EXPECT_EQ(Read("app", "/v", &s), c.value);
    EXPECT_EQ(s, c.want);
  }
}

// A good name gets errDbNotFound, which shows that it passed the check and was looked up; a bad
// one gets errRegistryBadName from every operation tried.
TEST_F(RegistryTest, BadNamesAreRefusedWithoutTouchingTheDatabase) {
  // 33 characters are one more than a last component may have. The path with 128 letters breaks
  // that same limit.
  std::string c33(33, 'c'), p33 = "/" + std::string(33, 'p'), p129 = "/" + std::string(128, 'p');
  struct Case {
    const char* client;
    const char* path;
    bool ok;
  } cases[] = {
      {"app", "/", true},      {"app", "/a/", true},    {"a_1", "/x_9/y", true},  {"app", "//a", false},
      {"app", "/a//b", false}, {"app", "a", false},     {"app", "", false},       {"a-b", "/a", false},
      {c33.c_str(), "/a", false}, {"app", p33.c_str(), false}, {"app", p129.c_str(), false},
      {"app", "/a b", false},  {"app", "/a.b", false},   {"", "/a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.client) + " " + c.path);
    ref<ZelByteString> bytes;
    ZelCoreArray values(pool, kOwnerDatabase), keys(pool, kOwnerDatabase);
    ZelStatus want = c.ok ? errDbNotFound : errRegistryBadName;
    EXPECT_EQ(registry->Get(c.client, c.path, &bytes), want);
    EXPECT_EQ(registry->Delete(c.client, c.path), want);
    // The good rows stop here: a Put would make the client's directory, and the List below expects
    // that there is none.
    if (c.ok) continue;
    EXPECT_EQ(Put(c.client, c.path, "v"), errRegistryBadName);
    EXPECT_EQ(registry->DeleteTree(c.client, c.path), errRegistryBadName);
    EXPECT_EQ(registry->List(c.client, c.path, &values, &keys), errRegistryBadName);
  }
  ZelCoreArray values(pool, kOwnerDatabase), keys(pool, kOwnerDatabase);
  // List hands on the error for a directory that does not exist, where DeleteTree would turn it
  // into success.
  EXPECT_EQ(registry->List("app", "/", &values, &keys), errNmNameNotFound);
  EXPECT_EQ(Named(("/State/Registry/" + c33).c_str()), 0u);
  EXPECT_EQ(Named("/State/Registry/a-b"), 0u);
  // The last component of "/a/" is empty, so FindValue looks for the entry " " inside the
  // directory "a", not for the value of "/a".
  EXPECT_EQ(Put("app", "/a/", "v"), 0);
  EXPECT_EQ(Read("app", "/a/"), "v");
}

// Forty values of 50000 bytes make 2000000, exactly the byte limit for a client, and each is
// exactly as long as one value may be.
TEST_F(RegistryTest, WritesPastTheLimitsAreRefusedAndTheCountsPutBack) {
  std::string big(50000, 'b');
  for (int i = 0; i < 40; i++) ASSERT_EQ(Put("big", ("/v" + std::to_string(i)).c_str(), big), 0) << i;
  EXPECT_EQ(Counts("big"), std::make_pair(40, 2000000));
  // This would make 2000001 bytes. The working counts do reach 41 and 2000001 before the refusal,
  // and EndUpdate puts them back.
  EXPECT_EQ(Put("big", "/one_more", "x"), errRegistryLimit);
  EXPECT_EQ(Put("big", "/v0", big + "b"), errRegistryLimit);
  EXPECT_EQ(Counts("big"), std::make_pair(40, 2000000));
  EXPECT_EQ(Read("big", "/one_more"), "<none>");
  // 2000000 - 50000 + 49999 = 1999999, which leaves room for the single byte written next.
  EXPECT_EQ(Put("big", "/v0", std::string(49999, 'b')), 0);
  EXPECT_EQ(Put("big", "/one_more", "x"), 0);

  // The total is far below the client's limit here, so it is the limit on a single value that
  // refuses 50001 bytes.
  EXPECT_EQ(Put("small", "/huge", std::string(50001, 'h')), errRegistryLimit);
  EXPECT_EQ(Counts("small"), std::make_pair(0, 0));
}

// The volume has too few nodes for a thousand objects: a thousand names of
// one value stand for them, counted as a later process loads them.
TEST_F(RegistryTest, TheThousandAndFirstValueIsRefused) {
  ASSERT_EQ(Put("small", "/k0", "v"), 0);
  uint32_t fsid = Named("/State/Registry/small/k0 1");
  ASSERT_NE(fsid, 0u);
  // Nine transactions of 111 links cover k1 to k999; the last batch starts at 889. With k0 this
  // makes a thousand names for one fsid.
  for (int first = 1; first < 1000; first += 111)
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ZelStatus s = kZelOk;
                for (int i = first; s == kZelOk && i < first + 111 && i < 1000; i++)
                  s = NmPath::Link(pool, ("/State/Registry/small/k" + std::to_string(i) + " 1").c_str(), fsid);
                return s;
              }),
              0);
  // A second registry over the same volume stands for the later process. It knows nothing of the
  // writes above and takes its counts from the entry names, each of which ends in " 1".
  ref<TvDbRegistry> later = new (pool) TvDbRegistry(pool);
  later->LoadUsage();
  // The size is fixed at 1, so only the first character of value is stored.
  auto put = [&](const char* path, const char* value) {
    return later->Set("small", path, reinterpret_cast<const uint8_t*>(value), 1);
  };
  int32_t count = 0, bytes = 0;
  later->Counts("small", &count, &bytes);
  EXPECT_EQ(std::make_pair(count, bytes), std::make_pair(1000, 1000));
  // A new value would be number 1001. The byte limit is far off, so the limit on the number of
  // values is what refuses it.
  EXPECT_EQ(put("/k1000", "v"), errRegistryLimit);
  later->Counts("small", &count, &bytes);
  EXPECT_EQ(std::make_pair(count, bytes), std::make_pair(1000, 1000));
  EXPECT_EQ(put("/k0", "w"), 0);  // a replacement is no new value
}

TEST_F(RegistryTest, TreeOperationsAndTheCountsALaterProcessLoads) {
  // Each path is stored as its own value, with sizes 1, 2, 4, 6 and 2, 15 in all. "/a" is both a
  // value, the entry "a 2", and a directory, "a", that holds the deeper ones.
  for (const char* p : {"/", "/a", "/a/x", "/a/y/z", "/b"}) ASSERT_EQ(Put("app", p, p), 0);
  ASSERT_EQ(Put("other", "/a", "1234"), 0);

  ZelCoreArray values(pool, kOwnerDatabase), keys(pool, kOwnerDatabase);
  // List goes one level deep. The value of "/" comes out with the empty name, and "a" stands in
  // both lists because it is a value and a directory.
  ASSERT_EQ(registry->List("app", "/", &values, &keys), 0);
  EXPECT_EQ(Texts(values), (std::vector<std::string>{"", "a", "b"}));
  EXPECT_EQ(Texts(keys), (std::vector<std::string>{"a"}));

  ref<TvDbRegistry> later = new (pool) TvDbRegistry(pool);
  later->LoadUsage();
  int32_t count = 0, bytes = 0;
  later->Counts("app", &count, &bytes);
  EXPECT_EQ(std::make_pair(count, bytes), std::make_pair(5, 1 + 2 + 4 + 6 + 2));
  later->Counts("other", &count, &bytes);
  EXPECT_EQ(std::make_pair(count, bytes), std::make_pair(1, 4));

  // This removes "/a/x" and "/a/y/z", 4 + 6 bytes, and leaves three values with 15 - 10 = 5 bytes.
  ASSERT_EQ(registry->DeleteTree("app", "/a"), 0);
  EXPECT_EQ(Named("/State/Registry/app/a"), 0u);
  EXPECT_EQ(Read("app", "/a/y/z"), "<none>");
  EXPECT_EQ(Read("app", "/a"), "/a");  // a value beside the tree, not in it
  EXPECT_EQ(Counts("app"), std::make_pair(3, 1 + 2 + 2));
  EXPECT_EQ(registry->DeleteTree("app", "/nothing"), 0);

  ASSERT_EQ(registry->Delete("app", "/b"), 0);
  // The second Delete fails in the look-up, before any size is taken off, so the counts below show
  // one removal only.
  EXPECT_EQ(registry->Delete("app", "/b"), errDbNotFound);
  EXPECT_EQ(Counts("app"), std::make_pair(2, 3));
}

TEST_F(RegistryTest, FavoriteKeywordsPadAndLoseOnlyTheirStaleTail) {
  ZelCoreArray list(pool, kOwnerDatabase);
  for (int i = 0; i < 50; i++) {
    ref<ZelString> s;
    ZelString::Create(&s, pool, ("kw" + std::to_string(i)).c_str());
    list.Append(s.get());
  }
  ASSERT_EQ(DbSetFavoriteKeywords(&list, pool), 0);
  // Drops the 45 entries from index 5 on and keeps kw0 to kw4.
  list.Remove(5, 45);
  ASSERT_EQ(DbSetFavoriteKeywords(&list, pool), 0);
  EXPECT_EQ(Read("PartnerEdition", "/FavoriteKeywords/00000044"), "<none>");
  // The stored value is five bytes, the four letters and their ending zero, as SetString writes
  // it.
  EXPECT_EQ(Read("PartnerEdition", "/FavoriteKeywords/00000045"), std::string("kw45", 5));
  ZelCoreArray back(pool, kOwnerDatabase);
  ASSERT_EQ(DbGetFavoriteKeywords(&back, pool), 0);
  EXPECT_EQ(Texts(back), (std::vector<std::string>{"kw0", "kw1", "kw2", "kw3", "kw4"}));

  list.Remove(3, 2);
  ASSERT_EQ(DbSetFavoriteKeywords(&list, pool), 0);
  ref<ZelString> text;
  ZelString::Create(&text, pool, "last");
  // Slot 9 is written alone, so 3 to 8 hold no keyword. The list read back fills them with empty
  // strings and comes to ten entries.
  ASSERT_EQ(DbSetFavoriteKeyword(pool, 9, text.get()), 0);
  // An index outside the range is answered with 1, not with a database status.
  EXPECT_EQ(DbSetFavoriteKeyword(pool, 1000, text.get()), 1);
  EXPECT_EQ(DbSetFavoriteKeyword(pool, -1, text.get()), 1);
  ZelCoreArray all(pool, kOwnerDatabase);
  ASSERT_EQ(DbGetFavoriteKeywords(&all, pool), 0);
  EXPECT_EQ(Texts(all), (std::vector<std::string>{"kw0", "kw1", "kw2", "", "", "", "", "", "", "last"}));
  ref<ZelString> one;
  DbGetFavoriteKeyword(&one, pool, 9);
  EXPECT_STREQ(one->Utf8(), "last");
  // A bad index still gives a string, an empty one, so the caller can use the result without a
  // null check.
  DbGetFavoriteKeyword(&one, pool, -1);
  EXPECT_STREQ(one->Utf8(), "");
}

TEST_F(RegistryTest, SearchKeywordLinesSplitPerUtf8Sequence) {
  // A byte-order mark at the start is skipped, and both line endings are taken. An empty line in
  // the middle is kept, but the last line end opens no further line. A zero byte or a byte that is
  // not valid UTF-8 ends a line as well.
  struct Case {
    // A std::string carries its length, which the row with a zero byte needs. The literals are cut
    // after the hex escapes because a following b or c would be read as another hex digit.
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\ntwo\n", {"one", "two"}},
      {"\xEF\xBB\xBFone\r\ntwo\r\n", {"one", "two"}},
      {"a\n\nb", {"a", "", "b"}},
      {"caf\xC3\xA9\n\xE2\x82\xAC", {"caf\xC3\xA9", "\xE2\x82\xAC"}},
      {std::string("a\0b", 3), {"a", "b"}},
      {"a\x80" "b\xFF" "c", {"a", "b", "c"}},
      {"ok\n\xE2\x82", {"ok"}},  // a sequence cut by the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ZelCoreArray list(pool, kOwnerDatabase);
    DbSplitKeywordLines(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<int32_t>(c.bytes.size()),
                        &list, pool);
    EXPECT_EQ(Texts(list), c.lines);
  }

  // Without the keyword object the call succeeds with an empty list.
  ZelCoreArray none(pool, kOwnerDatabase);
  EXPECT_EQ(DbGetSearchKeywords(&none, pool), 0);
  EXPECT_EQ(none.Count(), 0);
  const std::string text = "\xEF\xBB\xBF" "alpha\r\nbeta\r\n";
  // The file and the object that refers to it are made in one transaction, so neither can be
  // committed without the other.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              uint32_t file = 0;
              ZelStatus s = FsFile::Put(TmTransaction::Current(), text.data(), text.size(), &file);
              ref<DbObject> o;
              if (s == kZelOk) s = DbDatabase::CreateObject(pool, 132, &o);
              if (s != kZelOk) return s;
              o->SetStringUtf8(0x840010, "SearchKeywords");
              o->SetFile(0x840011, file);
              return kZelOk;
            }),
            0);
  ASSERT_NE(Named("/Service/SignedFile/SearchKeywords"), 0u);
  ZelCoreArray lines(pool, kOwnerDatabase);
  EXPECT_EQ(DbGetSearchKeywords(&lines, pool), 0);
  EXPECT_EQ(Texts(lines), (std::vector<std::string>{"alpha", "beta"}));
}

// The box links the module whole, so its record stands in keluapp.
TEST(RegistryModuleTest, TheBoxLinksTheModule) {
  std::string out = kelutest::Root() + "/symbols";
  // std::system gives back only the exit status, so the symbol list goes through a file.
  std::string run = "nm -C " + kelutest::Program("keluapp") + " > " + out;
  ASSERT_EQ(std::system(run.c_str()), 0);
  // A linker leaves out a library member that nothing refers to unless told to take it whole, so
  // the start-up record could be missing without any build error.
  EXPECT_NE(kelutest::ReadFile(out).find("tvDbRegistryInitInfoG"), std::string::npos);
}

}  // namespace
