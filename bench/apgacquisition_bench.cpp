// The guide manager from the simulated receiver, marker to steady state,
// unthrottled, with the guide store benchmark's guide (500 channels, 14
// days): from ApgManager's start until the steady state has stored the last
// channel's last day; beside guidebox storing the same guide as one stream
// on a box of its own, through the plain sorter (a file is read once: the
// smart one would let objects go while the writer is behind). "steady_s" is the time to the steady state's entry,
// "stored_s" to the last day stored, "ratio" stored_s over guidebox's time.
//
// It runs inside one test of the box fixture: the real switcher with mfsd
// over sparse disk images and the real master control process; the last
// day is looked for with kelush once a second.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "events/tests/switcherbox.h"
#include "runtime/zeltime.h"
#include "satellite/card/digitaltuning.h"
#include "satellite/guide/apgutil.h"
#include "shell/tests/shelltest.h"
#include "testing/cardpeer.h"
#include "testing/guideenc/generate.h"
#include "testing/kelurun.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kOffset = 18;

// The guide's size: 500 channels and 14 days unless APG_BENCH_CHANNELS and
// APG_BENCH_DAYS say otherwise (guidebox's pool may not hold the largest).
uint32_t Setting(const char* name, uint32_t fallback) {
  const char* v = getenv(name);
  return v && atoi(v) > 0 ? static_cast<uint32_t>(atoi(v)) : fallback;
}

class AcquisitionBox : public boxtest::SwitcherBoxTest {
 public:
  void SetUp() override {
    SwitcherBoxTest::SetUp();
    Install("mfsd", "keluapp");
    Install("mcp", "keluapp");
    shelltest::InstallTvlib();
    ZelTime::Unwarp();
  }
  void TearDown() override {
    if (manager > 1) kill(-manager, SIGKILL);
    SwitcherBoxTest::TearDown();
  }
  void TestBody() override {}
  using SwitcherBoxTest::Root;
  using SwitcherBoxTest::Wait;

  boxtest::Env BoxEnv() {
    return {{"KELU_DISKS", disks}, {"MFS_DEVICE", "/dev/hda10 /dev/hda11"}, {"APG_NEVER_SET_TIME", "1"}};
  }
  // A fresh volume under a running box.
  bool StartBox() {
    disks = MakeDiskPair();
    if (Wait(shelltest::Spawn({kelutest::Program("mkmfs"), "/dev/hda10", "/dev/hda11"}, BoxEnv(), "out/mkmfs"),
             120000) != 0)
      return false;
    return Start({"-m"}, BoxEnv()).status == 0 && Run({"-l"}).status == 0;
  }
  void StopBox() { Run({"-k"}); }
  // Whether kelush finds the day.
  bool HasDay(const std::string& path) {
    const std::string script = Root() + "/day.tcl";
    kelutest::WriteFile(script, "set db [dbopen]\nputs [catch {transaction {db $db open " + path + "}}]\n");
    pid_t shell = shelltest::Spawn({kelutest::KeluappLink("kelush"), script}, BoxEnv(), "out/day");
    Wait(shell, 60000);
    return kelutest::ReadFile(Root() + "/out/day.out").find("0\n") != std::string::npos;
  }

  std::string disks;
  pid_t manager = 0;
};

AcquisitionBox* gBoxG = nullptr;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_MarkerToSteadyState(benchmark::State& state) {
  AcquisitionBox& box = *gBoxG;
  const uint32_t kChannels = Setting("APG_BENCH_CHANNELS", 500);
  const uint32_t kDays = Setting("APG_BENCH_DAYS", 14);
  ZelTime now;
  now.SetNow();
  int64_t day = now.Value() / ZelTime::kNsPerSec / 86400 * 86400;
  uint32_t today = ApgUtil::TimeToGps(ZelTime(day * ZelTime::kNsPerSec), kOffset);
  char last[64];
  snprintf(last, sizeof last, "/Server/A%08x:6:1:0", 0x4000000u + kChannels * kDays - 1);
  const char* error = nullptr;
  for (auto _ : state) {
    // guidebox: the whole guide as one stream.
    size_t objects = 0;
    guideenc::Bytes stream = guideenc::GenerateGuide(kChannels, kDays, today, kOffset, &objects);
    const std::string guide = box.Root() + "/guide.apg";
    kelutest::WriteFile(guide, std::string(stream.begin(), stream.end()));
    if (!box.StartBox()) error = "the box did not start";
    auto start = Clock::now();
    int status = box.Wait(shelltest::Spawn({kelutest::Program("guidebox"), "-p", guide}, box.BoxEnv(), "out/guidebox"), 600000);
    if (status != 0) {
      error = "guidebox failed";
      fprintf(stderr, "guidebox: %d\n%s\n%s\n", status, kelutest::ReadFile(box.Root() + "/out/guidebox.err").c_str(), kelutest::ReadFile(box.Root() + "/out/guidebox.out").c_str());
    }
    double peer = Since(start);
    box.StopBox();

    // The manager: marker on transponder 0, so no retune is waited for.
    if (!box.StartBox()) error = "the box did not start again";
    kelutest::CardPeer receiver;
    for (const guideenc::TransponderFile& f :
         guideenc::GenerateAcquisition(0, kChannels, kDays, today, ApgUtil::TimeToGps(now, kOffset), kOffset)) {
      std::string path = box.Root() + "/" + f.name + ".apg";
      kelutest::WriteFile(path, std::string(f.stream.begin(), f.stream.end()));
      SatTransponderInfo t = GetTransponderInfo(0, static_cast<int32_t>(f.transponder));
      if (!receiver.PlayGuideFile(t.frequency, path) || !receiver.PlayGuideFile(t.secondFrequency, path))
        error = "the receiver took no file";
    }
    // The last repetition's output is gone before this one starts.
    const std::string out = box.Root() + "/out/apg.out";
    unlink(out.c_str());
    start = Clock::now();
    box.manager = shelltest::Spawn({kelutest::KeluappLink("ApgManager"), "-test"}, box.BoxEnv(), "out/apg");
    double steady = 0;
    if (!kelutest::Eventually([&] { return kelutest::ReadFile(out).find("to STEADY_STATE\n") != std::string::npos; },
                              600000))
      error = "no steady state";
    steady = Since(start);
    if (!kelutest::Eventually(
            [&] {
              if (box.HasDay(last)) return true;
              usleep(1000000);
              return false;
            },
            600000))
      error = "the last day was not stored";
    double stored = Since(start);
    kill(-box.manager, SIGKILL);
    box.manager = 0;
    box.StopBox();
    state.counters["guidebox_s"] = peer;
    state.counters["steady_s"] = steady;
    state.counters["stored_s"] = stored;
    state.counters["ratio"] = stored / peer;
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["channels"] = kChannels;
    state.counters["days"] = kDays;
  }
  if (error) state.SkipWithError(error);
}
BENCHMARK(BM_MarkerToSteadyState)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

TEST(AcquisitionBench, Runs) {
  AcquisitionBox box;
  benchrun::RunBenchmarksIn(&box, &gBoxG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }
