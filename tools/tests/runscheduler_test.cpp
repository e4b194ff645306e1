// The scheduler's and the suggestions' run: a two-day slice and a series
// pass planned on a running box, the suggestions' source after it, then a
// rated series at night, whose showings the engine suggests and the
// scheduler plans.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testing/kelurun.h"

namespace {

using kelutest::LineAfter;

// The lines of `text` that start with `prefix` and hold `part`.
int CountLines(const std::string& text, const std::string& prefix, const std::string& part = "") {
  int n = 0;
  for (size_t at = 0; (at = text.find("\n" + prefix, at)) != std::string::npos; ++at)
    n += text.substr(at + 1, text.find('\n', at + 1) - at - 1).find(part) != std::string::npos;
  return n;
}

// The section under the header `title`, the whole header line.
std::string Section(const std::string& out, const std::string& title) { return kelutest::Section(out, title + "\n"); }

TEST(RunScheduler, PlansTheSeriesPassAndTheNightsSuggestions) {
  kelutest::Outcome r = kelutest::RunProgram(KELU_SOURCE_DIR "/tools/run-scheduler", {"run-scheduler"}, "", {}, 900);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string out = "\n" + r.out;
  EXPECT_NE(out.find("\nprioritizer: Ready for abuse. Go stress-tests.\n"), std::string::npos) << out;
  // The box's start skipped no step and left no seam empty.
  EXPECT_EQ(out.find("is not there: skipped"), std::string::npos) << out;
  for (const char* ident : {"PvrStart[", "Vismora["}) {
    for (size_t at = out.find(ident); at != std::string::npos; at = out.find(ident, at + 1))
      EXPECT_EQ(out.substr(at, out.find('\n', at) - at).find(" is empty"), std::string::npos) << out.substr(at, 200);
  }

  // The slice loads and the pass plans every showing of its series still
  // to come (one tuner, nothing in the way); the rebuild ends after it.
  std::string plan = Section(out, "kelush: a two-day slice and a series pass for the scheduler");
  ASSERT_FALSE(plan.empty()) << out;
  EXPECT_NE(plan.find("\ndbload: the slice loaded\n"), std::string::npos) << plan;
  std::string pass = LineAfter(plan, "series pass ");
  ASSERT_EQ(pass.find(": {Run Series} on channel 7"), pass.find(':')) << plan;
  pass = pass.substr(0, pass.find(':'));
  std::string counts = LineAfter(plan, "SimAndSched:" + pass + " [<?>] ");
  int candidates = -1, changed = -1, unscheduled = -1, scheduled = -1;
  ASSERT_EQ(4, sscanf(counts.c_str(), "(Cnd%d,Chg%d,Unscd%d,Scd%d)", &candidates, &changed, &unscheduled, &scheduled))
      << plan;
  EXPECT_EQ(candidates, 12) << "two days of six showings" << plan;
  EXPECT_EQ(scheduled, candidates) << plan;
  EXPECT_EQ(unscheduled, 0) << plan;
  size_t planned = plan.find("\nSimAndSched:" + pass + " ");
  EXPECT_NE(plan.find("\nDataChanged:Completed\n", planned), std::string::npos) << plan;
  std::string recordings = Section(out, "kelush: the recordings");
  EXPECT_EQ(CountLines(recordings, "recording: State 6 SelectionType 3 {{Run Series} "), scheduled) << recordings;
  EXPECT_EQ(CountLines(recordings, "recording: State 6 SelectionType 3 {{Rated Series} "), 0) << recordings;

  // The suggestions' source is planned after the viewer's in the same
  // rebuild, before it ends.
  size_t fuzzy = plan.find("\nFUZZY SOURCE\n", planned);
  ASSERT_NE(fuzzy, std::string::npos) << plan;
  size_t one = plan.find("\nFuzzy:ScheduleOne\n", fuzzy);
  ASSERT_NE(one, std::string::npos) << plan;
  EXPECT_NE(plan.find("\nDataChanged:Completed\n", one), std::string::npos) << plan;
  // At night the prioritizer walks the guide and leaves the rated series'
  // showings, and only those, among the pending recordings.
  std::string pending = Section(out, "kelush: the pending suggestions");
  ASSERT_FALSE(pending.empty()) << out;
  EXPECT_GT(CountLines(pending, "pending: "), 0) << pending;
  EXPECT_EQ(CountLines(pending, "pending: "), CountLines(pending, "pending: ", " SelectionType 6 {{Rated Series} "))
      << pending;
  const int suggested = CountLines(pending, "pending: State 1 SelectionType 6 {{Rated Series} ");
  EXPECT_EQ(suggested, 12) << "two days of six showings" << pending;
  // The engine's flush tells the scheduler in its own process: its rebuild
  // plans the suggestions' source with every pending one as a candidate, and
  // the disk and the one tuner have room for them all beside the pass.
  EXPECT_EQ(out.find("\nthe scheduler planned no suggestions\n"), std::string::npos) << out;
  // A walk slowed by a busy machine is flushed more than once: the last
  // plan is the one that has them all.
  std::string night = Section(out, "the scheduler since the night");
  size_t nightOne = night.rfind("\nFuzzy:ScheduleOne\n");
  ASSERT_NE(nightOne, std::string::npos) << night;
  std::string fuzzyCounts = LineAfter(night.substr(nightOne), "SimAndSched:");
  int fuzzyCandidates = -1, fuzzyChanged = -1, fuzzyUnscheduled = -1, fuzzyScheduled = -1;
  ASSERT_EQ(4, sscanf(fuzzyCounts.c_str(), "%*d [<?>] (Cnd%d,Chg%d,Unscd%d,Scd%d)", &fuzzyCandidates, &fuzzyChanged,
                      &fuzzyUnscheduled, &fuzzyScheduled))
      << night;
  EXPECT_EQ(fuzzyCandidates, suggested) << night;
  EXPECT_EQ(fuzzyScheduled, suggested) << night;
  EXPECT_EQ(fuzzyUnscheduled, 0) << night;
  EXPECT_NE(night.find("\nDataChanged:Completed\n", nightOne), std::string::npos) << night;
  // Each is planned as a recording of its own, of the suggestions' source,
  // beside the pending one, and keeps a suggestion's selection type.
  std::string suggestions = Section(out, "kelush: the suggestions' recordings");
  EXPECT_EQ(CountLines(suggestions, "recording: "), fuzzyScheduled) << suggestions;
  EXPECT_EQ(CountLines(suggestions, "recording: State 6 SelectionType 6 {{Rated Series} "), fuzzyScheduled)
      << suggestions;
  EXPECT_NE(out.find("\nvismora stopped\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("\nthe box rebooted\n"), std::string::npos) << out;
}

}  // namespace
