// Resource texts filled in place: a resource file never makes the format
// read arguments that are not there.
#include "ui/framework/uitextbuild.h"

#include <gtest/gtest.h>

#include "graphics/tests/resourcefixture.h"

namespace {

struct TextBuild : rmtest::ResourceVolume {
  void SetUp() override {
    ResourceVolume::SetUp();
    ASSERT_NE(MakeSystem({MakeGroup(0x20, {{0x11, "%s has %d days, 100%% %x"}, {0x12, "%d%d%d"}, {0x13, "%"}})}), 0u);
    ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
  }
};

TEST_F(TextBuild, PlaceholdersTakeTheArgumentsInOrderAndNothingElse) {
  struct {
    RmId id;
    std::initializer_list<std::string> args;
    const char* text;
  } cases[] = {
      {0x200011, {"Guide", "7"}, "Guide has 7 days, 100% %x"},
      // Missing arguments are empty; extra ones are dropped.
      {0x200012, {"1"}, "1"},
      {0x200012, {"1", "2", "3", "4"}, "123"},
      // A lone "%" at the end stays.
      {0x200013, {"x"}, "%"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, UiFormatRes(c.id, c.args)) << std::hex << c.id;
}

}  // namespace
