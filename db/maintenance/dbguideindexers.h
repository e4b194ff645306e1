#pragma once
// The member indexers of the guide index build that see every live object
// of a collector pass: words and names, series titles, external
// identifiers, program to series, and the correlation records.
#include <cstdint>
#include <cstdio>

#include "db/cache/dbutil.h"
#include "db/core/dbindexwriter.h"
#include "db/core/dbschema.h"
#include "db/maintenance/dbgenremapper.h"
#include "db/maintenance/dbtextindexer.h"
#include "runtime/zelarray.h"
#include "runtime/zellogger.h"

class DbObject;

// The folder every guide index file is built in.
constexpr const char* kDbGuideIndexTemp = "/GuideIndexV2.temp";

class DbKeywordIndexer : public DbTextIndexer {
 public:
  // REQUIRES: made by operator new (size, pool).
  DbKeywordIndexer();
  ~DbKeywordIndexer() override;
  // Opens the four scratch files and loads the search phrases.
  void Start() override;
  // Program objects only.
  void Visit(DbObject* object) override;
  // Closes the files; with success installs Director, Actor, TitleKeyword and Keyword folded.
  void After(int32_t fSuccess) override;

 private:
  enum { kKeyword, kTitleKeyword, kActor, kDirector, kFiles };
  void NameLines(DbObject* object, DbAttrId attr, FILE* names);
  void Words(DbObject* object, DbAttrId attr, FILE* out);
  void SplitWords(const char* value, uint32_t fsid, FILE* out);
  void MatchPhrases(const char* value, uint32_t fsid, FILE* out);
  void AddPhrases(const ZelCoreArray& list);
  void CloseFiles();

  FILE* filesM[kFiles];
  ref<DbStringAccumulator> wordM;
  ZelCoreArray phrasesM;
};

class DbSeriesIndexer : public DbTextIndexer {
 public:
  // REQUIRES: made by operator new (size, pool); the mapper outlives nothing here.
  explicit DbSeriesIndexer(DbGenreMapper* genres);
  ~DbSeriesIndexer() override;
  void Start() override;
  // Series objects only: title key, fsid and genre indexes.
  void Visit(DbObject* object) override;
  void After(int32_t fSuccess) override;

 private:
  ref<DbGenreMapper> genresM;
  FILE* fileM;
};

// The title key: one leading "The " or "A " dropped, accents folded, ASCII
// letters and digits in upper case, blanks only after a letter or digit.
void DbTitleSortKey(const uint16_t* title, DbStringAccumulator* key);

class DbTmsIndexer : public DbGcIndexer {
 public:
  // REQUIRES: made by operator new (size, pool). Reads the tuner count.
  DbTmsIndexer();
  void Start() override;
  // Programs and series with one TmsId of 8 or 12 characters.
  void Visit(DbObject* object) override;
  void After(int32_t fSuccess) override;

 private:
  ref<DbIndexWriter> writerM;
  bool fSatelliteM;
};

class DbPtsIndexer : public DbTextIndexer {
 public:
  explicit DbPtsIndexer(DbGenreMapper* genres);
  void Start() override;
  // Program objects: records of program, series and eight genre indexes.
  void Visit(DbObject* object) override;
  void After(int32_t fSuccess) override;

 private:
  ref<ZelLogger> pLoggerM;
  ref<DbGenreMapper> genresM;
  ref<DbIndexWriter> writerM;  // none when its set-up failed
};

class DbCorrelationIndexer : public DbGcIndexer {
 public:
  DbCorrelationIndexer();
  void Start() override;
  void Visit(DbObject*) override {}
  // With success copies the correlation parts and finishes the index.
  void After(int32_t fSuccess) override;

 private:
  void CopyParts();

  ref<DbIndexWriter> writerM;
};
