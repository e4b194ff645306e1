// The tour tests' drawn-list check on small dumps and lists: each kind of
// finding, and the screens it must let pass.
#include "drawncheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives drawncheck::Check a dump of what a screen holds and a list of what was drawn, and compares
// the findings with an exact list, so a missing, extra or reordered finding fails the case. Most
// of the dumps and draw lists are joined from shared strings, so one case differs from the next by
// a line or a field. The last test covers Key, Known and IsKnown, which tell a finding already
// known from a new one. In the dump below iTop 1 and nVisible 2 put rows 1 and 2 on the page; rows
// 0 and 3 are off it.
const std::string kDump =
    "context {\n"
    "    id {2}\n"
    "    pTextCtrlM {\n"
    "        pTextM {Kelu Central}\n"
    "    }\n"
    "    pTextListCtrlM {\n"
    "        iTop {1}\n"
    "        nVisible {2}\n"
    "        0 {\n"
    "            string {Scrolled Away}\n"
    "        }\n"
    "        1 {\n"
    "            string {Watch Live TV}\n"
    "        }\n"
    "        2 {\n"
    "            string {Pick Programs to Record in the Evening}\n"
    "        }\n"
    "        3 {\n"
    "            string {Below the List}\n"
    "        }\n"
    "    }\n"
    "}\n";

// A text line has its left, top, right and bottom edges, two more columns, the widget, then the
// text up to the line's end. The title and the two rows on the page are here, the second cut to
// "Pick Programs to Re...", which must still count as the dump's longer text.
const std::string kDrawn =
    "text 90 40 340 70 0 0 TextControl@1 Kelu Central\n"
    "text 90 100 300 125 0 0 TextControl@2 Watch Live TV\n"
    "text 90 130 400 155 0 0 TextControl@2 Pick Programs to Re...\n"
    "image 40 100 80 125 0 0 - 0x1234\n";

// The added lines are placed with care. "8:20 pm" at 95-200 by 105-120 lies inside "Watch Live TV"
// at 90-300 by 100-125 and comes from another widget, so it overlaps. The shadow overlaps as much,
// but repeats the same text from the same widget. The raw id and the class name sit at 300-320,
// below everything else, so they give no overlap finding as well.
TEST(DrawnCheck, FindsWhatAPersonWouldMiss) {
  struct Case {
    const char* what;
    std::string dump, draws;
    std::vector<std::string> found;
  } cases[] = {
      {"a whole screen, a row cut with an ellipsis, rows off the list's page", kDump, kDrawn, {}},
      {"a row not drawn", kDump, "text 90 40 340 70 0 0 TextControl@1 Kelu Central\n"
                                 "text 90 130 400 155 0 0 TextControl@2 Pick Programs to Re...\n",
       {"s: not drawn: \"Watch Live TV\""}},
      {"the title not drawn", kDump, kDrawn.substr(kDrawn.find('\n') + 1), {"s: not drawn: \"Kelu Central\""}},
      {"nothing drawn", kDump, "", {"s: nothing drawn, the dump has \"Kelu Central\""}},
      {"two widgets' texts on one another", kDump, kDrawn + "text 95 105 200 120 0 0 TextControl@3 8:20 pm\n",
       {"s: texts of two widgets overlap: \"Watch Live TV\" and \"8:20 pm\""}},
      {"a shadow under its own text", kDump, kDrawn + "text 92 102 302 127 0 0 TextControl@2 Watch Live TV\n", {}},
      {"a raw id", kDump, kDrawn + "text 10 300 90 320 0 0 TextControl@4 Icon 0x1f3\n",
       {"s: raw id drawn: \"Icon 0x1f3\""}},
      {"a class name", kDump, kDrawn + "text 10 300 90 320 0 0 TextControl@4 BannerControl\n",
       {"s: class name drawn: \"BannerControl\""}},
      {"no texts in the dump, nothing drawn", "context {\n    id {6}\n}\n", "", {}},
  };
  // "s" is the screen's name, which Check puts before each finding. With an empty draw list one
  // finding names the dump's first text, instead of one finding for each text that is absent.
  for (const Case& c : cases) EXPECT_EQ(drawncheck::Check("s", c.dump, c.draws), c.found) << c.what;
}

// What a screen rightly leaves undrawn is not a finding; the same texts
// where the screen must show them still are.
TEST(DrawnCheck, WhatTheScreenShowsOnlyAtTimesIsExpectedOnlyThen) {
  // The two-line body under desc is not drawn in the cases below and yet is not reported, while
  // the footer is expected. The caller's footer case cuts this string at "Press" and closes the
  // blocks again, so a change of the wording or nesting here must be followed there.
  const std::string dialog =
      "dialog {\n"
      "    header {\n"
      "        pTextM {Notice}\n"
      "    }\n"
      "    desc {\n"
      "        pTextM {Two lines\n"
      "of text\n"
      "}\n"
      "    }\n"
      "    footer {\n"
      "        pTextM {Press SELECT to continue.}\n"
      "    }\n"
      "}\n";
  const std::string notice = "text 300 38 440 88 0 0 TextControl@1 Notice\n";
  const std::string footer = "text 200 430 500 453 0 0 TextControl@2 Press SELECT to continue.\n";
  // A screen with a help text for its empty list, entered from another.
  auto toDo = [](int rows) {
    std::string dump =
        "context {\n"
        "    id {32}\n"
        "    pTextCtrlM {\n"
        "        pTextM {To Do List}\n"
        "    }\n"
        "    pWeekdayListM {\n"
        "        nItem {" + std::to_string(rows) + "}\n";
    // Rows are numbered from 0 and hold "Row 0", "Row 1" and so on, the texts that row0 and row1
    // below draw.
    for (int i = 0; i < rows; i++) dump += "        " + std::to_string(i) + " {\n            string {Row " + std::to_string(i) + "}\n        }\n";
    // Three texts follow the list: the help text, wanted only when the list is empty; the
    // placeholder "___", which is not expected on the screen; and the title under fromContext,
    // which belongs to the screen behind and must not be asked for.
    return dump +
           "    }\n"
           "    pHelpTextCtrlM {\n"
           "        pTextM {Nothing is scheduled.}\n"
           "    }\n"
           "    pChannelTextCtrlM {\n"
           "        pTextM {___}\n"
           "    }\n"
           "    fromContext {\n"
           "        pTextCtrlM {\n"
           "            pTextM {Pick Programs}\n"
           "        }\n"
           "    }\n"
           "}\n";
  };
  // Both fields are in the dump whatever the mode; the mode picks the one that must show. With
  // "12" drawn, BY_TIME passes and BY_CHANNEL reports "100" as not drawn, but does not report the
  // "12" it has no need of.
  auto browse = [](const char* mode) {
    return std::string("context {\n    id {36}\n    idBrowseModeM {") + mode +
           "}\n    pTimeHoursCtrlM {\n        pTextM {12}\n    }\n"
           "    pChannelTextCtrlM {\n        pTextM {100}\n    }\n}\n";
  };
  // The title, the rows and the help text have separate vertical ranges (39-87, 136-154, 173-191,
  // 211-233), so joining them in any mix gives no overlap finding.
  const std::string title = "text 35 39 232 87 0 0 TextControl@1 To Do List\n";
  const std::string row0 = "text 131 136 255 154 0 0 TextControl@2 Row 0\n";
  const std::string row1 = "text 131 173 255 191 0 0 TextControl@2 Row 1\n";
  const std::string helpText = "text 130 211 525 233 0 0 TextControl@3 Nothing is scheduled.\n";
  struct Case {
    const char* what;
    std::string dump, draws;
    std::vector<std::string> found;
  } cases[] = {
      {"a dialog's own footer, drawn on every dialog", dialog, notice + footer, {}},
      {"a dialog's own footer not drawn", dialog, notice, {"s: not drawn: \"Press SELECT to continue.\""}},
      {"a footer the caller gave", dialog.substr(0, dialog.find("Press")) + "Back}\n    }\n}\n", notice,
       {"s: not drawn: \"Back\""}},
      {"a list with rows: no help text; no channel entry; not the screen behind", toDo(2), title + row0 + row1, {}},
      {"the list empty: the help text", toDo(1), title + row0, {"s: not drawn: \"Nothing is scheduled.\""}},
      {"the list empty, the help text shown", toDo(1), title + row0 + helpText, {}},
      {"the channel field in the time mode", browse("BY_TIME"), "text 205 214 227 236 0 0 TextControl@4 12\n", {}},
      {"the time field in the channel mode", browse("BY_CHANNEL"), "text 205 214 227 236 0 0 TextControl@4 12\n",
       {"s: not drawn: \"100\""}},
  };
  for (const Case& c : cases) EXPECT_EQ(drawncheck::Check("s", c.dump, c.draws), c.found) << c.what;
}

// A text of an overlay over the picture stands on its panel: one whose
// rectangle is mostly bare picture is a finding; a menu's text on its own
// backdrop, a shadow's edge or a list made without the OSD's pixels is not.
TEST(DrawnCheck, AnOverlaysTextOnTheBarePictureIsAFinding) {
  const std::string dump = "dialog {\n    header {\n        pTextM {Record this program?}\n    }\n}\n";
  // Varies the two fields this test is about: how much of the text's rectangle is bare picture,
  // and the widget path. "-" stands for a list that has no such measure.
  auto header = [](const char* clear, const char* widget) {
    return std::string("text 135 38 549 86 0 ") + clear + " " + widget + " Record this program?\n";
  };
  // Both fields decide. Under VideoDialog 71 is a finding and 12 is not, so the limit lies between
  // them; under DialogControl the same 71 passes. The clock and cursor cases have no texts in
  // their dump, which shows that this check works from the draw list alone.
  struct Case {
    const char* what;
    std::string dump, draws;
    std::vector<std::string> found;
  } cases[] = {
      {"a dialog over the picture, its header on the panel", dump, header("0", "VideoDialog>TextControl@1"), {}},
      {"the header on the bare picture", dump, header("71", "VideoDialog>TextControl@1"),
       {"s: text on the bare picture: \"Record this program?\""}},
      {"the banner's clock on it", "context {\n    id {6}\n}\n",
       "text 584 39 641 57 1 90 BannerControl>TextControl@2 6:33 pm\n",
       {"s: text on the bare picture: \"6:33 pm\""}},
      {"the trick-play bar's cursor time on it", "context {\n    id {6}\n}\n",
       "text 364 382 392 400 0 80 ReplayControl@3 6:33\n", {"s: text on the bare picture: \"6:33\""}},
      {"a little of it bare", dump, header("12", "VideoDialog>TextControl@1"), {}},
      {"a dialog over a menu's backdrop", dump, header("71", "DialogControl>TextControl@1"), {}},
      {"a list saved without the OSD's pixels", dump, header("-", "VideoDialog>TextControl@1"), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(drawncheck::Check("s", c.dump, c.draws), c.found) << c.what;
}

TEST(DrawnCheck, KnownFindingsMatchAnyDigitsAndASnapshotCaughtBetweenStates) {
  // A run of digits becomes one "#" whatever its length, so "10:00" and "9:40" both give "#:#" and
  // share a key.
  EXPECT_EQ(drawncheck::Key("guide: not drawn: \"Tue 10:00 pm\""), "guide: not drawn: \"Tue #:# pm\"");
  EXPECT_EQ(drawncheck::Key("guide: not drawn: \"Tue 9:40 pm\""), drawncheck::Key("guide: not drawn: \"Tue 10:00 pm\""));
  // /dev/null reads as empty, so the entries that matter are the ones inserted here. Those made
  // with Key have their digits replaced, as IsKnown needs to match a finding with other numbers.
  std::set<std::string> known = drawncheck::Known("/dev/null");
  known.insert(drawncheck::Key("live: not drawn: \"Lost 1\""));
  known.insert(drawncheck::Key("live: texts of two widgets overlap: \"CH1\" and \"9:40 pm\""));
  // "*" covers every kind of finding for the screen named before the colon. The name must match
  // whole: "movingon" is not covered.
  known.insert("moving: *");
  // A known "not drawn" on a screen also covers other missing texts there and "nothing drawn",
  // since a snapshot between two states can lose any of them. It does not cover a raw id or a
  // class name, which stay findings on the same screen.
  struct Case {
    const char* finding;
    bool known;
  } cases[] = {
      {"live: not drawn: \"Lost 2\"", true},
      {"live: nothing drawn, the dump has \"Lost 3\"", true},
      {"live: not drawn: \"the next showing, another\"", true},
      {"live: texts of two widgets overlap: \"CH1\" and \"10:00 pm\"", true},
      {"live: raw id drawn: \"0x0002\"", false},
      {"live: class name drawn: \"BannerControl\"", false},
      {"moving: texts of two widgets overlap: \"a\" and \"b\"", true},
      {"movingon: not drawn: \"x\"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(drawncheck::IsKnown(known, c.finding), c.known) << c.finding;
}

}  // namespace
