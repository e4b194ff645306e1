#pragma once
// The two keyword lists the indexers read: the viewer's favourites, kept in
// the registry, and the service's search keywords, a signed file of lines.
// Lists are ZelCoreArrays of ZelString made in the caller's pool.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelstatus.h"

class ZelMempool;
class ZelString;

constexpr int32_t kDbFavoriteKeywordMax = 1000;

// Appends the stored favourites in index order, up to the first missing one. 0.
ZelStatus DbGetFavoriteKeywords(ZelCoreArray* list, ZelMempool* pool);
// Writes every entry (null as empty) and drops the 40 indexes after the last;
// the first failing write is answered.
ZelStatus DbSetFavoriteKeywords(const ZelCoreArray* list, ZelMempool* pool);
// One entry at 0..999 (else 1), the list padded with empty strings to reach it.
ZelStatus DbSetFavoriteKeyword(ZelMempool* pool, int32_t index, const ZelString* text);
// A copy of the entry, or an empty string outside the list.
void DbGetFavoriteKeyword(ref<ZelString>* out, ZelMempool* pool, int32_t index);

// Appends the lines of "/Service/SignedFile/SearchKeywords" (none when it is missing). 0.
ZelStatus DbGetSearchKeywords(ZelCoreArray* list, ZelMempool* pool);
// The split of the file's bytes into lines, appended to list.
void DbSplitKeywordLines(const uint8_t* bytes, int32_t size, ZelCoreArray* list, ZelMempool* pool);
