#pragma once
// The guide's box tests' common ground: the real switcher with mfsd over a
// sparse disk pair, its volume made by mkmfs.
#include <string>

#include "events/tests/switcherbox.h"
#include "shell/tests/shelltest.h"
#include "testing/kelurun.h"

namespace guideboxtest {

class GuideBoxTest : public boxtest::SwitcherBoxTest {
 protected:
  void SetUp() override {
    SwitcherBoxTest::SetUp();
    disks_ = MakeDiskPair();
    Install("mfsd", "keluapp");
  }
  boxtest::Env DiskEnv() const { return {{"KELU_DISKS", disks_}, {"MFS_DEVICE", "/dev/hda10 /dev/hda11"}}; }
  // Makes the volume, starts the switcher with mfsd, then the table's rest.
  void FormatAndStart(const boxtest::Env& env) {
    ASSERT_EQ(Wait(shelltest::Spawn({kelutest::Program("mkmfs"), "/dev/hda10", "/dev/hda11"}, env, "out/mkmfs"),
                   120000),
              0);
    boxtest::Outcome s = Start({"-m"}, env);
    ASSERT_EQ(s.status, 0) << s.err << s.out;
    ASSERT_EQ(Run({"-l"}).status, 0);
  }

  std::string disks_;
};

}  // namespace guideboxtest
