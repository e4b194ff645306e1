// Packed program keys against hand-made words, the id texts, the capture
// request's program id, the bounded error text and the error filter.
#include "pvr/recorder/tvdbutil.h"

#include <gtest/gtest.h>

#include <string>

#include "db/core/dbstatus.h"
#include "pvr/recorder/tests/recorderfixture.h"

namespace {

constexpr uint64_t K(uint32_t high, uint32_t low) { return (static_cast<uint64_t>(high) << 32) | low; }

TEST(PackedKeys, TextsPackIntoTheirWords) {
  struct Case {
    const char* text;
    bool tms;
    uint64_t key;
    const char* formatted;
  } cases[] = {
      {"SH123456", true, K(0x02534800, 123456), "SH00123456"},  // six digits print as eight
      {"EP0123456789", true, K(0x03455000, 123456789), "EP0123456789"},
      {"EP9999999999", true, K(0x03455002, 0x540BE3FF), "EP9999999999"},  // 34 bits
      {"SHX23456", true, 0, "NULL"},
      {"SH12345", true, 0, "NULL"},
      {"A123", false, K(0x04000000, 123), "A123"},
      {"A", false, 0, "NULL"},
      {"Ax1", false, 0, "NULL"},
      {"CR12", false, 0, "NULL"},
      {"JG5", false, 0, "NULL"},
      {"42", false, K(0x01000000, 42), "42"},
      // The sign bits stop below the kind byte: the key stays of kind 1.
      {"-5", false, K(0x01FFFFFF, 0xFFFFFFFB), "4294967291"},
      {"A-7", false, 0, "NULL"},
  };
  for (const Case& c : cases) {
    uint64_t key = c.tms ? TvDbUtil::PackTmsId(c.text) : TvDbUtil::PackServerId(c.text);
    EXPECT_EQ(key, c.key) << c.text;
    EXPECT_EQ(TvDbUtil::FormatPackedId(key), c.formatted) << c.text;
  }
  EXPECT_EQ(TvDbUtil::FormatPackedId(K(0x09000000, 1)), "???");
}

TEST(PackedKeys, TagsPrefixesAndNumbers) {
  uint64_t series = TvDbUtil::PackTagProgramId('E', 'P', 1230000);
  EXPECT_EQ(TvDbUtil::FormatPackedId(series), "SH00000123");
  uint64_t episode = TvDbUtil::PackTagProgramId('E', 'P', 9999999999ull);
  EXPECT_EQ(TvDbUtil::FormatPackedId(episode), "EP9999999999");
  EXPECT_EQ(TvDbUtil::FormatPackedId(TvDbUtil::PackTagProgramId('M', 'V', 20000)), "MV0000020000");

  int32_t isShort = -1;
  EXPECT_EQ(TvDbUtil::GetPackedIdNumber(series, &isShort), 123u);
  EXPECT_EQ(isShort, 1);
  EXPECT_EQ(TvDbUtil::GetPackedIdNumber(episode, &isShort), 9999999999ull);
  EXPECT_EQ(isShort, 0);
  EXPECT_EQ(TvDbUtil::GetPackedIdNumber(TvDbUtil::PackServerId("A77"), &isShort), 77u);
  EXPECT_EQ(TvDbUtil::GetPackedIdNumber(0, &isShort), 0u);
  EXPECT_EQ(TvDbUtil::GetPackedIdPrefix(episode), "EP");
  EXPECT_EQ(TvDbUtil::GetPackedIdPrefix(TvDbUtil::PackServerId("42")), "???");
}

TEST(PackedKeys, NormalizedTmsIds) {
  struct Case {
    const char* in;
    int32_t answer;
    const char* out;
  } cases[] = {{"SH123456", 1, "SH123456"},
               {"EP0012340000", 1, "SH001234"},
               {"EP0012345678", 0, "EP0012345678"},
               {"MV123456", 0, "MV123456"},
               {"SH12345678", 0, "SH12345678"}};
  for (const Case& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(TvDbUtil::NormalizeTmsId(&text), c.answer) << c.in;
    EXPECT_EQ(text, c.out);
  }
}

TEST(TvDbUtilText, CaptureRequestIdsAndErrorTexts) {
  // 'a' = 0x61; rotl(0x61, 5) ^ 'b' = 0xC42.
  EXPECT_EQ(TvDbUtil::MakeCaptureRequestProgramId("ab"), "CRProgram3138");
  EXPECT_EQ(TvDbUtil::MakeCaptureRequestProgramId(""), "CRProgram0");

  EXPECT_EQ(TvDbUtil::CombineErrorText(nullptr, "x"), "x");
  EXPECT_EQ(TvDbUtil::CombineErrorText("", "x"), "x");
  EXPECT_EQ(TvDbUtil::CombineErrorText("a", "b"), "a\nb");
  std::string old(1999, 'o');
  std::string combined = TvDbUtil::CombineErrorText(old.c_str(), "new");
  EXPECT_EQ(combined.size(), 2003u);
  EXPECT_EQ(combined.substr(0, 4), "...o");
  EXPECT_EQ(combined.substr(combined.size() - 4), "\nnew");
  EXPECT_EQ(TvDbUtil::CombineErrorText(std::string(1000, 'o').c_str(), std::string(999, 'n').c_str()).size(), 2000u);

  int32_t day = 0, seconds = -1;
  TvDbUtil::MaxTime().ToDaySeconds(&day, &seconds);
  EXPECT_EQ(day, 24855);
  EXPECT_EQ(seconds, 0);
}

struct ErrorFilter : rectest::RecorderVolume {};

TEST_F(ErrorFilter, OnlyLastingErrorsAreLogged) {
  Logged();
  for (ZelStatus s : {ZelStatus{kZelOk}, ZelStatus{errTmActiveLockConflict}, ZelStatus{errDbRetryNow}})
    EXPECT_EQ(TvDbUtil::LogError(885, s), s);
  EXPECT_EQ(TvDbUtil::LogError(985, errDbNotFound), errDbNotFound);
  std::vector<std::string> lines = Logged();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("TvDbUtil"), std::string::npos);
  EXPECT_NE(lines[0].find(" at line 985"), std::string::npos);
}

}  // namespace
