#pragma once
// QueryWord reads one of the guide's sorted text indexes ("key TAB payload"
// lines) through a single 32 KB chunk: a seek guesses chunks by the first
// letter and bisects, then lines are walked either way across chunk
// boundaries. Every read runs in the calling thread's transaction.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/core/dbstatus.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class DbStringAccumulator;
class ZelMempool;

// The index order: compares key with line over at most n positions counted
// on the key. Punctuation that the writer drops is skipped on both sides
// (a skipped key character still counts), the rest is folded to upper case
// and separators read as a blank. Negative when key sorts first.
int32_t ZelCompareFolded(const char* key, const char* line, int32_t n);

class QueryWord : public ZelCore {
 public:
  static constexpr int32_t kOwner = kOwnerExecutive;
  static constexpr uint32_t kChunkBytes = 32768;

  // Lines the caller wants to see while walking.
  class Filter : public ZelCore {
   public:
    Filter() : ZelCore(kOwnerDatabase) {}
    // Non-zero keeps the line.
    virtual int32_t Accept(const char* line) = 0;
  };

  // REQUIRES: made by operator new (size, pool); the buffer comes from it.
  QueryWord();
  ~QueryWord() override;

  // The file at a name-space path, in a transaction of its own. A missing
  // name answers errDbNotFound.
  ZelStatus Open(const char* path);
  void Attach(uint32_t fsid);
  // 0 makes a seek that finds no line beginning with its key fail.
  void SetAllowNearest(int32_t flag) { allowNearestM = flag; }

  // The operations below REQUIRE a current transaction of the thread.
  // Positions at the first line whose first strlen(key) characters do not
  // sort below key; exact when those match and a TAB follows them.
  ZelStatus Seek(const char* key, int32_t* exact, int32_t prefixMode);
  // Up to n following accepted lines into out (cleared); with a key from
  // that key on. A key past the end answers 0 with none.
  ZelStatus GetNextEntries(const char* key, Filter* filter, int32_t n, ZelCoreArray* out);
  // Appends up to n accepted lines ending with key's line (when present),
  // then reverses the whole array into file order.
  ZelStatus GetPrevEntriesTruncated(const char* key, Filter* filter, int32_t n, ZelCoreArray* out);
  // As above, filled up from the file's first lines when key lies near the
  // start; then rewinds the reader to the start.
  ZelStatus GetEntriesEndingAt(const char* key, Filter* filter, int32_t n, ZelCoreArray* out);
  // Up to before lines before key's position and after lines after it, with
  // how many of each were missing. REQUIRES: a file and a key.
  ZelStatus LoadRange(const char* key, int32_t before, int32_t after, int32_t* missingBefore,
                      int32_t* missingAfter, ZelCoreArray* out);
  // The exact line (errDbNotFound unless exact), or in prefix mode every
  // line beginning with key; more than limit answers errDbTooManyMatches.
  ZelStatus LookupAll(const char* key, ZelCoreArray* out, int32_t prefixMode, int32_t limit);
  // The next (previous) accepted line as a new string; errDbNotFound at the
  // end (start).
  ZelStatus ReadNext(Filter* filter, ref<ZelString>* out);
  ZelStatus ReadPrev(Filter* filter, ref<ZelString>* out);
  bool FAtStart() const;
  bool FAtEnd() const;

  // Chunk primitives: errDbNotFound (logged) outside 0 .. count - 1.
  ZelStatus GetFileChunk(int32_t n);
  ZelStatus GetNextFileChunk();
  ZelStatus GetPrevFileChunk();
  ZelStatus SetPositionToLastEntryInChunk();

  // Line operations on a line's text.
  static void GetKey(ZelMempool* pool, const char* line, ref<ZelString>* out);
  static void GetKeys(const ZelCoreArray* lines, ZelCoreArray* out);
  // {id after the first TAB, -1}, or the null reference without a TAB.
  static DbObjId ParseObjectId(const char* line);
  // Non-zero hex numbers after the first TAB into out (cleared); 1 and out
  // untouched when the line has no TAB.
  static int32_t ParseHexList(const char* line, ZelArray* out);
  // The genre codes of the two-digit hex indexes after the second TAB into
  // out (cleared); indexes the genre table lacks are skipped. 0 when a
  // field is missing, else 1.
  static int32_t ParseGenres(const char* line, ZelArray* out);
  // Past the next TAB; 0 when a newline or the end comes first.
  static int32_t SkipField(const char** text);

  int32_t CurrentChunk() const { return currentChunkM; }
  int32_t ChunkCount() const { return static_cast<int32_t>(chunkCountM); }

 private:
  ZelStatus ReadChunk(int32_t n);
  ZelStatus MoveForward();
  ZelStatus MoveBack();
  char At() const { return bufferM[positionM]; }
  bool FLastChunk() const { return currentChunkM == static_cast<int32_t>(chunkCountM) - 1; }
  ZelStatus ReadLine();
  ZelStatus ReadPrevLine();
  ZelStatus ReadKey();
  ZelStatus FirstLineInChunk(int32_t* found);
  ZelStatus Bisect(const char* key, int32_t prefixMode);
  ZelStatus ProbeChunk(const char* key, int32_t prefixMode, int32_t* lo, int32_t* hi, char* loChar,
                       char* hiChar);
  ZelStatus WalkFiltered(Filter* filter, bool forward, ref<ZelString>* out);
  ZelStatus Rewind();
  void NewLine(ref<ZelString>* out);

  // Fields in order.
  uint32_t fsidM;
  uint32_t sizeM;
  int32_t currentChunkM;
  uint32_t chunkCountM;
  char* bufferM;
  int32_t positionM;  // offset into the buffer, -1 for none
  uint32_t cbChunkM;  // bytes of the current chunk
  ref<DbStringAccumulator> lineM;
  int32_t allowNearestM;
};
