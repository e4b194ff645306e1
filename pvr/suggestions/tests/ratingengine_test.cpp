// The order of a program's rating sources and the refusals before them.
#include "pvr/suggestions/ratingengine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// For kinds 2 and 3 SetLevel runs last and sets the value itself, so the value argument matters
// only for kinds below 2. R(2, 3) ends in FF even though the default value is 0.
DbThumbsRating R(int level, int kind, int value = 0) {
  DbThumbsRating r;
  r.Set(level, kind, value);
  if (kind >= 2) r.SetLevel(level, kind);
  return r;
}

// Stands in for the two model-based sources, with a settable rating and status for each. The call
// counters show which source was asked; they add up over repeated Rate calls, so a test that needs
// a fresh count makes a new Sources.
struct Sources {
  DbThumbsRating predicted, nb = R(-1, 1, 90);
  ZelStatus predictStatus = kZelOk, nbStatus = kZelOk;
  int predictCalls = 0, nbCalls = 0;
  ZelStatus Rate(const RateProgramInputs& in, DbThumbsRating* out, std::string* trace = nullptr) {
    char* text = nullptr;
    size_t size = 0;
    // Without a trace string the decision gets a null FILE, so both the traced and the untraced
    // path are exercised.
    FILE* f = trace ? open_memstream(&text, &size) : nullptr;
    ZelStatus s = RateProgramDecide(
        in,
        [&](DbThumbsRating* r) {
          predictCalls++;
          *r = predicted;
          return predictStatus;
        },
        [&](DbThumbsRating* r) {
          nbCalls++;
          *r = nb;
          return nbStatus;
        },
        out, f);
    if (f) {
      // Closing the stream completes text and size, so it has to come before the copy.
      fclose(f);
      *trace = std::string(text, size);
      free(text);
    }
    return s;
  }
};

// Yields inputs that pass every refusal check, so a test can change one field and know that field
// caused the outcome.
RateProgramInputs Program() {
  RateProgramInputs in;
  in.program = {12, 3};
  in.seriesTitle = "Lost";
  return in;
}

TEST(RatingEngine, ExplicitSeriesWinsWithoutTheModel) {
  Sources s;
  RateProgramInputs in = Program();
  in.seriesRating = R(2, 3);
  DbThumbsRating out;
  std::string trace;
  ASSERT_EQ(s.Rate(in, &out, &trace), kZelOk);
  // The word reads as kind 3, level 2, value 255.
  EXPECT_EQ(out.Word(), 0x100302FFu);
  EXPECT_EQ(s.predictCalls + s.nbCalls, 0);
  // The trace is compared whole, so spacing counts, including the double space before "thumbs".
  EXPECT_EQ(trace,
            "\n========================================================\nRateProgram with id 12/3\n"
            "rating:RateProgram: Series Lost has  thumbs\nrating::RateProgram deferring to user 100302ff\n");
  in.seriesRating = R(1, 2);  // implicit too
  ASSERT_EQ(s.Rate(in, &out), kZelOk);
  EXPECT_EQ(out.Word(), 0x10020180u);
}

// The sources are tried in order: a series rating of kind 2 or 3, then the predicted one, then
// Bayes. A series rating of kind 1 does not stop the search.
TEST(RatingEngine, CorrelationThenBayes) {
  Sources s;
  RateProgramInputs in = Program();
  in.seriesRating = R(3, 1, 200);  // a predicted series rating is not the viewer's
  s.predicted = R(2, 1, 80);
  DbThumbsRating out;
  ASSERT_EQ(s.Rate(in, &out), kZelOk);
  EXPECT_EQ(out.Word(), s.predicted.Word());
  EXPECT_EQ(s.nbCalls, 0);
  // An unset rating returned with kZelOk means no prediction was made, and the decision moves on
  // to Bayes.
  s.predicted = DbThumbsRating();
  std::string trace;
  ASSERT_EQ(s.Rate(in, &out, &trace), kZelOk);
  EXPECT_EQ(out.Word(), s.nb.Word());
  EXPECT_NE(trace.find("-1 thumbs predicted by nb filtering\n"), std::string::npos);
}

TEST(RatingEngine, RefusalsAndFailures) {
  const struct {
    const char* what;
    void (*change)(RateProgramInputs*);
  } refusals[] = {
      {"no profile", [](RateProgramInputs* in) { in->fProfile = false; }},
      {"object id 0", [](RateProgramInputs* in) { in->program = {0, 0}; }},
      {"rubbish", [](RateProgramInputs* in) { in->fRubbish = true; }},
      {"new", [](RateProgramInputs* in) { in->fNew = true; }},
      {"no series", [](RateProgramInputs* in) { in->fHasSeries = false; }},
  };
  for (const auto& r : refusals) {
    Sources s;
    RateProgramInputs in = Program();
    // An explicit series rating would win if it were looked at, so an unset result proves that the
    // refusals come first.
    in.seriesRating = R(2, 3);
    r.change(&in);
    // Starting from a set rating shows that a refusal clears the output rather than leaving it
    // alone. A refusal is not an error: the status stays kZelOk.
    DbThumbsRating out(0x100302FF);
    EXPECT_EQ(s.Rate(in, &out), kZelOk) << r.what;
    EXPECT_EQ(out.Word(), 0x10000000u) << r.what;
    EXPECT_EQ(s.predictCalls + s.nbCalls, 0) << r.what;
  }
  Sources s;
  // A failing source ends the decision: its status is returned unchanged and the next source is
  // not asked.
  s.predictStatus = 0x30021;
  DbThumbsRating out;
  EXPECT_EQ(s.Rate(Program(), &out), 0x30021);
  EXPECT_EQ(out.Word(), 0x10000000u);
  EXPECT_EQ(s.nbCalls, 0);
  s.predictStatus = kZelOk;
  s.nbStatus = 0x30001;
  EXPECT_EQ(s.Rate(Program(), &out), 0x30001);
  // The Bayes stub writes -1 before it returns its error, so the unset word shows that a failed
  // source's rating is not passed on.
  EXPECT_EQ(out.Word(), 0x10000000u);
}

// 0xFFFF stands for an absent service id. A channel is audio only when it is digital, has no video
// id and does have an audio id; the other rows each break one of these conditions.
TEST(RatingEngine, AudioOnlyChannels) {
  const struct {
    bool digital;
    uint16_t video, audio;
    bool audioOnly;
  } cases[] = {
      {true, 0xFFFF, 0x0101, true},  {true, 0xFFFF, 0xFFFF, false}, {true, 0x0100, 0x0101, false},
      {false, 0xFFFF, 0x0101, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FAudioOnlyServiceIds(c.digital, c.video, c.audio), c.audioOnly) << c.digital << " " << c.video;
}

}  // namespace
