// The call status texts: the numbered messages fall back to the general
// one, the call state follows the globals' flag, and storing the line
// already held keeps it.
#include "ui/framework/callstatus.h"

#include <gtest/gtest.h>

#include "graphics/tests/resourcefixture.h"
#include "graphics/uilibglobals.h"

namespace {

struct CallStatus : rmtest::ResourceVolume {
  void SetUp() override {
    ResourceVolume::SetUp();
    ASSERT_NE(MakeSystem({MakeGroup(0x20, {{0x11, "General"}, {0x13, "Busy"}, {0xffff, "Last"}}),
                          MakeGroup(0x21, {{0x0, "Next group"}}),
                          MakeGroup(0x10, {{0x147, "Calling"}, {0x148, "Idle"}})}),
              0u);
    ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
    ASSERT_EQ(CreateUiLibGlobals(), 0);
  }
  void TearDown() override {
    RemoveUiLibGlobals();
    ResourceVolume::TearDown();
  }
};

TEST_F(CallStatus, MessagesFallBackToTheGeneralOne) {
  struct {
    int32_t number;
    const char* text;
  } cases[] = {{-1, "General"}, {0, "General"}, {1, "General"}, {2, "Busy"}, {3, "General"}, {-0x12, "General"},
               // The group's last text, and numbers past the group.
               {0xffee, "Last"}, {0xffef, "General"}, {0xffff, "General"}};
  for (const auto& c : cases) {
    ref<ZelString> text = GetCallStatusMessage(c.number);
    ASSERT_TRUE(text) << c.number;
    EXPECT_STREQ(text->Utf8(), c.text) << c.number;
  }
}

TEST_F(CallStatus, StateTextAndLine) {
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  EXPECT_STREQ(GetCallStateText()->Utf8(), "Idle");
  globals->SetEventFlag(1);
  EXPECT_STREQ(GetCallStateText()->Utf8(), "Calling");

  ref<ZelString> line = new (pool) ZelString("EX|2");
  SetCallStatusText(line);
  ZelString* held = globals->GetServiceCallStatus().get();
  line = nullptr;
  SetCallStatusText(held);
  EXPECT_STREQ(globals->GetServiceCallStatus()->Utf8(), "EX|2");
  SetCallStatusText(nullptr);
  EXPECT_EQ(globals->GetServiceCallStatus().get(), nullptr);
}

}  // namespace
