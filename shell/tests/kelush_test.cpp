// The shell without a box: its modes, its pool, its start-up script, its
// supervisor and the commands that need no switcher, run as the real
// keluapp under the name kelush.
#include <sys/stat.h>

#include <sstream>

#include "shell/tests/shelltest.h"
#include "testing/kelurun.h"

namespace {

using kelutest::ReadFile;
using kelutest::Root;
using kelutest::WriteFile;
using shelltest::Env;
using shelltest::Has;
using shelltest::Outcome;

class Kelush : public ::testing::Test {
 protected:
  void SetUp() override {
    shelltest::InstallTvlib();
    log_ = std::make_unique<shelltest::LogSink>();
    shell_ = kelutest::KeluappLink("kelush");
  }
  void TearDown() override {
    for (pid_t group : groups_) kill(-group, SIGKILL);
  }
  // A script file run by the plain shell with its arguments.
  Outcome Script(const std::string& text, const std::vector<std::string>& args = {}, const Env& env = {}) {
    std::string path = Root() + "/script" + std::to_string(++runs_) + ".tcl";
    WriteFile(path, text);
    std::vector<std::string> argv = {shell_, path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string tag = "run" + std::to_string(runs_);
    return shelltest::Collect(shelltest::Spawn(argv, env, tag), tag);
  }
  // Lines "<catch status> <result>" of each command, run in one shell.
  std::vector<std::string> Results(const std::vector<std::string>& commands, const Env& env = {}) {
    std::string text;
    for (const std::string& c : commands) text += "puts [list [catch {" + c + "} m] $m]\n";
    Outcome o = Script(text, {}, env);
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<std::string> lines;
    std::istringstream in(o.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<shelltest::LogSink> log_;
  std::string shell_;
  std::vector<pid_t> groups_;
  int runs_ = 0;
};

TEST_F(Kelush, PoolSizeComesFromTheEnvironmentWithinItsBounds) {
  struct Case {
    const char* value;  // null: unset
    const char* size;
    bool complaint;
  } cases[] = {{nullptr, "1458176", false},
               {"4095", "262144", true},
               {"104857601", "262144", true},
               {"0x100000", "1048576", false},
               {"104857600", "104857600", false}};
  for (const Case& c : cases) {
    Env env;
    if (c.value) env.push_back({"KELUSH_POOLSIZE", c.value});
    Outcome o = Script("puts [pool pool0 size]\n", {}, env);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, std::string(c.size) + "\n") << (c.value ? c.value : "unset");
    EXPECT_EQ(Has(o.err, std::string("kelush: bad pool size requested: ") + (c.value ? c.value : "") + "\n"),
              c.complaint)
        << o.err;
    EXPECT_TRUE(Has(log_->Records(), std::string("tcl[") )) ;
    EXPECT_TRUE(Has(log_->Records(), std::string("Tcl created pool of ") + c.size + " bytes"));
  }
  // Past 32 bits the size saturates, as it does where a long is 32 bits; cut
  // to 32 bits it would read 4096 and be taken.
  Outcome o = Script("puts [pool pool0 size]\n", {}, {{"KELUSH_POOLSIZE", "4294971392"}});
  EXPECT_EQ(o.out, "262144\n");
  EXPECT_TRUE(Has(o.err, "kelush: bad pool size requested: 2147483647\n")) << o.err;
}

TEST_F(Kelush, AScriptRunsWithItsArgumentsAndEndsThroughTheShellsExit) {
  Outcome o = Script("puts \"$argc [lindex $argv 1] [info commands transaction] [info commands class]\"\n",
                     {"one", "two"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "2 two transaction class\n");

  o = Script("error {it broke}\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(Has(o.err, "it broke")) << o.err;

  EXPECT_EQ(Script("exit 3\n").status, 3);
  EXPECT_EQ(Script("exit soon\n").status, 0);
}

TEST_F(Kelush, InteractiveFlagFromTheEnvironmentOnAFile) {
  EXPECT_EQ(Script("puts $tcl_interactive\n").out, "0\n");
  EXPECT_EQ(Script("puts $tcl_interactive\n", {}, {{"KELUSH_INTERACTIVE", ""}}).out, "1\n");
}

TEST_F(Kelush, TheStartupScriptNeverStopsTheShell) {
  std::string ini = Root() + "/tvlib/tcl/tv/tv.ini";
  Outcome o = Script("puts up\n");
  EXPECT_EQ(o.out, "up\n");
  EXPECT_EQ(o.err, "WARNING: couldn't scan startup script " + ini + "\n");

  mkdir((Root() + "/tvlib/tcl/tv").c_str(), 0700);
  WriteFile(ini, "proc greet {} {return hello}\nerror {bad ini}\n");
  o = Script("puts [greet]\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "hello\n");
  EXPECT_EQ(o.err, "WARNING: couldn't scan startup script " + ini + "\nWARNING: eval result : bad ini");

  WriteFile(ini, "proc greet {} {return hi}\n");
  o = Script("puts [greet]\n");
  EXPECT_EQ(o.out, "hi\n");
  EXPECT_EQ(o.err, "");
}

TEST_F(Kelush, WithoutASwitcherTransactionsAndEventsAreRefused) {
  std::vector<std::string> r = Results({
      "mfs size 1",
      "transaction {mfs size 1}",
      "event connect",
      "event register 28 {}",
      "event disconnect",
      "itrans start",
      "itrans",
      "itrans commit",
      "itrans frob",
      "transaction a b",
      "holdoff 0; holdoff 1",
      "holdoff frob",
      "holdoff",
      "dbopen",
      "AddObject dbobj7",
      "slice f.slice {}",
  });
  std::vector<std::string> expected = {
      "1 {invalid command name \"mfs\"}",
      "1 {No EventSwitcher active}",
      "1 {No EventSwitcher active}",
      "1 {No EventSwitcher active}",
      "0 {Not connected}",
      "1 {No EventSwitcher active}",
      "1 {usage: itrans [start|abort|commit]}",
      "1 {transaction not active}",
      "1 {unknown interactive transaction command}",
      "1 {usage: transaction { list ... }}",
      "0 0",
      "0 1",
      "0 1",
      "1 {No EventSwitcher active}",
      "1 {no such object: dbobj7}",
      "0 {}",
  };
  EXPECT_EQ(r, expected);
}

TEST_F(Kelush, UtilityCommands) {
  WriteFile(Root() + "/from", "x");
  std::vector<std::string> r = Results({
      "log facilities",
      "log priorities",
      "log open x facnone priinfo",
      "log open x faczel prinone",
      "set l [log open kelushtest fackelush priwarn]; log $l {100% sure %s}; log $l close; log $l close",
      "random 5 5",
      "random 3 1",
      "set seen {}; for {set i 0} {$i < 200} {incr i} {lappend seen [random 1 3]}; lsort -unique $seen",
      "random 4294967296 4294967297",
      "kill -33 1",
      "kill",
      "cleanchildren",
      "util cleanpool t_nosuchpool",
      "util frob",
      "ioctl pool0 1",
      "ioctl nosuch 1",
      "unlink " + Root() + "/missing",
      "link " + Root() + "/from " + Root() + "/to; file exists " + Root() + "/to",
      "shaketcl",
  });
  std::vector<std::string> expected = {
      "0 {faczel faccomm}",
      "0 {priemerg prialert pricrit prierr priwarn prinotice priinfo}",
      "1 {unknown facility: facnone}",
      "1 {unknown priority: prinone}",
      "1 {unknown log: log1}",
      "0 5",
      "1 {High must be greater >= low.}",
      "0 {1 2}",
      "0 2147483647",
      "1 {invalid signal number}",
      "1 {usage: kill [-SIGNUM] {<pid> <pid> ...}}",
      "0 {}",
      "0 {}",
      "1 {unrecognized util command}",
      "1 {can't ioctl on file of type pool}",
      "1 {no such channel: nosuch}",
      "1 {unlink " + Root() + "/missing: No such file or directory}",
      "0 1",
      "0 0",
  };
  EXPECT_EQ(r, expected);
  // The message is text: its "%" is no format directive.
  EXPECT_TRUE(Has(log_->Records(), "kelushtest[")) << log_->Records();
  EXPECT_TRUE(Has(log_->Records(), "100% sure %s")) << log_->Records();
}

TEST_F(Kelush, IoctlOutWritesIntoAScratchCopyNotTheScriptsString) {
  WriteFile(Root() + "/data", "0123456789");
  // FIONREAD stores the bytes waiting (an int) where its argument points.
  Outcome o = Script(
      "set f [open " + Root() + "/data r]\n"
      "set s ab\n"
      "puts [ioctl $f 0x541B -out $s]\n"
      "puts [ioctl $f 0x541B -param 0]\n"
      "puts $s[string length $s]\n"
      "puts [catch {ioctl $f 0x541B -frob 1} m]$m\n"
      "puts [catch {ioctl $f 0x541B -out} m]$m\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "0\n-1\nab2\n1unknown argument: -frob\n"
                   "1usage: ioctl <CHANNEL> <CMD> [-out <STRING> | -param <STRING>]\n");
}

TEST_F(Kelush, IoctlReachesATerminal) {
  // A terminal opened by the script is a "tty" channel: TIOCOUTQ answers 0
  // and stores the bytes waiting to go out.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  Outcome o = Script(std::string("set t [open ") + ptsname(master) + " {RDWR NOCTTY}]\n"
                     "puts [ioctl $t 0x5411 -out xxxx]\n");
  close(master);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "0\n") << o.err;
}

TEST_F(Kelush, KillSignalsEveryIdOfItsListsAndChildrenAreReaped) {
  Outcome o = Script(
      "set a [exec sleep 100 &]; set b [exec sleep 100 &]\n"
      "kill -0 $a\n"
      "kill [list $a $b]\n"
      "set reaped {}\n"
      "while {[llength $reaped] < 2} {set reaped [concat $reaped [cleanchildren]]}\n"
      "foreach pair [lsort -index 0 -integer $reaped] {puts [expr {[lindex $pair 1] & 0x7f}]}\n"
      "puts [catch {kill 1} m]$m\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "15\n15\n1can't kill 1 with 15\n");
}

TEST_F(Kelush, SchedulingPolicyIsSetAndRead) {
  if (geteuid() != 0) GTEST_SKIP() << "real-time scheduling needs privileges";
  std::vector<std::string> r = Results({"setpri fifo 10", "getpri", "setpri ts", "getpri", "setpri idle",
                                        "getpri 1 2"});
  std::vector<std::string> expected = {"0 {}", "0 {fifo 10}", "0 {}", "0 {ts 0}",
                                       "1 {usage: setpri ts|rr|fifo [<PRI> [<PID>]]}", "1 {usage: getpri [<PID>]}"};
  EXPECT_EQ(r, expected);
}

TEST_F(Kelush, PoolChannelsSpanThePoolsAndRefuseTheirEnds) {
  std::vector<std::string> r = Results({
      "pool handles",
      "pool pool0 size",
      "seek pool0 0 start; binary scan [read pool0 4] iu magic; format %x $magic",
      "seek pool0 0 end",
      "pool allocate -size",
      "pool allocate -frob",
      "pool nosuch size",
      "pool pool0",
      "pool pool0 frob",
      "pool pool0 registery 99999",
      "llength [pool pool0 info]",
      // The channel is as long as the pool the runtime made, which its
      // second word records.
      "set p [pool allocate -size 4096]; seek $p 4 start; binary scan [read $p 4] iu w; "
      "expr {$w == [pool $p size] && $w >= 4096}",
      "seek $p [expr {[pool $p size] - 5}] start; puts -nonewline $p 1234; flush $p; tell $p",
      "puts -nonewline $p 5; flush $p",
      "close $p; pool handles",
  });
  ASSERT_EQ(r.size(), 15u);
  EXPECT_EQ(r[0], "0 pool0");
  EXPECT_EQ(r[1], "0 1458176");
  EXPECT_EQ(r[2], "0 a6003e02");
  EXPECT_TRUE(Has(r[3], "1 {error during seek on \"pool0\": invalid argument}")) << r[3];
  EXPECT_EQ(r[4], "1 {pool size required for -size option}");
  EXPECT_EQ(r[5], "1 {unknown argument}");
  EXPECT_EQ(r[6], "1 {no such pool: nosuch}");
  EXPECT_EQ(r[7], "1 {a pool operation is required}");
  EXPECT_EQ(r[8], "1 {unknown pool command: frob}");
  EXPECT_EQ(r[9], "1 {no such item: 99999}");
  EXPECT_EQ(r[10], "0 22");
  EXPECT_EQ(r[11], "0 1");
  EXPECT_EQ(r[12].substr(0, 2), "0 ");  // an address: one byte before the end
  EXPECT_TRUE(Has(r[13], "1 {error flushing \"pool")) << r[13];
  EXPECT_EQ(r[14], "0 pool0");
}

TEST_F(Kelush, ASecondShellAttachesANamedPoolWhileTheFirstHoldsIt) {
  std::string fifo = Root() + "/hold";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(Root() + "/a.tcl",
            "set p [pool allocate -name t_shared1]\n"
            "seek $p 2000 start; puts -nonewline $p hello; flush $p\n"
            "puts [pool $p size]; flush stdout\n"
            "gets [open " + fifo + " r]\n");
  pid_t a = shelltest::Spawn({shell_, Root() + "/a.tcl"}, {}, "a");
  groups_.push_back(a);
  ASSERT_TRUE(shelltest::WaitForText(Root() + "/a.out", "\n"));
  Outcome b = Script(
      "set p [pool attach t_shared1]\n"
      "seek $p 2000 start; puts [read $p 5]\n"
      "puts [pool $p size]\n"
      "puts [catch {pool attach t_nosuch} m]$m\n");
  int release = open(fifo.c_str(), O_WRONLY);
  close(release);
  Outcome first = shelltest::Collect(a, "a");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(b.status, 0) << b.err;
  std::istringstream lines(b.out);
  std::string word, size, refused;
  std::getline(lines, word);
  std::getline(lines, size);
  std::getline(lines, refused);
  EXPECT_EQ(word, "hello");
  EXPECT_EQ(size + "\n", first.out);
  EXPECT_TRUE(Has(refused, "1can't attach to pool (")) << refused;
  // The last user's exit closed the channel and took the pool with it.
  EXPECT_EQ(ReadFile(Root() + "/var/tmp/t_t_shared1.mpkey"), "");
}

class Supervisor : public Kelush {
 protected:
  // The supervisor in the background (it never ends by itself).
  pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {shell_, "-init"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = shelltest::Spawn(argv, {}, "init");
    groups_.push_back(pid);
    return pid;
  }
  static std::string Out() { return ReadFile(Root() + "/init.out"); }
};

TEST_F(Supervisor, RunsTheNamedRcScriptThenTheEndScriptAndStaysUp) {
  mkdir((Root() + "/etc").c_str(), 0700);
  std::string rc = Root() + "/rc.first";
  WriteFile(rc,
            "puts \"before [info commands transaction]\"\n"
            "kelusetup\n"
            "puts \"after [info commands transaction]\"\n"
            "puts [catch {kelusetup} m]$m\n"
            "exit 1\n");
  WriteFile(Root() + "/etc/rc.keluinit", "puts wrong\n");
  WriteFile(Root() + "/etc/rc.keluend", "kelusetup\nputs \"end [info commands event]\"\nexit 0\n");
  pid_t supervisor = Start({"-rc=/nowhere", "-rc=" + rc});
  ASSERT_TRUE(shelltest::WaitForText(Root() + "/init.out", "end event")) << Out();
  std::string expected = "-rc -rc=/nowhere found\n-rc -rc=" + rc + " found\nKelu Center is starting\nrc_script " + rc +
                         "\nbefore \nafter transaction\n1invalid command name \"kelusetup\"\n"
                         "The shell executive died with status 0x100.\nKelu Center is shutting down\n"
                         "rc_script /etc/rc.keluend\nend event\n";
  EXPECT_EQ(Out(), expected);
  // Its children done, the supervisor is still there.
  EXPECT_EQ(kill(supervisor, 0), 0);
  EXPECT_EQ(waitpid(supervisor, nullptr, WNOHANG), 0);
}

TEST_F(Supervisor, AKilledExecutiveIsReportedAndTheEndScriptStillRuns) {
  mkdir((Root() + "/etc").c_str(), 0700);
  std::string fifo = Root() + "/hold";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(Root() + "/etc/rc.keluinit", "puts \"pid [pid]\"; flush stdout; gets [open " + fifo + " r]\n");
  WriteFile(Root() + "/etc/rc.keluend", "puts ended\nexit 0\n");
  Start({});
  ASSERT_TRUE(shelltest::WaitForText(Root() + "/init.out", "pid ")) << Out();
  std::string out = Out();
  pid_t executive = atoi(out.c_str() + out.find("pid ") + 4);
  ASSERT_GT(executive, 1);
  ASSERT_EQ(kill(executive, SIGKILL), 0);
  ASSERT_TRUE(shelltest::WaitForText(Root() + "/init.out", "ended")) << Out();
  EXPECT_TRUE(Has(Out(), "The shell executive died with status 0x9.\nKelu Center is shutting down\n"
                         "rc_script /etc/rc.keluend\nended\n"))
      << Out();
  EXPECT_FALSE(Has(Out(), "-rc "));
}

TEST_F(Kelush, TheLoginShellHasItsCommandsBeforeTheFirstPromptAndNoRcFile) {
  mkdir((Root() + "/etc").c_str(), 0700);
  WriteFile(Root() + "/etc/rc.keluinit", "puts sourced\n");
  WriteFile(Root() + "/input", "puts \"login [info commands transaction] $tcl_interactive\"\nexit 4\n");
  Outcome o = shelltest::Collect(
      shelltest::Spawn({shell_, "-login"}, {{"KELUSH_INTERACTIVE", "1"}}, "login", Root() + "/input"), "login");
  EXPECT_EQ(o.status, 4) << o.err;
  // Prompts go to terminals only; the flag is what scripts see.
  EXPECT_EQ(o.out, "login transaction 1\n");
}

}  // namespace

namespace {

// As the first process of its own process-id namespace the shell is the
// supervisor whatever its arguments, and its executive talks to the console.
TEST_F(Supervisor, AsProcessOneTheExecutiveUsesTheNullDeviceAndTheConsole) {
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs a pid namespace";
  mkdir((Root() + "/etc").c_str(), 0700);
  WriteFile(Root() + "/dev/null", "");
  WriteFile(Root() + "/dev/console", "");
  WriteFile(Root() + "/etc/rc.keluinit",
            "kelusetup\nputs \"init [info commands transaction] [pid] <[gets stdin]>\"\nputs stderr oops\nexit 0\n");
  WriteFile(Root() + "/etc/rc.keluend", "puts ended\nexit 0\n");
  pid_t pid = shelltest::Spawn({"/usr/bin/unshare", "--pid", "--fork", "--kill-child", shell_, "-login"}, {}, "init");
  groups_.push_back(pid);
  std::string console = Root() + "/dev/console";
  ASSERT_TRUE(shelltest::WaitForText(console, "ended")) << ReadFile(console) << Out();
  std::string text = ReadFile(console);
  EXPECT_TRUE(Has(text, "Kelu Center is starting\n")) << text;
  EXPECT_TRUE(Has(text, "init transaction ")) << text;
  EXPECT_TRUE(Has(text, " <>\n")) << text;  // standard input is the null device
  EXPECT_TRUE(Has(text, "oops\n")) << text;  // errors go to the console too
  EXPECT_TRUE(Has(text, "Kelu Center is shutting down\nrc_script /etc/rc.keluend\nended\n")) << text;
  EXPECT_TRUE(Has(Out(), "The shell executive died with status 0x0.\n")) << Out();
}

}  // namespace
