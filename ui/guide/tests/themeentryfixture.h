#pragma once
// The standing-search box with the guide's name indexes on the volume and
// probes on the screens the theme chain goes back to.
#include <cstdio>
#include <string>
#include <vector>

#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "ui/recordings/tests/themefixture.h"

namespace themeentrytest {

struct EntryBox : themetest::ThemeBox {
  void SetUp() override {
    ThemeBox::SetUp();
    for (int32_t id : {63, 64, 67, 68, 73}) Use(id, themetest::MakeArrivalScreen);
  }
  // A sorted index of names at path, one "NAME\tpayload" line each.
  void WriteIndex(const char* path, const std::vector<std::string>& names) {
    std::string text = "\n";
    for (const std::string& n : names) text += n + "\t1\n";
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                uint32_t fsid = 0;
                ZelStatus s = FsFile::Put(TmTransaction::Current(), text.data(), static_cast<uint32_t>(text.size()),
                                          &fsid);
                if (s) return s;
                return NmPath::LinkMakingDirectories(pool, path, fsid);
              }),
              0);
  }
  // "NAME00, X" to "NAME<n-1>, X".
  static std::vector<std::string> Names(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) {
      char buf[32];
      snprintf(buf, sizeof buf, "NAME%02d, X", i);
      out.push_back(buf);
    }
    return out;
  }
  // Enters id from the theme list with state.
  template <class Screen>
  Screen* Visit(int32_t id, ThemeState* state) {
    contexts->GotoContext(63, 0, nullptr);
    contexts->GotoContext(id, 0, state);
    EXPECT_EQ(contexts->GetCurrentContextId(), id);
    return dynamic_cast<Screen*>(contexts->GetCurrentContext());
  }
  static std::string At(const ZelString* s) { return s ? std::string(s->Utf8()) : std::string("<none>"); }
};

}  // namespace themeentrytest
