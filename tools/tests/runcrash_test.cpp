// The crash run: a recording whose box dies 20 s into it (vismora's process
// group killed) or 40 s into it (a power cut), long before its first update
// at the update interval, keeps after the restart the picture up to 5 s
// before the cut, and its facts say so; the disk is clean before and after
// the restart, the box records again, and the run's last line says what
// was kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/kelurun.h"

namespace {

using kelutest::LineAfter;
using kelutest::Section;

// The facts' number after `key` on the line that starts with `prefix`.
long Field(const std::string& text, const std::string& prefix, const std::string& key) {
  std::string line = " " + LineAfter(text, prefix);
  size_t at = line.find(" " + key + " ");
  return at == std::string::npos ? -1 : std::atol(line.c_str() + at + key.size() + 2);
}

// The recording after the restart: complete, its one part begun and
// holding at least the records the first update stored and what reached
// the disk up to 5 s before the cut, its size those records, an outage from
// where that picture ends, and a playback of that picture.
void ExpectKept(const std::string& out, const std::string& kind, long cut) {
  SCOPED_TRACE(kind);
  std::string crash = Section(out, kind + ": a recording of channel 5");
  ASSERT_FALSE(crash.empty()) << out;
  std::string rec = LineAfter(crash, "rec ");
  ASSERT_FALSE(rec.empty()) << crash;
  EXPECT_NE(crash.find("\nrecorder: Start rec " + rec + "\n"), std::string::npos) << crash;
  const long stored = std::atol(LineAfter(crash, "recorder: clip times stored with ").c_str());
  EXPECT_GT(stored, 1) << "more than the header" << crash;
  // It died where asked, before the update interval's first update (60 s).
  std::string after = LineAfter(crash, kind == "power cut" ? "cut " : "kill: vismora's process group, ");
  ASSERT_FALSE(after.empty()) << crash;
  EXPECT_GE(std::atol(after.c_str()), cut) << crash;
  EXPECT_LT(std::atol(after.c_str()), 60) << crash;
  EXPECT_EQ(LineAfter(crash, "mfscheck before the restart: ").rfind("mfscheck: 0 fatal errors, 0 severe errors", 0), 0u)
      << crash;
  EXPECT_NE(crash.find("\nthe box restarted\n"), std::string::npos) << crash;

  std::string kept = Section(out, "kelush: rec " + rec + " after the restart");
  ASSERT_FALSE(kept.empty()) << out;
  EXPECT_NE(kept.find("\nState 4\n"), std::string::npos) << kept;
  EXPECT_NE(kept.find("\nparts 1\n"), std::string::npos) << kept;
  std::string part = LineAfter(kept, "part Begin ");
  EXPECT_EQ(part.find("0 stream "), 0u) << kept;
  const long records = Field(kept, "part Begin ", "records");
  EXPECT_GE(records, stored) << kept;
  // The fixture's 620 KB/s in 128-KB records, up to 5 s before the cut.
  EXPECT_GE(records, (cut - 5) * 620 / 128) << kept;
  EXPECT_EQ(std::atol(LineAfter(kept, "StreamFileSize ").c_str()), records * 128) << kept;
  EXPECT_EQ(Field(kept, "outage ", "Reason"), 1) << kept;
  EXPECT_GE(Field(kept, "outage ", "StartTimeMs"), (cut - 5) * 1000) << kept;

  std::string play = Section(out, "kelutv play " + rec);
  EXPECT_NE(play.find("\nPlayRecording 0\n"), std::string::npos) << play;
  // 30000/1001 pictures a second.
  EXPECT_GE(std::atol(LineAfter(play, "ffprobe: the playback gave the decoder ").c_str()), (cut - 5) * 30000 / 1001)
      << play;
}

TEST(RunCrash, ARecordingKeepsWhatReachedTheDiskWhenTheBoxDiesInItsFirstMinute) {
  kelutest::Outcome r = kelutest::RunProgram(KELU_SOURCE_DIR "/tools/run-crash", {"run-crash"}, "", {}, 120);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string out = "\n" + r.out;
  ExpectKept(out, "group kill", 20);
  ExpectKept(out, "power cut", 40);
  std::string cut = Section(out, "power cut: a recording of channel 5");
  EXPECT_NE(cut.find("\npower cut: every box process stopped\n"), std::string::npos) << cut;
  EXPECT_EQ(out.find("the old box's processes outlived it"), std::string::npos) << out;
  // After the power cut's restart the box records again.
  std::string again = Section(out, "recording again after the restart");
  EXPECT_FALSE(LineAfter(again, "the box records again: rec ").empty()) << again;
  EXPECT_EQ(LineAfter(out, "mfscheck after the restarts: ").rfind("mfscheck: 0 fatal errors, 0 severe errors", 0), 0u)
      << out;
  // No job notices of the processes killed on purpose, and a last line
  // that says what was kept.
  EXPECT_EQ(r.err.find("Killed"), std::string::npos) << r.err;
  EXPECT_EQ(out.find("Killed"), std::string::npos) << out;
  ASSERT_FALSE(r.out.empty());
  std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  EXPECT_EQ(last.rfind("run-crash: every recording kept its picture up to 5 s before the cut: ", 0), 0u) << last;
  // The box rebooted after its video side died: the run says so before its
  // root goes, with the reboot's record and the last lines that explain it.
  std::string rebooted = Section(out, "the box rebooted during the run: ");
  long when = 0;
  int pid = 0, reason = 0;
  // The section opens on a line break, then its header: the record follows.
  EXPECT_EQ(3, sscanf(rebooted.substr(rebooted.find('\n', 1) + 1).c_str(), "%ld %d %d", &when, &pid, &reason))
      << rebooted;
  EXPECT_NE(rebooted.find("[" + std::to_string(pid) + "]: "), std::string::npos) << rebooted;
}

}  // namespace
