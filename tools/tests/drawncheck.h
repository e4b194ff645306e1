#pragma once
// What a person sees, checked from the OSD's own list of what it drew (a
// snapshot's NAME.draws beside its NAME.vxstate): every title and visible
// row of the dump is drawn, text runs of different widgets do not overlap,
// no drawn text is a raw id or a class name, a dump with texts has a
// screen that shows something, and no text of an overlay over the picture
// (a dialog there, the banner, the trick-play bar) stands on the bare
// picture, with nothing of the OSD under it. Findings read "NAME: what";
// those listed in the known-findings file are reported but tolerated.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace drawncheck {

struct Run {
  bool image = false;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool cut = false;
  int clear = -1;  // percent of its rectangle where the picture shows bare; -1 unknown ("-")
  std::string widget, text;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lines as the drawing process writes them (osddraws::Lines):
//   text|image <left> <top> <right> <bottom> <cut> <clear %|-> <widget> <text>
inline std::vector<Run> ReadDraws(const std::string& text) {
  std::vector<Run> runs;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string kind, clear;
    Run r;
    int cut = 0;
    if (!(f >> kind >> r.left >> r.top >> r.right >> r.bottom >> cut >> clear >> r.widget)) continue;
    r.image = kind == "image";
    r.cut = cut != 0;
    r.clear = clear == "-" ? -1 : atoi(clear.c_str());
    std::getline(f, r.text);
    if (!r.text.empty() && r.text[0] == ' ') r.text.erase(0, 1);
    runs.push_back(r);
  }
  return runs;
}

// The dump's lines as blocks opened ("NAME {"), closed ("}") and values
// ("KEY {VALUE}"); a value that runs over several lines (a text with line
// breaks) is one value, and its last line's "}" closes no block.
struct DumpLine {
  enum Kind { kOpen, kClose, kValue } kind;
  std::string key, value;
  bool multiline = false;
};
inline std::vector<DumpLine> ReadDump(const std::string& dump) {
  std::vector<DumpLine> out;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    line.erase(0, start);
    if (line == "}") {
      out.push_back({DumpLine::kClose, "", ""});
      continue;
    }
    size_t open = line.find(" {");
    if (open == std::string::npos) continue;
    std::string key = line.substr(0, open);
    if (open + 2 == line.size()) {
      out.push_back({DumpLine::kOpen, key, ""});
      continue;
    }
    std::string value = line.substr(open + 2);
    bool multiline = false;
    while (value.empty() || value.back() != '}') {
      std::string more;
      if (!std::getline(in, more)) break;
      value += "\n" + more;
      multiline = true;
    }
    if (!value.empty() && value.back() == '}') value.pop_back();
    out.push_back({DumpLine::kValue, key, value, multiline});
  }
  return out;
}

// Screens that show a help text instead of their list while the list is
// empty: the help text is on screen only then, and a list row that marks the
// emptiness only for the dump is not drawn.
struct EmptyListHelp {
  int context;
  const char* list;    // the list whose item count tells
  int emptyAt;         // items the list holds when empty (a fixed first row)
  const char* help;    // drawn only while empty
  const char* hidden;  // a list not drawn while empty, or null
};
constexpr EmptyListHelp kEmptyListHelp[] = {
    {10, "pListCtrlM", 0, "pHelpTextCtrlM", nullptr},               // find by title
    {13, "pDayListCtrlM", 0, "pHelpTextCtrlM", "pTitleListCtrlM"},  // suggestions
    {32, "pWeekdayListM", 1, "pHelpTextCtrlM", nullptr},            // to do list
    {36, "pTitleListCtrlM", 0, "pHelpTextCtrlM", nullptr},          // browse by time
};

// Fields a screen draws only in one of its modes (a value at the dump's top).
struct ShownInMode {
  int context;
  const char* control;
  const char* key;
  const char* value;
};
constexpr ShownInMode kShownInMode[] = {
    // browse by time shows the time fields, by channel the channel's
    {36, "pTimeHoursCtrlM", "idBrowseModeM", "BY_TIME"},
    {36, "pTimeMinutesCtrlM", "idBrowseModeM", "BY_TIME"},
    {36, "pTimeAmPmCtrlM", "idBrowseModeM", "BY_TIME"},
    {36, "pChannelTextCtrlM", "idBrowseModeM", "BY_CHANNEL"},
    {36, "pChannelCtrlM", "idBrowseModeM", "BY_CHANNEL"},
};

// The overlays drawn over the television picture (the outermost kind of a
// drawn item's widget): their texts must stand on something of the OSD.
constexpr const char* kOverThePicture[] = {"BannerControl", "ReplayControl", "VideoDialog"};
// More than this share of a text's rectangle bare: its letters stand on the
// picture (a text on its panel has none; letters alone cover about a third).
constexpr int kMostlyBare = 40;

inline bool OverThePicture(const std::string& widget) {
  const std::string outer = widget.substr(0, widget.find_first_of(">@"));
  for (const char* kind : kOverThePicture)
    if (outer == kind) return true;
  return false;
}

// The texts a person should find on screen: titles ("pTextM", of one line)
// and the rows of lists ("string" in an item block) within the list's
// visible range. Left out: the screen a screen was entered from
// ("fromContext", kept for going back, not shown), a channel entry's
// placeholder of underscores (shown only while digits are typed), what a
// screen shows only while its list is empty (kEmptyListHelp) when it is
// not, and a field of another mode (kShownInMode).
inline std::vector<std::string> ExpectedTexts(const std::string& dump) {
  const std::vector<DumpLine> lines = ReadDump(dump);
  // The screen's id and its lists' item counts (blocks right under the top).
  int context = -1;
  std::vector<std::pair<std::string, int>> items;
  std::vector<std::pair<std::string, std::string>> top;
  std::vector<std::string> names;
  for (const DumpLine& l : lines) {
    if (l.kind == DumpLine::kOpen) names.push_back(l.key);
    if (l.kind == DumpLine::kClose && !names.empty()) names.pop_back();
    if (l.kind != DumpLine::kValue || names.empty() || names[0] != "context") continue;
    if (names.size() == 1 && l.key == "id") context = atoi(l.value.c_str());
    if (names.size() == 1) top.push_back({l.key, l.value});
    if (names.size() == 2 && l.key == "nItem") items.push_back({names[1], atoi(l.value.c_str())});
  }
  const EmptyListHelp* help = nullptr;
  bool empty = false;
  for (const EmptyListHelp& h : kEmptyListHelp) {
    if (h.context != context) continue;
    help = &h;
    for (const auto& [name, n] : items)
      if (name == h.list) empty = n <= h.emptyAt;
  }
  struct Block {
    std::string name;
    int top = 0, visible = -1;
  };
  std::vector<Block> stack;
  std::vector<std::string> out;
  size_t skipping = 0;  // depth of a block left out, 0 when none
  for (const DumpLine& l : lines) {
    if (l.kind == DumpLine::kClose) {
      if (!stack.empty()) stack.pop_back();
      if (skipping > stack.size()) skipping = 0;
      continue;
    }
    if (l.kind == DumpLine::kOpen) {
      stack.push_back({l.key});
      if (!skipping && l.key == "fromContext") skipping = stack.size();
      continue;
    }
    const std::string& value = l.value;
    if (!stack.empty() && l.key == "iTop") stack.back().top = atoi(value.c_str());
    if (!stack.empty() && l.key == "nVisible") stack.back().visible = atoi(value.c_str());
    if (skipping || l.multiline || value.empty() || value == "(null)") continue;
    if (value.find_first_not_of('_') == std::string::npos) continue;
    bool wanted = l.key == "pTextM";
    if (wanted && help && stack.size() == 2 && stack[1].name == help->help) wanted = empty;
    for (const ShownInMode& m : kShownInMode)
      if (wanted && m.context == context && stack.size() == 2 && stack[0].name == "context" &&
          stack[1].name == m.control)
        wanted = std::find(top.begin(), top.end(), std::make_pair(std::string(m.key), std::string(m.value))) != top.end();
    if (l.key == "string" && stack.size() >= 2) {
      const std::string& item = stack.back().name;
      const Block& list = stack[stack.size() - 2];
      bool numbered = !item.empty() && std::all_of(item.begin(), item.end(), ::isdigit);
      int index = numbered ? atoi(item.c_str()) : -1;
      wanted = numbered && index >= list.top && (list.visible < 0 || index < list.top + list.visible);
      if (help && help->hidden && empty && stack.size() == 3 && list.name == help->hidden) wanted = false;
    }
    if (wanted) out.push_back(value);
  }
  return out;
}

// Whether a drawn run shows (a piece of) the text: whole, cut with an
// ellipsis, or one line of a wrapped text.
inline bool Shows(const std::string& drawn, const std::string& text) {
  if (drawn == text) return true;
  std::string piece = drawn;
  for (const char* ellipsis : {"...", "\xe2\x80\xa6"}) {
    size_t n = strlen(ellipsis);
    if (piece.size() > n && piece.compare(piece.size() - n, n, ellipsis) == 0) piece.resize(piece.size() - n);
  }
  while (!piece.empty() && piece.back() == ' ') piece.pop_back();
  return piece.size() >= std::min<size_t>(3, text.size()) && text.find(piece) != std::string::npos;
}

inline bool RawId(const std::string& text) {
  for (size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 1)) {
    bool startsWord = at == 0 || !isalnum(static_cast<unsigned char>(text[at - 1]));
    if (startsWord && at + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[at + 2]))) return true;
  }
  return false;
}

// A word in the code's form for a class: capitalised parts run together,
// ending as the code's classes do.
inline bool ClassName(const std::string& text) {
  std::istringstream words(text);
  for (std::string w; words >> w;) {
    int capitals = 0;
    bool plain = isupper(static_cast<unsigned char>(w[0]));
    for (char c : w) {
      plain = plain && isalnum(static_cast<unsigned char>(c));
      capitals += isupper(static_cast<unsigned char>(c)) != 0;
    }
    if (!plain || capitals < 2) continue;
    for (const char* end : {"Control", "Widget", "Context", "Dialog", "Screen", "Manager", "Item", "Proxy", "Ctrl"})
      if (w.size() > strlen(end) && w.compare(w.size() - strlen(end), strlen(end), end) == 0) return true;
  }
  return false;
}

inline bool Overlap(const Run& a, const Run& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// The findings of one snapshot.
inline std::vector<std::string> Check(const std::string& name, const std::string& dump, const std::string& draws) {
  std::vector<std::string> found;
  std::vector<Run> runs = ReadDraws(draws);
  std::vector<std::string> expected = ExpectedTexts(dump);
  if (runs.empty() && !expected.empty()) {
    found.push_back(name + ": nothing drawn, the dump has \"" + expected[0] + "\"");
    return found;
  }
  std::set<std::string> said;
  for (const std::string& text : expected) {
    bool drawn = std::any_of(runs.begin(), runs.end(), [&](const Run& r) { return !r.image && Shows(r.text, text); });
    if (!drawn && said.insert(text).second) found.push_back(name + ": not drawn: \"" + text + "\"");
  }
  for (size_t i = 0; i < runs.size(); i++) {
    const Run& r = runs[i];
    if (r.image) continue;
    if (RawId(r.text)) found.push_back(name + ": raw id drawn: \"" + r.text + "\"");
    if (r.clear > kMostlyBare && OverThePicture(r.widget) && said.insert("bare " + r.text).second)
      found.push_back(name + ": text on the bare picture: \"" + r.text + "\"");
    if (ClassName(r.text)) found.push_back(name + ": class name drawn: \"" + r.text + "\"");
    for (size_t j = i + 1; j < runs.size(); j++) {
      const Run& o = runs[j];
      if (o.image || r.widget == "-" || o.widget == "-" || r.widget == o.widget || !Overlap(r, o)) continue;
      std::string pair = "texts of two widgets overlap: \"" + r.text + "\" and \"" + o.text + "\"";
      if (said.insert(pair).second) found.push_back(name + ": " + pair);
    }
  }
  return found;
}

// Every snapshot in folder whose drawn list is not older than since.
inline std::vector<std::string> CheckFolder(const std::string& folder, time_t since, int* checked) {
  std::vector<std::string> found;
  *checked = 0;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return found;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    std::string file = e->d_name;
    if (file.size() > 6 && file.compare(file.size() - 6, 6, ".draws") == 0) names.push_back(file.substr(0, file.size() - 6));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    struct stat st {};
    std::string base = folder + "/" + name;
    if (stat((base + ".draws").c_str(), &st) != 0 || st.st_mtime < since) continue;
    ++*checked;
    for (std::string& f : Check(name, Slurp(base + ".vxstate"), Slurp(base + ".draws"))) found.push_back(f);
  }
  return found;
}

// A finding as the known-findings file matches it: each run of digits
// (clocks, dates, counts) as one "#"; a text missing from a screen that drew
// nothing is the same finding as one missing from a screen that drew
// something.
inline std::string Key(const std::string& finding) {
  std::string key;
  for (char c : finding) {
    bool digit = isdigit(static_cast<unsigned char>(c));
    if (!digit) key += c;
    else if (key.empty() || key.back() != '#') key += '#';
  }
  const std::string empty = ": nothing drawn, the dump has ";
  if (size_t at = key.find(empty); at != std::string::npos) key.replace(at, empty.size(), ": not drawn: ");
  return key;
}

// "NAME: kind" of a finding's key ("guide: not drawn"), or "".
inline std::string KindOf(const std::string& key) {
  size_t name = key.find(": ");
  if (name == std::string::npos) return "";
  size_t kind = key.find(':', name + 2);
  return kind == std::string::npos ? "" : key.substr(0, kind);
}

// Whether the known findings hold f: as itself; as "NAME: *", a snapshot
// whose screen may be caught between two states (a message coming or
// going); or as a finding of the same kind on the same snapshot, since the
// texts a screen shows move with the box's clock and its guide (the next
// showing, the time in a heading). A snapshot that shows a new kind of
// fault fails.
inline bool IsKnown(const std::set<std::string>& known, const std::string& f) {
  const std::string key = Key(f);
  if (known.count(key)) return true;
  size_t colon = f.find(": ");
  if (colon != std::string::npos && known.count(f.substr(0, colon) + ": *")) return true;
  const std::string kind = KindOf(key);
  if (kind.empty()) return false;
  for (const std::string& k : known)
    if (KindOf(k) == kind) return true;
  return false;
}

// The known findings: one a line as reported, "#" comments.
inline std::set<std::string> Known(const std::string& path) {
  std::set<std::string> known;
  std::istringstream in(Slurp(path));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') known.insert(Key(line));
  return known;
}

#ifdef KELU_SOURCE_DIR
// Where the tours save their snapshots and the box's log: run/ of the build
// tree (KELU_BUILD_DIR, or the source tree's build/).
inline std::string RunFolder() {
  const char* build = getenv("KELU_BUILD_DIR");
  return std::string(build && *build ? build : KELU_SOURCE_DIR "/build") + "/run";
}

// Every snapshot a tour saved since `since` under RunFolder(): each finding
// is printed with its snapshot's name; one not in the test folder's
// known-findings file fails the test.

inline void ExpectScreensDrawn(time_t since) {
  int checked = 0;
  std::vector<std::string> found = CheckFolder(RunFolder(), since, &checked);
  std::set<std::string> known = Known(KELU_SOURCE_DIR "/tools/tests/drawn-known.txt");
  EXPECT_GT(checked, 0) << "no snapshot came with the list of what it drew";
  for (const std::string& f : found) {
    printf("drawn: %s\n", f.c_str());
    if (!IsKnown(known, f)) ADD_FAILURE() << f;
  }
}
#endif

}  // namespace drawncheck
