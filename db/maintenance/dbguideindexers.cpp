/*
 * Turns the objects of a collector pass into the separate guide index files under the temporary
 * folder. Each indexer follows the same path: Start opens its output, Visit picks the object types
 * it wants and emits lines or records, and After closes or finishes the output, depending on
 * success. The keyword and series indexers write text lines to scratch files that are installed
 * afterwards, while the others feed 16-byte records to an index writer. Series and program records
 * store genre positions, so the shared genre mapper must be loaded before the first Visit.
 */
#include "db/maintenance/dbguideindexers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/config/dbkeywords.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbindexnames.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "db/core/mfsunpacker.h"
#include "events/mcpaction.h"
#include "mfs/fsfile.h"
#include "mfs/nmscan.h"
#include "runtime/hwcap.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"

namespace {

constexpr int kWordPrecision = 235;

// The type codes are declared first because the attribute ids below them are computed from them in
// declaration order.
struct GuideAttrs {
  uint16_t program = DbTypeCodeByName("Program");
  uint16_t series = DbTypeCodeByName("Series");
  DbAttrId pTms = DbIndexAttr(program, "TmsId");
  DbAttrId pTitle = DbIndexAttr(program, "Title");
  DbAttrId pSeries = DbIndexAttr(program, "Series");
  DbAttrId pDescription = DbIndexAttr(program, "Description");
  DbAttrId pMovieYear = DbIndexAttr(program, "MovieYear");
  DbAttrId pEpisodeTitle = DbIndexAttr(program, "EpisodeTitle");
  DbAttrId pActor = DbIndexAttr(program, "Actor");
  DbAttrId pGuestStar = DbIndexAttr(program, "GuestStar");
  DbAttrId pDirector = DbIndexAttr(program, "Director");
  DbAttrId pHost = DbIndexAttr(program, "Host");
  DbAttrId pGenre = DbIndexAttr(program, "Genre");
  DbAttrId pServerId = DbIndexAttr(program, "ServerId");
  DbAttrId sTms = DbIndexAttr(series, "TmsId");
  DbAttrId sTitle = DbIndexAttr(series, "Title");
  DbAttrId sGenre = DbIndexAttr(series, "Genre");
  DbAttrId sServerId = DbIndexAttr(series, "ServerId");
};
const GuideAttrs& G() {
  static const GuideAttrs a;
  return a;
}

bool FAlnum(uint16_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(uint16_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

// The value's UTF-16 form, kept alive by holder.
const uint16_t* Utf16(ZelMempool* pool, const char* utf8, ref<ZelString>* holder) {
  ZelString::Create(holder, pool, utf8);
  return (*holder)->String();
}

// Every FILE the members open: null stays null.
void CloseFile(FILE** f) {
  if (*f) fclose(*f);
  *f = nullptr;
}

}  // namespace

// --- keywords and names ---

DbKeywordIndexer::DbKeywordIndexer() : phrasesM(Pool(), kOwnerZel) {
  // The handles must be null before the first CloseFiles, which Start calls ahead of opening
  // anything.
  for (FILE*& f : filesM) f = nullptr;
  wordM = new (Pool()) DbStringAccumulator();
}

DbKeywordIndexer::~DbKeywordIndexer() { CloseFiles(); }

void DbKeywordIndexer::CloseFiles() {
  for (FILE*& f : filesM) CloseFile(&f);
}

// Reads the search and favourite keywords through the cache manager, borrowing the existing one or
// making one just for this call. A second Start closes the old files and drops the old phrases
// first.
void DbKeywordIndexer::Start() {
  static const char* const names[kFiles] = {"Keyword", "TitleKeyword", "Actor", "Director"};
  CloseFiles();
  // The names array follows the order of the file enum, so the two must be changed together.
  for (int i = 0; i < kFiles; i++) filesM[i] = OpenScratch(names[i]);
  phrasesM.Remove(0, phrasesM.Count());
  ref<DbCacheManager> existing;
  DbGetCacheManager(&existing);
  ref<DbCacheManager> made;
  if (!existing) DbCacheManager::Create(Pool(), 0, 0, 0, &made);
  ZelCoreArray search(Pool(), kOwnerZel), favourites(Pool(), kOwnerZel);
  DbGetSearchKeywords(&search, Pool());
  DbGetFavoriteKeywords(&favourites, Pool());
  AddPhrases(search);
  AddPhrases(favourites);
  if (made) {
    // Our reference is dropped before Destroy, and only a manager made here is destroyed; one that
    // already existed stays in place for its other users.
    made = nullptr;
    DbCacheManager::Destroy();
  }
}

void DbKeywordIndexer::AddPhrases(const ZelCoreArray& list) {
  for (int32_t i = 0; i < list.Count(); i++) {
    ref<ZelCore> item = list.Get(i);
    auto* text = static_cast<ZelString*>(item.get());
    if (!text || text->Utf8Length() == 0) continue;
    bool present = false;
    for (int32_t j = 0; j < phrasesM.Count() && !present; j++) {
      ref<ZelCore> have = phrasesM.Get(j);
      // The comparison is exact, so phrases that differ only in case are both kept. Dropping
      // duplicates keeps MatchPhrases from writing the same line twice for one value.
      present = strcmp(static_cast<ZelString*>(have.get())->Utf8(), text->Utf8()) == 0;
    }
    if (present) continue;
    ref<ZelString> copy;
    ZelString::Create(&copy, Pool(), text->Utf8());
    phrasesM.Append(copy.get());
  }
}

void DbKeywordIndexer::Visit(DbObject* object) {
  const GuideAttrs& a = G();
  if (object->GetType() != a.program) return;
  // Actors, guest stars and hosts share the Actor file. NameLines also sends the single words of
  // each name to the Keyword file.
  for (DbAttrId attr : {a.pActor, a.pGuestStar, a.pHost}) NameLines(object, attr, filesM[kActor]);
  NameLines(object, a.pDirector, filesM[kDirector]);
  Words(object, a.pDescription, filesM[kKeyword]);
  // Words of the title and episode title go only to the TitleKeyword file, not to Keyword.
  Words(object, a.pTitle, filesM[kTitleKeyword]);
  Words(object, a.pEpisodeTitle, filesM[kTitleKeyword]);
  // The year is indexed as if it were a word: 1994 on object 0x2a gives the line "1994", a tab and
  // "2a".
  if (object->GetCount(a.pMovieYear) > 0 && filesM[kKeyword])
    fprintf(filesM[kKeyword], "%d\t%lx\n", object->GetIntAt(a.pMovieYear, 0),
            static_cast<unsigned long>(object->GetFsId()));
}

// "Family|Given" becomes "Family, Given"; the words then go to the Keyword file.
void DbKeywordIndexer::NameLines(DbObject* object, DbAttrId attr, FILE* names) {
  for (int32_t i = 0; i < object->GetCount(attr); i++) {
    ref<ZelString> holder;
    const uint16_t* u = Utf16(Pool(), object->GetStringAt(attr, i), &holder);
    wordM->Clear();
    // The comma is held back in pending until another letter or digit arrives, so "Cher|" gives
    // "Cher" with no trailing comma; any makes a leading bar vanish. "Smith-Jones|Ann" becomes
    // "Smith Jones, Ann".
    bool pending = false, any = false;
    for (; *u; u++) {
      uint16_t c = ZelFoldAccent(*u);
      // Folding comes first, so an accented letter with an ASCII base survives; what is still
      // outside ASCII is dropped.
      if (c >= 128) continue;
      if (c == ' ' || c == '-') {
        // Blanks after a bar are swallowed, since the held-back comma brings its own blank.
        if (!pending) wordM->Append(' ');
      } else if (c == '|') {
        if (any) pending = true;
      } else if (FAlnum(c)) {
        if (pending) {
          wordM->Append(',');
          wordM->Append(' ');
          pending = false;
        }
        wordM->Append(static_cast<char>(c));
        any = true;
      }
    }
    if (wordM->Length() > 0 && names)
      fprintf(names, "%s\t%lx\n", wordM->GetString(), static_cast<unsigned long>(object->GetFsId()));
  }
  Words(object, attr, filesM[kKeyword]);
}

void DbKeywordIndexer::Words(DbObject* object, DbAttrId attr, FILE* out) {
  if (!out) return;
  for (int32_t i = 0; i < object->GetCount(attr); i++) {
    const char* value = object->GetStringAt(attr, i);
    SplitWords(value, object->GetFsId(), out);
    MatchPhrases(value, object->GetFsId(), out);
  }
}

// Writes one upper-case word and the object's fsid per line. Only the listed separators end a
// word; other punctuation is dropped and joins its neighbours, so "Spider-Man's $5" gives SPIDER,
// MANS and S5.
void DbKeywordIndexer::SplitWords(const char* value, uint32_t fsid, FILE* out) {
  ref<ZelString> holder;
  const uint16_t* u = Utf16(Pool(), value, &holder);
  wordM->Clear();
  auto flush = [&]() {
    // Adjacent separators leave the word empty, and no line is written for it.
    if (wordM->Length() == 0) return;
    // Words are cut to 235 characters, which bounds the length of a line.
    fprintf(out, "%.*s\t%lx\n", kWordPrecision, wordM->GetString(), static_cast<unsigned long>(fsid));
    wordM->Clear();
  };
  for (; *u; u++) {
    uint16_t c = ZelFoldAccent(*u);
    if (c >= 128) continue;
    if (FAlnum(c))
      wordM->Append(Upper(c));
    else if (strchr("\t\n\r -./|", c))
      flush();
    else if (c == '$')
      wordM->Append('S');
  }
  // The last word has no separator after it and would be lost without this call.
  flush();
}

// Searches the raw value, without folding case or accents and without regard to word boundaries,
// so a phrase with blanks can match where SplitWords would break it up. The phrase is written as
// the user keyword spells it, at most once per value.
void DbKeywordIndexer::MatchPhrases(const char* value, uint32_t fsid, FILE* out) {
  if (phrasesM.Count() == 0 || !*value) return;
  for (int32_t i = 0; i < phrasesM.Count(); i++) {
    ref<ZelCore> item = phrasesM.Get(i);
    const char* phrase = static_cast<ZelString*>(item.get())->Utf8();
    if (strstr(value, phrase))
      fprintf(out, "%.*s\t%lx\n", kWordPrecision, phrase, static_cast<unsigned long>(fsid));
  }
}

void DbKeywordIndexer::After(int32_t fSuccess) {
  // Closing comes before the success test, so a failed run releases its files too, and before the
  // install, so buffered lines have reached the files.
  CloseFiles();
  if (!fSuccess) return;
  for (const char* name : {"Director", "Actor", "TitleKeyword", "Keyword"})
    InstallIndexFile(kDbGuideIndexTemp, name, true);
}

// --- series titles ---

void DbTitleSortKey(const uint16_t* title, DbStringAccumulator* key) {
  key->Clear();
  // The tests short-circuit, so a title shorter than the article stops at its terminator and
  // nothing beyond it is read.
  auto is = [&](int i, char c) { return title[i] == c || title[i] == c + ('a' - 'A'); };
  // Only one article goes: "The A Team" becomes "A TEAM". The required blank keeps "Theodore"
  // whole.
  if (is(0, 'T') && is(1, 'H') && is(2, 'E') && title[3] == ' ')
    title += 4;
  else if (is(0, 'A') && title[1] == ' ')
    title += 2;
  for (; *title; title++) {
    uint16_t c = ZelFoldAccent(*title);
    if (c < 128 && FAlnum(c))
      key->Append(Upper(c));
    else if (c == ' ' && key->Length() > 0)
      key->Append(' ');
  }
}

DbSeriesIndexer::DbSeriesIndexer(DbGenreMapper* genres) : genresM(genres), fileM(nullptr) {}

DbSeriesIndexer::~DbSeriesIndexer() { CloseFile(&fileM); }

void DbSeriesIndexer::Start() {
  CloseFile(&fileM);
  fileM = OpenScratch("Title");
}

// Writes sort key, hex fsid and genre positions as one tab-separated line. Each position takes two
// hex digits with no separator, so positions 3 and 17 appear as "0311"; genres unknown to the
// mapper are left out. A series without a title still gets a line, with an empty key.
void DbSeriesIndexer::Visit(DbObject* object) {
  const GuideAttrs& a = G();
  if (object->GetType() != a.series || !fileM) return;
  ref<ZelString> holder;
  const uint16_t* title = Utf16(Pool(), object->GetCount(a.sTitle) ? object->GetStringAt(a.sTitle, 0) : "", &holder);
  ref<DbStringAccumulator> key = new (Pool()) DbStringAccumulator();
  DbTitleSortKey(title, key.get());
  fprintf(fileM, "%s\t%lx\t", key->GetString(), static_cast<unsigned long>(object->GetFsId()));
  for (int32_t i = 0; i < object->GetCount(a.sGenre); i++) {
    int32_t index = genresM->IndexOf(object->GetIntAt(a.sGenre, i));
    if (index != -1) fprintf(fileM, "%02x", index);
  }
  fputc('\n', fileM);
}

void DbSeriesIndexer::After(int32_t fSuccess) {
  CloseFile(&fileM);
  if (fSuccess) InstallIndexFile(kDbGuideIndexTemp, "Title", false);
}

// --- external identifiers ---

DbTmsIndexer::DbTmsIndexer() : fSatelliteM(false) {
  ref<ZelHwCap> cap = new (Pool()) ZelHwCap();
  fSatelliteM = cap->GetDigitalTunerCount() > 0;
}

void DbTmsIndexer::Start() {
  writerM = new (Pool()) DbIndexWriter();
  // A nonzero status means the set-up failed; without a writer, Visit and After do nothing.
  if (writerM->Init(16, 65536, 4096, kDbGuideIndexTemp, "Tms", &DbCompareKey16)) writerM = nullptr;
}

// Packs an identifier of two leading characters and digits into a record: the two characters, 0
// for a program or 1 for a series, a zero byte, the number as two big-endian words, then the fsid.
// "SH012345" on a series stores S, H, 1, 0 and 12345.
void DbTmsIndexer::Visit(DbObject* object) {
  const GuideAttrs& a = G();
  bool program = object->GetType() == a.program;
  if (!writerM || (!program && object->GetType() != a.series)) return;
  DbAttrId tms = program ? a.pTms : a.sTms;
  if (object->GetCount(tms) != 1) return;
  if (fSatelliteM) {
    DbAttrId server = program ? a.pServerId : a.sServerId;
    // With a digital tuner present, only objects whose first ServerId starts with A are indexed;
    // an empty id fails the test as well.
    if (object->GetCount(server) == 0 || object->GetStringAt(server, 0)[0] != 'A') return;
  }
  const char* id = object->GetStringAt(tms, 0);
  size_t n = strlen(id);
  if (n != 8 && n != 12) return;
  // A 12-character identifier can carry ten digits, up to 9999999999, which does not fit 32 bits.
  uint64_t number = 0;
  for (const char* p = id + 2; *p >= '0' && *p <= '9'; p++) number = number * 10 + static_cast<uint64_t>(*p - '0');
  uint8_t record[16] = {static_cast<uint8_t>(id[0]), static_cast<uint8_t>(id[1]), static_cast<uint8_t>(program ? 0 : 1), 0};
  ZelPutBe32(record + 4, static_cast<uint32_t>(number >> 32));
  ZelPutBe32(record + 8, static_cast<uint32_t>(number));
  ZelPutBe32(record + 12, object->GetFsId());
  writerM->Add(record);
}

void DbTmsIndexer::After(int32_t fSuccess) {
  // On failure the writer is not finished, so the records added so far do not become an index.
  if (!writerM || !fSuccess) return;
  if (ZelStatus err = writerM->Finish(0))
    ZelLog(DbGetLogId(), 3, "DbTmsIndexer::After", "err == %s", ZelErrorName(err));
}

// --- program to series ---

DbPtsIndexer::DbPtsIndexer(DbGenreMapper* genres) : genresM(genres) {}

void DbPtsIndexer::Start() {
  pLoggerM = McpMakeLogger(Pool(), 3, "DbPtsIndexer");
  writerM = new (Pool()) DbIndexWriter();
  if (ZelStatus err = writerM->Init(16, 65536, 16384, kDbGuideIndexTemp, "ProgramToSeries", &DbCompareKey16)) {
    pLoggerM->LogAtDefault("Error creating index writer: %s", ZelErrorName(err));
    writerM = nullptr;
  }
}

void DbPtsIndexer::Visit(DbObject* object) {
  const GuideAttrs& a = G();
  if (!writerM || object->GetType() != a.program) return;
  // Zero stands for a program that does not have exactly one series reference.
  uint32_t series = object->GetCount(a.pSeries) == 1 ? object->GetObjFsIdAt(a.pSeries, 0) : 0;
  std::vector<int32_t> genres;
  for (int32_t i = 0; i < object->GetCount(a.pGenre); i++) {
    int32_t index = genresM->IndexOf(object->GetIntAt(a.pGenre, i));
    if (index != -1) genres.push_back(index);
  }
  std::sort(genres.begin(), genres.end());
  // A program without known genres still gets a record, with the bytes 1, 0, 0 and so on. Real
  // lists are sorted ascending, so they cannot produce this falling start.
  if (genres.empty()) genres = {1, 0};
  while (genres.size() % 8) genres.push_back(genres.back());
  // The list was padded to a multiple of eight by repeating its last value: 5, 2, 9 is stored as
  // 2, 5, 9, 9, 9, 9, 9, 9. Nine genres take two records with the same program and series.
  for (size_t g = 0; g < genres.size(); g += 8) {
    uint8_t record[16];
    ZelPutBe32(record, object->GetFsId());
    ZelPutBe32(record + 4, series);
    for (int k = 0; k < 8; k++) record[8 + k] = static_cast<uint8_t>(genres[g + k]);
    writerM->Add(record);
  }
}

void DbPtsIndexer::After(int32_t fSuccess) {
  if (!writerM || !fSuccess) return;
  if (ZelStatus err = writerM->Finish(0)) pLoggerM->LogAtDefault("Error finishing index: %s\n", ZelErrorName(err));
}

// --- correlation ---

DbCorrelationIndexer::DbCorrelationIndexer() = default;

void DbCorrelationIndexer::Start() {
  writerM = new (Pool()) DbIndexWriter();
  if (writerM->Init(16, 65536, 4096, kDbGuideIndexTemp, "Correlation", &DbCompareKey16)) writerM = nullptr;
}

// Feeds the 16-byte records stored in the part objects to the writer unchanged. The transaction's
// status is not used, so a part that cannot be opened is passed over and the scan continues.
void DbCorrelationIndexer::CopyParts() {
  static const uint16_t holder = DbTypeCodeByName("CorrelationPartHolder");
  static const DbAttrId file = DbIndexAttr(holder, "File");
  NmScanNoTrans scan(Pool(), "/CorrelationIndexPart", nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) {
    if (scan.GetType() != FsFile::tyDb) continue;
    uint32_t fsid = scan.GetFsId();
    DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      ref<DbObject> object;
      ZelStatus err = DbDatabase::OpenPrimaryObject(Pool(), fsid, &object);
      // An object without a File attribute returns a zero status, so it counts as done and is not
      // an error.
      if (err || object->GetCount(file) == 0) return err;
      MfsUnpacker reader(Pool(), object->GetFileAt(file, 0));
      uint8_t record[16];
      // A shorter tail is no record; read errors only end the copy.
      while (!reader.Failed() && reader.SRemaining() >= 16 && reader.Tell() < reader.FileSize()) {
        reader.GetBytes(record, 16);
        if (!reader.Failed()) writerM->Add(record);
      }
      return kZelOk;
    });
  }
}

void DbCorrelationIndexer::After(int32_t fSuccess) {
  if (!writerM || !fSuccess) return;
  // The parts are copied only now because this indexer takes nothing from Visit; they must be in
  // the writer before Finish.
  CopyParts();
  if (ZelStatus err = writerM->Finish(0))
    ZelLog(DbGetLogId(), 3, "DbCorrelationIndexer::After", "err == %s", ZelErrorName(err));
}
