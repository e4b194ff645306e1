// Text building shared by the toolkit's text operations.
#include "ui/framework/uitextbuild.h"

#include <cstdarg>
#include <cstdio>

#include "graphics/resourcemanager.h"

// Turns resource ids, formats and character codes into text. UiFormatRes loads its format through
// UiRes and fills it in by hand, while UiAppendF hands its format to vsnprintf and so must get
// formats written in code. UiText and UiOut convert between ZelString and std::string.
std::string UiRes(RmId id) {
  ref<ZelString> s = RmGetString(id);
  return s ? std::string(s->Utf8()) : std::string();
}

void UiAppendF(std::string* text, const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // vsnprintf returns the full length even when it cut the text, so the count is limited to the
  // 255 characters buf really holds. A negative result, an error, appends nothing.
  if (n > 0) text->append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

std::string UiFormatRes(RmId id, std::initializer_list<std::string> args) {
  std::string format = UiRes(id), text;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); i++) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
      // "%s of %d" with the one argument "3" gives "3 of "; surplus arguments are ignored.
      if (next != args.end()) text += *next++;
      i++;
    } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      text += '%';
      i++;
    } else {
      text += format[i];
    }
  }
  return text;
}

std::string UiCharUtf8(uint32_t code) {
  std::string s;
  if (code == 0 || code > 0x10FFFF) return s;
  if (code < 0x80) {
    s += static_cast<char>(code);
  } else if (code < 0x800) {
    // Two bytes: 0xE9 becomes 0xC3 0xA9.
    s += static_cast<char>(0xC0 | (code >> 6));
    s += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    s += static_cast<char>(0xE0 | (code >> 12));
    s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (code >> 18));
    s += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (code & 0x3F));
  }
  return s;
}

void UiOut(ref<ZelString>* out, ZelMempool* pool, const std::string& text) {
  ZelString::Create(out, pool, text.c_str());
}

std::string UiText(const ZelString* s) { return s ? std::string(s->Utf8()) : std::string(); }
