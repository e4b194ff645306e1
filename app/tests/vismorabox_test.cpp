// keluapp's own vismora on the box: the switcher with mfsd (switcherstart
// -m), the simulated one-input NTSC board under fpgahost and the decoder's
// simulator. With guided setup done it loads the default signal source,
// starts caching input 0 through the real media manager, and stops cleanly
// on SIGTERM.
#include <signal.h>

#include <memory>
#include <string>

#include "platform/avdecoder.h"
#include "runtime/tests/logcapture.h"
#include "shell/tests/boxshell.h"
#include "testing/boardpeer.h"

namespace {

class VismoraBox : public boxshell::BoxShell {
 protected:
  void SetUp() override {
    BoxShell::SetUp();
    Install("vismora", "keluapp");
    log_ = std::make_unique<logtest::LogCollector>();
  }
  void TearDown() override {
    log_->Stop();
    if (HasFailure()) log_->Print();
    if (decoder_ > 0) KeluStopDecoderSimulator(decoder_);
    BoxShell::TearDown();
  }
  std::unique_ptr<logtest::LogCollector> log_;
  pid_t decoder_ = -1;
};

TEST_F(VismoraBox, CachesInputZeroThroughTheMediaManagerAndStopsOnTerm) {
  kelutest::BoardPeer::Options board;
  board.media = KELU_MEDIA_FIXTURES;
  board.manual = false;
  kelutest::BoardPeer peer(board);
  ASSERT_TRUE(peer.Running()) << peer.Log();
  decoder_ = KeluStartDecoderSimulator();
  ASSERT_GT(decoder_, 0);
  StartBox();
  shelltest::Outcome setup = Shell("set db [dbopen]\ntransaction {dbobj [db $db create GeneralConfig] set Complete 2}\n");
  ASSERT_EQ(setup.status, 0) << setup.err;

  boxshell::Env env = BoxEnv();
  env.push_back({"INPUT_COUNT", "1"});
  pid_t vismora = shelltest::Spawn({Tvbin("vismora")}, env, "vismora");
  ASSERT_TRUE(log_->Saw("LoadTunerLocked(): loading 1 signal source(s) on box"));
  ASSERT_TRUE(log_->Saw("StartCaching 0"));
  EXPECT_TRUE(log_->Saw("Mediaswitch Source starting"));
  EXPECT_FALSE(log_->Saw("Error initializing media manager", 0));
  EXPECT_NE(kelutest::ReadFile(Root() + "/vismora.out").find("Initialize with 1 live caches"), std::string::npos);

  ASSERT_EQ(kill(vismora, SIGTERM), 0);
  EXPECT_EQ(Wait(vismora, 60000), 0) << kelutest::ReadFile(Root() + "/vismora.out") << kelutest::ReadFile(Root() + "/vismora.err");
  EXPECT_EQ(access((Root() + "/var/log/reboots").c_str(), F_OK), -1) << "vismora rebooted the box";
}

}  // namespace
