// The guide's text index reader.
#include "db/query/queryword.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbtablereader.h"
#include "db/cache/dbutil.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbretry.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"

namespace {

// Finds and walks sorted lines of a key, a tab and a payload in a file read one chunk at a time.
// Attach names the file; Seek then sizes it, narrows down the chunk through Bisect and ProbeChunk,
// and leaves the position at the start of the first line not below the key. ReadLine and
// ReadPrevLine move on from there, sharing bufferM, positionM and lineM, and cross chunk borders
// through MoveForward and MoveBack. A walk needs an earlier Seek, since positionM is -1 until a
// chunk is loaded. The range and look-up methods build on these steps, and the parsers at the end
// work on single lines.
constexpr char kTab = '\t';
constexpr char kNewline = '\n';

// These punctuation characters do not count in a comparison, so DON'T and DONT are equal. The
// terminating zero is not among them, which stops the skipping loop in CompareFolded at the end of
// a line.
bool FIgnored(unsigned char c) {
  switch (c) {
    case 33: case 34: case 35: case 38: case 39: case 42: case 58: case 59: case 63: case 64: case 96:
      return true;
    default:
      return false;
  }
}

// Letters compare without case, and brackets, hyphens, dots, slashes and the like count as a
// space: zebra crossing equals ZEBRA-CROSSING. A tab stays a tab and sorts below a space, so a
// shorter key comes before its longer forms.
int32_t Fold(unsigned char c) {
  int32_t u = toupper(c);
  switch (u) {
    case 40: case 41: case 45: case 46: case 47: case 60: case 61: case 62: case 95:
      return ' ';
    default:
      return u;
  }
}

// The comparison, also telling where in the line the n key positions ended.
int32_t CompareFolded(const char* key, const char* line, int32_t n, const char** lineEnd) {
  const auto* k = reinterpret_cast<const unsigned char*>(key);
  const auto* l = reinterpret_cast<const unsigned char*>(line);
  int32_t result = 0;
  // The result is positive when key sorts after line. With n as the key's length a line merely has
  // to begin with the key. With one more, the key's terminating zero meets the next character:
  // MAIN against "MAIN<tab>4" gives 0 - 9, so the key sorts before its own line.
  for (int32_t position = 0; position < n; position++) {
    if (FIgnored(*k)) {
      // An ignored key character uses up one of the n positions; one in the line does not.
      k++;
      continue;
    }
    while (FIgnored(*l)) l++;
    int32_t d = Fold(*k) - Fold(*l);
    if (d != 0) {
      result = d;
      break;
    }
    if (*k == 0) break;
    k++;
    l++;
  }
  if (lineEnd) *lineEnd = reinterpret_cast<const char*>(l);
  return result;
}

// A character's place in the interpolation between two first letters.
int32_t Rank(unsigned char c) {
  if (c <= 47) return 0;
  if (c <= 57) return c - 48;
  if (c <= 64) return 10;
  if (c <= 90) return c - 55;
  return 35;
}

}  // namespace

int32_t ZelCompareFolded(const char* key, const char* line, int32_t n) {
  return CompareFolded(key, line, n, nullptr);
}

QueryWord::QueryWord()
    : ZelCore(kOwner),
      fsidM(0),
      sizeM(0),
      currentChunkM(-1),
      chunkCountM(0),
      bufferM(static_cast<char*>(Pool()->Alloc(kChunkBytes + 1, kOwner))),
      positionM(-1),
      cbChunkM(0),
      allowNearestM(1) {
  lineM = new (Pool()) DbStringAccumulator();
  bufferM[0] = 0;
}

QueryWord::~QueryWord() { Pool()->Free(bufferM); }

ZelStatus QueryWord::Open(const char* path) {
  uint32_t fsid = 0;
  ZelStatus status = DbRetriedTransaction([&](TmTransaction*) {
    uint8_t type = 0;
    return NmPath::Lookup(Pool(), path, &fsid, &type);
  });
  // A missing path is reported with the same status as a missing key.
  if (status == errNmNameNotFound) return errDbNotFound;
  if (status != kZelOk) return status;
  Attach(fsid);
  return kZelOk;
}

// No file access happens here. The size and chunk count stay 0 until Seek, and the position of -1
// makes reads report not found until then.
void QueryWord::Attach(uint32_t fsid) {
  fsidM = fsid;
  sizeM = 0;
  chunkCountM = 0;
  currentChunkM = -1;
  positionM = -1;
}

// --- chunks and moving ---

ZelStatus QueryWord::ReadChunk(int32_t n) {
  uint32_t offset = static_cast<uint32_t>(n) * kChunkBytes;
  uint32_t read = 0;
  uint32_t size = 0;
  ZelStatus status = FsFile::GetPart(TmTransaction::Current(), FsFile::tyFile, fsidM, offset, bufferM,
                                     kChunkBytes, &read, &size);
  if (status != kZelOk) {
    // The buffer no longer holds any chunk.
    currentChunkM = -1;
    positionM = -1;
    return status;
  }
  bufferM[read] = 0;
  cbChunkM = read;
  currentChunkM = n;
  positionM = 0;
  return kZelOk;
}

ZelStatus QueryWord::GetFileChunk(int32_t n) {
  if (n < 0 || n >= static_cast<int32_t>(chunkCountM)) {
    ZelLog(0, 6, "QueryWord", "Invalid chunk %d requested (%u chunks)", n, chunkCountM);
    return errDbNotFound;
  }
  // The position stays where it was when the chunk is already loaded, so callers have to set it
  // themselves.
  if (n == currentChunkM) return kZelOk;
  return ReadChunk(n);
}

ZelStatus QueryWord::GetNextFileChunk() {
  ZelRtAssert(currentChunkM + 1 < static_cast<int32_t>(chunkCountM), "GetNextFileChunk");
  return GetFileChunk(currentChunkM + 1);
}

ZelStatus QueryWord::GetPrevFileChunk() {
  ZelRtAssert(currentChunkM > 0, "GetPrevFileChunk");
  ZelStatus status = GetFileChunk(currentChunkM - 1);
  // Moving back enters a chunk at its last byte.
  if (status == kZelOk) positionM = static_cast<int32_t>(cbChunkM) - 1;
  return status;
}

// The next chunk is loaded as soon as the position passes the last byte. The position therefore
// equals cbChunkM only at the end of the file, and ReadLine uses that as its end test.
ZelStatus QueryWord::MoveForward() {
  positionM++;
  if (positionM == static_cast<int32_t>(cbChunkM) && !FLastChunk()) return GetNextFileChunk();
  return kZelOk;
}

// Must not be called on the very first byte of the file: there is no chunk before it, and
// GetPrevFileChunk asserts.
ZelStatus QueryWord::MoveBack() {
  if (positionM == 0) return GetPrevFileChunk();
  positionM--;
  return kZelOk;
}

bool QueryWord::FAtStart() const {
  if (currentChunkM != 0) return false;
  // A newline as the file's first byte belongs to no line, so the position just after it counts as
  // the start too.
  return positionM == 0 || (positionM == 1 && bufferM[0] == kNewline);
}

bool QueryWord::FAtEnd() const { return FLastChunk() && positionM == static_cast<int32_t>(cbChunkM); }

// --- lines ---

ZelStatus QueryWord::ReadLine() {
  lineM->Clear();
  if (positionM < 0 || FAtEnd()) return errDbNotFound;
  for (;;) {
    if (positionM == static_cast<int32_t>(cbChunkM)) return lineM->Length() == 0 ? ZelStatus{errDbNotFound} : ZelStatus{kZelOk};
    char c = At();
    if (ZelStatus status = MoveForward()) return status;
    if (c == kNewline) return kZelOk;
    lineM->Append(c);
  }
}

// Collects the line before the position backwards, then reverses it. The position ends at the
// start of the returned line, so a following ReadLine gives the same line again; Seek depends on
// this.
ZelStatus QueryWord::ReadPrevLine() {
  lineM->Clear();
  if (positionM < 0 || FAtStart()) return errDbNotFound;
  if (ZelStatus status = MoveBack()) return status;
  // At the end of a file without a closing newline the last byte is text. Stepping forward again
  // lets the loop collect it.
  if (At() != kNewline) {
    if (ZelStatus status = MoveForward()) return status;
  }
  while (!FAtStart()) {
    if (ZelStatus status = MoveBack()) return status;
    if (At() == kNewline) {
      if (ZelStatus status = MoveForward()) return status;
      break;
    }
    lineM->Append(At());
  }
  char* text = const_cast<char*>(lineM->GetString());
  std::reverse(text, text + lineM->Length());
  return kZelOk;
}

// When a newline or the end of the file comes before a tab, the status is not found but the text
// read so far stays in lineM; ProbeChunk compares with it.
ZelStatus QueryWord::ReadKey() {
  lineM->Clear();
  if (positionM < 0) return errDbNotFound;
  for (;;) {
    if (positionM == static_cast<int32_t>(cbChunkM)) return errDbNotFound;
    char c = At();
    if (c == kNewline) return errDbNotFound;
    if (ZelStatus status = MoveForward()) return status;
    if (c == kTab) return kZelOk;
    lineM->Append(c);
  }
}

ZelStatus QueryWord::FirstLineInChunk(int32_t* found) {
  *found = 0;
  if (currentChunkM == 0 && bufferM[0] != kNewline) {
    positionM = 0;
    *found = cbChunkM > 0;
    return kZelOk;
  }
  // The bytes before the first newline belong to a line begun in the previous chunk.
  const char* newline = static_cast<const char*>(memchr(bufferM, kNewline, cbChunkM));
  if (!newline) return kZelOk;
  int32_t after = static_cast<int32_t>(newline - bufferM) + 1;
  if (FLastChunk() && after == static_cast<int32_t>(cbChunkM)) return kZelOk;
  // Stepping off the newline with MoveForward matters when it is the chunk's last byte: the line
  // then starts in the next chunk, which becomes the current one.
  positionM = after - 1;
  *found = 1;
  return MoveForward();
}

ZelStatus QueryWord::SetPositionToLastEntryInChunk() {
  // In the last chunk the search starts one byte earlier to pass over the closing newline. With 10
  // bytes there, it starts at byte 8, as a hit on byte 9 would lead to the end of the file instead
  // of a line.
  int32_t last = static_cast<int32_t>(cbChunkM) - (FLastChunk() ? 2 : 1);
  while (last >= 0 && bufferM[last] != kNewline) last--;
  if (last < 0) {
    // One line fills the first chunk: it is also its last.
    ZelRtAssert(currentChunkM == 0, "SetPositionToLastEntryInChunk");
    positionM = 0;
    return kZelOk;
  }
  positionM = last;
  return MoveForward();
}

// --- seeking ---

ZelStatus QueryWord::ProbeChunk(const char* key, int32_t prefixMode, int32_t* lo, int32_t* hi, char* loChar,
                                char* hiChar) {
  int32_t length = static_cast<int32_t>(strlen(key));
  int32_t r = Rank(static_cast<unsigned char>(key[0]));
  int32_t rl = Rank(static_cast<unsigned char>(*loChar));
  int32_t rh = Rank(static_cast<unsigned char>(*hiChar));
  // Guesses the chunk from the key's first letter, assuming keys spread evenly between the known
  // bounds. For MAIN with lo 0, hi 27 and bounds 0 and Z, this is 26 * 22 / 35 = 16. When the
  // ranks give no usable range, the middle is taken.
  int32_t i = (rl <= r && r <= rh && rl < rh) ? *lo + (*hi - *lo - 1) * (r - rl) / (rh - rl) : (*lo + *hi) / 2;
  // Probing lo again would not narrow anything. lo + 1 is still below hi, because Bisect calls
  // only while two or more chunks are left.
  if (i == *lo) i = *lo + 1;
  for (;;) {
    if (ZelStatus status = GetFileChunk(i)) return status;
    int32_t found = 0;
    if (ZelStatus status = FirstLineInChunk(&found)) return status;
    if (found) break;
    // No line starts from the first guess up to hi, so the upper bound can come down.
    if (i == *hi - 1) {
      *hi = i;
      return kZelOk;
    }
    i++;
  }
  if (ZelStatus status = ReadLine()) return status;
  const char* line = lineM->GetString();
  // The extra position makes a key equal to the chunk's first key sort below it. The search then
  // settles on an earlier chunk, and Seek reads forward across the border, so matches further up
  // are not missed.
  if (CompareFolded(key, line, length + 1, nullptr) < 0) {
    *hi = i;
    *hiChar = line[0];
    return kZelOk;
  }
  // Reading the first line may have moved on into the next chunk, so chunk i is loaded again.
  if (ZelStatus status = GetFileChunk(i)) return status;
  if (ZelStatus status = SetPositionToLastEntryInChunk()) return status;
  ZelStatus status = ReadKey();
  if (status != kZelOk && status != errDbNotFound) return status;
  const char* lastKey = lineM->GetString();
  if (CompareFolded(key, lastKey, prefixMode ? length : length + 1, nullptr) > 0) {
    *lo = i;
    *loChar = lastKey[0];
  } else {
    *lo = i;
    *hi = i + 1;
  }
  return kZelOk;
}

// Chunks from lo up to but not including hi are still possible. Chunk 0 is never probed: it is
// what remains when every other chunk starts above the key.
ZelStatus QueryWord::Bisect(const char* key, int32_t prefixMode) {
  int32_t lo = 0;
  int32_t hi = static_cast<int32_t>(chunkCountM);
  char loChar = '0';
  char hiChar = 'Z';
  while (lo < hi - 1) {
    if (ZelStatus status = ProbeChunk(key, prefixMode, &lo, &hi, &loChar, &hiChar)) return status;
  }
  if (ZelStatus status = GetFileChunk(lo)) return status;
  int32_t found = 0;
  return FirstLineInChunk(&found);
}

ZelStatus QueryWord::Seek(const char* key, int32_t* exact, int32_t prefixMode) {
  *exact = 0;
  if (!bufferM || fsidM == 0) return errDbNotFound;
  // A newline in front of the key is skipped; LookupAll does the same so that its length agrees.
  if (key[0] == kNewline) key++;
  TmTransaction* trans = TmTransaction::Current();
  if (ZelStatus status = DbGetFileAnyType(trans, fsidM, &sizeM)) return status;
  if (sizeM == 0) return errDbNotFound;
  // Rounded up, so a partial last chunk counts.
  chunkCountM = (sizeM + kChunkBytes - 1) / kChunkBytes;
  // The file may have been rewritten since the chunk was read.
  currentChunkM = -1;
  if (ZelStatus status = Bisect(key, prefixMode)) return status;
  int32_t length = static_cast<int32_t>(strlen(key));
  const char* end = nullptr;
  int32_t d = 0;
  // Reads on to the first line that begins with the key or sorts after it. When the lines run out,
  // the status is not found and the position stays at the end of the file; GetPrevEntriesTruncated
  // and LoadRange walk back from there.
  do {
    if (ZelStatus status = ReadLine()) return status;
    d = CompareFolded(key, lineM->GetString(), length, &end);
  } while (d > 0);
  if (d != 0 && !allowNearestM) return errDbNotFound;
  *exact = d == 0 && *end == kTab;
  // Steps back over the line just read, so the next read returns it.
  return ReadPrevLine();
}

// --- walking ---

void QueryWord::NewLine(ref<ZelString>* out) { *out = new (Pool()) ZelString(lineM->GetString()); }

// Rejected lines are passed over and do not count towards a caller's n. A null filter accepts
// every line.
ZelStatus QueryWord::WalkFiltered(Filter* filter, bool forward, ref<ZelString>* out) {
  for (;;) {
    if (ZelStatus status = forward ? ReadLine() : ReadPrevLine()) return status;
    if (!filter || filter->Accept(lineM->GetString())) {
      NewLine(out);
      return kZelOk;
    }
  }
}

ZelStatus QueryWord::ReadNext(Filter* filter, ref<ZelString>* out) { return WalkFiltered(filter, true, out); }

ZelStatus QueryWord::ReadPrev(Filter* filter, ref<ZelString>* out) { return WalkFiltered(filter, false, out); }

ZelStatus QueryWord::GetNextEntries(const char* key, Filter* filter, int32_t n, ZelCoreArray* out) {
  ZelRtAssert(TmTransaction::FCurrent(), "GetNextEntries");
  out->Remove(0, out->Count());
  // Without a key the walk goes on from the current position, which an earlier seek must have set.
  if (key) {
    int32_t exact = 0;
    ZelStatus status = Seek(key, &exact, 0);
    if (status == errDbNotFound) return kZelOk;
    if (status != kZelOk) return status;
  }
  ZelRtAssert(positionM >= 0, "GetNextEntries");
  while (out->Count() < n) {
    ref<ZelString> line;
    ZelStatus status = ReadNext(filter, &line);
    if (status == errDbNotFound) break;
    if (status != kZelOk) return status;
    out->Append(line.get());
  }
  return kZelOk;
}

// Gives up to n entries ending at key, in file order. With keys A, C, E and n = 2, both C and D
// give A, C, and Z gives C, E. out is not emptied: entries already in it count towards n and are
// reversed with the rest.
ZelStatus QueryWord::GetPrevEntriesTruncated(const char* key, Filter* filter, int32_t n, ZelCoreArray* out) {
  if (key) {
    int32_t exact = 0;
    ZelStatus status = Seek(key, &exact, 0);
    if (status != kZelOk && status != errDbNotFound) return status;
    if (positionM < 0) return kZelOk;
    if (status == kZelOk && exact) {
      // Reading past an exact match makes the walk back begin with that match itself.
      if (ZelStatus s = ReadLine()) return s;
    }
  }
  if (positionM < 0) return kZelOk;
  while (out->Count() < n) {
    ref<ZelString> line;
    ZelStatus status = ReadPrev(filter, &line);
    if (status == errDbNotFound) break;
    if (status != kZelOk) return status;
    out->Append(line.get());
  }
  for (int32_t i = 0, j = out->Count() - 1; i < j; i++, j--) {
    ref<ZelCore> a = out->Get(i);
    ref<ZelCore> b = out->Get(j);
    out->Set(i, b.get());
    out->Set(j, a.get());
  }
  return kZelOk;
}

// Goes back through the chunks one by one to the first line of the file.
ZelStatus QueryWord::Rewind() {
  while (currentChunkM > 0) {
    if (ZelStatus status = GetPrevFileChunk()) return status;
  }
  if (currentChunkM == 0) positionM = bufferM[0] == kNewline ? 1 : 0;
  return kZelOk;
}

ZelStatus QueryWord::GetEntriesEndingAt(const char* key, Filter* filter, int32_t n, ZelCoreArray* out) {
  if (ZelStatus status = GetPrevEntriesTruncated(key, filter, n, out)) return status;
  // Too few entries before the key means the start of the file is near, so the list is filled
  // forwards from the first one found. With keys A to E, key B and n = 4, the walk back gives A, B
  // and the second read gives A, B, C, D.
  if (out->Count() < n) {
    ref<ZelString> first;
    if (out->Count() > 0) GetKey(Pool(), static_cast<ZelString*>(out->Get(0).get())->Utf8(), &first);
    if (ZelStatus status = GetNextEntries(first ? first->Utf8() : "", filter, n, out)) return status;
  }
  return Rewind();
}

ZelStatus QueryWord::LoadRange(const char* key, int32_t before, int32_t after, int32_t* missingBefore,
                               int32_t* missingAfter, ZelCoreArray* out) {
  ZelRtAssert(fsidM != 0 && key, "LoadRange");
  out->Remove(0, out->Count());
  *missingBefore = before;
  *missingAfter = after;
  int32_t exact = 0;
  ZelStatus status = Seek(key, &exact, 0);
  if (status != kZelOk && status != errDbNotFound) return status;
  // Without a loaded chunk, both missing counts stay at what was asked for.
  if (positionM < 0) return kZelOk;
  int32_t moved = 0;
  while (moved < before) {
    status = ReadPrevLine();
    if (status == errDbNotFound) break;
    if (status != kZelOk) return status;
    moved++;
  }
  *missingBefore = before - moved;
  // Counts the lines stepped back over, the key's own line and those after it. With keys A to E,
  // key B and 3 on both sides, one step back is possible, so missingBefore is 2, the target is 5,
  // and A to E fill it with missingAfter 0.
  int32_t target = moved + 1 + after;
  while (out->Count() < target) {
    ref<ZelString> line;
    status = ReadNext(nullptr, &line);
    if (status == errDbNotFound) break;
    if (status != kZelOk) return status;
    out->Append(line.get());
  }
  *missingAfter = target - out->Count();
  return kZelOk;
}

// Lines are added to whatever out already holds. Outside prefix mode the nearest line is added
// even when the status is not found, so callers must check the status before using it.
ZelStatus QueryWord::LookupAll(const char* key, ZelCoreArray* out, int32_t prefixMode, int32_t limit) {
  int32_t exact = 0;
  if (ZelStatus status = Seek(key, &exact, prefixMode)) return status;
  if (!prefixMode) {
    if (ZelStatus status = ReadLine()) return status;
    ref<ZelString> line;
    NewLine(&line);
    out->Append(line.get());
    return exact ? ZelStatus{kZelOk} : ZelStatus{errDbNotFound};
  }
  if (key[0] == kNewline) key++;
  int32_t length = static_cast<int32_t>(strlen(key));
  int32_t taken = 0;
  for (;;) {
    ZelStatus status = ReadLine();
    if (status == errDbNotFound) return kZelOk;
    if (status != kZelOk) return status;
    if (ZelCompareFolded(key, lineM->GetString(), length) != 0) return kZelOk;
    // Reports too many only when a match beyond the limit really exists; the lines up to the limit
    // stay in out. A limit of 0 or less reports it at the first match.
    if (limit <= 0 || taken >= limit) return errDbTooManyMatches;
    ref<ZelString> line;
    NewLine(&line);
    out->Append(line.get());
    taken++;
  }
}

// --- line operations ---

void QueryWord::GetKey(ZelMempool* pool, const char* line, ref<ZelString>* out) {
  const char* tab = strchr(line, kTab);
  *out = tab ? new (pool) ZelString(line, static_cast<int32_t>(tab - line)) : new (pool) ZelString(line);
}

void QueryWord::GetKeys(const ZelCoreArray* lines, ZelCoreArray* out) {
  for (int32_t i = 0; i < lines->Count(); i++) {
    auto* line = static_cast<ZelString*>(lines->Get(i).get());
    ref<ZelString> key;
    GetKey(line->Pool(), line->Utf8(), &key);
    out->Append(key.get());
  }
}

// Reads the hexadecimal number after the first tab up to the first other character: "AB<tab>1f"
// gives file id 31. Beyond eight digits the leading ones are shifted out.
DbObjId QueryWord::ParseObjectId(const char* line) {
  const char* tab = strchr(line, kTab);
  if (!tab) return DbNullObjId;
  uint32_t id = 0;
  for (const char* p = tab + 1; isxdigit(static_cast<unsigned char>(*p)); p++)
    id = id << 4 | static_cast<uint32_t>(isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : tolower(*p) - 'a' + 10);
  return DbObjId{id, -1};
}

// Returns 1 and leaves out untouched when the line has no tab, otherwise 0. Zeros are left out, so
// "KEY<tab>1a 0 ff" gives 26 and 255. Only lowercase digits are accepted.
int32_t QueryWord::ParseHexList(const char* line, ZelArray* out) {
  const char* tab = strchr(line, kTab);
  if (!tab) return 1;
  out->Remove(0, out->Count());
  uint32_t value = 0;
  for (const char* p = tab + 1;; p++) {
    char c = *p;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
      value = value << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    } else if (c == ' ') {
      if (value != 0) out->Append(value);
      value = 0;
    } else {
      // The end of the text ends the last number; anything else drops it.
      if (c == 0 && value != 0) out->Append(value);
      return 0;
    }
  }
}

// The third field holds pairs of hexadecimal digits, each an index into the genre table: 0a1f
// looks up 10 and 31. Pairs the table cannot resolve are skipped, and the result is 0 only when a
// field is missing.
int32_t QueryWord::ParseGenres(const char* line, ZelArray* out) {
  out->Remove(0, out->Count());
  const char* p = line;
  if (!SkipField(&p) || !SkipField(&p)) return 0;
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbGenreTableReader> table;
  // Without a cache manager there is no table, and the list stays empty although the result is 1.
  if (manager) manager->GetGenreTable(&table);
  for (; isxdigit(static_cast<unsigned char>(p[0])) && isxdigit(static_cast<unsigned char>(p[1])); p += 2) {
    char digits[3] = {p[0], p[1], 0};
    int32_t value = 0;
    if (table && table->GetValue(static_cast<int32_t>(strtol(digits, nullptr, 16)), &value) == kZelOk)
      out->Append(static_cast<uint32_t>(value));
  }
  return 1;
}

// Moves text past the next tab. If a newline or the end comes first, it returns 0 and leaves text
// where it was.
int32_t QueryWord::SkipField(const char** text) {
  for (const char* p = *text; *p; p++) {
    if (*p == kNewline) return 0;
    if (*p == kTab) {
      *text = p + 1;
      return 1;
    }
  }
  return 0;
}
