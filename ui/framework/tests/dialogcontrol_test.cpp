// The dialog box: layouts for n choices and for code entry, selection and
// its scrolling, the result, the left arrow of a single choice, the dump.
#include "ui/framework/dialogcontrol.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/osddrawlist.h"

#include "input/tvkeycode.h"
#include "runtime/zeldumper.h"
#include "testing/kelutest.h"
#include "ui/framework/tests/uiscreen.h"

namespace {

class DialogTest : public UiScreenFixture {
 protected:
  ref<DialogControl> Dialog(int32_t n, int32_t kind = DialogControl::kKindChoice, const TextStyle* title = nullptr) {
    return new (pool) DialogControl(Rect(0, 0, 664, 464), n, region.get(), region.get(), nullptr, title, nullptr,
                                    nullptr, nullptr, 0, kind, 0, 1, nullptr);
  }
  std::string Dump(BaseControl* c) {
    std::string path = kelutest::Root() + "/dump.txt";
    {
      ZelDumper d(path.c_str());
      c->DumpState(&d);
    }
    return kelutest::ReadFile(path);
  }
};

TEST_F(DialogTest, ChoiceRowsStandAboveTheFooterForAnyCount) {
  for (int32_t n : {1, 3, 8}) {
    ref<DialogControl> d = Dialog(n);
    int32_t y = (10 - n) * 31;
    EXPECT_EQ(d->GetImageList()->GetRect(), Rect(85, y + 108, 125, 418)) << n;
    EXPECT_EQ(d->GetTextList()->GetRect(), Rect(135, y + 113, 635, 423)) << n;
    EXPECT_EQ(d->GetTextList()->GetPitch(), 31);
    EXPECT_EQ(d->GetImageList()->GetPitch(), 31);
    Rect arrow;
    arrow.SetXYWH(33, y + 82, 664 - 62, n * 31 + 31);
    EXPECT_EQ(d->GetArrow()->GetRect(), arrow) << n;
    EXPECT_EQ(d->GetFirstChoiceRow(), 8 - n);
  }
}

TEST_F(DialogTest, SelectionScrollsBothListsAndAnswersTheChoiceValue) {
  ref<DialogControl> d = Dialog(3);
  d->AddChoiceCStr("Record", 11);
  d->AddChoiceCStr("Watch", -1);
  d->AddChoiceCStr("Cancel", 13);
  d->AddChoiceCStr("More", 14);
  d->SetSelection(0);
  EXPECT_EQ(d->GetSelectionRow(), 5);
  EXPECT_EQ(d->GetResult(), 11);
  d->SelectNext();
  EXPECT_EQ(d->GetChoiceIndex(), 1);
  EXPECT_EQ(d->GetResult(), 1) << "a value of -1 answers the index";
  d->SelectNext();
  d->SelectNext();
  EXPECT_EQ(d->GetSelectionRow(), 7) << "held on the last row";
  EXPECT_EQ(d->GetTextList()->GetTopIndex(), 1);
  EXPECT_EQ(d->GetImageList()->GetTopIndex(), 1);
  EXPECT_EQ(d->GetResult(), 14);
  d->SelectPrevious();
  d->SelectPrevious();
  d->SelectPrevious();
  EXPECT_EQ(d->GetSelectionRow(), 5);
  EXPECT_EQ(d->GetTextList()->GetTopIndex(), 0);
  EXPECT_EQ(d->GetHelpTexts()->Count(), 4);
  d->Draw();
  std::string dump = Dump(d.get());
  for (const char* s : {"nSelection {3}", "iSelection {5}", "textSelection {", "imageSelection {", "arrow {",
                        "footer {", "string {Record}"})
    EXPECT_NE(dump.find(s), std::string::npos) << s << "\n" << dump;
  EXPECT_EQ(dump.find("header {"), std::string::npos) << "no header was asked for";
}

TEST_F(DialogTest, ASingleChoiceShowsNoLeftArrowUnlessAlwaysAsked) {
  for (int32_t always : {0, 1}) {
    ref<DialogControl> d = Dialog(1);
    d->AddChoiceCStr("OK", 1);
    d->SetSelection(0);
    d->SetArrowLeftAlways(always);
    d->Draw();
    int32_t up, down, left, right;
    d->GetArrow()->GetArrows(&up, &down, &left, &right);
    EXPECT_EQ(left, always);
    EXPECT_EQ(right, 1);
    EXPECT_EQ(up + down, 0);
  }
}

TEST_F(DialogTest, ACodeEntryClosesItselfWhenComplete) {
  ref<DialogControl> d = Dialog(4, DialogControl::kKindCode);
  ASSERT_TRUE(d->GetDigits());
  EXPECT_EQ(d->GetDigits()->GetMasked(), 1);
  EXPECT_EQ(d->GetArrow()->GetSelectedRow(), 6);
  int32_t redraw = 0;
  EXPECT_EQ(d->HandleDigitKey(TVKEY_GUIDE, &redraw), 0) << "not a code key";
  for (int32_t key : {TVKEY_NUM1, TVKEY_NUM2, TVKEY_NUM3}) EXPECT_EQ(d->HandleDigitKey(key, &redraw), 1);
  EXPECT_EQ(redraw, 1);
  EXPECT_FALSE(d->FIsDone());
  d->HandleDigitKey(TVKEY_NUM4, &redraw);
  EXPECT_TRUE(d->FIsDone());
  EXPECT_EQ(d->GetResult(), 1234);
  d->Draw();
  EXPECT_EQ(Dump(d.get()).find("1234"), std::string::npos);

  ref<DialogControl> labelled = Dialog(4, DialogControl::kKindLabelledCode);
  EXPECT_EQ(labelled->GetArrow()->GetSelectedRow(), 9);
  EXPECT_EQ(labelled->GetDigits()->GetMasked(), 0);
  labelled->SetCode("42");
  EXPECT_EQ(labelled->GetDigits()->GetDigit(1), 2);
  EXPECT_EQ(labelled->GetResult(), -1);
}

// The footer's line shows the dialog's own footer on every dialog, short
// ones too, and the highlighted choice's help instead while help texts are
// on and it has one.
TEST_F(DialogTest, WithHelpTextsOnTheHighlightedChoicesHelpTakesTheFooterLine) {
  auto footerLine = [&] {
    std::vector<uint32_t> pixels;
    for (int32_t y = 430; y < 453; y++)
      for (int32_t x = 120; x < 590; x++) pixels.push_back(Pixel(x, y));
    return pixels;
  };
  std::string dump;
  auto draw = [&](int32_t on, int32_t row) {
    ref<DialogControl> d = Dialog(2);
    ref<ZelString> help = new (pool) ZelString("Records this showing only.");
    ref<ZelString> once = new (pool) ZelString("Once");
    d->AddChoice(once.get(), 1, help.get());
    d->AddChoiceCStr("Cancel", 2);
    d->SetSelection(row);
    d->SetHelpTexts(on);
    EXPECT_EQ(d->GetCurrentHelpText() != nullptr, row == 0) << row;
    d->Draw();
    dump = Dump(d.get());
    return footerLine();
  };
  const std::vector<uint32_t> footer = draw(0, 0);
  EXPECT_NE(std::count(footer.begin(), footer.end(), footer[0]), static_cast<long>(footer.size()))
      << "the short dialog draws its footer";
  struct Case {
    int32_t on, row;
    bool help;
  } cases[] = {
      {0, 0, false},
      {1, 0, true},
      {1, 1, false},  // a choice without help
  };
  for (const Case& c : cases) {
    EXPECT_EQ(draw(c.on, c.row) != footer, c.help) << c.on << " " << c.row;
    // The dump's footer is the line as drawn.
    const size_t at = dump.find("footer {");
    ASSERT_NE(at, std::string::npos) << dump;
    const std::string line = dump.substr(at, dump.find('}', at) - at);
    EXPECT_EQ(line.find("pTextM {Records this showing only.") != std::string::npos, c.help) << line;
  }
}

TEST_F(DialogTest, AnEmptyTitleReadsDialogAndTheDefaultFooterWaitsForLongText) {
  TextStyle title{Rect(75, 120, 600, 150), kTextFontFranklin, 28, 0, kTextStylePlaced, 2, 2, ""};
  ref<DialogControl> d = Dialog(2, DialogControl::kKindChoice, &title);
  d->Draw();
  ASSERT_TRUE(d->GetTitle());
  EXPECT_STREQ(d->GetTitle()->GetText()->Utf8(), "Dialog");
  EXPECT_EQ(d->GetTitle()->GetRect().left, 75);
  EXPECT_EQ(d->GetTitle()->GetRect().top, 120);
  ASSERT_TRUE(d->GetFooter());
  EXPECT_EQ(d->GetFooter()->GetRect(), Rect(120, 430, 590, 453));
  EXPECT_EQ(d->ScrollDescription(), 0) << "no description";
  // The palette's entries 0 and 5 after drawing.
  OsdRegion* r = region->GetOsdRegion();
  EXPECT_EQ(r->GetColor(0), OsdColor(0, 0, 0, 0));
  EXPECT_EQ(r->GetColor(5), OsdColor(16, 16, 16, 127));
}

}  // namespace

#include "db/cache/dbcachemanager.h"
#include "db/core/dbdatabase.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "pvr/suggestions/thumbsfunctions.h"
#include "input/usersource.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/recicons.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/uitime.h"

namespace {

// A dialog about a showing on a lineup's station, with the viewer's thumbs
// of the program's series in the suggestions engine's store.
class ShowingDialogTest : public uitest::UiDrawVolume {
 protected:
  void SetUp() override {
    UiDrawVolume::SetUp();
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = DbSetup::New(&setup)) return s;
                if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                setup->AddSource(source.get());
                ref<DbStation> st;
                if (ZelStatus s = DbStation::New(Text("KTVU").get(), Text("Fox 2").get(), &st)) return s;
                ref<DbChannel> channel;
                if (ZelStatus s = DbChannel::New(setup.get(), 2, st.get(), &channel)) return s;
                source->AddChannel(channel.get());
                station = st->GetObjectRef();
                return kZelOk;
              }),
              0);
    cacheM = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList, 0, 1, &cacheM);
    series = Raw(4, [](DbObject* o) { o->SetStringUtf8(DbAttrIdByName(4, "Title"), "News"); });
  }
  void TearDown() override {
    // The regions hold the font graphics they drew with.
    region = nullptr;
    screen = nullptr;
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    TvFontManagerShutdown();
    UiDrawVolume::TearDown();
  }
  template <class Fill>
  static DbObjId Raw(uint16_t type, Fill fill) {
    uint32_t fsid = 0;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                if (ZelStatus s = DbDatabase::CreateObject(pool, type, &o)) return s;
                fill(o.get());
                fsid = o->GetFsId();
                return kZelOk;
              }),
              0);
    return DbObjId{fsid, -1};
  }
  ref<DbShowing> Showing(DbObjId on, int32_t duration) {
    ref<DbShowing> s;
    DbShowing::NewDetached(&s, pool, 11386, duration, 1800);
    s->SetStationRef(on);
    return s;
  }
  ref<DbProgram> Program(bool withSeries) {
    ref<DbProgram> p;
    DbProgram::NewDetached(&p, pool, Text("Evening news"));
    if (withSeries) p->SetSeriesRef(series);
    return p;
  }
  ref<DialogControl> Dialog(DbShowing* showing) {
    return new (pool) DialogControl(Rect(0, 0, 664, 464), 3, region.get(), region.get(), nullptr, nullptr, nullptr,
                                    nullptr, showing, 0, DialogControl::kKindChoice, 0, 1, nullptr);
  }
  static std::string Text(const TextControl* t) { return t && t->GetText() ? t->GetText()->Utf8() : ""; }
  using UiDrawVolume::Text;

  DbObjId station = DbNullObjId;
  DbObjId series = DbNullObjId;
};

TEST_F(ShowingDialogTest, TheTimeTextNamesTheChannelAndTheLengthOnlyInTheLineup) {
  struct Case {
    bool inLineup;
    int32_t duration;
    const char* length;  // null: no time text at all
  } cases[] = {
      {true, 5400, "1:30"},
      {true, 86400 + 3600 + 60, "1 day, 1:01"},
      {true, 2 * 86400, "2 days, 0:00"},
      {false, 3600, nullptr},
  };
  for (const Case& c : cases) {
    ref<DialogControl> d = Dialog(Showing(c.inLineup ? station : DbObjId{station.idFile + 999, -1}, c.duration).get());
    d->SetShowingProgram(Program(false).get());
    std::string text = Text(d->GetShowingTime());
    if (!c.length) {
      EXPECT_EQ(text, "");
      continue;
    }
    // weekday date time, then the channel number and its call sign.
    size_t firstLine = text.find('\n');
    ASSERT_NE(firstLine, std::string::npos) << text;
    EXPECT_EQ(text.substr(firstLine - 7, 7), " 2 KTVU") << text;
    ref<ZelString> weekday;
    UiTime start;
    start.SetDaysSeconds(11386, 1800);
    start.ToLocal();
    GetWeekdayName(&weekday, start, pool, false);
    EXPECT_EQ(text.rfind(weekday->Utf8(), 0), 0u) << text;
    EXPECT_EQ(text.substr(firstLine + 1, text.find('\n', firstLine + 1) - firstLine - 1),
              "Duration: " + std::string(c.length));
  }
}

// The record dialog names the showing's own program: the guide's words for
// it, not the placeholder that only a showing without program gets.
TEST_F(ShowingDialogTest, TheDialogDescribesTheShowingsOwnProgram) {
  DbObjId program = DbNullObjId;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbProgram> p;
              if (ZelStatus s = DbProgram::New(Text("Evening news").get(), &p)) return s;
              p->SetDescription(Text("The day's stories."));
              program = p->GetObjectRef();
              return kZelOk;
            }),
            0);
  ref<DbShowing> showing = Showing(station, 3600);
  showing->SetProgramRef(program);
  ref<DialogControl> d = Dialog(showing.get());
  EXPECT_NE(Text(d->GetShowingDescription()).find("The day's stories."), std::string::npos)
      << Text(d->GetShowingDescription());
  EXPECT_EQ(Text(d->GetShowingTitle()), "Evening news");
  EXPECT_NE(Text(d->GetShowingTime()), "");

  ref<DialogControl> orphan = Dialog(Showing(station, 3600).get());
  EXPECT_EQ(Text(orphan->GetShowingDescription()), Res(0x20012));
}

TEST_F(ShowingDialogTest, ThumbsStepWithinThreeAndAreStoredForTheSeries) {
  ref<DialogControl> d = Dialog(Showing(station, 3600).get());
  EXPECT_EQ(d->StepThumbs(1), 0) << "no program yet";
  ref<DbProgram> orphan = Program(false);
  d->SetShowingProgram(orphan.get());
  EXPECT_EQ(d->StepThumbs(1), 0) << "no series";
  d->SetShowingProgram(Program(true).get());
  EXPECT_EQ(d->GetThumbs().GetLevel(), 0);
  for (int32_t want : {1, 2, 3, 3}) {
    EXPECT_EQ(d->StepThumbs(1), 1);
    EXPECT_EQ(d->GetThumbs().GetLevel(), want);
  }
  DbThumbsRating stored;
  ASSERT_EQ(GetThumbsForSeries(series, "a", &stored), 0);
  EXPECT_EQ(stored.GetLevel(), 3);
  EXPECT_EQ(d->StepThumbs(0), 1);
  // A new dialog reads the stored rating back.
  ref<DialogControl> again = Dialog(Showing(station, 3600).get());
  again->SetShowingProgram(Program(true).get());
  EXPECT_EQ(again->GetThumbs().GetLevel(), 2);
  EXPECT_EQ(again->GetThumbs().GetKind(), 3);
}

TEST_F(ShowingDialogTest, ARatedSeriesDrawsItsThumbsBeforeTheTitle) {
  for (bool rated : {false, true}) {
    ref<DialogControl> d = Dialog(Showing(station, 3600).get());
    d->SetShowingProgram(Program(true).get());
    if (rated) {
      d->StepThumbs(1);
      d->StepThumbs(1);
    }
    d->Draw();
    const RmId icon = GetThumbsIconId(2, 0, false);
    EXPECT_EQ(Pixel(75, 127) == ImageValue(icon), rated);
    EXPECT_EQ(d->GetShowingTitle()->GetRect().left > 75, rated);
  }
}

// A dialog manager that records its sounds and never waits, over a screen
// that does nothing.
class SoundDialogs : public DialogManager {
 public:
  using DialogManager::DialogManager;
  std::vector<int32_t> sounds;  // -1 the error sound

 protected:
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  void PlayBonk() override { sounds.push_back(-1); }
  void Delay(bool) override {}
};

class Still : public VxContext {
 public:
  using VxContext::VxContext;
};

// Keys queued before the dialog opens stay for it.
class KeepKeys : public ContextMgrPolicy {
 public:
  int32_t FAllowInputFlush() override { return 0; }
};

ZelStatus MakeStill(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) Still(row);
  return 0;
}

// THUMBS UP and DOWN in a showing's dialog rate the showing's series one
// step, the new rating shown; a showing whose program has no series
// refuses with the error sound.
TEST_F(ShowingDialogTest, ThumbsKeysRateTheDialogsShowingAndOnlyARefusalBonks) {
  ref<ContextManager> contexts = new (pool) ContextManager(nullptr);
  GetUiLibGlobals()->SetContextManager(contexts.get());
  ref<SoundDialogs> dialogs = new (pool) SoundDialogs(contexts.get());
  contexts->SetDialogManager(dialogs.get());
  contexts->SetPolicy(new (pool) KeepKeys());
  ContextStatus* status = contexts->FindContextStatus(2);
  status->rowM.factory = MakeStill;
  contexts->GotoContext(2, 0, nullptr);
  auto run = [&](bool withSeries, std::vector<int32_t> keys) {
    dialogs->sounds.clear();
    ref<ZelString> title = new (pool) ZelString("Record?");
    dialogs->PrepareShowingDialog(title.get(), Showing(station, 3600).get(), 1);
    dialogs->AddMenuItemWithText("OK", 1);
    dialogs->GetDialog()->SetShowingProgram(Program(withSeries).get());
    ZelTime now;
    now.SetNow();
    for (int32_t key : keys)
      contexts->Enqueue(MakeKeyEvent(kKeyPress, static_cast<TvKeyCode>(key), 0, kKeySourceRemote, now));
    // The keys, then the time-out's cancel (sound 10).
    dialogs->RunDialog(0, 1, DialogManager::kNoSound, nullptr);
    return dialogs->sounds;
  };
  EXPECT_EQ(run(true, {TVKEY_THUMBSUP, TVKEY_THUMBSUP, TVKEY_THUMBSDOWN}), (std::vector<int32_t>{5, 5, 6, 10}));
  DbThumbsRating stored;
  ASSERT_EQ(GetThumbsForSeries(series, "a", &stored), 0);
  EXPECT_EQ(stored.GetLevel(), 1);
  EXPECT_EQ(run(false, {TVKEY_THUMBSDOWN}), (std::vector<int32_t>{6, -1, 10}));
  dialogs = nullptr;
  contexts->SetDialogManager(nullptr);
  GetUiLibGlobals()->SetContextManager(nullptr);
}

// With the pictures in the store. The arrows share the menus' pictures and
// their placement: from the pitch start of the row above the highlighted
// choice, the side arrows 5 below it, the up arrow 28 above and the down
// arrow 38 below. The up and down arrows follow the choice index, so a
// list scrolled away from its ends keeps both.
class DialogArrowsTest : public ShowingDialogTest {};

TEST_F(DialogArrowsTest, TheArrowsStandBesideTheHighlightedChoiceAndAScrolledListKeepsBoth) {
  ref<DialogControl> d = Dialog(nullptr);
  for (const char* choice : {"Record", "Watch", "Cancel", "More"}) d->AddChoiceCStr(choice, -1);
  d->SetSelection(0);
  struct Case {
    int32_t downs, ups;  // moves before drawing
    int32_t index, row;
    bool up, down;
  } cases[] = {
      {0, 0, 0, 0, false, true},
      {1, 0, 1, 1, true, true},
      {2, 0, 3, 2, true, false},  // the list has scrolled one row
      {0, 2, 1, 0, true, true},   // at the top row, with a choice above it
  };
  for (const Case& c : cases) {
    for (int32_t i = 0; i < c.downs; i++) d->SelectNext();
    for (int32_t i = 0; i < c.ups; i++) d->SelectPrevious();
    ASSERT_EQ(d->GetChoiceIndex(), c.index);
    ASSERT_EQ(d->GetSelectionRow() - d->GetFirstChoiceRow(), c.row);
    d->Draw();
    const ArrowControl* arrow = d->GetArrow();
    const int32_t rowTop = d->GetTextList()->GetRect().top + c.row * 31, pitchStart = rowTop - 31;
    EXPECT_EQ(arrow->GetArrowRect(2).top, pitchStart + 5) << c.index;
    EXPECT_EQ(arrow->GetArrowRect(3).top, pitchStart + 5) << c.index;
    EXPECT_EQ(!arrow->GetArrowRect(0).IsEmpty(), c.up) << c.index;
    EXPECT_EQ(!arrow->GetArrowRect(1).IsEmpty(), c.down) << c.index;
    if (c.up) {
      EXPECT_EQ(arrow->GetArrowRect(0).top, pitchStart - 28) << c.index;
    }
    if (c.down) {
      EXPECT_EQ(arrow->GetArrowRect(1).top, pitchStart + 38) << c.index;
    }
  }
}

}  // namespace

// The code entry as a person sees it, read from what the OSD drew: the
// prompt above the boxes, one box per digit at the digit row's size, the
// typed digits masked, the label of a labelled entry, the side arrows level
// with the boxes, and no text over another or over a box.
class CodeEntryDrawnTest : public ShowingDialogTest {
 protected:
  struct Run {
    bool image = false;
    Rect rect;
    int32_t clear = 0;  // percent of rect on the bare picture
    std::string widget, what;
  };
  void SetUp() override {
    // The run's own pictures: the boxes and arrows at their sizes.
    setenv("KELU_FIXTURE_ARTWORK", "1", 1);
    ShowingDialogTest::SetUp();
    // The device's memory holds a region of the dialog's width and reach,
    // not the whole screen.
    region = nullptr;
    screen = new (pool) VxOsdScreen();
    region = screen->CreateRegion(0, 0, 620, 420);
    ASSERT_TRUE(region);
  }
  void TearDown() override {
    ShowingDialogTest::TearDown();
    unsetenv("KELU_FIXTURE_ARTWORK");
  }
  std::vector<Run> Drawn() {
    screen->Update();
    std::vector<Run> runs;
    std::istringstream in(osddraws::Lines());
    for (std::string line; std::getline(in, line);) {
      std::istringstream f(line);
      std::string kind;
      Run r;
      int32_t cut = 0;
      if (!(f >> kind >> r.rect.left >> r.rect.top >> r.rect.right >> r.rect.bottom >> cut >> r.clear >> r.widget))
        continue;
      r.image = kind == "image";
      std::getline(f, r.what);
      if (!r.what.empty()) r.what.erase(0, 1);
      runs.push_back(r);
    }
    return runs;
  }
  static bool Overlap(const Rect& a, const Rect& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
  }
};

TEST_F(CodeEntryDrawnTest, PromptBoxesMaskedDigitsAndArrowsStandApart) {
  const TextStyle desc{Rect(75, 138, 600, 290), kTextFontFranklin, 24, 1, 0, kTextAlignLeft, kTextVAlignTop,
                       nullptr};
  struct Case {
    int32_t kind;
    const char* typed;
    const char* shown;  // each typed digit as the box shows it
  } cases[] = {
      {DialogControl::kKindCode, "42", "*"},
      {DialogControl::kKindLabelledCode, "42", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    osddraws::Reset();
    ref<DialogControl> d = new (pool) DialogControl(Rect(0, 0, 640, 429), 4, region.get(), region.get(), nullptr,
                                                    nullptr, &desc, nullptr, nullptr, 0, c.kind,
                                                    c.kind == DialogControl::kKindCode, 1, nullptr);
    // Long enough to need more than the room above the boxes.
    ref<ZelString> prompt = new (pool) ZelString(
        "This channel is locked. Enter your four-digit code to watch it; the locks stay open until the box is "
        "turned off. Ask the person who set the code if you do not know it, or call the number on the back of "
        "the box, where the helpers will tell you how to set a new code.");
    d->SetDescriptionText(prompt.get());
    if (c.kind == DialogControl::kKindLabelledCode) {
      ref<ZelString> label = new (pool) ZelString("Card number");
      d->SetEntryLabel(label.get());
    }
    int32_t redraw = 0;
    for (const char* k = c.typed; *k; k++) d->HandleDigitKey(TVKEY_NUM0 + (*k - '0'), &redraw);
    d->Draw();
    std::vector<Run> runs = Drawn();
    ASSERT_FALSE(runs.empty());

    const DigitControl* digits = d->GetDigits();
    std::vector<Rect> boxes(4);
    // Box i: 60 wide, 72 apart, from the row's indent.
    for (int32_t i = 0; i < 4; i++)
      boxes[i].SetXYWH(digits->GetRect().left + digits->GetIndent() + i * 72, digits->GetRect().top, 60, 65);
    std::vector<const Run*> texts;
    std::vector<std::string> boxTexts;
    bool label = false;
    for (const Run& r : runs) {
      if (r.image) continue;
      texts.push_back(&r);
      if (r.what == "Card number") label = true;
      for (const Rect& b : boxes)
        if (Overlap(r.rect, b)) boxTexts.push_back(r.what);
    }
    EXPECT_EQ(label, c.kind == DialogControl::kKindLabelledCode);
    // The typed digits show in their boxes, masked in a code entry.
    std::vector<std::string> want;
    for (const char* k = c.typed; *k; k++) want.push_back(*c.shown ? c.shown : std::string(1, *k));
    EXPECT_EQ(boxTexts, want);
    // Each box is drawn whole at the row's size: both caps and the middle.
    for (const Rect& b : boxes) {
      EXPECT_EQ(b.Height(), 65);
      Rect covered;
      for (const Run& r : runs)
        if (r.image && Overlap(r.rect, b))
          covered = covered.IsEmpty() ? r.rect
                                      : Rect(std::min(covered.left, r.rect.left), std::min(covered.top, r.rect.top),
                                             std::max(covered.right, r.rect.right),
                                             std::max(covered.bottom, r.rect.bottom));
      EXPECT_EQ(covered, b);
    }
    // The left arrow, level with the boxes, clear of them.
    const Rect left = d->GetArrow()->GetArrowRect(2);
    ASSERT_FALSE(left.IsEmpty());
    bool leftDrawn = false;
    for (const Run& r : runs) leftDrawn |= r.image && r.rect == left;
    EXPECT_TRUE(leftDrawn);
    // As a menu places them: 5 below the start of the arrow row's pitch
    // (rows 37 high; row 6, or 9 with a label).
    const int32_t row = c.kind == DialogControl::kKindLabelledCode ? 9 : 6;
    EXPECT_EQ(d->GetArrow()->GetSelectedRow(), row);
    EXPECT_EQ(left.top, row * 37 + 5);
    EXPECT_TRUE(left.bottom > boxes[0].top && left.top < boxes[0].bottom) << left.top;
    EXPECT_LT(left.right, boxes[0].left);
    // No two texts over each other: of two controls, or two on one line
    // (a wrapped text's next line stands lower).
    for (size_t i = 0; i < texts.size(); i++)
      for (size_t j = i + 1; j < texts.size(); j++) {
        const Run &a = *texts[i], &b = *texts[j];
        if (a.widget == b.widget && std::abs(a.rect.top - b.rect.top) > 2) continue;
        EXPECT_FALSE(Overlap(a.rect, b.rect)) << a.what << " / " << b.what;
      }
    const Rect description = d->GetDescription()->GetRect();
    EXPECT_LE(description.bottom, d->GetEntryLabel() ? d->GetEntryLabel()->GetRect().top : boxes[0].top);
    // Over the code entry's boxes the prompt does not fit: the rest pages.
    if (c.kind == DialogControl::kKindCode) {
      EXPECT_GT(d->GetDescription()->GetLineCount(), d->GetDescription()->VisibleLines());
    }
  }
}

// A dialog as a person sees it over live television, read from what the
// OSD drew and the pixels under it: every text stands on the dialog's
// panel, none on the bare picture; the highlighted choice on its band, in
// the band's ramp, between its arrows. Over a menu's own backdrop there is
// no panel.
class DialogPanelDrawnTest : public CodeEntryDrawnTest {
 protected:
  // The share of rect's pixels (in percent) that are clear: the picture
  // under the OSD shows there as it is.
  int32_t ClearShare(const Rect& rect) {
    OsdRegion* r = region->GetOsdRegion();
    int32_t clear = 0, all = 0;
    for (int32_t y = rect.top; y < rect.bottom && y < r->GetHeight(); y++)
      for (int32_t x = rect.left; x < rect.right && x < r->GetWidth(); x++, all++)
        clear += (r->GetColor(static_cast<int32_t>(r->GetPixel(x, y))).value >> 24) == 0;
    return all ? clear * 100 / all : 0;
  }
  ref<DialogControl> Recording(int32_t overPicture) {
    const TextStyle header{Rect(115, 38, 603, 98), kTextFontFranklin, 48, 0, 0, kTextAlignLeft, kTextVAlignTop,
                           nullptr};
    const TextStyle desc{Rect(75, 138, 600, 314), kTextFontFranklin, 24, 1, 0, kTextAlignLeft, kTextVAlignTop,
                         nullptr};
    ref<DialogControl> d = new (pool) DialogControl(Rect(0, 0, 640, 429), 3, region.get(), region.get(), &header,
                                                    nullptr, &desc, nullptr, nullptr, 0, DialogControl::kKindChoice,
                                                    1, 1, nullptr);
    ref<ZelString> title = new (pool) ZelString("Record this program?");
    ref<ZelString> about = new (pool) ZelString("About the program, with its people.");
    d->SetHeaderText(title.get());
    d->SetDescriptionText(about.get());
    for (const char* choice : {"Record it", "Recording options", "Don't record"}) d->AddChoiceCStr(choice, -1);
    d->SetSelection(1);
    d->SetShading(1, overPicture);
    return d;
  }
};

TEST_F(DialogPanelDrawnTest, OverThePictureEachTextStandsOnThePanelAndTheChoiceOnItsBand) {
  osddraws::Reset();
  ref<DialogControl> d = Recording(1);
  d->Draw();
  std::vector<Run> runs = Drawn();
  const Run* chosen = nullptr;
  const Run* other = nullptr;
  int32_t texts = 0;
  for (const Run& r : runs) {
    if (r.image) continue;
    texts++;
    EXPECT_EQ(r.widget.rfind("VideoDialog>", 0), 0u) << r.widget;
    EXPECT_LT(ClearShare(r.rect), 5) << "on the bare picture: " << r.what;
    if (r.what == "Recording options") chosen = &r;
    if (r.what == "Record it") other = &r;
  }
  EXPECT_GE(texts, 4);
  ASSERT_TRUE(chosen && other);
  // The band under the chosen row, not under the others; its words through
  // the band's ramp (entries 6 to 9), the others' through the panel's.
  OsdRegion* r = region->GetOsdRegion();
  auto ink = [&](const Run& run, int32_t first) {
    int32_t n = 0;
    for (int32_t y = run.rect.top; y < run.rect.bottom; y++)
      for (int32_t x = run.rect.left; x < run.rect.right; x++) {
        const uint32_t v = r->GetPixel(x, y);
        n += v >= static_cast<uint32_t>(first) && v < static_cast<uint32_t>(first) + 4;
      }
    return n;
  };
  EXPECT_GT(ink(*chosen, 6), 0);
  EXPECT_EQ(ink(*other, 6), 0);
  const int32_t middle = (chosen->rect.top + chosen->rect.bottom) / 2;
  const int32_t otherMiddle = (other->rect.top + other->rect.bottom) / 2;
  EXPECT_NE(r->GetPixel(chosen->rect.right + 20, middle), r->GetPixel(other->rect.right + 20, otherMiddle));
  // The side arrows beside the band, level with it.
  const Rect left = d->GetArrow()->GetArrowRect(2), right = d->GetArrow()->GetArrowRect(3);
  ASSERT_FALSE(left.IsEmpty() || right.IsEmpty());
  for (const Rect& arrow : {left, right}) EXPECT_TRUE(arrow.top < middle && arrow.bottom > middle) << arrow.top;
  EXPECT_LT(left.right, chosen->rect.left);

  // Over a menu's backdrop the dialog keeps to the backdrop: no panel.
  osddraws::Reset();
  ref<DialogControl> menu = Recording(0);
  menu->Draw();
  for (const Run& run : Drawn()) {
    if (!run.image && run.what == "Record this program?") {
      EXPECT_GT(ClearShare(run.rect), 50);
    }
  }
}
