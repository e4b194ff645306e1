// Card and service texts cleaned into fixed buffers.
#include "ui/satellite/formatservicetext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Runs FormatServiceText over a table of texts and limits, comparing the returned length, the text
// and the byte just past the given size. The two tests after the table cover arguments that must
// leave the buffer as it was and a text longer than its buffer.
struct Case {
  const char* name;
  std::string source;
  // A wrap or lines of -1 sets no limit, while 0 lines yields an empty text.
  int32_t size, wrap, lines, keepBreaks, keepBlanks;
  const char* expect;
  int32_t length;
};

TEST(FormatServiceText, CleansBreaksAndCuts) {
  const Case cases[] = {
      {"tilde", "a~b", 20, -1, -1, 0, 0, "aSELECTb", 8},
      {"twelve letters in two lines of five", "abcdefghijkl", 20, 5, 2, 0, 0, "abcde\nfghij\n", 12},
      {"line limit 0", "abc", 20, 5, 0, 0, 0, "", 0},
      {"leading blanks move the column", "   abcdef", 20, 6, 3, 0, 0, "abc\ndef", 7},
      {"leading blanks kept", "   abc", 20, -1, -1, 0, 1, "   abc", 6},
      {"CR LF kept", "ab\r\ncd", 20, -1, -1, 1, 0, "ab\n\ncd", 6},
      {"CR LF dropped", "ab\r\ncd", 20, -1, -1, 0, 0, "abcd", 4},
      {"high and control bytes", "a\x80\x01\x7f" "b", 20, 2, 2, 0, 0, "ab", 2},
      {"trailing blanks", "abc   ", 20, -1, -1, 0, 0, "abc", 3},
      {"blanks before a break", "ab  \ncd", 20, -1, -1, 1, 0, "ab\ncd", 5},
      {"tab inside a line", "a\tb", 20, -1, -1, 0, 0, "a        b", 10},
      {"tab at line start", "\tab", 20, 9, 2, 0, 0, "a\nb", 3},
      {"SELECT cut at the column", "ab~c", 20, 4, 2, 0, 0, "abSE\nc", 6},
      {"NUL ends the text", std::string("ab\0cd", 5), 20, -1, -1, 0, 0, "ab", 2},
      {"buffer full", "abcdef", 4, -1, -1, 0, 0, "abc", 3},
      {"a line break takes the last place", "abcdef", 5, 3, 2, 0, 0, "abc\n", 4},
      {"card box: 2 lines of 40", std::string(100, 'x'), 82, 40, 2, 1, 0, nullptr, 82},
  };
  for (const Case& c : cases) {
    char out[128];
    // The filler makes a write at out[c.size] visible; sizes must therefore stay below 128.
    memset(out, 'z', sizeof out);
    int32_t n = FormatServiceText(c.source.data(), static_cast<int32_t>(c.source.size()), out, c.size, c.wrap,
                                  c.lines, c.keepBreaks, c.keepBlanks);
    if (c.expect) {
      EXPECT_EQ(n, c.length) << c.name;
      EXPECT_STREQ(out, c.expect) << c.name;
    } else {
      // 40 + 1 + 40 = 81 characters, and the NUL takes byte 82. The break that would end the
      // second line finds no room, unlike in the twelve-letter case.
      EXPECT_EQ(n, 81) << c.name;
      EXPECT_EQ(std::string(out), std::string(40, 'x') + "\n" + std::string(40, 'x')) << c.name;
    }
    EXPECT_EQ(out[c.size], 'z') << c.name << ": written past the buffer";
  }
}

TEST(FormatServiceText, UnusableArgumentsLeaveTheBufferAlone) {
  char out[8] = "stale";
  EXPECT_EQ(FormatServiceText(nullptr, 3, out, 8, -1, -1, 0, 0), 0);
  EXPECT_EQ(FormatServiceText("abc", 0, out, 8, -1, -1, 0, 0), 0);
  EXPECT_EQ(FormatServiceText("abc", 3, out, 0, -1, -1, 0, 0), 0);
  EXPECT_EQ(FormatServiceText("abc", 3, nullptr, 8, -1, -1, 0, 0), 0);
  EXPECT_STREQ(out, "stale");
}

TEST(FormatServiceText, ASmallerBufferThanTheTextIsClearedAndTakesWhatFits) {
  char out[6] = "stale";
  const char text[] = "a new card text";
  // Six bytes hold five characters and the NUL, so the text stops after "a new".
  EXPECT_EQ(FormatServiceText(text, static_cast<int32_t>(strlen(text)), out, 6, -1, -1, 0, 0), 5);
  EXPECT_STREQ(out, "a new");
}

}  // namespace
