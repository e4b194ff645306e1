#pragma once
// Resource texts used as formats: the resource file is outside data, so a
// text whose conversions are not exactly the ones the caller passes is
// never handed to the formatter.
#include <cstdarg>
#include <cstdint>

#include "runtime/zelstring.h"
#include "src/data/resource/resources.h"

class ZelMempool;

// The conversions of a format, one letter each: 'd' for d, i, u, x, X, c,
// 's' for s; "%%" is none. Null for anything else (a '*', 'n', 'p', a
// floating conversion or a cut-off one).
// REQUIRES: out holds at least 2 * strlen(format) + 1 bytes.
const char* FormatConversions(const char* format, char* out, int32_t outBytes);

// format formatted with the arguments when its conversions are exactly
// conversions; otherwise the id as "0x%08x".
void FormatTextChecked(ref<ZelString>* out, ZelMempool* pool, const char* format, RmId id, const char* conversions, ...);
void FormatTextCheckedV(ref<ZelString>* out, ZelMempool* pool, const char* format, RmId id, const char* conversions,
                        va_list args);

// The text of id formatted with the arguments when its conversions are
// exactly conversions (e.g. "s", "ds"); otherwise the id as "0x%08x".
void RmFormatChecked(ref<ZelString>* out, ZelMempool* pool, RmId id, const char* conversions, ...);
