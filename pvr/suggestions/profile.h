#pragma once
// The in-memory model of the viewer's tastes that programs are rated
// against: a genre table for codes 1..512, person tables for actors,
// writers and directors, and the naive-Bayes model built from them. Learned
// changes are queued here and written back by the half-hourly flush.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "db/core/dbthumbsrating.h"
#include "pvr/suggestions/naivebayes.h"
#include "pvr/suggestions/stringmatcher.h"
#include "pvr/suggestions/thumbsvector.h"
#include "runtime/zelstatus.h"

struct GenreRecord {
  DbThumbsRating rating;   // only an explicit one is the viewer's verdict
  int32_t changeCount = 0;  // +10 per change, -1 per quick search started
  ThumbsVector counts;
};

// One learned change waiting for its preference element.
struct PrefsChange {
  enum : int32_t { kPerson = 1, kGenre = 2 };
  std::string sViewerM;
  std::string sPersonM;
  int32_t nRoleM = 0;
  int32_t nGenreM = 0;
  int32_t nOldLevelM = 4;  // 4: no earlier rating
  int32_t nNewLevelM = 0;
  bool fAppliedM = false;
  int32_t nKindM = kPerson;
};

// What rating and learning read of a program: its cast in list order and
// the genre codes that the genre mapper calls usable.
struct ProgramFacts {
  std::string title;
  std::vector<std::string> actors, writers, directors;
  std::vector<int32_t> genres;
};

class Profile {
 public:
  static constexpr int kGenres = 512;
  static constexpr int32_t kActorRole = 8, kDirectorRole = 9, kWriterRole = 12;

  explicit Profile(std::string viewer) : sViewerM(std::move(viewer)) {}
  void Lock() { lockM.lock(); }
  void Unlock() { lockM.unlock(); }

  const std::string& Viewer() const { return sViewerM; }
  // Null for a code outside 1..512.
  GenreRecord* Genre(int32_t code) { return code >= 1 && code <= kGenres ? &genresM[code - 1] : nullptr; }
  StringMatcher& Actors() { return actorsM; }
  StringMatcher& Writers() { return writersM; }
  StringMatcher& Directors() { return directorsM; }
  // The matcher of element kind 17, 19 or 22; null for any other.
  StringMatcher* MatcherForKind(int32_t kind);
  NaiveBayes& Model() { return modelM; }

  // Priors and high-water marks from every genre record and person entry.
  void BuildModel();
  // A stored genre element changed (kind 14): an explicit level becomes the
  // record's rating and counts as a change.
  void ApplyGenreElement(int32_t genre, int32_t level, bool fExplicit);
  // A stored person element changed (kinds 17, 19, 22), the person's Name
  // already looked up.
  void ApplyPersonElement(int32_t kind, const std::string& name, int32_t oldLevel, int32_t level, bool fExplicit);
  // The viewer rated a program: one count moves for every cast member and
  // usable genre, the priors follow, and each move is queued.
  ZelStatus ApplyThumbsChange(const ProgramFacts& program, int32_t oldLevel, int32_t newLevel);
  // The genre with the largest change count (lowest code on ties), which is
  // lowered by one; false when no count is above 0. Without the lock.
  bool PickChangedGenre(int32_t* genre);
  // Applies the queued changes newest first; a change the applier cannot
  // place is dropped.
  void CommitChanges(const std::function<bool(PrefsChange&)>& apply);
  const std::vector<PrefsChange>& Changes() const { return changesM; }

 private:
  void MovePrior(int32_t oldLevel, int32_t newLevel);

  std::string sViewerM;
  NaiveBayes modelM;
  StringMatcher actorsM, writersM, directorsM;
  GenreRecord genresM[kGenres];
  std::vector<PrefsChange> changesM;
  std::mutex lockM;
};

// The naive-Bayes rating of a program against the profile: an explicit cast
// consensus, else an explicit genre one, else Bayes' rule over the genre and
// cast evidence (level 0 predicted without data). trace may be null.
void NaiveBayesRateFacts(Profile* profile, const ProgramFacts& program, DbThumbsRating* out, FILE* trace);
