/*
 * Checks which text Formatter passes to Write, how long a text its buffer takes, and what follows
 * when a text is too long. Recorder is the receiving end: Printf leads to its Write, to its
 * Overflow first when the text does not fit, and the tests then compare the recorded texts,
 * Result() and the overflow flag.
 */
#include "runtime/formatter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Recorder : public Formatter {
 public:
  explicit Recorder(int32_t limit, int32_t overflowAnswer = 1)
      : Formatter(limit), answer(overflowAnswer) {}
  // The added 1000 keeps the return value apart from the plain length, so Result() can be seen to
  // hold what Write returned: 11 characters give 1011.
  int32_t Write(const char* text, int32_t length) override {
    texts.emplace_back(text, static_cast<size_t>(length));
    return length + 1000;
  }
  int32_t Overflow() override {
    asked++;
    return answer;
  }
  // Non-zero lets the cut text go on to Write; 0 drops it.
  int32_t answer;
  int32_t asked = 0;
  std::vector<std::string> texts;
};

std::string Text(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += static_cast<char>('a' + i % 26);
  return s;
}

TEST(FormatterTest, ShortTextGoesOutWholeAndTheResultIsKept) {
  Recorder f(4096);
  f.Printf("%s-%d-%05x", "id", -7, 0xbeef);
  ASSERT_EQ(f.texts.size(), 1u);
  EXPECT_EQ(f.texts[0], "id--7-0beef");
  EXPECT_EQ(f.Result(), 1011);
  EXPECT_EQ(f.Overflowed(), 0);
  EXPECT_EQ(f.asked, 0);
}

// {limit, text length, overflow expected, length written}
struct Case {
  int32_t limit;
  size_t length;
  bool overflow;
  size_t written;
};

// A 512-byte buffer takes 511 characters and the terminator. With limit 300, a text of 511
// therefore passes whole, while 512 overflows and is cut to 300.
TEST(FormatterTest, BufferDoublesUpToTheLimitThenCuts) {
  const Case cases[] = {
      {300, 255, false, 255},    // fits the first buffer
      {300, 256, false, 256},    // needs the doubled one
      {300, 400, false, 400},    // longer than the limit, but the 512-byte buffer holds it
      {300, 511, false, 511},
      {300, 512, true, 300},
      {300, 600, true, 300},
      {4096, 3000, false, 3000}, // several doublings
      {4096, 4095, false, 4095},
      {4096, 5000, true, 4096},  // cut keeps exactly limit characters
      {100, 200, false, 200},    // a small limit still passes what the first buffer holds
      {100, 300, true, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + "/" + std::to_string(c.length));
    Recorder f(c.limit);
    std::string text = Text(c.length);
    f.Printf("%s", text.c_str());
    ASSERT_EQ(f.texts.size(), 1u);
    EXPECT_EQ(f.texts[0], text.substr(0, c.written));
    EXPECT_EQ(f.Overflowed(), c.overflow ? 1 : 0);
    EXPECT_EQ(f.asked, c.overflow ? 1 : 0);
    EXPECT_EQ(f.Result(), static_cast<int32_t>(c.written) + 1000);
  }
}

TEST(FormatterTest, OverflowRefusedWritesNothingAndTheFlagStays) {
  Recorder f(300, 0);
  f.Printf("%s", Text(600).c_str());
  EXPECT_TRUE(f.texts.empty());
  EXPECT_EQ(f.Overflowed(), 1);
  EXPECT_EQ(f.asked, 1);

  // A refused text does not block later output, and a later success does not clear the flag.
  f.Printf("%s", "next");
  ASSERT_EQ(f.texts.size(), 1u);
  EXPECT_EQ(f.texts[0], "next");
  EXPECT_EQ(f.Overflowed(), 1);
}

}  // namespace
