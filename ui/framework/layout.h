#pragma once
// Positions, sizes and fonts of the screens on the 720 x 480 display, built
// once during static initialisation (shared rectangles first, since the
// modules copy them) and only read afterwards. Every rectangle is given as
// (x, y, width, height) and stored by Rect::SetXYWH.
#include <cstdint>

#include "graphics/osdgeometry.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/selectorcontrol.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitime.h"

constexpr const char* kTextFontArialBlack = "file:///tvlib/font/ArialBlack.ttf";

// Shared rectangles.
extern const Rect FullScreenRect;
extern const Rect BackgroundBandRect;
extern const Rect MainRegionRect;
extern const Rect ScreenTitleRect;
extern const Rect SetupTitleRect;
extern const Rect MenuListRect;
extern const Rect MenuSelectorRect;
extern const Rect MenuIconColumnRect;
extern const Rect DialogSideRect;
extern const Rect DialogPictureRegionRect;
extern const Rect DialogRegionRect;
extern const Rect DialogRect;
extern const Rect DialogHeaderNarrowRect;
extern const Rect DialogHeaderRect;
extern const Rect WidgetBoundsRect;

// Shared image sets.
extern const SelectorImages MenuSelectorImages;
extern const SelectorImages ShowcaseSelectorImages;

// The dialog control's constants.
extern const Rect DialogButtonRects[3];
extern const TextStyle DialogTitleStyles[2];
extern const Rect DialogWideTitleRect;  // the second title style's rectangle
extern const TextStyle DialogFooterStyle;
// A dialog's vertical shift: the top of its region B less the dialog's top
// (120 with a picture, 0 when both regions are the same).
int32_t DialogVerticalShift(const Rect& regionB);

// Panels of the shared interface header (the theme screens' copies).
struct PanelLayout {
  Rect box, picture, text, upperText;
  TextStyle styles[6];
};
extern const PanelLayout ThemePanelLayout;

// Recording screens.
struct ManualRecordingLayout {
  Point points[3];
  Rect rects[15];
  Rect boxes[6];        // y 274, 40 x 40
  Rect narrowBoxes[2];  // y 274, 10 x 40
};
extern const ManualRecordingLayout ManualRecordingConstants;
struct SuggestionsLayout {
  Rect rect;
  ListLayout lists[4];
};
extern const SuggestionsLayout SuggestionsConstants;
extern const Rect PrioritizerRect;
struct RecordingHistoryLayout {
  TextStyle header;
  ListLayout columns[5];
  Rect detail[3];
};
extern const RecordingHistoryLayout RecordingHistoryConstants;
struct SaveToVcrLayout {
  TextStyle firstPage[3];
  TextStyle secondPage[3];
  Rect title;     // a copy of ScreenTitleRect
  Rect selector;  // a copy of MenuSelectorRect
};
extern const SaveToVcrLayout SaveToVcrConstants;

// Clips, showcases, packages and themes.
extern const ListLayout ClipsListLayouts[3];
struct ShowcaseLayout {
  Rect rects[7];
  ListLayout list;
  TextStyle styles[5];
};
extern const ShowcaseLayout ShowcaseConstants;

// Demo, to-do and guide.
struct DemoLayout {
  ListLayout lists[2];  // the first over a copy of MenuListRect
  TextStyle style;
};
extern const DemoLayout DemoConstants;
extern const Rect ToDoRects[8];
struct ListGuideLayout {
  Rect panels[4];
  Rect labels[2];
  Rect arrows[4];
};
extern const ListGuideLayout ListGuideConstants;
extern const UiTime LiveTvDuration;

// Video overlays.
extern const Rect VideoBannerRects[14];
extern const TextStyle BannerTextStyles[7];
extern const Rect GuideBannerRect;
extern const TextStyle PreviewTagStyle;
struct MessageLayout {
  Rect small;
  Rect lostSignal[3];
  Rect message;
  Rect satelliteMessage;
};
extern const MessageLayout MessageConstants;
extern const Rect VcrSavingRect;
extern const Rect ReplayRect;

// Channel scanner.
extern const TextStyle ChannelScannerStyle;
