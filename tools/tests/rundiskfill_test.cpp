// The disk-fill run: a recording that fills the small user partition stops
// and is kept; live television goes on within the cache's own chunks while
// the disk is full, and once the recording has expired the disk reclaim
// takes it and the cache grows again, all without a restart. Then vismora
// stops on SIGTERM within a bound while a recording runs, several times.
// Last a viewer's recording kept until the next day fills the disk: a
// minute on it is still there, and live television still shows pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/kelurun.h"

namespace {

using kelutest::LineAfter;
using kelutest::Section;

// The pictures of a "... pictures in N s" line that follows `lead`.
long Pictures(const std::string& section, const std::string& lead) { return std::atol(LineAfter(section, lead).c_str()); }

TEST(RunDiskFill, LiveTelevisionOutlivesAFullDiskAndVismoraStopsWhileRecording) {
  kelutest::Outcome r = kelutest::RunProgram(KELU_SOURCE_DIR "/tools/run-diskfill", {"run-diskfill"}, "", {}, 120);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string out = "\n" + r.out;
  EXPECT_GT(Pictures(Section(out, "live television before the recording"), "live: "), 0) << out;

  std::string recording = Section(out, "a recording of channel 5");
  std::string rec = LineAfter(recording, "rec ");
  ASSERT_FALSE(rec.empty()) << recording;
  EXPECT_NE(recording.find("\nrecorder: Start rec " + rec + "\n"), std::string::npos) << recording;
  // Stopped by its next clip's lack of room, and cleaned up.
  EXPECT_NE(recording.find(" Could not allocate more space\n"), std::string::npos) << recording;
  EXPECT_NE(recording.find("\nrecorder: Cleanup rec " + rec + "\n"), std::string::npos) << recording;

  std::string after = Section(out, "after the recording");
  EXPECT_NE(after.find("\nState 4\nparts 1\n"), std::string::npos) << "kept" << after;
  EXPECT_GT(Pictures(after, "while the disk is full: "), 0) << after;
  EXPECT_NE(after.find(" the live cache takes back its oldest chunk\n"), std::string::npos) << after;
  // Expired, the reclaim deleted it for the cache's next chunk.
  EXPECT_NE(after.find("\ndisk reclaim: rec " + rec + " deleted\n"), std::string::npos) << after;
  EXPECT_NE(after.find("\nlive cache: a chunk added\n"), std::string::npos) << after;
  EXPECT_NE(after.find("\nState 2\nparts 0\n"), std::string::npos) << after;
  EXPECT_GT(Pictures(after, "live: "), 0) << after;

  for (const char* into : {"1", "5", "12"}) {
    std::string term = Section(out, std::string("SIGTERM ") + into + " s into a recording");
    ASSERT_FALSE(term.empty()) << out;
    EXPECT_NE(term.find("\nrecorder: Start rec "), std::string::npos) << term;
    std::string stopped = LineAfter(term, "vismora stopped ");
    ASSERT_FALSE(stopped.empty()) << term;
    EXPECT_LT(std::atol(stopped.c_str()), 120) << term;
    EXPECT_EQ(term.find("the box rebooted"), std::string::npos) << term;
  }

  std::string kept = Section(out, "a viewer's recording kept for a day");
  std::string keptRec = LineAfter(kept, "rec ");
  ASSERT_FALSE(keptRec.empty()) << out;
  EXPECT_NE(kept.find("\nrecorder: Start rec " + keptRec + "\n"), std::string::npos) << kept;
  EXPECT_NE(kept.find(" Could not allocate more space\n"), std::string::npos) << kept;
  EXPECT_NE(kept.find("\nrecorder: Cleanup rec " + keptRec + "\n"), std::string::npos) << kept;
  std::string minute = Section(out, "a minute after the disk filled");
  EXPECT_NE(minute.find("\nState 4\n"), std::string::npos) << minute;
  EXPECT_EQ(minute.find("emergency deletion: rec " + keptRec), std::string::npos) << minute;
  EXPECT_GT(Pictures(minute, "live: "), 0) << minute;
}

}  // namespace
