// fanwatch as the box runs it: its devices are files under the test's root
// (the temperature, the fan's speed log and status, the configuration
// records), its log records arrive at a datagram socket of the test, and
// the stand-ins of osdwriter and hdparm note their arguments. The test's
// clock FIFO steps the monitor one loop at a time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/kelurun.h"
#include "testing/kelutest.h"

namespace {

using kelutest::ReadFile;
using kelutest::Root;
using kelutest::WriteFile;

struct LogRecord {
  int level;
  std::string text;
};

class Fanwatch : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    mkdir((Root() + "/proc").c_str(), 0700);
    mkdir((Root() + "/tvbin").c_str(), 0700);
    WriteFile(Root() + "/dev/fan", "");
    log_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s/dev/log", Root().c_str());
    ASSERT_EQ(bind(log_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    for (const char* tool : {"osdwriter", "hdparm"}) {
      std::string path = Root() + "/tvbin/" + tool;
      WriteFile(path, std::string("#!/bin/sh\necho \"") + tool + " $*\" >> \"$KELU_ROOT/ran\"\n");
      ASSERT_EQ(chmod(path.c_str(), 0700), 0);
    }
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (clock_ >= 0) close(clock_);
    close(log_);
  }

  static std::vector<std::pair<std::string, std::string>> Env() {
    return {{"PATH", Root() + "/tvbin:/usr/bin:/bin"}, {"KELU_TEST_CLOCK_FIFO", Root() + "/clock"}};
  }
  // The configuration device with one record.
  static void Fanc(uint32_t value) {
    const uint32_t key = 0x46414E43;
    std::string image;
    for (uint32_t word : {key, value})
      for (int shift = 24; shift >= 0; shift -= 8) image.push_back(static_cast<char>(word >> shift));
    WriteFile(Root() + "/dev/keluconfig", image);
  }
  static void Temperature(int reading) {
    WriteFile(Root() + "/proc/therm.new", std::to_string(reading) + "\n");
    rename((Root() + "/proc/therm.new").c_str(), (Root() + "/proc/therm").c_str());
  }
  static std::vector<int> Speeds() {
    std::vector<int> speeds;
    std::istringstream in(ReadFile(Root() + "/dev/fan"));
    for (int s; in >> s;) speeds.push_back(s);
    return speeds;
  }
  static bool WaitFor(const std::function<bool()>& cond) { return kelutest::Eventually(cond); }

  // The monitor in the background, blocked in its first sleep.
  void Start(const std::vector<std::string>& args, int firstReading) {
    Temperature(firstReading);
    WriteFile(Root() + "/dev/fan", "");
    std::string fifo = Root() + "/clock";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    clock_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(clock_, 0);
    std::string program = kelutest::Program("fanwatch");
    pid_ = fork();
    if (pid_ == 0) {
      int out = open((Root() + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open((Root() + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      for (auto& [k, v] : Env()) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv = {const_cast<char*>("fanwatch")};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  // One more loop with the next reading; answers once its fan speed is set.
  void Step(int reading) {
    size_t before = Speeds().size();
    Temperature(reading);
    Tick();
    ASSERT_TRUE(WaitFor([&] { return Speeds().size() > before; })) << reading;
  }
  void Tick() { ASSERT_EQ(write(clock_, "t", 1), 1); }
  // Closing the clock ends the monitor at its next sleep.
  int Stop() {
    close(clock_);
    clock_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Run(const std::vector<std::string>& args, const std::vector<int>& readings) {
    Start(args, readings[0]);
    ASSERT_TRUE(WaitFor([] { return Speeds().size() == 1; }));
    for (size_t i = 1; i < readings.size(); i++) Step(readings[i]);
  }
  std::vector<LogRecord> Logs() {
    char record[1024];
    for (ssize_t n; (n = recv(log_, record, sizeof record - 1, MSG_DONTWAIT)) > 0;) {
      record[n] = '\0';
      int pri = atoi(record + 1);
      const char* body = strstr(record, "]: ");
      EXPECT_EQ(pri >> 3, 3) << "daemon facility";
      logs_.push_back({pri & 7, body ? body + 3 : record});
    }
    return logs_;
  }

  int log_ = -1;
  int clock_ = -1;
  pid_t pid_ = -1;
  std::vector<LogRecord> logs_;
};

TEST_F(Fanwatch, ThresholdsComeFromTheFancRecordOrTheDefaults) {
  Run({}, {50});
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(ReadFile(Root() + "/out"), "Terminal temp: 75\nCritical temp: 70\nLogging temp: 65\nTarget temp: 48\n");
  EXPECT_EQ(ReadFile(Root() + "/err"), "Couldn't open /dev/keluconfig\n");

  Fanc(0x5A504B30);  // 90 80 75 48; the seven-argument form's target wins
  Run({"44", "30", "2", "2", "0", "-5", "50"}, {50});
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(ReadFile(Root() + "/out"), "Terminal temp: 90\nCritical temp: 80\nLogging temp: 75\nTarget temp: 44\n");
  EXPECT_EQ(ReadFile(Root() + "/err"), "");
}

TEST_F(Fanwatch, FanSpeedsFollowTheController) {
  struct Case {
    std::vector<std::string> args;
    std::vector<int> readings;
    std::vector<int> speeds;
  } cases[] = {
      {{}, {48, 48}, {7, 7}},
      {{}, {58}, {11}},
      {{}, {90}, {16}},  // (84 + 84) / 10 + 7 = 23, at most 16
      // 110 takes the integral to its maximum 50: 40 then gives
      // (2 * -8 + 2 * 42) / 10 + 7 = 13 (without the clamp it would be 16).
      {{}, {110, 40}, {16, 13}},
      // target 50, period 1, kp 10, no integral: -50/10 + 7 = 2 is at least 7.
      {{"50", "1", "10", "0", "0", "0", "0"}, {45, 53}, {7, 10}},
      // kd 10 on a rise of 3: 30 / 10 + 7 = 10 (the last reading starts at 0).
      {{"50", "1", "0", "0", "10", "0", "0"}, {0, 3}, {7, 10}},
  };
  Fanc(0x78464130);  // terminal 120: no safe state on the way
  for (const Case& c : cases) {
    Run(c.args, c.readings);
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(Speeds(), c.speeds) << c.readings[0];
  }
}

TEST_F(Fanwatch, OnlyRisingReadingsAreLoggedAboveCriticalAtCriticalLevel) {
  Run({}, {60, 66, 64, 67, 71});
  EXPECT_EQ(Stop(), 0);
  std::vector<LogRecord> logs = Logs();
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[0].text, "The current board temperature is 66\n");
  EXPECT_EQ(logs[0].level, 6);
  EXPECT_EQ(logs[1].text, "The current board temperature is 67\n");
  EXPECT_EQ(logs[1].level, 6);
  EXPECT_EQ(logs[2].text, "The current board temperature is 71\n");
  EXPECT_EQ(logs[2].level, 2);
}

TEST_F(Fanwatch, HistoryLogsTwentyFourReadingsAfterTheTwentyFifth) {
  Fanc(0x78464130);  // terminal 120
  // A period of 3600 s records an entry every loop.
  std::vector<int> readings = {100};
  for (int i = 0; i < 25; i++) readings.push_back(40 + i);
  Run({"48", "3600", "2", "2", "0", "-5", "50"}, readings);
  EXPECT_EQ(Stop(), 0);
  std::string expected = "Temperature data: **|";
  for (int i = 0; i < 23; i++) expected += std::to_string(40 + i) + (i < 22 ? "|" : "");
  std::vector<std::string> data;
  for (const LogRecord& r : Logs())
    if (r.text.rfind("Temperature data", 0) == 0) data.push_back(r.text);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0], expected + "\n");
}

TEST_F(Fanwatch, OvertempRunsTheSafeStateAndTheLoopGoesOn) {
  Start({}, 80);
  ASSERT_TRUE(WaitFor([] { return Speeds().size() == 1; }));
  Tick();  // the 5 s before the safe state
  ASSERT_TRUE(WaitFor([] { return Speeds().size() == 2; }));
  EXPECT_EQ(Speeds().back(), -1);
  Step(50);
  EXPECT_EQ(Stop(), 0);
  std::string r = Root();
  EXPECT_EQ(ReadFile(r + "/ran"), "osdwriter " + r + "/tvbin/flames.png -share\nhdparm -S 1 " + r +
                                      "/dev/hda\nhdparm -S 1 " + r + "/dev/hdb\nhdparm -Y " + r +
                                      "/dev/hda\nhdparm -Y " + r + "/dev/hdb\n");
  bool logged = false;
  for (const LogRecord& l : Logs())
    logged |= l.text == "Shut system down because of overtemp (80C)\n" && l.level == 2;
  EXPECT_TRUE(logged);
}

TEST_F(Fanwatch, AnUnreadableOrMalformedReadingCountsAsTheTerminalTemperature) {
  for (const char* text : {"ab\n", static_cast<const char*>(nullptr)}) {
    unlink((Root() + "/ran").c_str());
    Run({}, {50});
    if (text)
      WriteFile(Root() + "/proc/therm", text);
    else
      unlink((Root() + "/proc/therm").c_str());
    Tick();
    ASSERT_TRUE(WaitFor([] { return Speeds().size() == 2; }));
    EXPECT_EQ(Speeds()[1], 16) << "75 against the target 48";
    Tick();  // the 5 s before the safe state
    ASSERT_TRUE(WaitFor([] { return Speeds().size() == 3; }));
    EXPECT_EQ(Speeds()[2], -1);
    EXPECT_EQ(Stop(), 0);
  }
}

TEST_F(Fanwatch, TerminateRunsTheSafeStateAndAMissingToolIsReported) {
  unlink((Root() + "/tvbin/hdparm").c_str());
  kelutest::Outcome o = kelutest::RunProgram(kelutest::Program("fanwatch"), {"fanwatch", "-terminate"}, "", Env());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ReadFile(Root() + "/ran"), "osdwriter " + Root() + "/tvbin/flames.png -share\n");
  std::string failed = "execl returned status -1\n";
  EXPECT_EQ(o.out, failed + failed + failed + failed);
  EXPECT_EQ(Speeds(), std::vector<int>{-1});
}

TEST_F(Fanwatch, FancheckReportsTheStatus) {
  struct Case {
    const char* status;  // null: no status from the device
    const char* out;
    int exit;
  } cases[] = {
      {"0", "Fan is good\n", 0},         {"1", "No fan check on this hardware\n", 0},
      {"2", "Fan is shorted\n", 1},      {"3", "Fan is open\n", 1},
      {"7", "", 0},                      {nullptr, "Error getting fan status\n", 255},
  };
  for (const Case& c : cases) {
    unlink((Root() + "/dev/fan.status").c_str());
    if (c.status) WriteFile(Root() + "/dev/fan.status", c.status);
    kelutest::Outcome o = kelutest::RunProgram(kelutest::Program("fanwatch"), {"fanwatch", "-fancheck"}, "", Env());
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.status, c.exit) << c.out;
  }
  unlink((Root() + "/dev/fan").c_str());
  kelutest::Outcome o = kelutest::RunProgram(kelutest::Program("fanwatch"), {"fanwatch", "-fancheck"}, "", Env());
  EXPECT_EQ(o.out, "Error opening /dev/fan\n");
  EXPECT_EQ(o.status, 255);
}

TEST_F(Fanwatch, PeriodsOutsideOneToAnHourAreRefused) {
  for (const char* period : {"0", "-30", "3601"}) {
    kelutest::Outcome o = kelutest::RunProgram(kelutest::Program("fanwatch"),
                                               {"fanwatch", "48", period, "2", "2", "0", "-5", "50"}, "", Env());
    EXPECT_EQ(o.status, 1) << period;
    EXPECT_NE(o.err.find("the period must be from 1 to 3600 seconds"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
  }
}

TEST_F(Fanwatch, LinksOnlyTheCLibrary) {
  FILE* p = popen(("readelf -d " + kelutest::Program("fanwatch")).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> needed;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    const char* lib = strstr(line, "Shared library: [");
    if (lib) needed.push_back(std::string(lib + 17, strcspn(lib + 17, "]")));
  }
  ASSERT_EQ(pclose(p), 0);
  EXPECT_EQ(needed, std::vector<std::string>{"libc.so.6"});
}

}  // namespace
