// The guide manager as the box runs it: the real switcher with mfsd over
// sparse disk images and the real master control process, and ApgManager
// started with "-test" and a frame file. Its reader and writer are threads
// (processes) of their own, and the machine steps on the writer thread.
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "events/tests/switcherbox.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zeltime.h"
#include "shell/tests/shelltest.h"
#include "testing/kelurun.h"

namespace {

class ApgManagerBox : public boxtest::SwitcherBoxTest {
 protected:
  void SetUp() override {
    SwitcherBoxTest::SetUp();
    disks_ = MakeDiskPair();
    Install("mfsd", "keluapp");
    Install("mcp", "keluapp");
    ZelTime::Unwarp();
    log_ = std::make_unique<logtest::LogCollector>();
  }
  void TearDown() override {
    // Its threads are processes of the group it was spawned in.
    if (manager_ > 1) kill(-manager_, SIGKILL);
    log_->Stop();
    if (HasFailure()) {
      log_->Print();
      printf("%s\n", kelutest::ReadFile(Root() + "/out/apg.err").c_str());
    }
    SwitcherBoxTest::TearDown();
  }
  boxtest::Env BoxEnv() { return {{"KELU_DISKS", disks_}, {"MFS_DEVICE", "/dev/hda10 /dev/hda11"}}; }
  void StartBox() {
    ASSERT_EQ(Wait(shelltest::Spawn({kelutest::Program("mkmfs"), "/dev/hda10", "/dev/hda11"}, BoxEnv(), "out/mkmfs"),
                   120000),
              0);
    boxtest::Outcome s = Start({"-m"}, BoxEnv());
    ASSERT_EQ(s.status, 0) << s.err << s.out;
    ASSERT_EQ(Run({"-l"}).status, 0);
  }
  std::unique_ptr<logtest::LogCollector> log_;
  std::string disks_;
  pid_t manager_ = 0;
};

TEST_F(ApgManagerBox, InTestingModeTheManagerBootsItselfOnItsWriterThread) {
  StartBox();
  const std::string guide = Root() + "/guide.apg";
  ASSERT_EQ(Wait(shelltest::Spawn({kelutest::Program("mkguide"), "-o", guide, "--generate", "2", "1"}, {},
                                  "out/mkguide"),
                 60000),
            0);
  manager_ = shelltest::Spawn({kelutest::KeluappLink("ApgManager"), "-test", guide}, BoxEnv(), "out/apg");
  ASSERT_GT(manager_, 0);
  // The four start-up steps, then the boot it asked itself for: the
  // transition runs where the writer steps the machine.
  EXPECT_TRUE(log_->Saw("Transition from state INIT to ACQUIRE_MARKER", 60000));
  EXPECT_TRUE(log_->Saw("APG Booting because we got the event to boot now!"));
  const std::string err = kelutest::ReadFile(Root() + "/out/apg.err");
  EXPECT_EQ(err.rfind("Calling Run... \n", 0), 0u) << err;
  EXPECT_NE(err.find("Using a smartSorter!"), std::string::npos) << err;
  EXPECT_NE(err.find("Creating ApgReader"), std::string::npos) << err;
  const std::string out = kelutest::ReadFile(Root() + "/out/apg.out");
  EXPECT_NE(out.find("ApgManager Transition from state INIT to ACQUIRE_MARKER\n"), std::string::npos) << out;
}

}  // namespace
