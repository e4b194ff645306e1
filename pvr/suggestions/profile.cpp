// The viewer profile in memory.
#include "pvr/suggestions/profile.h"

#include "pvr/suggestions/prefskeys.h"

namespace {
// Level 4, which stands for no earlier rating, fails this test, so a first rating raises the new
// level's count without lowering an old one.
bool FLevel(int32_t level) { return level >= -3 && level <= 3; }
}  // namespace

StringMatcher* Profile::MatcherForKind(int32_t kind) {
  switch (kind) {
    case kPrefsActor: return &actorsM;
    case kPrefsDirector: return &directorsM;
    case kPrefsWriter: return &writersM;
    default: return nullptr;
  }
}

// Priors and high-water marks are zeroed first, so a rerun does not count anything twice;
// fHasDataM is only raised here, not reset. For example, a genre with five counts at level 3 and
// an actor with two there give slot 6 a prior of 7 and a high-water mark of 5.
void Profile::BuildModel() {
  for (int j = 0; j < 7; j++) {
    modelM.priorCountsM[j] = 0;
    modelM.highWaterM[j] = 0;
  }
  auto add = [this](const uint8_t* counts) {
    for (int j = 0; j < 7; j++) {
      modelM.priorCountsM[j] += counts[j];
      if (counts[j]) modelM.fHasDataM = true;
      if (counts[j] > modelM.highWaterM[j]) modelM.highWaterM[j] = counts[j];
    }
  };
  for (const auto& g : genresM) add(g.counts.Counts());
  for (StringMatcher* m : {&actorsM, &writersM, &directorsM}) {
    // GetVectorAt takes no lock of its own, so the matcher's lock is held for the whole walk to
    // keep entries from moving between the bound check and the read.
    std::lock_guard<std::mutex> hold(m->Lock());
    uint8_t v[7];
    for (int32_t n = 0; n < m->GetEntryCount(); n++) {
      m->GetVectorAt(n, v);
      add(v);
    }
  }
}

// A learned level is ignored here, since only an explicit one may replace the rating. The 10 added
// to the change count lets PickChangedGenre return this genre ten times before it needs another
// change.
void Profile::ApplyGenreElement(int32_t genre, int32_t level, bool fExplicit) {
  GenreRecord* g = Genre(genre);
  if (!fExplicit || !g) return;
  g->rating.SetLevel(level, 3);
  g->changeCount += 10;
}

// An explicit level replaces the stored verdict and leaves a known person's counts alone, while a
// learned one moves a single count from oldLevel to level.
void Profile::ApplyPersonElement(int32_t kind, const std::string& name, int32_t oldLevel, int32_t level,
                                 bool fExplicit) {
  StringMatcher* m = MatcherForKind(kind);
  if (!m) return;
  if (fExplicit) m->SetExplicitLevel(name, level);
  else m->MoveCount(name, oldLevel, level);
}

// Level n lives in slot n + 3, so a move from 1 to 3 lowers slot 4 and raises slot 6. The zero
// test keeps a prior from being lowered past 0.
void Profile::MovePrior(int32_t oldLevel, int32_t newLevel) {
  if (FLevel(oldLevel) && modelM.priorCountsM[oldLevel + 3] != 0) modelM.priorCountsM[oldLevel + 3]--;
  if (FLevel(newLevel)) modelM.priorCountsM[newLevel + 3]++;
  modelM.fHasDataM = true;
}

// Rating an unrated program (old level 4) at 2, with three cast members and two usable genres,
// queues five changes and raises prior slot 5 by five. A name listed under two roles counts once
// in each.
ZelStatus Profile::ApplyThumbsChange(const ProgramFacts& program, int32_t oldLevel, int32_t newLevel) {
  if (oldLevel == newLevel || !FLevel(newLevel)) return kZelOk;
  const struct {
    const std::vector<std::string>* names;
    StringMatcher* matcher;
    int32_t role;
  } cast[] = {{&program.actors, &actorsM, kActorRole},
              {&program.writers, &writersM, kWriterRole},
              {&program.directors, &directorsM, kDirectorRole}};
  for (const auto& c : cast)
    for (const auto& name : *c.names) {
      PrefsChange change;
      change.sViewerM = sViewerM;
      change.sPersonM = name;
      change.nRoleM = c.role;
      change.nOldLevelM = oldLevel;
      change.nNewLevelM = newLevel;
      change.nKindM = PrefsChange::kPerson;
      changesM.push_back(change);
      c.matcher->MoveCount(name, oldLevel, newLevel);
      MovePrior(oldLevel, newLevel);
    }
  for (int32_t code : program.genres) {
    GenreRecord* g = Genre(code);
    if (!g) continue;
    if (FLevel(oldLevel)) g->counts.Decrement(oldLevel);
    g->counts.Increment(newLevel);
    g->changeCount += 10;
    MovePrior(oldLevel, newLevel);
    // The mark only climbs here; after a count drops it keeps its height until BuildModel works it
    // out again.
    if (g->counts.CountAtLevel(newLevel) > modelM.highWaterM[newLevel + 3])
      modelM.highWaterM[newLevel + 3] = g->counts.CountAtLevel(newLevel);
    PrefsChange change;
    change.sViewerM = sViewerM;
    change.nGenreM = code;
    change.nOldLevelM = oldLevel;
    change.nNewLevelM = newLevel;
    change.nKindM = PrefsChange::kGenre;
    changesM.push_back(change);
  }
  return kZelOk;
}

bool Profile::PickChangedGenre(int32_t* genre) {
  int best = 0;
  // The strict comparison keeps the lower code on ties: with codes 1 and 2 at 10 and 9, code 1 is
  // picked, and picked again at 9 and 9.
  for (int i = 1; i < kGenres; i++)
    if (genresM[i].changeCount > genresM[best].changeCount) best = i;
  if (genresM[best].changeCount <= 0) return false;
  genresM[best].changeCount--;
  *genre = best + 1;
  return true;
}

void Profile::CommitChanges(const std::function<bool(PrefsChange&)>& apply) {
  while (!changesM.empty()) {
    // The change is copied and popped before apply runs, so a change queued by the callback cannot
    // invalidate it and is handled by this same loop.
    PrefsChange change = changesM.back();
    changesM.pop_back();
    if (apply(change)) change.fAppliedM = true;
  }
}

namespace {

void CountExplicitCast(StringMatcher& table, const std::vector<std::string>& names, EvidenceVector* explicitCast,
                       EvidenceVector* castEvidence) {
  for (const auto& name : names) {
    // GetExplicitLevel answers 0 for an explicit 0 as well as for no verdict, so HasExplicit must
    // be asked first.
    if (table.HasExplicit(name)) explicitCast->IncrementSaturating(table.GetExplicitLevel(name));
    uint8_t v[7];
    table.GetVector(name, v);
    castEvidence->MaxWith(v);
  }
}

}  // namespace

void NaiveBayesRateFacts(Profile* profile, const ProgramFacts& program, DbThumbsRating* out, FILE* f) {
  EvidenceVector explicitCast, explicitGenre, castEvidence, genreEvidence;
  CountExplicitCast(profile->Actors(), program.actors, &explicitCast, &castEvidence);
  CountExplicitCast(profile->Writers(), program.writers, &explicitCast, &castEvidence);
  CountExplicitCast(profile->Directors(), program.directors, &explicitCast, &castEvidence);
  // A winner among the cast ends the rating before the genres are read, which ranks people above
  // genres.
  if (NaiveBayes::ExplicitWinner(explicitCast, out)) {
    if (f) fprintf(f, "rateprogram: expl cast winner for %s is %x\n", program.title.c_str(), out->Word());
    return;
  }
  for (int32_t code : program.genres) {
    GenreRecord* g = profile->Genre(code);
    if (!g) continue;
    if (f) fprintf(f, "nbrate: genre enum: (%5d) ", code);
    // A genre with an explicit rating votes only through that rating and its counts stay out of
    // the evidence. Cast members differ: their counts are gathered either way.
    if (g->rating.FKind3()) {
      explicitGenre.IncrementSaturating(g->rating.GetLevel());
      if (f) fprintf(f, "EXPLICIT thumbs %d\n", g->rating.GetLevel());
    } else {
      genreEvidence.AddSaturating(g->counts.Counts());
      if (f) {
        for (int j = 0; j < 7; j++) fprintf(f, "%7d ", g->counts.Count(j));
        fprintf(f, "\n");
      }
    }
  }
  if (f) {
    fprintf(f, "nbrate: total     :       =========================================\n");
    fprintf(f, "nbrate: total     :       ");
    for (int j = 0; j < 7; j++) fprintf(f, "%7d ", genreEvidence.v[j]);
    fprintf(f, "\n");
  }
  if (NaiveBayes::ExplicitWinner(explicitGenre, out)) {
    if (f) fprintf(f, "rateprogram: expl genre winner for %s is %x\n", program.title.c_str(), out->Word());
  } else if (profile->Model().fHasDataM) {
    ReallyApplyNaiveBayes(out, &profile->Model(), genreEvidence, castEvidence, f);
  } else {
    out->Set(0, 1, 0);
  }
}
