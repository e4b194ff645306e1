// The guide text's markup: images with alternative text, line breaks and
// times shown relative to the viewer's day. Stored once with the tags the
// screens still need, expanded again when shown.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/zelstring.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/apgtext.h"
#include "satellite/guide/apgutil.h"

namespace {

// Turns guide text with tags into plain text in two passes over one tokenizer. MarkupToStoredText
// replaces images by their alternative text and keeps line breaks and time tags; ApgExpandMarkup
// later turns those into a newline and a phrase for the viewer's clock. Both take tokens from
// Next(), split a tag with SplitTag and look up values with Find; times go through ExpandTime and
// GuideTime, and Fill puts the numbers into the resource phrases. Bad markup sets a status but
// does not stop the walk, so text comes out along with the failure.
constexpr size_t kMaxText = 2048;

enum TokenKind { kSpace = 0, kWord = 1, kTag = 2 };

struct ApgMarkupTokenizer {
  // Null text is read as empty. Longer text is cut at 2048 bytes, and a tag open at that point is
  // then reported as unclosed.
  ApgMarkupTokenizer(const char* text, int32_t decode)
      : textM(text ? text : "", text ? strnlen(text, kMaxText) : 0), decodeM(decode) {}

  // The next token in kind and text; false at the end.
  bool Next() {
    tokenM.clear();
    if (posM >= textM.size()) return false;
    char c = textM[posM];
    if (isspace(static_cast<unsigned char>(c))) {
      // White space gives one token per character; the callers fold a run into one space through
      // their afterSpace flag.
      posM++;
      kindM = kSpace;
      tokenM = " ";
      return true;
    }
    if (c == '<') {
      size_t end = textM.find('>', posM + 1);
      kindM = kTag;
      if (end == std::string::npos) {
        // Without a closing '>' the rest of the text becomes the tag, so this is the last token.
        Fail(errApgMarkupTag);
        tokenM = textM.substr(posM + 1);
        posM = textM.size();
      } else {
        tokenM = textM.substr(posM + 1, end - posM - 1);
        posM = end + 1;
      }
      return true;
    }
    kindM = kWord;
    while (posM < textM.size()) {
      c = textM[posM];
      if (c == '<' || isspace(static_cast<unsigned char>(c))) break;
      // Entity() has already added the character and moved posM. When it declines, the '&' is kept
      // as an ordinary character. A decoded '<' stays in the word and opens no tag here, as only
      // raw characters are tested.
      if (c == '&' && decodeM && Entity()) continue;
      tokenM += c;
      posM++;
    }
    return true;
  }

  // "&#digits;" as its character (low 8 bits, in UTF-8).
  bool Entity() {
    size_t p = posM + 1;
    if (p >= textM.size() || textM[p] != '#') return false;
    size_t q = ++p;
    while (q < textM.size() && isdigit(static_cast<unsigned char>(textM[q]))) q++;
    if (q == p || q >= textM.size() || textM[q] != ';') return false;
    // The mask leaves at most two UTF-8 bytes: 233 (0xE9) becomes 0xC3 0xA9, while 300 wraps to
    // 44, a comma.
    unsigned code = static_cast<unsigned>(strtoul(textM.substr(p, q - p).c_str(), nullptr, 10)) & 0xFF;
    if (code < 0x80) {
      tokenM += static_cast<char>(code);
    } else {
      tokenM += static_cast<char>(0xC0 | (code >> 6));
      tokenM += static_cast<char>(0x80 | (code & 0x3F));
    }
    posM = q + 1;
    return true;
  }

  // Keeps the first failure, so a later one does not hide it.
  void Fail(ZelStatus s) {
    if (statusM == kZelOk) statusM = s;
  }

  std::string textM;
  size_t posM = 0;
  int32_t decodeM;
  TokenKind kindM = kSpace;
  ZelStatus statusM = kZelOk;
  std::string tokenM;
};

struct Attribute {
  std::string name, value;
};

// The tag's name (to the first white space) and its name="value" pairs.
ZelStatus SplitTag(const std::string& tag, std::string* name, std::vector<Attribute>* attrs) {
  size_t i = 0;
  while (i < tag.size() && !isspace(static_cast<unsigned char>(tag[i]))) i++;
  *name = tag.substr(0, i);
  // Pairs read before a failure stay in attrs, so a caller can still use an alt that precedes the
  // broken part.
  attrs->clear();
  for (;;) {
    while (i < tag.size() && isspace(static_cast<unsigned char>(tag[i]))) i++;
    if (i >= tag.size()) return kZelOk;
    Attribute a;
    while (i < tag.size() && (isalnum(static_cast<unsigned char>(tag[i])) || tag[i] == '-')) a.name += tag[i++];
    if (i < tag.size() && !isspace(static_cast<unsigned char>(tag[i])) && tag[i] != '=')
      return errApgMarkupName;
    // White space may not stand between the name and its '='; such a tag ends here.
    if (i >= tag.size() || tag[i] != '=') return errApgMarkupNoValue;
    i++;
    if (i >= tag.size() || tag[i] != '"') return errApgMarkupQuote;
    // The value runs to the next quote, with no escapes. The tokenizer ends a tag at the first
    // '>', so a '>' inside quotes arrives here as an unclosed quote.
    size_t end = tag.find('"', i + 1);
    if (end == std::string::npos) return errApgMarkupQuote;
    a.value = tag.substr(i + 1, end - i - 1);
    i = end + 1;
    attrs->push_back(a);
  }
}

// The first of duplicate names wins. The pointer is into attrs and holds only while that vector is
// unchanged.
const std::string* Find(const std::vector<Attribute>& attrs, const char* name) {
  for (const Attribute& a : attrs)
    if (a.name == name) return &a.value;
  return nullptr;
}

// A phrase of the resources with its %s, %d and %02d filled in order.
std::string Fill(const char* format, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (const char* p = format ? format : ""; *p; p++) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      p++;
      continue;
    }
    // Before other letters the '%' is simply copied. With 7, 5 and PM, '%d:%02d %s' gives 7:05 PM.
    bool pad = p[1] == '0' && p[2] == '2' && p[3] == 'd';
    if (pad || p[1] == 'd' || p[1] == 's') {
      // Arguments are used up by position, so a phrase cannot reorder them; a missing one is
      // empty, or 00 when padded.
      std::string a = next < args.size() ? args[next++] : "";
      if (pad && a.size() < 2) a = std::string(2 - a.size(), '0') + a;
      out += a;
      p += pad ? 3 : 1;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string Num(int32_t v) { return std::to_string(v); }

std::string GuideTime(ApgHtmlResources* r, const ZelTime& local, const char* format, int32_t* ok) {
  int32_t sec, min, hour, mon, wday, mday, year;
  local.ToCalendar(&sec, &min, &hour, &mon, &wday, &mday, &year);
  // Hours 0 and 12 both show as 12, and 13 as 1; the suffix tells them apart.
  int32_t h12 = hour > 12 ? hour - 12 : (hour == 0 ? 12 : hour);
  std::string suffix = r->AmPm(hour < 12) ? r->AmPm(hour < 12) : "";
  std::string f = format;
  *ok = 1;
  if (f == "d") return Fill(r->ShortDateFormat(), {r->DateWeekdayName(wday), Num(mon + 1), Num(mday)});
  if (f == "dow") return r->WeekdayName(wday);
  if (f == "dt") {
    int32_t sub;
    return Fill(r->TimeDateFormat(), {GuideTime(r, local, "t", &sub), Num(mon + 1), Num(mday)});
  }
  if (f == "ld") return Fill(r->LongDateFormat(), {r->DateWeekdayName(wday), r->MonthName(mon), Num(mday), Num(year)});
  if (f == "lt") return Fill(r->LongTimeFormat(), {Num(h12), Num(min), Num(sec), suffix});
  if (f == "t") {
    // Seconds are ignored, so 12:00:59 is still noon. Midnight has no phrase of its own and goes
    // to the hour format as 12.
    if (hour == 12 && min == 0) return r->Noon();
    if (min == 0) return Fill(r->HourFormat(), {Num(h12), suffix});
    return Fill(r->TimeFormat(), {Num(h12), Num(min), suffix});
  }
  *ok = 0;
  return "";
}

ZelTime Local(const ZelTime& t, int32_t zone, int32_t dst) {
  ZelTime out;
  ZelTime::AddSeconds(&out, t, zone, dst);
  return out;
}

// The time tag's text; 0, 0x130022 for a format not in the table.
ZelStatus ExpandTime(const std::vector<Attribute>& attrs, ApgHtmlResources* r, int32_t zone, int32_t dst,
                     std::string* text) {
  ZelTime now;
  now.SetNow();
  // A tag without t stands for the present moment.
  ZelTime when = now;
  if (const std::string* t = Find(attrs, "t"))
    when = ApgUtil::GpsToTime(static_cast<uint32_t>(strtoul(t->c_str(), nullptr, 10)), ApgUtil::GpsUtcOffset());
  ZelTime local = Local(when, zone, dst);
  const std::string* fa = Find(attrs, "f");
  std::string f = fa ? *fa : "r";
  ZelStatus status = kZelOk;
  int32_t ok = 0;
  if (f != "r") {
    *text = GuideTime(r, local, f.c_str(), &ok);
    if (ok) return kZelOk;
    // An unknown format still gets the relative phrase below, so the viewer sees a time while the
    // caller gets the failure.
    status = errApgTimeFormat;
  }
  const int64_t hour = int64_t{3600} * ZelTime::kNsPerSec;
  int64_t nowLocal = Local(now, zone, dst).Value();
  // Start of the viewer's day. The % operator keeps the sign of a negative value, so a day is
  // added before the second %: at -1 hour the remainder is 23 hours and the day starts at -24
  // hours.
  int64_t day = nowLocal - (((nowLocal % (24 * hour)) + 24 * hour) % (24 * hour));
  // The bands count from the viewer's midnight, not from now. Tonight runs from 18:00 to just
  // before 06:00 the next morning: 05:00 tomorrow is hour 29 and still tonight, 06:00 is hour 30
  // and tomorrow.
  int64_t v = local.Value();
  int32_t sub;
  std::string t = GuideTime(r, local, "t", &sub);
  if (v < day) {
    *text = Fill(r->DateAtFormat(), {GuideTime(r, local, "d", &sub), t});
  } else if (v < day + 18 * hour) {
    *text = Fill(r->TodayAtFormat(), {t});
  } else if (v < day + 30 * hour) {
    *text = Fill(r->TonightAtFormat(), {t});
  } else if (v <= day + 48 * hour) {
    *text = Fill(r->TomorrowAtFormat(), {t});
  } else if (v <= day + 7 * 24 * hour) {
    *text = Fill(r->WeekdayAtFormat(), {GuideTime(r, local, "dow", &sub), t});
  } else {
    *text = Fill(r->DateAtFormat(), {GuideTime(r, local, "d", &sub), t});
  }
  if (text->empty()) *text = "TIME-HERE";
  return status;
}

}  // namespace

ZelStatus MarkupToStoredText(ZelMempool* pool, const char* text, ref<ZelString>* out, int32_t decodeEntities) {
  ApgMarkupTokenizer tk(text, decodeEntities);
  std::string result;
  // Starting as if after a space drops leading white space.
  bool afterSpace = true;
  while (tk.Next()) {
    if (tk.kindM == kSpace) {
      if (!afterSpace) result += ' ';
      afterSpace = true;
      continue;
    }
    afterSpace = false;
    if (tk.kindM == kWord) {
      result += tk.tokenM;
      continue;
    }
    std::string name;
    std::vector<Attribute> attrs;
    ZelStatus s = SplitTag(tk.tokenM, &name, &attrs);
    if (name == "img") {
      if (s != kZelOk) tk.Fail(s);
      if (const std::string* alt = Find(attrs, "alt")) result += *alt;
    } else if (name == "br") {
      result += "<br>";
    } else if (name == "time") {
      // Kept whole, as its phrase depends on when and where it is shown. A malformed one passes
      // without a failure here and is reported on expansion. Tags of other names vanish.
      result += "<" + tk.tokenM + ">";
    }
  }
  ZelString::Create(out, pool, result.c_str());
  return tk.statusM;
}

// The limit is in bytes, negative for none. The string is created even when a failure is returned.
ZelStatus ApgExpandMarkup(ZelMempool* pool, const char* text, ApgHtmlResources* resources, int32_t zoneSeconds,
                          int32_t dst, int32_t limit, int32_t* truncated, ref<ZelString>* out) {
  ApgMarkupTokenizer tk(text, 1);
  std::string result;
  ZelStatus first = kZelOk;
  bool afterSpace = true;
  int32_t cut = 0;
  // Tested before a token is taken, so the last word can run past the limit; the trimming after
  // the loop deals with that.
  auto full = [&]() { return limit >= 0 && static_cast<int32_t>(result.size()) >= limit; };
  while (!full() && tk.Next()) {
    if (tk.kindM == kSpace) {
      if (!afterSpace) result += ' ';
      afterSpace = true;
      continue;
    }
    afterSpace = false;
    if (tk.kindM == kWord) {
      result += tk.tokenM;
      continue;
    }
    std::string name;
    std::vector<Attribute> attrs;
    ZelStatus s = SplitTag(tk.tokenM, &name, &attrs);
    if (name == "img") {
      if (s != kZelOk && first == kZelOk) first = errApgMarkupExpand;
      if (const std::string* alt = Find(attrs, "alt")) result += *alt;
    } else if (name == "br") {
      result += "\n";
    } else if (name == "time") {
      std::string t;
      ZelStatus ts = s == kZelOk ? ExpandTime(attrs, resources, zoneSeconds, dst, &t) : s;
      if (ts != kZelOk && first == kZelOk) first = errApgMarkupExpand;
      // A time that does not fit is left out whole, since part of one could read as a different
      // time.
      if (limit >= 0 && static_cast<int32_t>(result.size() + t.size()) > limit) {
        cut = 1;
        break;
      }
      result += t;
    }
  }
  if (truncated) *truncated = 0;
  if (limit >= 0 && (cut || static_cast<int32_t>(result.size()) > limit)) {
    // Cuts back to the last white space below the limit. With limit 10, 'hello wonderful' has 15
    // bytes: the search starts at index 9, finds the space at 5 and leaves 'hello'. Text without
    // white space becomes empty.
    size_t from = static_cast<int32_t>(result.size()) > limit ? static_cast<size_t>(limit > 0 ? limit - 1 : 0)
                                                                : result.size();
    size_t at = std::string::npos;
    // The test comes before the decrement, so index 0 is looked at too and the unsigned counter
    // never wraps inside the body.
    for (size_t i = from + 1; i-- > 0;) {
      if (i < result.size() && isspace(static_cast<unsigned char>(result[i]))) {
        at = i;
        break;
      }
    }
    result = at == std::string::npos ? std::string() : result.substr(0, at);
    if (truncated) *truncated = 1;
  }
  ZelString::Create(out, pool, result.c_str());
  // A failure in expanding a tag outranks the tokenizer's own.
  return first != kZelOk ? first : tk.statusM;
}

void FormatGuideTime(ZelMempool* pool, ApgHtmlResources* resources, const ZelTime& local, const char* format,
                     ref<ZelString>* out, int32_t* ok) {
  // A null format becomes an empty one, which is not in the table: *ok is 0 and the output is an
  // empty string. The ok pointer itself must not be null.
  std::string text = GuideTime(resources, local, format ? format : "", ok);
  ZelString::Create(out, pool, text.c_str());
}
