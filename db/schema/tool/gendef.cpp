// The .def reader: one keyword per line, blank-separated words, "..." for a
// word with blanks, # to the end of the line a comment.
#include "db/schema/tool/gendef.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

// Splits a line into words; false for an unterminated quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words) {
  // Words are appended, so the caller passes an empty vector. A quote opens a quoted word only at
  // the start of a word; further in, it is an ordinary character.
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      i++;
    } else if (c == '#') {
      // Reached only outside quotes; between quotes # is kept as text.
      break;
    } else if (c == '"') {
      std::string word;
      for (i++; i < line.size() && line[i] != '"'; i++) {
        // A backslash makes the next character literal, so \" yields a quote and \n yields a plain
        // n.
        if (line[i] == '\\' && i + 1 < line.size()) i++;
        word += line[i];
      }
      if (i >= line.size()) return false;
      i++;
      // An empty pair of quotes still pushes a word, which is why callers can see an empty string
      // here.
      words->push_back(word);
    } else {
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') i++;
      words->push_back(line.substr(start, i - start));
    }
  }
  return true;
}

// Base 0 lets the text choose its notation: 0x1F is 31 and 010 is 8.
bool ParseInt(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 0);
  // errno catches values too big for long long, *end catches trailing characters, and the range
  // test catches the rest: 0x80000000 is 2147483648 and is refused.
  if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Carries the position for messages. Fail returns false so that callers can report and leave in
// one statement.
struct Reader {
  const std::string& file;
  int32_t line;
  std::string* error;

  bool Fail(const std::string& message) {
    *error = file + ":" + std::to_string(line) + ": " + message;
    return false;
  }
};

// One keyword line inside a type block.
bool ApplyKeyword(Reader& r, const std::vector<std::string>& w, GenTypeDef* def) {
  // The caller skips blank lines, so w has at least one word.
  const std::string& k = w[0];
  size_t n = w.size();
  auto rest = [&](std::vector<std::string>* into) { into->insert(into->end(), w.begin() + 1, w.end()); };
  if (k == "carry" && n > 1) {
    // Repeated list keywords add to the same list instead of replacing it.
    rest(&def->carry);
  } else if (k == "default" && n == 3) {
    GenDefault d{w[1], 0};
    if (!ParseInt(w[2], &d.value)) return r.Fail("default of " + w[1] + " is not a 32-bit integer: " + w[2]);
    def->defaults.push_back(d);
  } else if (k == "detached" && n == 1) {
    def->detached = true;
  } else if (k == "readonly" && n == 1) {
    def->readOnly = true;
  } else if (k == "nonew" && n == 1) {
    def->noNew = true;
  } else if (k == "new") {
    // The flag, separate from the list, tells a bare new line, meaning no arguments, from no new
    // line at all.
    if (def->hasNewArgs) return r.Fail("second new line");
    def->hasNewArgs = true;
    rest(&def->newArgs);
  } else if (k == "detachednew") {
    if (def->hasDetachedArgs) return r.Fail("second detachednew line");
    def->hasDetachedArgs = true;
    rest(&def->detachedArgs);
  } else if (k == "fetchdefault" && n == 2 && !w[1].empty() && w[1][0] == '/') {
    def->fetchDefault = w[1];
  } else if (k == "nofield" && n > 1) {
    rest(&def->noField);
  } else if (k == "bytes" && n > 1) {
    rest(&def->bytes);
  } else if (k == "after" && n > 2) {
    // Each line stays its own group with the anchor first, hence at least two names after the
    // keyword.
    def->after.emplace_back(w.begin() + 1, w.end());
  } else if (k == "custom" && n == 1) {
    def->custom = true;
  } else if (k == "member" && n == 2) {
    def->members.push_back(w[1]);
  } else {
    return r.Fail("unknown or malformed line: " + k);
  }
  return true;
}

}  // namespace

// On failure, defs keeps the types appended so far, including a half-read one, so the caller
// should drop the vector.
bool GenParseDefs(const std::string& text, const std::string& file, std::vector<GenTypeDef>* defs,
                  std::string* error) {
  std::istringstream in(text);
  std::string line;
  Reader r{file, 0, error};
  // Points into defs, and growing the vector can move its elements. That is harmless because a
  // type line is refused while a block is open, so nothing is pushed while the pointer is in use.
  GenTypeDef* open = nullptr;
  while (std::getline(in, line)) {
    r.line++;
    std::vector<std::string> w;
    if (!SplitWords(line, &w)) return r.Fail("unterminated quote");
    if (w.empty()) continue;
    if (w[0] == "type") {
      if (open) return r.Fail("type " + open->name + " has no end");
      if (w.size() != 2) return r.Fail("type takes one name");
      defs->push_back(GenTypeDef{});
      open = &defs->back();
      open->name = w[1];
      open->file = file;
      open->line = r.line;
    } else if (w[0] == "end") {
      if (!open || w.size() != 1) return r.Fail("end without type");
      open = nullptr;
    } else if (!open) {
      return r.Fail(w[0] + " outside a type");
    } else if (!ApplyKeyword(r, w, open)) {
      return false;
    }
  }
  // Catches a block still open when the text runs out.
  if (open) return r.Fail("type " + open->name + " has no end");
  return true;
}
