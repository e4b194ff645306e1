#pragma once
// DbGenreMapper numbers the genres of one guide index build: core genres of
// the satellite guide's category tree first, then the rest of the tree, or
// the "/Genre" objects when the tree gives none. The table chunk is laid out
// exactly as the "GenreTable" file, hour bits included.
#include <cstdint>

#include "runtime/hash.h"
#include "runtime/zelcore.h"
#include "runtime/zellogger.h"
#include "runtime/zelstatus.h"

class DbObject;
class ZelMempool;

constexpr int32_t kDbMaxGenres = 256;
constexpr uint32_t kDbGenreEntryBytes = 48;
constexpr uint32_t kDbGenreChunkBytes = 8 + kDbMaxGenres * kDbGenreEntryBytes;
constexpr int32_t kDbGenreHours = 336;

class DbGenreMapper : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool), no current transaction.
  // Loads the table at once; errors are logged and keep what was added.
  explicit DbGenreMapper(ZelMempool* pool);
  ~DbGenreMapper() override;

  int32_t Count() const { return countM; }
  // The position of the code, or -1.
  int32_t IndexOf(int32_t code);
  // Sets the hour bit of an entry; an index or hour outside the table does nothing.
  void MarkHour(int32_t index, int32_t hour);
  // The file image: base day and count words the writer fills, then the
  // entries; null when no chunk was available. Owned here.
  uint8_t* Chunk() const { return pChunkM; }
  uint32_t FileBytes() const { return 8 + kDbGenreEntryBytes * static_cast<uint32_t>(countM); }

 private:
  using CodeTable = ZelHashTable<int32_t, int32_t>;
  ZelStatus CategoryPass(bool secondPass);
  void AddGenre(DbObject* object, bool secondPass);
  void LoadGenreDirectory();

  ref<ZelLogger> pLoggerM;
  int32_t countM;
  CodeTable codesM;  // code -> position + 1
  uint8_t* pChunkM;
};
