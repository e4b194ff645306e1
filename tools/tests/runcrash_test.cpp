// The crash run: a recording whose box dies seconds into it, once by
// vismora's process group killed, once by a power cut, is kept after the
// restart with what it had recorded, and plays.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/kelurun.h"

namespace {

using kelutest::LineAfter;
using kelutest::Section;

// The recording after the restart: complete, its one part begun and
// holding at least the records the first update stored, an outage for the
// time the box was off, and a playback that reached the decoder.
void ExpectKept(const std::string& out, const std::string& kind) {
  std::string crash = Section(out, kind + ": a recording of channel 5");
  ASSERT_FALSE(crash.empty()) << out;
  std::string rec = LineAfter(crash, "rec ");
  ASSERT_FALSE(rec.empty()) << crash;
  EXPECT_NE(crash.find("\nrecorder: Start rec " + rec + "\n"), std::string::npos) << crash;
  const long stored = std::atol(LineAfter(crash, "recorder: clip times stored with ").c_str());
  EXPECT_GT(stored, 1) << "more than the header" << crash;
  EXPECT_NE(crash.find("\nthe box restarted\n"), std::string::npos) << crash;
  // It died before the update interval's first update (60 s) could have
  // stored anything.
  std::string after = LineAfter(crash, kind == "power cut" ? "cut " : "kill: vismora's process group, ");
  ASSERT_FALSE(after.empty()) << crash;
  EXPECT_LT(std::atol(after.c_str()), 60) << crash;

  std::string kept = Section(out, "kelush: rec " + rec + " after the restart");
  ASSERT_FALSE(kept.empty()) << out;
  EXPECT_NE(kept.find("\nState 4\n"), std::string::npos) << kept;
  EXPECT_NE(kept.find("\nparts 1\n"), std::string::npos) << kept;
  std::string part = LineAfter(kept, "part Begin ");
  EXPECT_EQ(part.find("0 stream "), 0u) << kept;
  size_t records = part.find(" records ");
  ASSERT_NE(records, std::string::npos) << kept;
  EXPECT_GE(std::atol(part.c_str() + records + 9), stored) << kept;
  EXPECT_NE(kept.find("\noutage Reason 1\n"), std::string::npos) << kept;

  std::string play = Section(out, "kelutv play " + rec);
  EXPECT_NE(play.find("\nPlayRecording 0\n"), std::string::npos) << play;
  EXPECT_GT(std::atol(LineAfter(play, "ffprobe: the playback gave the decoder ").c_str()), 0) << play;
}

TEST(RunCrash, ARecordingOutlivesTheBoxDyingInItsFirstMinute) {
  kelutest::Outcome r = kelutest::RunProgram(KELU_SOURCE_DIR "/tools/run-crash", {"run-crash"}, "", {}, 120);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string out = "\n" + r.out;
  ExpectKept(out, "group kill");
  ExpectKept(out, "power cut");
  std::string cut = Section(out, "power cut: a recording of channel 5");
  EXPECT_NE(cut.find("\npower cut: every box process stopped\n"), std::string::npos) << cut;
  EXPECT_EQ(out.find("the old box's processes outlived it"), std::string::npos) << out;
  // The box rebooted after its video side died: the run says so before its
  // root goes, with the reboot's record and the last lines that explain it.
  std::string rebooted = Section(out, "the box rebooted during the run: ");
  long when = 0;
  int pid = 0, reason = 0;
  EXPECT_EQ(3, sscanf(rebooted.substr(rebooted.find('\n') + 1).c_str(), "%ld %d %d", &when, &pid, &reason))
      << rebooted;
  EXPECT_NE(rebooted.find("[" + std::to_string(pid) + "]: "), std::string::npos) << rebooted;
}

}  // namespace
