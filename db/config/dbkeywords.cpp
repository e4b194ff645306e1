/*
 * Reads and writes a list of favourite keywords held as one registry string per index, and reads a
 * second list from the lines of a signed file. Reading favourites stops at the first index without
 * a string, so changing one entry loads the whole list, pads it and writes it all back. The file's
 * bytes are collected in a retried job and split only afterwards, so a retry does not append lines
 * twice.
 */
#include "db/config/dbkeywords.h"

#include <cstdio>
#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/config/tvdbregistry.h"
#include "db/schema/dbsignedfile.h"
#include "mfs/fsfile.h"
#include "mfs/tmtrans.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace {

constexpr const char* kClient = "PartnerEdition";
constexpr const char* kSearchKeywords = "/Service/SignedFile/SearchKeywords";
// Indexes past the last written that a shorter list clears.
constexpr int32_t kStaleTail = 40;

// Index 7 gives /FavoriteKeywords/00000007, 26 characters, which fits path with its ending zero.
std::string FavoritePath(int32_t index) {
  char path[40];
  snprintf(path, sizeof path, "/FavoriteKeywords/%08d", static_cast<int>(index));
  return path;
}

ref<TvDbRegistry> Registry() {
  ref<TvDbRegistry> registry;
  DbGetRegistry(&registry);
  return registry;
}

void AppendText(ZelCoreArray* list, ZelMempool* pool, const std::string& text) {
  ref<ZelString> s;
  ZelString::Create(&s, pool, text.c_str());
  list->Append(s.get());
}

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte that
// ends the line without being kept.
int32_t SequenceLength(uint8_t lead) {
  if (lead >= 0x01 && lead <= 0x7F) return 1;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xF8 && lead <= 0xFB) return 5;
  if (lead >= 0xFC && lead <= 0xFD) return 6;
  return 0;
}

}  // namespace

ZelStatus DbGetFavoriteKeywords(ZelCoreArray* list, ZelMempool* pool) {
  ref<TvDbRegistry> registry = Registry();
  if (!registry) return kZelOk;
  for (int32_t i = 0; i < kDbFavoriteKeywordMax; i++) {
    ref<ZelString> text;
    registry->GetString(pool, kClient, FavoritePath(i).c_str(), &text);
    if (!text) break;
    list->Append(text.get());
  }
  return kZelOk;
}

ZelStatus DbSetFavoriteKeywords(const ZelCoreArray* list, ZelMempool* pool) {
  ref<TvDbRegistry> registry = Registry();
  if (!registry) return errRegistryBadName;
  int32_t n = list->Count() < kDbFavoriteKeywordMax ? list->Count() : kDbFavoriteKeywordMax;
  for (int32_t i = 0; i < n; i++) {
    ref<ZelCore> entry = list->Get(i);
    ZelStatus s = registry->SetString(pool, kClient, FavoritePath(i).c_str(), static_cast<ZelString*>(entry.get()));
    if (s != kZelOk) return s;
  }
  // Going from 60 entries to 10 deletes indexes 10 to 49. The gap at 10 is what ends the shorter
  // list for the reader.
  for (int32_t i = n; i < n + kStaleTail && i < kDbFavoriteKeywordMax; i++)
    registry->Delete(kClient, FavoritePath(i).c_str());
  return kZelOk;
}

ZelStatus DbSetFavoriteKeyword(ZelMempool* pool, int32_t index, const ZelString* text) {
  if (index < 0 || index >= kDbFavoriteKeywordMax) return 1;
  ZelCoreArray list(pool, kOwnerDatabase);
  // With 2 entries stored and index 4, the loop below adds three empty strings, making 5, and the
  // last is then replaced. The padding gives Set a slot at index and leaves no gap.
  DbGetFavoriteKeywords(&list, pool);
  while (list.Count() <= index) AppendText(&list, pool, "");
  ref<ZelString> copy;
  ZelString::Create(&copy, pool, text ? text->Utf8() : "");
  list.Set(index, copy.get());
  return DbSetFavoriteKeywords(&list, pool);
}

void DbGetFavoriteKeyword(ref<ZelString>* out, ZelMempool* pool, int32_t index) {
  ZelCoreArray list(pool, kOwnerDatabase);
  // An index out of range skips the load; the list stays empty and so does the answer.
  if (index >= 0 && index < kDbFavoriteKeywordMax) DbGetFavoriteKeywords(&list, pool);
  const char* text = "";
  ref<ZelCore> entry;
  if (index >= 0 && index < list.Count()) {
    entry = list.Get(index);
    if (entry) text = static_cast<ZelString*>(entry.get())->Utf8();
  }
  ZelString::Create(out, pool, text);
}

void DbSplitKeywordLines(const uint8_t* bytes, int32_t size, ZelCoreArray* list, ZelMempool* pool) {
  std::string line;
  // Keeps a final newline from adding an empty line: a, newline gives one line, while a, newline,
  // newline, b gives a, an empty line and b.
  bool open = false;  // text since the last end of line
  int32_t i = 0;
  while (i < size) {
    uint8_t lead = bytes[i];
    int32_t n = SequenceLength(lead);
    if (n == 0) {  // 0, a stray continuation, 0xFE or 0xFF
      AppendText(list, pool, line);
      line.clear();
      open = false;
      i++;
      continue;
    }
    // A sequence cut off by the end of the data is dropped; the text before it still becomes a
    // line.
    if (i + n > size) break;
    if (lead == '\n') {
      AppendText(list, pool, line);
      line.clear();
      open = false;
    } else if (lead != '\r' && !(n == 3 && bytes[i + 1] == 0xBB && bytes[i + 2] == 0xBF && lead == 0xEF)) {
      // Carriage returns and the byte order mark EF BB BF do not get here, wherever they stand in
      // the data.
      line.append(reinterpret_cast<const char*>(bytes + i), static_cast<size_t>(n));
      open = true;
    }
    i += n;
  }
  if (open) AppendText(list, pool, line);
}

ZelStatus DbGetSearchKeywords(ZelCoreArray* list, ZelMempool* pool) {
  std::vector<uint8_t> bytes;
  ZelStatus status = DbRetryJob(pool, [&]() -> ZelStatus {
    bytes.clear();
    ref<DbSignedFile> file;
    ZelStatus s = DbSignedFile::FetchByPath(kSearchKeywords, &file);
    if (s != kZelOk) return s;
    DbTxnGuard guard;
    uint32_t fsid = file->GetData(), got = 0, length = 0;
    // This call passes no buffer and serves to learn the length; the second fills bytes, which is
    // then cut to what was read.
    s = FsFile::GetFile(TmTransaction::Current(), fsid, nullptr, 0, &got, &length);
    if (s == kZelOk && length > 0) {
      bytes.resize(length);
      s = FsFile::GetFile(TmTransaction::Current(), fsid, bytes.data(), length, &got, &length);
      bytes.resize(got);
    }
    return guard.End(s);
  });
  // Any final failure counts as an empty file, and the function still answers kZelOk.
  if (status != kZelOk) bytes.clear();
  DbSplitKeywordLines(bytes.data(), static_cast<int32_t>(bytes.size()), list, pool);
  return kZelOk;
}
