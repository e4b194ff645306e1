#pragma once
// Byte strings the guide stores as int lists: the byte count in the low
// byte of entry 0, then the bytes four to an entry, first byte highest
// (the channel's conditional-descriptor expression, a PIP object's data).
#include <cstdint>

#include "runtime/zelstatus.h"

class DbApgChannel;
class DbApgPip;
class ZelArray;
class ZelMempool;

bool ApgChannelHasCondExpr(DbApgChannel* channel);
// *length bytes in a new block from pool (whole words; the caller frees
// it), or null for an empty list. Words the list lacks read as zero.
void ApgChannelCopyCondExpr(ZelMempool* pool, DbApgChannel* channel, int32_t* length, uint8_t** bytes);

bool ApgPipHasData(DbApgPip* pip);
void ApgPipCopyData(ZelMempool* pool, DbApgPip* pip, int32_t* length, uint8_t** bytes);

// The unpacker behind both.
void ApgUnpackBytes(ZelMempool* pool, const ZelArray& list, int32_t* length, uint8_t** bytes);
