// kelures' listing: the recorder's values once each with the value the
// recorder expects, and a value given on the command line winning over the
// table's.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "testing/kelutest.h"

namespace {

struct Listing {
  int rc = -1;
  std::string checksum;
  std::map<uint32_t, std::string> texts;
  std::map<uint32_t, int> counts;
};

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

Listing List(const std::string& args) {
  Listing l;
  std::string file = kelutest::Root() + "/res.txt";
  int rc = system((kelutest::Program("kelures") + " " + args + " > " + file + " 2>&1").c_str());
  l.rc = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  std::istringstream in(kelutest::ReadFile(file));
  std::string word, hex;
  in >> word >> l.checksum;
  if (l.rc == 0) {
    EXPECT_EQ(word, "checksum");
  }
  while (in >> word >> hex) {
    uint32_t id = static_cast<uint32_t>(std::stoul(word, nullptr, 16));
    l.texts[id] = Unhex(hex);
    l.counts[id]++;
  }
  return l;
}

TEST(KeluResTest, ListsTheRecorderValuesOnce) {
  Listing l = List("");
  ASSERT_EQ(l.rc, 0);
  const std::pair<uint32_t, const char*> expected[] = {
      // Times: creation lead, the phases' leads and windows, allocation,
      // check and update, cleanup, the live cache and the policy's windows.
      {0x180013, "14400"}, {0x180014, "60"}, {0x180015, "5"}, {0x180016, "10"}, {0x180017, "5"},
      {0x180018, "5"}, {0x180019, "5"}, {0x18001A, "0"}, {0x18001B, "1"}, {0x18001C, "5"}, {0x18001D, "2"},
      {0x18001E, "0"}, {0x18001F, "1"}, {0x180020, "60"}, {0x180021, "10"}, {0x180022, "30"},
      {0x180023, "60"}, {0x180024, "30"}, {0x180025, "5"}, {0x180026, "60"}, {0x180027, "5"},
      {0x180028, "5"}, {0x180029, "1800"}, {0x18002A, "204800"}, {0x18002B, "604800"},
      {0x18002C, "604800"}, {0x18002D, "86400"}, {0x18002E, "86400"}, {0x180036, "28"},
      {0x180050, "2000"},
      // The scheduler's windows: repeating manual recordings, daily data, suggestions.
      {0x180011, "14"}, {0x18002F, "2"}, {0x180031, "1"}, {0x180032, "6"}, {0x180033, "3600"},
      {0x180037, "7"},
      // Strings.
      {0x180030, "DAILYDATA"}, {0x180035, "7"}, {0x160011, "1 2 3 4 5 6 7 8"}, {0xA0011, "Movies"},
      {0xA0018, "Music"},
      // Qualities, descending, and the live cache's; the record screens'
      // fixed quality is choice 0's.
      {0x120014, "75"}, {0x120015, "100"}, {0x120016, "75"}, {0x120017, "50"}, {0x120018, "25"},
      // Rows: antenna (class 2) choice 0 and 3, class 1 choice 2 in both
      // groups, a resolution and the last filter byte of the last row.
      {0x120059, "6000000"}, {0x12005A, "8000000"}, {0x120071, "2000000"}, {0x120072, "3000000"},
      {0x120049, "3000000"}, {0x130049, "3000000"}, {0x13004A, "4500000"}, {0x12005B, "0"},
      {0x120078, "0"}, {0x130078, "0"}, {0x130019, "6000000"},
      // Sizes: live cache on satellite, estimates, data capture.
      {0x120079, "6000000"}, {0x12007B, "4000000"}, {0x12007C, "2"}, {0x12007D, "6000000"},
      {0x12007E, "2000000"}, {0x12007F, "2000000"},
  };
  for (const auto& [id, text] : expected) {
    SCOPED_TRACE(testing::Message() << std::hex << id);
    EXPECT_EQ(l.counts[id], 1);
    EXPECT_EQ(l.texts[id], text);
  }
  // Every row value of both groups is there, and the rates descend with
  // the choice on every input class.
  for (uint32_t base : {0x120019u, 0x130019u}) {
    for (uint32_t id = base; id < base + 96; id++) EXPECT_EQ(l.counts[id], 1) << std::hex << id;
    for (uint32_t c = 0; c < 3; c++) {
      for (uint32_t q = 1; q < 4; q++) {
        uint32_t row = base + 32 * c + 8 * q;
        EXPECT_LT(std::stol(l.texts[row]), std::stol(l.texts[row - 8])) << std::hex << row;
        EXPECT_LE(std::stol(l.texts[row]), std::stol(l.texts[row + 1])) << std::hex << row;
      }
    }
  }
  for (const auto& [id, n] : l.counts) EXPECT_EQ(n, 1) << std::hex << id;
}

TEST(KeluResTest, CommandLineWinsOverTheTable) {
  Listing l = List("0x180014=7 0x120015=90 0x180014=8");
  ASSERT_EQ(l.rc, 0);
  EXPECT_EQ(l.texts[0x180014], "7");
  EXPECT_EQ(l.counts[0x180014], 1);
  EXPECT_EQ(l.texts[0x120015], "90");
  EXPECT_EQ(l.counts[0x120015], 1);
  EXPECT_EQ(l.texts[0x180015], "5");
  EXPECT_NE(List("0x180014").rc, 0);
}

}  // namespace
