// The toolkit on the simulated OSD over a mounted database with the
// toolkit's resources and the built-in faces: a 400-character description
// fetched and wrapped in a text control, beside FreeType summing the same
// characters' advances at the same size; an 8-row, 6-column list page drawn
// and pushed, beside the same glyphs drawn straight from the glyph cache
// and a copy of the 720 x 480 frame; the widget manager placing ten
// overlapping movable widgets. Each pair also runs interleaved, batch by
// batch ("ratio": the peer's time over ours).
//
// The benchmarks run inside one test of the tests' fixture, so the box
// root, the volume and the teardown's leak check are the tests' own.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "db/schema/dbprogram.h"
#include "graphics/glyphcache.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tvfont.h"
#include "graphics/tvfontmanager.h"
#include "testing/kelutest.h"
#include "ui/framework/basewidget.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/widgetmanager.h"

namespace {

constexpr int32_t kSize = 20;
constexpr int32_t kWidth = 720, kHeight = 480;

// 400 characters of plain words: the line breaker's usual input.
std::string Description400() {
  static const char* const kWords[] = {"a",     "retired", "detective", "returns", "to",   "the",
                                       "city",  "where",   "his",       "partner", "fell", "and",
                                       "finds", "that",    "old",       "debts",   "are",  "still"};
  std::string s;
  for (size_t i = 0; s.size() < 400; i++) {
    if (!s.empty()) s += ' ';
    s += kWords[i % (sizeof kWords / sizeof *kWords)];
  }
  s.resize(399);
  s += '.';
  return s;
}

std::vector<uint16_t> Utf16(const std::string& ascii) {
  std::vector<uint16_t> t(ascii.begin(), ascii.end());
  t.push_back(0);
  return t;
}

struct UiBench : uitest::UiDrawVolume {
  void SetUp() override {
    UiDrawVolume::SetUp();
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
  }
  void TearDown() override {
    // The region keeps the last font it drew with, and the pushed screen is
    // the current one: both go before the module.
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    region = nullptr;
    screen = nullptr;
    TvFontManagerShutdown();
    UiDrawVolume::TearDown();
  }
  void TestBody() override {}
};

UiBench* gBenchG = nullptr;

// The description: a movie with a year, stars, two actors and the text.
struct Description {
  ref<DbProgram> program;
  ref<TextControl> text;
  size_t chars = 0;

  Description() {
    ZelMempool* pool = gBenchG->pool;
    DbProgram::NewDetached(&program, pool, UiBench::Text("Heat"));
    program->SetMovieYear(1995);
    program->SetStarRating(4);
    program->AddActor(UiBench::Text("Pacino|Al"));
    program->AddActor(UiBench::Text("De Niro|Robert"));
    program->SetDescription(UiBench::Text(Description400().c_str()));
    text = new (pool) TextControl(Rect(60, 100, 660, 460), gBenchG->region.get(), nullptr, kTextFontFranklin, kSize);
    text->SetWordWrap(1);
    Run();
    chars = static_cast<size_t>(text->GetText() ? strlen(text->GetText()->Utf8()) : 0);
    if (chars < 400 || text->GetLineCount() < 4) abort();  // a description that wraps
  }
  void Run() {
    ref<ZelString> out;
    GetFullProgramDescription(&out, gBenchG->pool, program.get(), nullptr, false, false, false, false, 0, nullptr);
    text->SetText(out.get());
    benchmark::DoNotOptimize(text->Layout(1));
  }
};

// FreeType: the same characters' advances in the same face and size.
struct FreeTypeAdvances {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::string bytes, text;

  FreeTypeAdvances() {
    bytes = fonttest::BuiltInFace("FranklinGothicLight");
    if (FT_Init_FreeType(&library) ||
        FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()),
                           0, &face) ||
        FT_Set_Pixel_Sizes(face, 0, kSize))
      abort();
    text = Description400();
  }
  ~FreeTypeAdvances() {
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  void Run() {
    FT_Fixed sum = 0;
    for (char c : text) {
      FT_Fixed advance = 0;
      FT_Get_Advance(face, FT_Get_Char_Index(face, static_cast<FT_ULong>(c)), FT_LOAD_NO_HINTING, &advance);
      sum += advance;
    }
    benchmark::DoNotOptimize(sum);
  }
};

void Rate(benchmark::State& state, const char* name, size_t perIteration) {
  state.counters[name] =
      benchmark::Counter(static_cast<double>(state.iterations() * perIteration), benchmark::Counter::kIsRate);
}

void BM_DescriptionWrapped(benchmark::State& state) {
  Description ours;
  for (auto _ : state) ours.Run();
  Rate(state, "chars/s", ours.chars);
}
BENCHMARK(BM_DescriptionWrapped);

void BM_FreeTypeAdvances(benchmark::State& state) {
  FreeTypeAdvances peer;
  for (auto _ : state) peer.Run();
  Rate(state, "chars/s", peer.text.size());
}
BENCHMARK(BM_FreeTypeAdvances);

template <class Ours, class Peer>
void Interleaved(benchmark::State& state, Ours& ours, Peer& peer) {
  std::chrono::duration<double> ourTime{0}, peerTime{0};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ours.Run();
    auto t1 = std::chrono::steady_clock::now();
    peer.Run();
    auto t2 = std::chrono::steady_clock::now();
    ourTime += t1 - t0;
    peerTime += t2 - t1;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = ourTime.count() / n * 1e6;
  state.counters["peer_us"] = peerTime.count() / n * 1e6;
  state.counters["ratio"] = peerTime.count() / ourTime.count();
}

void BM_DescriptionOverAdvances(benchmark::State& state) {
  Description ours;
  FreeTypeAdvances peer;
  Interleaved(state, ours, peer);
}
BENCHMARK(BM_DescriptionOverAdvances);

// The line breaking alone: the assembled text, `times` over, set again and
// wrapped; at 4 the ratio shows whether the breaker stays linear.
struct Wrap {
  Description description;
  ref<ZelString> text;
  explicit Wrap(int64_t times) {
    std::string s;
    for (int64_t i = 0; i < times; i++) s += description.text->GetText()->Utf8();
    text = new (gBenchG->pool) ZelString(s.c_str());
  }
  void Run() {
    description.text->SetText(text.get());
    benchmark::DoNotOptimize(description.text->Layout(1));
  }
};

void BM_WrapOverAdvances(benchmark::State& state) {
  Wrap ours(state.range(0));
  FreeTypeAdvances peer;
  std::string one = peer.text;
  for (int64_t i = 1; i < state.range(0); i++) peer.text += one;
  Interleaved(state, ours, peer);
}
BENCHMARK(BM_WrapOverAdvances)->Arg(1)->Arg(4);

// A guide page: eight rows of six columns cut at their marks.
constexpr int32_t kRows = 8, kColumns = 6, kRowHeight = 36, kTop = 80, kLeft = 40;
constexpr int32_t kMarks[kColumns] = {0, 200, 300, 400, 500, 580};
const char* const kCells[kRows][kColumns] = {
    {"Casablanca", "KQED", "20:15", "Mon", "1:42", "CC"},  {"The Late Show", "KTVU", "23:35", "Mon", "1:02", "HD"},
    {"Evening News", "KRON", "18:00", "Tue", "0:30", "CC"}, {"Nature", "KQED", "20:00", "Tue", "1:00", "HD"},
    {"Heat", "KBHK", "21:00", "Wed", "2:50", "R"},           {"Cooking Today", "KCSM", "12:00", "Wed", "0:30", "CC"},
    {"World Cup", "KDTV", "14:00", "Thu", "2:00", "HD"},     {"Jeopardy!", "KGO", "19:00", "Fri", "0:30", "CC"},
};

std::string RowText(int32_t row) {
  std::string s = kCells[row][0];
  for (int32_t c = 1; c < kColumns; c++) s += "\t<" + std::to_string(kMarks[c]) + ">" + kCells[row][c];
  return s;
}

struct ListPage {
  ref<ListControl> list;
  size_t glyphs = 0;

  ListPage() {
    ListLayout layout{Rect(kLeft, kTop, kWidth - kLeft, kTop + kRows * kRowHeight), kRowHeight - 4, kRows, 4};
    list = new (gBenchG->pool) ListControl(gBenchG->region.get(), layout);
    list->SetColumnMode(1);
    for (int32_t r = 0; r < kRows; r++) {
      list->AddTextItemCStr(RowText(r).c_str(), nullptr, 0, kSize);
      for (int32_t c = 0; c < kColumns; c++) glyphs += strlen(kCells[r][c]);
    }
    Run();  // every glyph cached
  }
  void Run() {
    list->Draw();
    gBenchG->screen->Update();
  }
};

// The same glyphs at the same pens straight from the glyph cache into an
// 8-bit frame, then the frame copied as a push of the whole screen.
struct GlyphPage {
  std::vector<uint8_t> frame, shown;
  ref<GlyphCanvas> canvas;
  TvFontHandle font;
  std::vector<std::vector<uint16_t>> cells;

  GlyphPage() : frame(kWidth * kHeight), shown(kWidth * kHeight) {
    TvFontManager::Get()->GetFont(&font, kTextFontFranklin, kSize, 1, 0, 0);
    canvas = new (gBenchG->pool) GlyphCanvas(frame.data(), kWidth, kHeight, kWidth, 1);
    for (int32_t r = 0; r < kRows; r++)
      for (int32_t c = 0; c < kColumns; c++) cells.push_back(Utf16(kCells[r][c]));
    Run();
  }
  void Run() {
    memset(frame.data(), 0, frame.size());
    for (int32_t r = 0; r < kRows; r++)
      for (int32_t c = 0; c < kColumns; c++) {
        int32_t w, h;
        font->DrawText(canvas.get(), kLeft + kMarks[c], kTop + r * kRowHeight + kSize, &w, &h,
                       cells[static_cast<size_t>(r * kColumns + c)].data(), -1);
      }
    memcpy(shown.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(shown.data());
  }
};

void BM_ListPageDrawnAndPushed(benchmark::State& state) {
  ListPage ours;
  for (auto _ : state) ours.Run();
  Rate(state, "glyphs/s", ours.glyphs);
}
BENCHMARK(BM_ListPageDrawnAndPushed);

void BM_GlyphCachePageAndFrameCopy(benchmark::State& state) {
  GlyphPage peer;
  for (auto _ : state) peer.Run();
  Rate(state, "pages/s", 1);
}
BENCHMARK(BM_GlyphCachePageAndFrameCopy);

void BM_ListPageOverGlyphCache(benchmark::State& state) {
  ListPage ours;
  GlyphPage peer;
  Interleaved(state, ours, peer);
}
BENCHMARK(BM_ListPageOverGlyphCache);

class Panel : public BaseWidget {
 public:
  Panel(const Rect& rect, VxOsdRegion* region, int32_t priority, uint32_t colour)
      : BaseWidget(rect, region), colourM(colour) {
    SetPriority(priority);
    SetMovable(1);
  }
  void Draw() override { FillWithColor(colourM); }

 private:
  uint32_t colourM;
};

// Ten movable panels asking for overlapping places; the top one comes and
// goes each update, so the nine below are placed again every time.
void BM_UpdateWidgetsTenMovable(benchmark::State& state) {
  ref<WidgetManager> wm = new (gBenchG->pool) WidgetManager(gBenchG->region.get(), Rect(0, 0, kWidth, kHeight));
  std::vector<ref<Panel>> panels;
  for (int32_t i = 0; i < 10; i++) {
    Rect r(150 + 20 * i, 100 + 15 * i, 350 + 20 * i, 220 + 15 * i);
    ref<Panel> p = new (gBenchG->pool) Panel(r, gBenchG->region.get(), 100 + 10 * i, static_cast<uint32_t>(2 + i));
    p->SetWantShown(1);
    wm->AddWidget(p.get());
    panels.push_back(p);
  }
  wm->UpdateWidgets();
  int32_t shown = 1;
  for (auto _ : state) {
    shown ^= 1;
    panels.back()->SetWantShown(shown);
    wm->UpdateWidgets();
  }
  for (auto& p : panels) wm->RemoveWidget(p.get());
}
BENCHMARK(BM_UpdateWidgetsTenMovable);

TEST(UiToolkitBench, Runs) {
  UiBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }
