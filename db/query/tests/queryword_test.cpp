// The text index reader on real index files of the volume: the folded
// order, seeks over many chunks with lines that cross them, the walks in
// both directions and the lookups built on them.
#include "db/query/queryword.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/core/tests/dbfixture.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "runtime/zelarray.h"

namespace {

// Checks the text index reader by which line a seek, walk or lookup lands on, and checks the
// folded comparison and the line parsers directly on literals. Tests that need a file write it
// with WriteIndex, open it with Reader and then do their reads inside Tx, so the write has to come
// before the open. Large files come from BigLines and Join, small ones are spelled out. Checks
// inside the Tx bodies use EXPECT, since gtest's fatal ASSERT macros return void and those bodies
// return a ZelStatus.
struct QueryWordTest : dbtest::DbVolume {
  // The text as a plain file at path.
  static void WriteIndex(const char* path, const std::string& text) {
    // ASSERT returns only from WriteIndex itself, so after a failed write the calling test still
    // goes on to open its reader.
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                uint32_t fsid = 0;
                ZelStatus s = FsFile::Put(TmTransaction::Current(), text.data(), static_cast<uint32_t>(text.size()),
                                          &fsid);
                if (s) return s;
                return NmPath::LinkMakingDirectories(pool, path, fsid);
              }),
              0);
  }
  ref<QueryWord> Reader(const char* path = "/GuideIndexV2/Title") {
    ref<QueryWord> reader = new (pool) QueryWord();
    EXPECT_EQ(reader->Open(path), 0);
    return reader;
  }
  // The cast is unchecked, so the array must hold nothing but ZelStrings. The text is copied,
  // which lets the result outlive a later refill of the array.
  static std::vector<std::string> Lines(const ZelCoreArray& array) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < array.Count(); i++) out.push_back(static_cast<ZelString*>(array.Get(i).get())->Utf8());
    return out;
  }
  // "KEY00042\t2a" ... in order, long enough that the file has many chunks
  // and lines cross chunk boundaries at odd offsets.
  static std::vector<std::string> BigLines(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; i++) {
      char buf[64];
      // The letter climbs from A to Z with i and the number is padded to five digits, so the lines
      // come out sorted while n is at most 100000. With n = 30000, i = 7 gives "A00007", a TAB and
      // "8 10 ff"; i = 15000 gives "N15000", a TAB and "3a99".
      snprintf(buf, sizeof buf, "%c%05d\t%x%s", 'A' + i * 26 / n, i, i + 1, i % 7 == 0 ? " 10 ff" : "");
      lines.push_back(buf);
    }
    return lines;
  }
  static std::string Join(const std::vector<std::string>& lines) {
    // The opening newline gives the first line the same newline in front as the others: A and B
    // become "\nA\nB\n".
    std::string text = "\n";
    for (const std::string& l : lines) text += l + "\n";
    return text;
  }
};

// The number n counts positions of the key. Passing the key's length plus one takes in its
// terminating NUL, which is how MAIN is told apart from a longer line that begins with it.
TEST(ZelCompareFolded, FoldsCaseSkipsPunctuationAndReadsSeparatorsAsBlank) {
  struct Case {
    const char* key;
    const char* line;
    int32_t n;
    int sign;
  } cases[] = {
      {"main", "MAIN", 4, 0},
      {"DONT", "DON'T\tx", 4, 0},       // skipped in the line, not counted
      {"DON'T", "DONT\tx", 5, 0},       // skipped in the key, counted
      {"A-B", "A B", 3, 0},             // hyphen reads as a blank
      {"A_B", "a.b", 3, 0},
      {"MAIN", "MAIN, THE", 5, -1},     // NUL before the comma
      {"MAIN, THE", "MAINLY", 9, -1},   // comma sorts before a letter
      {"MAIN", "MAIN\tx", 5, -1},       // a prefix sorts before its line
      {"MAIN", "MAIN", 5, 0},           // both end
      {"B", "A", 1, 1},
      {"AB", "AC", 1, 0},               // only n positions
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.line);
    int32_t d = ZelCompareFolded(c.key, c.line, c.n);
    // Reduces the result to -1, 0 or 1, so the size of the difference does not matter: -44 becomes
    // 0 - 1 = -1.
    EXPECT_EQ((d > 0) - (d < 0), c.sign);
  }
}

TEST_F(QueryWordTest, SeekFindsEveryLineOfAManyChunkFile) {
  std::vector<std::string> lines = BigLines(30000);
  std::string text = Join(lines);
  // Guards the test's premise: with a smaller file the seeks would not have many chunks to search.
  ASSERT_GT(text.size(), 8 * QueryWord::kChunkBytes);
  WriteIndex("/GuideIndexV2/Title", text);
  ref<QueryWord> reader = Reader();
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              // A step of 97 shares no factor with 7, so the samples include lines with the extra
              // " 10 ff" as well as those without.
              for (size_t i = 0; i < lines.size(); i += 97) {
                // The key is the letter and the five digits, everything before the TAB, so each
                // seek must report an exact match.
                std::string key = lines[i].substr(0, 6);
                SCOPED_TRACE(key);
                int32_t exact = 0;
                EXPECT_EQ(reader->Seek(key.c_str(), &exact, 0), 0);
                EXPECT_EQ(exact, 1);
                ref<ZelString> line;
                EXPECT_EQ(reader->ReadNext(nullptr, &line), 0);
                EXPECT_STREQ(line->Utf8(), lines[i].c_str());
                // The reader stands between lines, so the first step back returns the line just
                // read and only the second reaches the one before. The first line has none before
                // it and is left out.
                if (i > 0) {
                  EXPECT_EQ(reader->ReadPrev(nullptr, &line), 0);  // the line just read
                  EXPECT_EQ(reader->ReadPrev(nullptr, &line), 0);
                  EXPECT_STREQ(line->Utf8(), lines[i - 1].c_str());
                }
              }
              return kZelOk;
            }),
            0);
}

TEST_F(QueryWordTest, WalksWholeFileBothWaysAcrossChunks) {
  std::vector<std::string> lines = BigLines(6000);
  WriteIndex("/GuideIndexV2/Title", Join(lines));
  ref<QueryWord> reader = Reader();
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ZelCoreArray out(pool, 3);
              // The empty key starts at the first line, and the limit of 100000 is far above the
              // 6000 lines, so the end of the file is what stops the walk.
              EXPECT_EQ(reader->GetNextEntries("", nullptr, 100000, &out), 0);
              EXPECT_EQ(Lines(out), lines);
              EXPECT_TRUE(reader->FAtEnd());
              // Reading on from the end yields the last line first; putting each line in front
              // restores file order for the comparison.
              std::vector<std::string> back;
              ref<ZelString> line;
              while (reader->ReadPrev(nullptr, &line) == 0) back.insert(back.begin(), line->Utf8());
              EXPECT_EQ(back, lines);
              EXPECT_TRUE(reader->FAtStart());
              return kZelOk;
            }),
            0);
}

TEST_F(QueryWordTest, LeadingNewlineAndNearestMatch) {
  WriteIndex("/GuideIndexV2/Title", "\nLOVE\t1\nMain, The\t2\nMAINLY\t3\nMAINS\t4\nWON'T\t5");
  ref<QueryWord> reader = Reader();
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              // Starts at neither 0 nor 1, so a Seek that failed to set it would be noticed.
              int32_t exact = 7;
              EXPECT_EQ(reader->Seek("MAIN", &exact, 0), 0);
              EXPECT_EQ(exact, 0);  // a comma, not a TAB, follows
              ref<ZelString> line;
              EXPECT_EQ(reader->ReadNext(nullptr, &line), 0);
              EXPECT_STREQ(line->Utf8(), "Main, The\t2");
              EXPECT_EQ(reader->Seek("wont", &exact, 0), 0);
              EXPECT_EQ(exact, 1);
              EXPECT_EQ(reader->ReadNext(nullptr, &line), 0);
              EXPECT_STREQ(line->Utf8(), "WON'T\t5");  // the last line has no newline
              EXPECT_EQ(reader->ReadNext(nullptr, &line), errDbNotFound);
              // Nothing sorts at or after ZZZ, so there is no nearest line, while A lands in front
              // of the first one.
              EXPECT_EQ(reader->Seek("ZZZ", &exact, 0), errDbNotFound);
              EXPECT_EQ(reader->Seek("A", &exact, 0), 0);
              EXPECT_TRUE(reader->FAtStart());
              EXPECT_EQ(reader->ReadPrev(nullptr, &line), errDbNotFound);
              // The setting stays on the reader, so it comes after the nearest-match checks. MAINE
              // would fall just before MAINLY and is now refused; the exact key MAINS is still
              // found.
              reader->SetAllowNearest(0);
              EXPECT_EQ(reader->Seek("MAINE", &exact, 0), errDbNotFound);
              EXPECT_EQ(reader->Seek("MAINS", &exact, 0), 0);
              return kZelOk;
            }),
            0);
}

// The BBB line is over three chunks long, so wherever it begins it fills at least two whole chunks
// that hold no line start. A search that probes one of them has to move on to find a line to
// compare.
TEST_F(QueryWordTest, SearchSkipsAChunkWithoutANewline) {
  std::vector<std::string> lines = {"AAA\t1", "BBB\t" + std::string(3 * QueryWord::kChunkBytes, 'b'), "CCC\t3",
                                    "DDD\t4"};
  WriteIndex("/GuideIndexV2/Title", Join(lines));
  ref<QueryWord> reader = Reader();
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              for (const char* key : {"AAA", "BBB", "CCC", "DDD"}) {
                int32_t exact = 0;
                EXPECT_EQ(reader->Seek(key, &exact, 0), 0) << key;
                EXPECT_EQ(exact, 1) << key;
                ref<ZelString> line;
                EXPECT_EQ(reader->ReadNext(nullptr, &line), 0);
                EXPECT_EQ(std::string(line->Utf8()).substr(0, 3), key);
              }
              return kZelOk;
            }),
            0);
}

struct SkipOdd : QueryWord::Filter {
  // Looks only at the last character, so lines must be non-empty and end in a digit. "B\t1" gives
  // 1 and is dropped; "C\t2" gives 0 and is kept.
  int32_t Accept(const char* line) override { return (line[strlen(line) - 1] - '0') % 2 == 0; }
};

TEST_F(QueryWordTest, RangesEndingAtAKeyAndAroundIt) {
  WriteIndex("/GuideIndexV2/Actor", "\nA\t0\nB\t1\nC\t2\nD\t3\nE\t4\nF\t5\nG\t6\n");
  ref<QueryWord> reader = Reader("/GuideIndexV2/Actor");
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ZelCoreArray out(pool, 3);
              EXPECT_EQ(reader->GetPrevEntriesTruncated("E", nullptr, 3, &out), 0);
              EXPECT_EQ(Lines(out), (std::vector<std::string>{"C\t2", "D\t3", "E\t4"}));
              out.Remove(0, out.Count());
              // Only A and B lie at or before B, so the range is filled up to four with the lines
              // that follow.
              EXPECT_EQ(reader->GetEntriesEndingAt("B", nullptr, 4, &out), 0);
              EXPECT_EQ(Lines(out), (std::vector<std::string>{"A\t0", "B\t1", "C\t2", "D\t3"}));
              EXPECT_TRUE(reader->FAtStart());
              ref<SkipOdd> even = new (pool) SkipOdd();
              // The array still holds four lines here, so the two expected ones also show that the
              // call replaces its contents.
              EXPECT_EQ(reader->GetNextEntries("B", even.get(), 2, &out), 0);
              EXPECT_EQ(Lines(out), (std::vector<std::string>{"C\t2", "E\t4"}));
              int32_t before = -1, after = -1;
              // The counts ask for lines before and after the key, and the two outputs return how
              // many were missing. Three before B finds only A, so before is 2; both lines after
              // it exist, so after is 0.
              EXPECT_EQ(reader->LoadRange("B", 3, 2, &before, &after, &out), 0);
              EXPECT_EQ(Lines(out), (std::vector<std::string>{"A\t0", "B\t1", "C\t2", "D\t3"}));
              EXPECT_EQ(before, 2);
              EXPECT_EQ(after, 0);
              EXPECT_EQ(reader->LoadRange("F", 1, 4, &before, &after, &out), 0);
              EXPECT_EQ(Lines(out), (std::vector<std::string>{"E\t4", "F\t5", "G\t6"}));
              EXPECT_EQ(before, 0);
              EXPECT_EQ(after, 3);
              return kZelOk;
            }),
            0);
}

TEST_F(QueryWordTest, LookupAllAndItsLimit) {
  WriteIndex("/GuideIndexV2/Keyword", "\nSTAR\t1\nSTAR TREK\t2\nSTARGATE\t3\nSTARS\t4\nSTONE\t5\n");
  ref<QueryWord> reader = Reader("/GuideIndexV2/Keyword");
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ZelCoreArray out(pool, 3);
              // Four keys begin with STAR, so a limit of 3 fails and a limit of 4 passes. With the
              // third argument 0 the whole key must match, which is why STA finds nothing below.
              EXPECT_EQ(reader->LookupAll("STAR", &out, 1, 3), errDbTooManyMatches);
              out.Remove(0, out.Count());
              EXPECT_EQ(reader->LookupAll("STAR", &out, 1, 4), 0);
              EXPECT_EQ(out.Count(), 4);
              out.Remove(0, out.Count());
              EXPECT_EQ(reader->LookupAll("STARS", &out, 0, 0), 0);
              EXPECT_EQ(Lines(out), std::vector<std::string>{"STARS\t4"});
              out.Remove(0, out.Count());
              EXPECT_EQ(reader->LookupAll("STA", &out, 0, 0), errDbNotFound);
              // Chunks count from zero, so the chunk count itself is the first index past the end.
              EXPECT_EQ(reader->GetFileChunk(reader->ChunkCount()), errDbNotFound);
              return kZelOk;
            }),
            0);
}

TEST_F(QueryWordTest, MissingAndEmptyFiles) {
  ref<QueryWord> reader = new (pool) QueryWord();
  EXPECT_EQ(reader->Open("/GuideIndexV2/Director"), errDbNotFound);
  WriteIndex("/GuideIndexV2/Director", "");
  reader = Reader("/GuideIndexV2/Director");
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ZelCoreArray out(pool, 3);
              // An empty file is no error for the range calls: they return 0 with no lines, unlike
              // ReadNext, which reports errDbNotFound at the end.
              EXPECT_EQ(reader->GetNextEntries("X", nullptr, 5, &out), 0);
              EXPECT_EQ(out.Count(), 0);
              EXPECT_EQ(reader->GetPrevEntriesTruncated("X", nullptr, 5, &out), 0);
              EXPECT_EQ(out.Count(), 0);
              return kZelOk;
            }),
            0);
}

TEST(QueryWordLine, ParsesPayloads) {
  EXPECT_EQ(QueryWord::ParseObjectId("Key\t1a2f").idFile, 0x1a2fu);
  EXPECT_EQ(QueryWord::ParseObjectId("Key\t1a2f").idSubobject, -1);
  EXPECT_EQ(QueryWord::ParseObjectId("Key").idFile, DbNullObjId.idFile);
  const char* text = "a\tb\tc";
  EXPECT_EQ(QueryWord::SkipField(&text), 1);
  EXPECT_STREQ(text, "b\tc");
  // The newline comes before the TAB, so the field search stops there and does not run into the
  // next line.
  const char* none = "ab\ncd\te";
  EXPECT_EQ(QueryWord::SkipField(&none), 0);
}

TEST_F(QueryWordTest, ParseHexListDropsZerosAndTheInterruptedNumber) {
  ZelArray out(pool, 3);
  out.Append(99);
  // A line without a TAB returns 1 and the list keeps its one entry; the next call succeeds and
  // replaces that 99.
  EXPECT_EQ(QueryWord::ParseHexList("NoTab", &out), 1);
  EXPECT_EQ(out.Count(), 1);
  EXPECT_EQ(QueryWord::ParseHexList("K\t1f 0 a3 7", &out), 0);
  ASSERT_EQ(out.Count(), 3);
  EXPECT_EQ(out.Get(0), 0x1fu);
  EXPECT_EQ(out.Get(1), 0xa3u);
  EXPECT_EQ(out.Get(2), 7u);
  // The X cuts off 2b, so only 1f is kept, yet the call still returns 0.
  EXPECT_EQ(QueryWord::ParseHexList("K\t1f 2bX", &out), 0);
  ASSERT_EQ(out.Count(), 1);
}

}  // namespace
