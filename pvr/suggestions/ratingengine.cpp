// Choosing a program's rating.
#include "pvr/suggestions/ratingengine.h"

// The sources are tried in order and the first with an answer wins. The early exits return kZelOk
// with out cleared, so callers must look at the rating, not the status, to see whether one was
// found.
ZelStatus RateProgramDecide(const RateProgramInputs& in,
                            const std::function<ZelStatus(DbThumbsRating*)>& predictFromCorrelations,
                            const std::function<ZelStatus(DbThumbsRating*)>& naiveBayes, DbThumbsRating* out,
                            FILE* f) {
  out->Clear();
  if (f) {
    fprintf(f, "\n========================================================\n");
    fprintf(f, "RateProgram with id %ld/%ld\n", static_cast<long>(in.program.idFile),
            static_cast<long>(in.program.idSubobject));
  }
  if (!in.fProfile || in.program.idFile == 0) return kZelOk;
  if (in.fRubbish) {
    if (f) fprintf(f, "rating::RateProgram: Program was Incomplete or Rubbish.\n");
    return kZelOk;
  }
  if (in.fNew || !in.fHasSeries) return kZelOk;
  // The rating's text form is empty.
  if (f) fprintf(f, "rating:RateProgram: Series %s has %s thumbs\n", in.seriesTitle.c_str(), "");
  if (in.seriesRating.FKind2() || in.seriesRating.FKind3()) {
    if (f) fprintf(f, "rating::RateProgram deferring to user %x\n", in.seriesRating.Word());
    *out = in.seriesRating;
    return kZelOk;
  }
  DbThumbsRating predicted;
  ZelStatus status = predictFromCorrelations(&predicted);
  // An error here ends the decision; the Bayes step runs only when correlation succeeded but left
  // a kind-0 rating.
  if (status != kZelOk) return status;
  if (!predicted.FKind0()) {
    if (f) fprintf(f, "%d thumbs predicted by collaborative filtering\n", predicted.GetLevel());
    *out = predicted;
    return kZelOk;
  }
  DbThumbsRating nb;
  status = naiveBayes(&nb);
  if (f) fprintf(f, "%d thumbs predicted by nb filtering\n", nb.GetLevel());
  // On failure out keeps its cleared value, although the trace line above is written regardless.
  if (status == kZelOk) *out = nb;
  return status;
}

// With video at 0xFFFF, an audio id of 0x31 answers true, but an audio id of 0xFFFF answers false.
bool FAudioOnlyServiceIds(bool fDigitalTuner, uint16_t video, uint16_t audio) {
  return fDigitalTuner && video == 0xFFFF && video != audio;
}
