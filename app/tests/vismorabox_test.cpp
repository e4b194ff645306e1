// keluapp's own vismora on the box: the switcher with mfsd (switcherstart
// -m), the simulated one-input NTSC board under fpgahost and the decoder's
// simulator. With guided setup done it loads the default signal source,
// starts caching input 0 through the real media manager, and stops cleanly
// on SIGTERM.
#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/avdecoder.h"
#include "platform/frontpanel.h"
#include "platform/osddevice.h"
#include "runtime/tests/logcapture.h"
#include "shell/tests/boxshell.h"
#include "testing/boardpeer.h"

namespace {

// ffprobe's count of the pictures it decodes in the file, -1 when it reads none.
int FfprobePictures(const std::string& path) {
  std::string command = std::string(KELU_FFPROBE) +
                        " -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames"
                        " -of default=nw=1:nk=1 '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  int frames = -1;
  if (fscanf(pipe, "%d", &frames) != 1) frames = -1;
  pclose(pipe);
  return frames;
}

// The parent of process pid, 0 when it cannot be read.
pid_t ParentOf(pid_t pid) {
  std::string stat = kelutest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  int parent = 0;
  if (close == std::string::npos || sscanf(stat.c_str() + close + 1, " %*c %d", &parent) != 1) return 0;
  return parent;
}

// Whether a process below root (its threads are processes) shows a title
// starting with `title`.
bool HasDescendantTitled(pid_t root, const std::string& title) {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* e = readdir(proc)) {
    pid_t pid = static_cast<pid_t>(atoi(e->d_name));
    if (pid <= 0 || kelutest::ReadFile("/proc/" + std::string(e->d_name) + "/cmdline").rfind(title, 0) != 0) continue;
    for (pid_t up = ParentOf(pid); up > 1 && !found; up = ParentOf(up)) found = up == root;
    if (found) break;
  }
  closedir(proc);
  return found;
}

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
    peer_.reset();
    if (decoder_ > 0) KeluStopDecoderSimulator(decoder_);
    BoxShell::TearDown();
  }
  // vismora on one input, caching and serving the bus.
  void StartWithBus(pid_t* vismora) {
    boxshell::Env env = BoxEnv();
    env.push_back({"INPUT_COUNT", "1"});
    *vismora = shelltest::Spawn({Tvbin("vismora")}, env, "vismora");
    ASSERT_TRUE(log_->Saw("StartCaching 0"));
    ASSERT_TRUE(kelutest::Eventually([&] {
      return kelutest::ReadFile(Root() + "/vismora.out").find("Bus services started.") != std::string::npos;
    })) << kelutest::ReadFile(Root() + "/vismora.out");
  }
  // The simulated board under fpgahost and the decoder's simulator; with
  // `osd` the display's device too.
  void StartDevices(bool osd) {
    kelutest::BoardPeer::Options board;
    board.media = KELU_MEDIA_FIXTURES;
    board.manual = false;
    peer_ = std::make_unique<kelutest::BoardPeer>(board);
    ASSERT_TRUE(peer_->Running()) << peer_->Log();
    decoder_ = KeluStartDecoderSimulator();
    ASSERT_GT(decoder_, 0);
    if (osd) {
      ASSERT_TRUE(KeluOsdDeviceCreate(1u << 20));
    }
  }
  // kelutv with `args` against the running box: its exit status, its
  // output in *out.
  int Kelutv(const std::vector<std::string>& args, const std::string& tag, std::string* out) {
    std::vector<std::string> argv = {kelutest::Program("kelutv")};
    argv.insert(argv.end(), args.begin(), args.end());
    boxshell::Env env = BoxEnv();
    env.push_back({"KELUTV_WAIT_MS", std::to_string(kelutest::kPatienceMs)});
    int status = Wait(shelltest::Spawn(argv, env, tag));
    *out = kelutest::ReadFile(Root() + "/" + tag + ".out") + kelutest::ReadFile(Root() + "/" + tag + ".err");
    return status;
  }
  // With master control running, the scheduler registers its actions and
  // the thread's first pass (both watches never taken) has one rebuild run;
  // the prioritizer registers too and its initialisation runs. mcp starts
  // beside vismora, or with `mcpLate` once vismora's start is done.
  void MasterControlRunsTheFirstRebuild(bool mcpLate) {
    ASSERT_NO_FATAL_FAILURE(StartDevices(false));
    Install("mcp", "keluapp");
    StartBox();
    shelltest::Outcome setup = Shell("set db [dbopen]\ntransaction {dbobj [db $db create GeneralConfig] set Complete 2}\n");
    ASSERT_EQ(setup.status, 0) << setup.err;

    boxshell::Env env = BoxEnv();
    env.push_back({"INPUT_COUNT", "1"});
    pid_t mcp = mcpLate ? -1 : shelltest::Spawn({Tvbin("mcp")}, env, "mcp");
    pid_t vismora = shelltest::Spawn({Tvbin("vismora")}, env, "vismora");
    if (mcpLate) {
      ASSERT_TRUE(log_->Saw("The box's start is done"));
      mcp = shelltest::Spawn({Tvbin("mcp")}, env, "mcp");
    }
    EXPECT_TRUE(log_->Saw("SimAndSched:"));
    EXPECT_TRUE(log_->Saw("DataChanged:Completed"));
    // A data change from another program (sources changed) runs another.
    shelltest::Outcome sent = Shell("event send 23 13 {}\n");
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(log_->Count("DataChanged:Completed", 2), 2);
    EXPECT_FALSE(log_->Saw("Error returned from HandleDataChanged", 0));
    // The prioritizer registered beside it and master control ran its start.
    EXPECT_TRUE(log_->Saw("Ready for abuse. Go stress-tests."));

    ASSERT_EQ(kill(vismora, SIGTERM), 0);
    EXPECT_EQ(Wait(vismora, 60000), 0) << kelutest::ReadFile(Root() + "/vismora.out") << kelutest::ReadFile(Root() + "/vismora.err");
    ASSERT_EQ(kill(mcp, SIGTERM), 0);
    Wait(mcp, 60000);
    EXPECT_EQ(access((Root() + "/var/log/reboots").c_str(), F_OK), -1) << "vismora rebooted the box";
  }
  std::unique_ptr<logtest::LogCollector> log_;
  std::unique_ptr<kelutest::BoardPeer> peer_;
  pid_t decoder_ = -1;
};

// "/Setup" with one source carrying 3 and 5 (default 3), guided setup
// done; prints channel 5's reference as FILE/SUB.
const char* const kLineup = R"(set db [dbopen]
transaction {
  set st [db $db create Station]; dbobj $st set CallSign KFIV; dbobj $st set Name Five
  set setup [db $db create Setup]
  set src [db $db createsub SignalSource $setup]; dbobj $setup add Source $src
  foreach n {3 5} {
    set ch [db $db createsub Channel $setup]; dbobj $ch set Number $n; dbobj $ch set Station $st
    dbobj $src add Channel $ch
    if {$n == 5} {set five "[dbobj $ch fsid]/[dbobj $ch subobjid]"}
  }
  dbobj [db $db create GeneralConfig] set Complete 2
}
puts -nonewline $five
)";

TEST_F(VismoraBox, CachesInputZeroThroughTheMediaManagerAndStopsOnTerm) {
  ASSERT_NO_FATAL_FAILURE(StartDevices(false));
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
  // The scheduler came up beside the video side (its disk figures).
  EXPECT_TRUE(log_->Saw("DISK SPACE: Total:"));

  ASSERT_EQ(kill(vismora, SIGTERM), 0);
  EXPECT_EQ(Wait(vismora, 60000), 0) << kelutest::ReadFile(Root() + "/vismora.out") << kelutest::ReadFile(Root() + "/vismora.err");
  EXPECT_EQ(access((Root() + "/var/log/reboots").c_str(), F_OK), -1) << "vismora rebooted the box";
}

TEST_F(VismoraBox, MasterControlRunsTheSchedulersFirstRebuild) { MasterControlRunsTheFirstRebuild(false); }

// vismora's clients register before master control has come up: the
// registrations nobody heard go again.
TEST_F(VismoraBox, MasterControlStartedAfterVismoraRunsTheFirstRebuild) { MasterControlRunsTheFirstRebuild(true); }

// The run command: the video bus services answer kelutv, live viewing
// reaches the output, and what the decoder got is a stream ffprobe reads.
TEST_F(VismoraBox, KelutvPlaysLiveAndChangesChannelOverTheBus) {
  ASSERT_NO_FATAL_FAILURE(StartDevices(false));
  // Programs started by hand are known by their default keys: vismora
  // serves the bus, kelutv is the "Test" row.
  setenv("kelukeys", "false", 1);
  StartBox();
  unsetenv("kelukeys");
  shelltest::Outcome lineup = Shell(kLineup);
  ASSERT_EQ(lineup.status, 0) << lineup.err;
  std::string five = lineup.out.substr(0, lineup.out.find('\n'));
  ASSERT_NE(five.find('/'), std::string::npos) << five;

  pid_t vismora = -1;
  ASSERT_NO_FATAL_FAILURE(StartWithBus(&vismora));

  std::string out;
  ASSERT_EQ(Kelutv({"live"}, "live", &out), 0) << out;
  EXPECT_NE(out.find("kelutv live: 0"), std::string::npos) << out;
  EXPECT_TRUE(log_->Saw("PlayLive 0"));
  EXPECT_EQ(Kelutv({"channel", five}, "channel", &out), 0) << out;
  EXPECT_NE(out.find("kelutv channel: 0"), std::string::npos) << out;
  // A reference nobody carries fails, and says so.
  EXPECT_EQ(Kelutv({"channel", "999999/1"}, "nochannel", &out), 2) << out;
  // The recorder's cancel service answers for a recording nobody has.
  EXPECT_EQ(Kelutv({"cancel", "999999", "16", "by hand"}, "cancel", &out), 2) << out;
  EXPECT_NE(out.find("TvCancelRecordingFailed"), std::string::npos) << out;
  EXPECT_NE(out.find("kelutv cancel: 0x1"), std::string::npos) << out;

  // Whole pictures, as the decoder lists those it showed; bytes alone may
  // stop inside the first.
  std::string pictures = Root() + "/var/decoder/mpeg0v.m2v";
  EXPECT_TRUE(kelutest::Eventually([&] {
    std::string shown = kelutest::ReadFile(Root() + "/var/decoder/mpeg0v.pictures");
    return std::count(shown.begin(), shown.end(), '\n') >= 2;
  }));
  ASSERT_EQ(kill(vismora, SIGTERM), 0);
  EXPECT_EQ(Wait(vismora, 60000), 0) << kelutest::ReadFile(Root() + "/vismora.out")
                                      << kelutest::ReadFile(Root() + "/vismora.err");
  KeluStopDecoderSimulator(decoder_);
  decoder_ = -1;
  EXPECT_GT(FfprobePictures(pictures), 0);
}

// kelures' table as the box's resources (its listing: a checksum line, then
// an id and its text in hex a line), for the recorder's times.
const char* const kResources = R"(set db [dbopen]
set f [open $env(KELU_ROOT)/resources.out]
set checksum [lindex [gets $f] 1]
array set groups {}
while {[gets $f line] >= 0} {
  scan [lindex $line 0] %x id
  lappend groups([expr {$id >> 16}]) $id [binary format H* [lindex $line 1]]
}
close $f
set made {}
foreach number [array names groups] {
  lappend made [transaction {
    set g [db $db create ResourceGroup]
    dbobj $g set Id [expr {$number << 16}]
    foreach {id text} $groups($number) {
      set item [db $db createsub ResourceItem $g]
      dbobj $item set Id $id
      if {$text ne ""} {dbobj $item set String $text}
      dbobj $g add Item $item
    }
    dbobj $g fsid
  }]
}
transaction {
  set s [db $db create SwSystem]
  dbobj $s set Name run; dbobj $s set Active 1; dbobj $s set ResourceChecksum $checksum
  foreach fsid $made {dbobj $s add ResourceGroup [db $db openid $fsid]}
}
)";

// A recording of channel 5 from `ahead` seconds on, ten minutes long.
std::string ScheduleFive(int ahead) {
  return R"(set db [dbopen]
set start [expr {[clock seconds] + )" + std::to_string(ahead) + R"(}]
transaction {
  foreach src [dbobj [db $db open /Setup] get Source] {
    foreach ch [dbobj $src get Channel] {if {[dbobj $ch get Number] == 5} {set station [dbobj $ch get Station]}}
  }
  set program [db $db create Program]; dbobj $program set Title Conflict
  set r [db $db create Recording]
  foreach {name value} {State 6 SelectionType 3 Score 0 BitRate 0} {dbobj $r set $name $value}
  set expires [expr {$start + 3600}]
  dbobj $r set ExpirationDate [expr {$expires / 86400}]; dbobj $r set ExpirationTime [expr {$expires % 86400}]
  set s [db $db createsub Showing $r]
  dbobj $s set Date [expr {$start / 86400}]; dbobj $s set Time [expr {$start % 86400}]
  dbobj $s set Duration 600; dbobj $s set Program $program; dbobj $s set Station $station
  dbobj $r set Showing $s
  set b [db $db createsub RecordingBehavior $r]
  foreach {name value} {DiskBehavior 1 PresentationBehavior 1 ProgramGuideBehavior 1 TunerBehavior 1} {
    dbobj $b set $name $value
  }
  dbobj $r set RecordingBehavior $b
}
)";
}

// While the only tuner records channel 5, one live session asks for
// channel 3: the question reaches every live session, and a client that
// only waits for one answers it for the session that asked.
TEST_F(VismoraBox, AConflictQuestionReachesEveryLiveSession) {
  ASSERT_NO_FATAL_FAILURE(StartDevices(false));
  setenv("kelukeys", "false", 1);
  StartBox();
  unsetenv("kelukeys");
  // Channels 3 and 5 on stations of their own, on an antenna source (the
  // live cache's bit rate follows the signal type); prints channel 3's
  // reference.
  shelltest::Outcome lineup = Shell(R"(set db [dbopen]
transaction {
  set setup [db $db create Setup]
  set src [db $db createsub SignalSource $setup]; dbobj $src set SignalType 1; dbobj $setup add Source $src
  foreach {n call} {3 KTRE 5 KFIV} {
    set st [db $db create Station]; dbobj $st set CallSign $call; dbobj $st set Name $call
    set ch [db $db createsub Channel $setup]; dbobj $ch set Number $n; dbobj $ch set Station $st
    dbobj $src add Channel $ch
    if {$n == 3} {set three "[dbobj $ch fsid]/[dbobj $ch subobjid]"}
  }
  dbobj [db $db create GeneralConfig] set Complete 2
}
puts -nonewline $three
)");
  ASSERT_EQ(lineup.status, 0) << lineup.err;
  std::string three = lineup.out.substr(0, lineup.out.find('\n'));
  ASSERT_NE(three.find('/'), std::string::npos) << three;
  ASSERT_EQ(Wait(shelltest::Spawn({kelutest::Program("kelures")}, BoxEnv(), "resources")), 0)
      << kelutest::ReadFile(Root() + "/resources.err");
  shelltest::Outcome resources = Shell(kResources);
  ASSERT_EQ(resources.status, 0) << resources.err;

  pid_t vismora = -1;
  ASSERT_NO_FATAL_FAILURE(StartWithBus(&vismora));
  shelltest::Outcome scheduled = Shell(ScheduleFive(5));
  ASSERT_EQ(scheduled.status, 0) << scheduled.err;
  ASSERT_TRUE(log_->Saw("StartRecording 0", 120000));

  // The waiting client is the service's session (its attach answered)
  // before the question is asked.
  boxshell::Env tvEnv = BoxEnv();
  tvEnv.push_back({"KELUTV_WAIT_MS", std::to_string(kelutest::kPatienceMs)});
  pid_t answerer = shelltest::Spawn({kelutest::Program("kelutv"), "answer", "yes"}, tvEnv, "answer");
  ASSERT_TRUE(kelutest::Eventually([&] {
    return kelutest::ReadFile(Root() + "/answer.out").find("VideoDone") != std::string::npos;
  })) << kelutest::ReadFile(Root() + "/answer.out");
  std::string out;
  int asked = Kelutv({"channel", three}, "channel", &out);
  int answered = Wait(answerer);
  std::string answer = kelutest::ReadFile(Root() + "/answer.out") + kelutest::ReadFile(Root() + "/answer.err");
  EXPECT_EQ(answered, 0) << answer;
  EXPECT_NE(answer.find("VideoConflictQuestion"), std::string::npos) << answer;
  // The asking session is asked too; the other's yes grants its change,
  // where the default after 49 s would refuse it.
  EXPECT_NE(out.find("VideoConflictQuestion"), std::string::npos) << out;
  EXPECT_EQ(asked, 0) << out;
  EXPECT_NE(out.find("completed: 1"), std::string::npos) << out;

  ASSERT_EQ(kill(vismora, SIGTERM), 0);
  EXPECT_EQ(Wait(vismora, 60000), 0) << kelutest::ReadFile(Root() + "/vismora.out")
                                      << kelutest::ReadFile(Root() + "/vismora.err");
}

// The interface's start gives the scheduler the interface's own abort
// check: with a screen shown a moment ago the scheduler's next rebuild
// holds back for the viewer, though no key was pressed.
TEST_F(VismoraBox, TheSchedulerHoldsBackWhileTheShownScreenIsNew) {
  ASSERT_NO_FATAL_FAILURE(StartDevices(true));
  Install("mcp", "keluapp");
  StartBox();
  shelltest::Outcome setup = Shell("set db [dbopen]\ntransaction {dbobj [db $db create GeneralConfig] set Complete 2}\n");
  ASSERT_EQ(setup.status, 0) << setup.err;

  boxshell::Env env = BoxEnv();
  env.push_back({"INPUT_COUNT", "1"});
  env.push_back({"KELU_SCHED_ABORT_PAUSE_TICKS", "6"});
  pid_t mcp = shelltest::Spawn({Tvbin("mcp")}, env, "mcp");
  pid_t vismora = shelltest::Spawn({Tvbin("vismora")}, env, "vismora");
  ASSERT_TRUE(log_->Saw("User interface started: first screen 2", 60000));
  // A data change from another program (sources changed) runs a rebuild;
  // once the first screen is shown, one holds back.
  EXPECT_TRUE(kelutest::Eventually([&] {
    if (Shell("event send 23 13 {}\n").status != 0) return false;
    return log_->Saw("Abr-- reason changed from 'None' to 'UI'", 2000);
  }));

  ASSERT_EQ(kill(vismora, SIGTERM), 0);
  EXPECT_EQ(Wait(vismora, 60000), 0) << kelutest::ReadFile(Root() + "/vismora.out") << kelutest::ReadFile(Root() + "/vismora.err");
  ASSERT_EQ(kill(mcp, SIGTERM), 0);
  Wait(mcp, 60000);
}

// The start fills every seam and hook of the box's composition and skips
// no step: each one left empty or skipped would say so in the log. Another
// program's state request reaches the recorder, whose reply carries the
// requester's id.
TEST_F(VismoraBox, TheStartFillsEverySeamAndSkipsNoStep) {
  ASSERT_NO_FATAL_FAILURE(StartDevices(true));
  StartBox();
  shelltest::Outcome setup = Shell("set db [dbopen]\ntransaction {dbobj [db $db create GeneralConfig] set Complete 2}\n");
  ASSERT_EQ(setup.status, 0) << setup.err;

  boxshell::Env env = BoxEnv();
  env.push_back({"INPUT_COUNT", "1"});
  pid_t vismora = shelltest::Spawn({Tvbin("vismora")}, env, "vismora");
  ASSERT_TRUE(log_->Saw("The box's start is done", 60000));
  EXPECT_TRUE(log_->Saw("the parental and satellite channel checks are in place", 0));
  EXPECT_EQ(log_->Count(" is empty", 0, 0), 0);
  EXPECT_EQ(log_->Count("is not there: skipped", 0, 0), 0);

  // Request 7 with id 4660 (the words go big-endian): the screens answer
  // with sub-code 1, the recorder with sub-code 3.
  shelltest::Outcome state = Shell(
      "proc on {type sub} {global EventData got; if {$sub == 3} {binary scan $EventData II a b; set got \"$a $b\"}}\n"
      "event register 27 on\n"
      "event send 20 [binary format II 7 4660]\n"
      "after " + std::to_string(kelutest::kPatienceMs / 2) + " {set got none}\n"
      "vwait got\n"
      "puts -nonewline $got\n");
  EXPECT_EQ(state.out, "0 4660\n") << state.err;

  ASSERT_EQ(kill(vismora, SIGTERM), 0);
  EXPECT_EQ(Wait(vismora, 60000), 0) << kelutest::ReadFile(Root() + "/vismora.out") << kelutest::ReadFile(Root() + "/vismora.err");
}

// The interface on the display: the first screen is the central menu's
// stand-in, uisnap saves its dump and picture, the front panel's keys reach
// the screens, and the stop removes the interface's lock file.
TEST_F(VismoraBox, InterfaceShowsTheFirstScreenAndStops) {
  ASSERT_NO_FATAL_FAILURE(StartDevices(true));
  pid_t micro = KeluFrontPanelStart();
  ASSERT_GT(micro, 0);
  setenv("kelukeys", "false", 1);
  StartBox();
  unsetenv("kelukeys");
  shelltest::Outcome setup = Shell("set db [dbopen]\ntransaction {dbobj [db $db create GeneralConfig] set Complete 2}\n");
  ASSERT_EQ(setup.status, 0) << setup.err;

  boxshell::Env env = BoxEnv();
  env.push_back({"INPUT_COUNT", "1"});
  pid_t vismora = shelltest::Spawn({Tvbin("vismora")}, env, "vismora");
  ASSERT_TRUE(kelutest::Eventually([&] {
    return kelutest::ReadFile(Root() + "/vismora.out").find("Bus services started.") != std::string::npos;
  })) << kelutest::ReadFile(Root() + "/vismora.out");
  boxshell::Env snapEnv = BoxEnv();
  snapEnv.push_back({"UISNAP_WAIT_MS", "20000"});
  const std::string first = Root() + "/first";
  EXPECT_EQ(Wait(shelltest::Spawn({kelutest::Program("uisnap"), first}, snapEnv, "uisnap"), 30000), 0)
      << kelutest::ReadFile(Root() + "/uisnap.err");
  EXPECT_EQ(access((first + ".png").c_str(), F_OK), 0);
  const std::string dump = kelutest::ReadFile(first + ".vxstate");
  EXPECT_EQ(dump.rfind("context {\n    id {2}\n", 0), 0u) << dump;
  EXPECT_NE(dump.find("pTextListCtrlM"), std::string::npos) << dump;
  EXPECT_EQ(access((Root() + "/tmp/vismora.lck").c_str(), F_OK), 0);
  EXPECT_TRUE(log_->Saw("User interface started: first screen 2"));

  // The front panel's DOWN (as kelukey sends it) reaches the first screen:
  // its list moves to the second entry. The screen is up before the remote
  // has opened its line (whose open flushes it): a key goes once the micro
  // has answered the remote's version request.
  EXPECT_TRUE(kelutest::Eventually([&] {
    return KeluFrontPanelControl("status").find("versions=0") == std::string::npos;
  })) << KeluFrontPanelControl("status");
  EXPECT_EQ(Wait(shelltest::Spawn({kelutest::Program("kelukey"), "-f", "0x2000000"}, BoxEnv(), "down"), 30000), 0)
      << kelutest::ReadFile(Root() + "/down.err");
  // A key and the dump request reach the screen by different roads: dump
  // until the key shows.
  auto dumpUntil = [&](const std::string& name, const std::string& wanted) {
    std::string got;
    kelutest::Eventually([&] {
      if (Wait(shelltest::Spawn({kelutest::Program("uisnap"), Root() + "/" + name}, snapEnv, name), 30000) != 0)
        return false;
      got = kelutest::ReadFile(Root() + "/" + name + ".vxstate");
      return got.find(wanted) != std::string::npos;
    });
    return got;
  };
  const std::string moved = dumpUntil("moved", "iCurrent {1}");
  EXPECT_NE(moved.find("iCurrent {1}"), std::string::npos) << moved << kelutest::ReadFile(Root() + "/vismora.err");
  // The panel's LIVETV button (0x400) is a global key: live television's screen.
  EXPECT_EQ(Wait(shelltest::Spawn({kelutest::Program("kelukey"), "-f", "0x400"}, BoxEnv(), "livetv"), 30000), 0)
      << kelutest::ReadFile(Root() + "/livetv.err");
  const std::string live = dumpUntil("live", "context {\n    id {6}\n");
  EXPECT_EQ(live.rfind("context {\n    id {6}\n", 0), 0u) << live;
  // The usage log has the screens beside the keys, though the screens'
  // graph is not the recorder's.
  EXPECT_TRUE(kelutest::Eventually([&] {
    return kelutest::ReadFile(Root() + "/var/log/keluLog.prv").find("|ContextChange|6\n") != std::string::npos;
  })) << kelutest::ReadFile(Root() + "/var/log/keluLog.prv");
  // The object cache's task manager (the screens' queries run there) is one
  // of vismora's processes.
  EXPECT_TRUE(HasDescendantTitled(vismora, "ZelTaskManager-"));

  ASSERT_EQ(kill(vismora, SIGTERM), 0);
  EXPECT_EQ(Wait(vismora, 60000), 0) << kelutest::ReadFile(Root() + "/vismora.out")
                                      << kelutest::ReadFile(Root() + "/vismora.err");
  EXPECT_EQ(access((Root() + "/tmp/vismora.lck").c_str(), F_OK), -1);
  // What the remote printed is written out at the stop.
  if (HasFailure()) printf("%s", kelutest::ReadFile(Root() + "/vismora.out").c_str());
  KeluFrontPanelStop(micro);
}

}  // namespace
