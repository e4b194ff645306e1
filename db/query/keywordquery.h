#pragma once
// A theme's terms turned into the programs that match them: actors,
// directors and keyword words are looked up in the guide's word indexes,
// the hits combined as sets, and what the indexes cannot decide (phrases,
// genres, words too common to look up) checked against each candidate's own
// text. Runs synchronously in the caller's thread, inside its database job.
#include <cstdint>

#include "db/core/dbidlist.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class DbObject;
class DbTheme;
class QueryWord;
class ZelCoreArray;
class ZelMempool;

// Term operators of a theme's parallel Op lists.
enum : int32_t { kKeywordAllOf = 1, kKeywordAnyOf = 2, kKeywordStored = 3 };

class KeywordQuery : public ZelCore {
 public:
  static constexpr int32_t kMaxWordChars = 254;
  static constexpr int32_t kMaxKeys = 750;
  static constexpr int32_t kMaxIds = 25000;
  static constexpr int32_t kMaxCandidates = 10000;
  static constexpr int32_t kMaxGenreShowings = 200;
  static constexpr int32_t kTitleOnlyThemeType = 6;

  // Make with operator new (size, pool); the lists come from pool.
  explicit KeywordQuery(ZelMempool* pool);
  // The query of the theme's terms, genres and type.
  KeywordQuery(ZelMempool* pool, const DbTheme* theme);
  ~KeywordQuery() override;

  // Operator 1, 2 or 3 keeps the name in that list; others drop it.
  void AddActor(ZelString* name, int32_t op);
  void AddDirector(ZelString* name, int32_t op);
  // Operator 1 splits text into words and quoted phrases; 2 and 3 keep it whole.
  void AddKeywordPhrase(ZelString* text, int32_t op);
  // A token with spaces is a phrase and its words; without, one word.
  void AddWords(const char* token);
  // Non-zero genres only.
  void AddGenre(int32_t genre);
  // Drops the all-of terms, phrases and deferred words (and the genres with
  // withGenres); the any-of and operator-3 lists stay.
  void ClearTerms(int32_t withGenres);

  // The matching programs as {fsid, -1}, ascending, into out (emptied).
  // REQUIRES: a current database job. The stored terms are unchanged.
  ZelStatus Search(DbIdList* out);
  ZelStatus SearchRetried(DbIdList* out);
  // Up to 200 in-guide showings from three hours ago on carrying every
  // genre of the query. REQUIRES: a current database job.
  ZelStatus GetGenreShowings(ZelCoreArray* out);
  ZelStatus GetGenreShowingsRetried(ZelCoreArray* out);

  int32_t FTitleOnly() const { return titleOnlyM; }
  void SetTitleOnly(int32_t on) { titleOnlyM = on; }

  // Fields in order.
  ref<ZelStringList> pActorsM;
  ref<ZelStringList> pDirectorsM;
  ref<ZelStringList> pWordsM;
  ZelArray wordFlagsM;
  ref<ZelStringList> pAnyActorsM;
  ref<ZelStringList> pAnyDirectorsM;
  ref<ZelStringList> pAnyPhrasesM;
  ref<ZelStringList> pStoredActorsM;
  ref<ZelStringList> pStoredDirectorsM;
  ref<ZelStringList> pStoredPhrasesM;
  ref<ZelStringList> pPhrasesM;
  ZelArray genresM;
  ref<ZelStringList> pDeferredM;
  ref<QueryWord> pReaderM;
  int32_t titleOnlyM;

 private:
  struct Indexes;
  ZelStatus SearchAllOf(DbIdList* out, int32_t* found);
  ZelStatus SearchGenresOnly(DbIdList* out);
  ZelStatus FindIndexes(Indexes* indexes);
  ZelStatus SearchPeople(const Indexes& indexes, DbIdList* result, int32_t* ran);
  ZelStatus SearchWords(const Indexes& indexes, DbIdList* result);
  ZelStatus LookUp(uint32_t index, const char* word, DbIdList* out, int32_t* tooCommon);
  ZelStatus SearchActorText(ZelString* name, DbIdList* out);
  ZelStatus SearchAnyOf(const DbIdList& base, int32_t restricted, DbIdList* united);
  ZelStatus Verify(DbIdList* result);
  int32_t FMatches(DbObject* program) const;
  int32_t FTextMatches(DbObject* program, const char* pattern) const;
  // A query of this one's genres and type with no terms yet.
  ref<KeywordQuery> Sibling() const;
  int32_t FHasAllOf() const;
  int32_t FHasAnyOf() const;
  void AddWord(const char* word, int32_t flag);
};

// Ascending, without repeats.
void DbSortUniqueIds(DbIdList* list);
// An empty accumulator becomes a copy of set; else it keeps what both hold.
void DbIntersectIdsInto(DbIdList* accumulator, DbIdList* set);
