#pragma once
// Small helpers the toolkit's text operations share: resource texts as
// std::string, printf-style appends, and resource formats filled in
// without handing a resource text to printf.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "runtime/zelcore.h"
#include "runtime/zelstring.h"
#include "src/data/resource/resources.h"

class ZelMempool;

// The resource text (the resource manager's "0x%08lx" for a missing id).
std::string UiRes(RmId id);
void UiAppendF(std::string* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Each "%s" or "%d" of the resource text takes the next argument (a number
// as its decimal text; missing ones are empty) and "%%" is "%"; any other
// "%" stays as written, so a resource file cannot make the format read
// arguments that are not there.
std::string UiFormatRes(RmId id, std::initializer_list<std::string> args);
// The character of a code as UTF-8 (nothing for code 0 or above 0x10FFFF).
std::string UiCharUtf8(uint32_t code);
// A new string of text in pool.
void UiOut(ref<ZelString>* out, ZelMempool* pool, const std::string& text);
// The string's UTF-8 text, empty for null.
std::string UiText(const ZelString* s);
