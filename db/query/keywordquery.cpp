// Keyword search over the guide's word indexes.
#include "db/query/keywordquery.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbstatus.h"
#include "db/query/dbshowingindex.h"
#include "db/query/queryword.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbtheme.h"
#include "mfs/nmpath.h"
#include "runtime/hwcap.h"
#include "runtime/zeltime.h"

namespace {

// Collects a theme's actors, directors, words and genres into lists and turns them into a set of
// program ids. Search resolves the all-of terms first: SearchAllOf finds the index files, lets
// SearchPeople and then SearchWords narrow one id list, and has Verify open the remaining programs
// for what the indexes left undecided. SearchAnyOf then runs the any-of terms as queries of their
// own and unites their hits. LookUp reads through pReaderM, which SearchAllOf must create first.
// DbIntersectIdsInto takes an empty list to mean that nothing has restricted it yet, so the search
// loops track separately whether a term has already run.
constexpr const char* kIndexDirectory = "/GuideIndexV2";
constexpr int32_t kGenreLookbackSeconds = 3 * 3600;

// Orders entries of two 32-bit words: the file id as unsigned, then the subobject as signed, so -1
// sorts before 0. Comparing instead of subtracting avoids overflow between distant ids.
int CompareIds(const void* a, const void* b) {
  const auto* x = static_cast<const uint32_t*>(a);
  const auto* y = static_cast<const uint32_t*>(b);
  if (x[0] != y[0]) return x[0] < y[0] ? -1 : 1;
  auto sx = static_cast<int32_t>(x[1]), sy = static_cast<int32_t>(y[1]);
  return sx < sy ? -1 : sx > sy ? 1 : 0;
}

bool SameId(const DbObjId& a, const DbObjId& b) { return a.idFile == b.idFile && a.idSubobject == b.idSubobject; }

// The list is made on the first add, so a null list stands for no terms; CountOf relies on that.
void Append(ref<ZelStringList>* list, ZelMempool* pool, ZelString* s) {
  if (!*list) *list = new (pool) ZelStringList();
  (*list)->Add(s);
}

int32_t CountOf(const ref<ZelStringList>& list) { return list ? list->Count() : 0; }

// The result is borrowed: it stays valid only while the list still holds the string.
ZelString* At(const ref<ZelStringList>& list, int32_t i) {
  ref<ZelString> s;
  list->Index(&s, i);
  return s.get();  // the list keeps its reference
}

void ClearIds(DbIdList* list) { list->Clear(); }

void AppendAll(DbIdList* to, const DbIdList& from) {
  for (int32_t i = 0; i < from.Count(); i++) to->Append(from.GetAt(i));
}

}  // namespace

// Sorting brings equal ids together, so comparing with the last kept entry is enough to drop
// repeats. The ids 7, 3, 7 sort to 3, 7, 7 and end as 3, 7.
void DbSortUniqueIds(DbIdList* list) {
  list->Sort(CompareIds);
  int32_t kept = 0;
  for (int32_t i = 0; i < list->Count(); i++) {
    DbObjId id = list->GetAt(i);
    if (kept > 0 && SameId(list->GetAt(kept - 1), id)) continue;
    // kept never runs ahead of i, so writing in place cannot overwrite an id that has not been
    // read yet.
    uint32_t* slot = list->GetFsId(kept++);
    slot[0] = id.idFile;
    slot[1] = static_cast<uint32_t>(id.idSubobject);
  }
  list->RemoveRange(kept, list->Count() - kept);
}

// Both lists are changed: set gets sorted too, so a caller that needs its order or holds it const
// must pass a copy. With 3, 5, 9 in the accumulator and 5, 9, 12 in set, 5 and 9 remain.
void DbIntersectIdsInto(DbIdList* accumulator, DbIdList* set) {
  // An accumulator emptied by an earlier intersection looks the same as a fresh one and would be
  // refilled here. Callers therefore have to stop once their result has run empty. The copy is
  // neither sorted nor freed of repeats.
  if (accumulator->Count() == 0) {
    accumulator->Assign(*set);
    return;
  }
  DbSortUniqueIds(accumulator);
  DbSortUniqueIds(set);
  // One merge pass over two ascending lists: j only moves forward, because later accumulator ids
  // are larger than the current one.
  int32_t kept = 0, j = 0;
  for (int32_t i = 0; i < accumulator->Count(); i++) {
    DbObjId id = accumulator->GetAt(i);
    while (j < set->Count() && CompareIds(set->GetFsId(j), accumulator->GetFsId(i)) < 0) j++;
    if (j == set->Count() || !SameId(set->GetAt(j), id)) continue;
    uint32_t* slot = accumulator->GetFsId(kept++);
    slot[0] = id.idFile;
    slot[1] = static_cast<uint32_t>(id.idSubobject);
  }
  accumulator->RemoveRange(kept, accumulator->Count() - kept);
}

// The index files one all-of search reads; 0 for one not found.
struct KeywordQuery::Indexes {
  uint32_t actor = 0;
  uint32_t director = 0;
  uint32_t titleKeyword = 0;
  uint32_t keyword = 0;
};

KeywordQuery::KeywordQuery(ZelMempool* pool)
    : ZelCore(kOwnerDatabase), wordFlagsM(pool, kOwnerDatabase), genresM(pool, kOwnerDatabase), titleOnlyM(0) {}

// Splits the theme's terms over the lists by their operators. The operator lists may be shorter
// than the term lists, hence the count check before each operator is read.
KeywordQuery::KeywordQuery(ZelMempool* pool, const DbTheme* theme) : KeywordQuery(pool) {
  titleOnlyM = theme->GetThemeType() == kTitleOnlyThemeType;
  // A term without its operator value is dropped like a bad operator.
  for (int32_t j = 0; j < theme->GetActorCount(); j++) {
    ref<ZelString> name;
    theme->GetActor(j, &name);
    AddActor(name.get(), j < theme->GetActorOpCount() ? theme->GetActorOp(j) : 0);
  }
  for (int32_t j = 0; j < theme->GetDirectorCount(); j++) {
    ref<ZelString> name;
    theme->GetDirector(j, &name);
    AddDirector(name.get(), j < theme->GetDirectorOpCount() ? theme->GetDirectorOp(j) : 0);
  }
  int32_t n = theme->GetGenreFilterPathCount();
  // A closing 0 is not a genre. It has to go before the loop, which treats entry n - 1 as the
  // leaf.
  if (n > 0 && theme->GetGenreFilterPath(n - 1) == 0) n--;
  ref<ZelHwCap> cap = new (pool) ZelHwCap();
  // The satellite provider's paths carry intermediate levels that programs
  // do not hold; only the top levels and the leaf filter.
  bool apg = cap->UsesApg() == 1;
  for (int32_t j = 0; j < n; j++) {
    int32_t genre = theme->GetGenreFilterPath(j);
    // With the provider flag set, a path of 2, 57, 301 leaves 2 and 301; without it all three
    // become required genres.
    if (apg && !(genre >= 1 && genre <= 4) && j != n - 1) continue;
    AddGenre(genre);
  }
  for (int32_t j = 0; j < theme->GetKeywordPhraseCount(); j++) {
    ref<ZelString> text;
    theme->GetKeywordPhrase(j, &text);
    AddKeywordPhrase(text.get(), j < theme->GetKeywordPhraseOpCount() ? theme->GetKeywordPhraseOp(j) : 0);
  }
}

KeywordQuery::~KeywordQuery() = default;

void KeywordQuery::AddActor(ZelString* name, int32_t op) {
  if (op == kKeywordAllOf) Append(&pActorsM, Pool(), name);
  if (op == kKeywordAnyOf) Append(&pAnyActorsM, Pool(), name);
  if (op == kKeywordStored) Append(&pStoredActorsM, Pool(), name);
}

void KeywordQuery::AddDirector(ZelString* name, int32_t op) {
  if (op == kKeywordAllOf) Append(&pDirectorsM, Pool(), name);
  if (op == kKeywordAnyOf) Append(&pAnyDirectorsM, Pool(), name);
  if (op == kKeywordStored) Append(&pStoredDirectorsM, Pool(), name);
}

// For the all-of operator, text is cut at spaces outside quotes. The text red "blue sky" gre*
// yields the word red, the phrase blue sky with its two words, and the word gre*.
void KeywordQuery::AddKeywordPhrase(ZelString* text, int32_t op) {
  if (op == kKeywordAnyOf) Append(&pAnyPhrasesM, Pool(), text);
  if (op == kKeywordStored) Append(&pStoredPhrasesM, Pool(), text);
  if (op != kKeywordAllOf) return;
  const char* p = text->Utf8();
  size_t length = strlen(p);
  // A token is never longer than the whole text, so one buffer of that size serves them all.
  char* token = static_cast<char*>(malloc(length + 1));
  size_t n = 0;
  bool quoted = false, pending = false;
  for (; *p; p++) {
    if (quoted) {
      if (*p == '"') {
        token[n] = 0;
        AddWords(token);
        n = 0;
        quoted = false;
      } else {
        token[n++] = *p;
      }
    } else if (*p == '"') {
      n = 0;  // an unfinished word before a quote is dropped
      quoted = true;
      pending = false;
    } else if (*p == ' ') {
      if (pending) {
        token[n] = 0;
        AddWords(token);
      }
      n = 0;
      pending = false;
    } else {
      token[n++] = *p;
      pending = true;
    }
  }
  // The end of the text closes an open quote as well as a last word.
  if (quoted || pending) {
    token[n] = 0;
    AddWords(token);
  }
  free(token);
}

// Runs of '*' shrink to one, and a word that is empty or just '*' is dropped, since it would match
// everything or nothing. The flag is appended together with the word, which keeps wordFlagsM
// parallel to pWordsM.
void KeywordQuery::AddWord(const char* word, int32_t flag) {
  size_t length = strlen(word);
  char* squeezed = static_cast<char*>(malloc(length + 1));
  size_t n = 0;
  for (size_t i = 0; i < length; i++) {
    if (word[i] == '*' && n > 0 && squeezed[n - 1] == '*') continue;
    squeezed[n++] = word[i];
  }
  squeezed[n] = 0;
  if (n > 0 && strcmp(squeezed, "*") != 0) {
    ref<ZelString> s = new (Pool()) ZelString(squeezed);
    Append(&pWordsM, Pool(), s.get());
    wordFlagsM.Append(static_cast<uint32_t>(flag));
  }
  free(squeezed);
}

// Words of a phrase get flag 1 and single words flag 0. SearchWords uses this to decide which too
// common words need a text check of their own; for flag 1 the check of the whole phrase already
// covers it.
void KeywordQuery::AddWords(const char* token) {
  if (strchr(token, ' ')) {
    ref<ZelString> phrase = new (Pool()) ZelString(token);
    Append(&pPhrasesM, Pool(), phrase.get());
    size_t length = strlen(token);
    char* copy = static_cast<char*>(malloc(length + 1));
    memcpy(copy, token, length + 1);
    for (char* word = copy; word;) {
      char* space = strchr(word, ' ');
      if (space) *space = 0;
      AddWord(word, 1);
      word = space ? space + 1 : nullptr;
    }
    free(copy);
  } else {
    AddWord(token, 0);
  }
  if (CountOf(pWordsM) == 0) {
    pWordsM = nullptr;
    wordFlagsM.Remove(0, wordFlagsM.Count());
  }
}

void KeywordQuery::AddGenre(int32_t genre) {
  if (genre != 0) genresM.Append(static_cast<uint32_t>(genre));
}

void KeywordQuery::ClearTerms(int32_t withGenres) {
  pActorsM = nullptr;
  pDirectorsM = nullptr;
  pWordsM = nullptr;
  wordFlagsM.Remove(0, wordFlagsM.Count());
  pPhrasesM = nullptr;
  pDeferredM = nullptr;
  if (withGenres) genresM.Remove(0, genresM.Count());
}

// Phrases need no count here, because AddWords puts their words into pWordsM too.
int32_t KeywordQuery::FHasAllOf() const { return CountOf(pActorsM) + CountOf(pDirectorsM) + CountOf(pWordsM) > 0; }

int32_t KeywordQuery::FHasAnyOf() const {
  return CountOf(pAnyActorsM) + CountOf(pAnyDirectorsM) + CountOf(pAnyPhrasesM) > 0;
}

// The genres and the title-only setting go along so that a term searched alone is held to the same
// limits as the whole query.
ref<KeywordQuery> KeywordQuery::Sibling() const {
  ref<KeywordQuery> q = new (Pool()) KeywordQuery(Pool());
  q->titleOnlyM = titleOnlyM;
  q->genresM.Assign(genresM);
  return q;
}

// --- searching ---

ZelStatus KeywordQuery::Search(DbIdList* out) {
  ClearIds(out);
  DbIdList base(Pool());
  int32_t restricted = 0;
  // With any-of terms present and no all-of terms, genres are left to the sibling queries. They
  // are searched by themselves only when there are no other terms.
  if (FHasAllOf() || (!FHasAnyOf() && genresM.Count() > 0)) {
    int32_t found = 0;
    if (ZelStatus status = SearchAllOf(&base, &found)) return status;
    // All-of terms without a match settle the search: the any-of terms could only narrow an empty
    // set.
    if (!found) return kZelOk;
    restricted = 1;
  }
  if (!FHasAnyOf()) {
    out->Assign(base);
    return kZelOk;
  }
  if (ZelStatus status = SearchAnyOf(base, restricted, out)) return status;
  // Sibling queries can find the same program, so the united list may hold repeats until this
  // point.
  DbSortUniqueIds(out);
  return kZelOk;
}

// Each any-of term alone (with the genres), narrowed to base when restricted.
ZelStatus KeywordQuery::SearchAnyOf(const DbIdList& base, int32_t restricted, DbIdList* united) {
  const ref<ZelStringList>* kinds[] = {&pAnyActorsM, &pAnyDirectorsM, &pAnyPhrasesM};
  for (int32_t kind = 0; kind < 3; kind++) {
    for (int32_t i = 0; i < CountOf(*kinds[kind]); i++) {
      ref<KeywordQuery> one = Sibling();
      ZelString* term = At(*kinds[kind], i);
      if (kind == 0) one->AddActor(term, kKeywordAllOf);
      if (kind == 1) one->AddDirector(term, kKeywordAllOf);
      if (kind == 2) one->AddKeywordPhrase(term, kKeywordAllOf);
      DbIdList hits(Pool());
      int32_t found = 0;
      if (ZelStatus status = one->SearchAllOf(&hits, &found)) return status;
      // An empty term set must not take the base set's place.
      if (hits.Count() == 0) continue;
      if (restricted) {
        // base is const and shared by the terms, while intersecting sorts its second list, so each
        // round works on a copy.
        DbIdList narrowed(Pool());
        narrowed.Assign(base);
        DbIntersectIdsInto(&hits, &narrowed);
      }
      AppendAll(united, hits);
    }
  }
  return kZelOk;
}

// Search empties out before anything else, so running it again leaves no ids from an earlier run.
ZelStatus KeywordQuery::SearchRetried(DbIdList* out) {
  return DbRetryJob(Pool(), [&]() { return Search(out); });
}

ZelStatus KeywordQuery::GetGenreShowings(ZelCoreArray* out) {
  ZelTime now;
  now.SetNow();
  // The lookback is widened to 64 bits before the multiplication: 10800 seconds in nanoseconds do
  // not fit in 32 bits.
  ZelTime from(now.Value() - int64_t{kGenreLookbackSeconds} * ZelTime::kNsPerSec);
  return DbBrowseShowingsByTime(kDbBrowseInGuide, &genresM, from, nullptr, 1, kMaxGenreShowings, out);
}

ZelStatus KeywordQuery::GetGenreShowingsRetried(ZelCoreArray* out) {
  return DbRetryJob(Pool(), [&]() { return GetGenreShowings(out); });
}

// Several showings can belong to one program, so their program ids are made unique. The showing
// limit also bounds the result: at most 200 programs.
ZelStatus KeywordQuery::SearchGenresOnly(DbIdList* out) {
  ZelCoreArray showings(Pool(), kOwnerDatabase);
  if (ZelStatus status = GetGenreShowings(&showings)) return status;
  for (int32_t i = 0; i < showings.Count(); i++) {
    out->Append(static_cast<DbShowing*>(showings.Get(i).get())->GetProgram());
  }
  DbSortUniqueIds(out);
  return kZelOk;
}

ZelStatus KeywordQuery::SearchAllOf(DbIdList* out, int32_t* found) {
  ClearIds(out);
  *found = 1;
  // A search by genre alone leaves found at 1 even when no showing turned up, so the size of out
  // is what tells whether there were hits.
  if (!FHasAllOf()) return genresM.Count() > 0 ? SearchGenresOnly(out) : ZelStatus{kZelOk};
  // LookUp attaches this reader to one index after another. A nested query from SearchActorText
  // makes its own, so it cannot move this one.
  pReaderM = new (Pool()) QueryWord();
  Indexes indexes;
  if (ZelStatus status = FindIndexes(&indexes)) return status;
  int32_t ran = 0;
  if (ZelStatus status = SearchPeople(indexes, out, &ran)) return status;
  // Words narrow what people left; an empty result there stays empty.
  if (CountOf(pWordsM) > 0 && (!ran || out->Count() > 0)) {
    if (ZelStatus status = SearchWords(indexes, out)) return status;
  }
  DbSortUniqueIds(out);
  // Without genres, phrases or deferred words the index hits are final, and no program has to be
  // opened.
  int32_t verify = genresM.Count() + CountOf(pPhrasesM) + CountOf(pDeferredM) > 0;
  if (out->Count() > 0 && verify) {
    if (ZelStatus status = Verify(out)) return status;
  }
  *found = out->Count() > 0;
  return kZelOk;
}

ZelStatus KeywordQuery::FindIndexes(Indexes* indexes) {
  DbReadOnlyTxnGuard guard;
  uint32_t* optional[] = {&indexes->actor, &indexes->director, &indexes->titleKeyword};
  static const char* const kOptional[] = {"Actor", "Director", "TitleKeyword"};
  char path[64];
  for (int32_t i = 0; i < 3; i++) {
    snprintf(path, sizeof path, "%s/%s", kIndexDirectory, kOptional[i]);
    uint8_t type = 0;
    ZelStatus status = NmPath::Lookup(Pool(), path, optional[i], &type);
    if (status == errNmNameNotFound) {
      *optional[i] = 0;
      break;
    }
    if (status) return status;
  }
  // This index is required: its lookup status is returned as it is, so a missing one ends the
  // search with an error.
  snprintf(path, sizeof path, "%s/%s", kIndexDirectory, "Keyword");
  uint8_t type = 0;
  return NmPath::Lookup(Pool(), path, &indexes->keyword, &type);
}

// Directors, then actors, each narrowing the result while it holds ids. A
// missing people index gives no hits.
ZelStatus KeywordQuery::SearchPeople(const Indexes& indexes, DbIdList* result, int32_t* ran) {
  // The first term runs because ran is still 0; later ones need a result that still holds ids. If
  // one director gives 4 and the next gives 9, the result is empty and both loops stop, where
  // another intersection would refill it. The caller must pass ran as 0.
  for (int32_t i = 0; i < CountOf(pDirectorsM) && (!*ran || result->Count() > 0); i++) {
    DbIdList hits(Pool());
    int32_t tooCommon = 0;
    if (indexes.director) {
      if (ZelStatus status = LookUp(indexes.director, At(pDirectorsM, i)->Utf8(), &hits, &tooCommon)) return status;
    }
    DbIntersectIdsInto(result, &hits);
    *ran = 1;
  }
  for (int32_t i = 0; i < CountOf(pActorsM) && (!*ran || result->Count() > 0); i++) {
    ZelString* name = At(pActorsM, i);
    DbIdList hits(Pool());
    int32_t tooCommon = 0;
    if (indexes.actor) {
      if (ZelStatus status = LookUp(indexes.actor, name->Utf8(), &hits, &tooCommon)) return status;
    }
    DbIdList text(Pool());
    if (ZelStatus status = SearchActorText(name, &text)) return status;
    // A program counts for this actor through the index or through its text, so the two lists are
    // united before the result is narrowed.
    AppendAll(&hits, text);
    DbSortUniqueIds(&hits);
    DbIntersectIdsInto(result, &hits);
    *ran = 1;
  }
  return kZelOk;
}

// "Last, First" searched as the words "First Last" in titles and text.
ZelStatus KeywordQuery::SearchActorText(ZelString* name, DbIdList* out) {
  const char* text = name->Utf8();
  const char* comma = strchr(text, ',');
  ref<ZelString> words;
  // More than one character must follow the comma, because the first one is skipped as the space.
  // "Hanks, Tom" becomes "Tom Hanks"; a name without a comma is searched as it stands.
  if (comma && strlen(comma + 1) > 1) {
    ZelString::Format(&words, Pool(), "%s %.*s", comma + 2, static_cast<int>(comma - text), text);
  } else {
    words = name;
  }
  // The fresh query carries no genres or title-only setting and holds no actors, so the nesting
  // ends after one level. Genres are still checked by the outer query.
  ref<KeywordQuery> query = new (Pool()) KeywordQuery(Pool());
  query->AddKeywordPhrase(words.get(), kKeywordAllOf);
  return query->Search(out);
}

// Intersects the words' hits in phrase. Too common words have cut-off hit lists, so they do not
// narrow once a usable word is known; single ones go to pDeferredM for Verify. If "the" is too
// common and "zebra" has 12 ids, those 12 become the set and "the" is checked in each program's
// text.
ZelStatus KeywordQuery::SearchWords(const Indexes& indexes, DbIdList* result) {
  pDeferredM = new (Pool()) ZelStringList();
  DbIdList phrase(Pool());
  int32_t firstOpen = 1;
  int32_t narrowed = 0;  // a too common word already narrowed the phrase set
  for (int32_t i = 0; i < CountOf(pWordsM) && (firstOpen || phrase.Count() > 0); i++) {
    ZelString* word = At(pWordsM, i);
    DbIdList hits(Pool());
    int32_t tooCommon = 0;
    if (indexes.titleKeyword) {
      if (ZelStatus status = LookUp(indexes.titleKeyword, word->Utf8(), &hits, &tooCommon)) return status;
    }
    // A word already too common in titles would only grow with the second index, so that look-up
    // is saved.
    if (!titleOnlyM && !tooCommon) {
      DbIdList more(Pool());
      if (ZelStatus status = LookUp(indexes.keyword, word->Utf8(), &more, &tooCommon)) return status;
      AppendAll(&hits, more);
      DbSortUniqueIds(&hits);
    }
    if (firstOpen && !tooCommon) {
      // The first usable word replaces whatever the cut-off lists of earlier common words had
      // left, and those words are deferred instead.
      phrase.Assign(hits);
      firstOpen = 0;
      for (int32_t j = 0; j < i; j++) {
        if (wordFlagsM.Get(j) == 0) pDeferredM->Add(At(pWordsM, j));
      }
    } else if (firstOpen) {
      // Disjoint common words leave nothing; a later one must not refill it.
      if (!narrowed || phrase.Count() > 0) DbIntersectIdsInto(&phrase, &hits);
      narrowed = 1;
    } else if (!tooCommon) {
      DbIntersectIdsInto(&phrase, &hits);
    } else if (wordFlagsM.Get(i) == 0) {
      pDeferredM->Add(word);
    }
  }
  // An empty result here means that no people term ran, because SearchAllOf skips the words when
  // people left nothing.
  if (result->Count() == 0) {
    result->Assign(phrase);
  } else {
    DbIntersectIdsInto(result, &phrase);
  }
  return kZelOk;
}

// One word in one index: program ids of the keys equal to it (or, with a
// trailing '*', beginning with it). A limit reached marks it too common.
ZelStatus KeywordQuery::LookUp(uint32_t index, const char* word, DbIdList* out, int32_t* tooCommon) {
  *tooCommon = 0;
  char key[kMaxWordChars + 1];
  // Words longer than kMaxWordChars are cut to fit the buffer.
  snprintf(key, sizeof key, "%s", word);
  size_t length = strlen(key);
  int32_t prefix = length > 0 && key[length - 1] == '*';
  // "MAIN*" is looked up as the key MAIN in prefix mode.
  if (prefix) key[--length] = 0;
  if (length == 0) return kZelOk;
  pReaderM->Attach(index);
  ZelCoreArray lines(Pool(), kOwnerDatabase);
  ZelStatus status;
  {
    // The transaction covers just the reading; the lines are strings of their own and are parsed
    // after it ends.
    DbReadOnlyTxnGuard guard;
    status = pReaderM->LookupAll(key, &lines, prefix, kMaxKeys);
  }
  // The lines gathered up to the limit are still parsed, so out holds a partial list along with
  // the mark.
  if (status == errDbTooManyMatches) {
    *tooCommon = 1;
  } else if (status == errDbNotFound) {
    // Without an exact match LookupAll has still put the nearest line into lines; returning here
    // keeps its ids out.
    return kZelOk;
  } else if (status) {
    return status;
  }
  ZelArray ids(Pool(), kOwnerDatabase);
  for (int32_t i = 0; i < lines.Count(); i++) {
    QueryWord::ParseHexList(static_cast<ZelString*>(lines.Get(i).get())->Utf8(), &ids);
    for (int32_t k = 0; k < ids.Count(); k++) {
      // Exactly 25000 ids still pass; the next one sets the mark.
      if (out->Count() >= kMaxIds) {
        *tooCommon = 1;
        return kZelOk;
      }
      out->Append(DbObjId{ids.Get(k), -1});
    }
  }
  return kZelOk;
}

// --- verification against the programs' own text ---

ZelStatus KeywordQuery::Verify(DbIdList* result) {
  // The list is ascending, so the lowest 10000 ids stay and the rest are dropped unopened.
  if (result->Count() > kMaxCandidates) result->RemoveRange(kMaxCandidates, result->Count() - kMaxCandidates);
  int32_t kept = 0;
  for (int32_t i = 0; i < result->Count(); i++) {
    DbObjId id = result->GetAt(i);
    int32_t match = 0;
    {
      // Each candidate gets its own short transaction. The program reference is declared after the
      // guard and so is released before the transaction ends.
      DbReadOnlyTxnGuard guard;
      ref<DbObject> program;
      ZelStatus status = DbDatabase::OpenPrimaryObject(Pool(), id.idFile, &program);
      // An id whose program no longer exists is dropped like a mismatch; other errors end the
      // search.
      if (status != kZelOk && status != errDbNotFound) return status;
      match = status == kZelOk && FMatches(program.get());
    }
    if (!match) continue;
    uint32_t* slot = result->GetFsId(kept++);
    slot[0] = id.idFile;
    slot[1] = static_cast<uint32_t>(id.idSubobject);
  }
  result->RemoveRange(kept, result->Count() - kept);
  return kZelOk;
}

// Every genre, phrase and deferred word must hold; the first that fails rejects the program.
int32_t KeywordQuery::FMatches(DbObject* program) const {
  for (int32_t g = 0; g < genresM.Count(); g++) {
    bool has = false;
    for (int32_t k = 0; k < program->GetCount(DbProgramBaseData::kAttrGenre) && !has; k++) {
      has = static_cast<uint32_t>(program->GetIntAt(DbProgramBaseData::kAttrGenre, k)) == genresM.Get(g);
    }
    if (!has) return 0;
  }
  for (int32_t i = 0; i < CountOf(pPhrasesM); i++) {
    if (!FTextMatches(program, At(pPhrasesM, i)->Utf8())) return 0;
  }
  for (int32_t i = 0; i < CountOf(pDeferredM); i++) {
    if (!FTextMatches(program, At(pDeferredM, i)->Utf8())) return 0;
  }
  return 1;
}

int32_t KeywordQuery::FTextMatches(DbObject* program, const char* pattern) const {
  // Looks at the first value of an attribute only, and an attribute without values does not match.
  auto first = [&](DbAttrId a) { return program->GetCount(a) > 0 && ZelFindWord(program->GetStringAt(a, 0), pattern); };
  if (first(DbProgramBaseData::kAttrTitle) || first(DbProgramBaseData::kAttrEpisodeTitle)) return 1;
  if (titleOnlyM) return 0;
  if (first(DbProgramBaseData::kAttrDescription)) return 1;
  static const DbAttrId kPeople[] = {DbProgramBaseData::kAttrActor, DbProgramBaseData::kAttrGuestStar, DbProgramBaseData::kAttrHost,
                                     DbProgramBaseData::kAttrDirector};
  for (DbAttrId a : kPeople) {
    for (int32_t k = 0; k < program->GetCount(a); k++) {
      const char* stored = program->GetStringAt(a, k);
      const char* bar = strchr(stored, '|');
      if (!bar) {
        if (ZelFindWord(stored, pattern)) return 1;
        continue;
      }
      // "Last|First" reads as "First Last".
      ref<ZelString> name;
      // A stored "Hanks|Tom" is tested as "Tom Hanks", so a phrase in spoken order can match.
      ZelString::Format(&name, Pool(), "%s %.*s", bar + 1, static_cast<int>(bar - stored), stored);
      if (ZelFindWord(name->Utf8(), pattern)) return 1;
    }
  }
  return 0;
}
