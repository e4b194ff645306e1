// A menu item's line for the logs. Its texts come from the service and the
// logs go back to it: a control character is written as an escape, so no
// text can end the line and forge the next one.
#include <string>

#include "db/schema/dbmenuitem.h"
#include "runtime/zelstring.h"

namespace {

const char* TypeWord(int32_t type) {
  switch (type) {
    case 1: return "Showcase";
    case 2: return "Clip";
    case 3: return "FindActions";
    case 4: return "Video";
    default: return "Unknown";
  }
}

// The text with control bytes as "\xNN" and the backslash doubled, so an
// escape in the line is always one of ours; "" for no string.
std::string LogText(const ZelString* s) {
  std::string out;
  if (!s) return out;
  static const char kHex[] = "0123456789abcdef";
  for (const char* p = s->Utf8(); *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

void DbMenuItemBase::ToString(ref<ZelString>* out, ZelMempool* pool) const {
  ref<ZelString> displayName, uniqueName, data;
  GetDisplayName(&displayName);
  GetUniqueName(&uniqueName);
  if (HasData()) GetData(&data);
  ZelString::Format(out, pool, "\"%s\" type=%s uniqueName=<%s> data=<%s> expire=%d", LogText(displayName.get()).c_str(),
                    TypeWord(GetType()), LogText(uniqueName.get()).c_str(), LogText(data.get()).c_str(),
                    HasExpiration() ? GetExpiration() : 99999);
}
