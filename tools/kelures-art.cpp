// kelures-art FOLDER: draws the screens' stand-in artwork, one palette PNG
// per image resource named "<id in hex>.png", in plain shapes and
// gradients of the artwork palette, each at the size its screen lays it
// out at; and makes the interface's stand-in sounds, one file per sound
// ("<name>.snd", as the box stores sounds) and "sounds.txt" naming the
// sound of each sound resource ("<id in hex> <name>"). The run's set-up
// stores them as the resource store's image and sound groups. Nothing here
// comes from anywhere but these tables.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/artpalette.h"

namespace {

enum Shape {
  kPanel,     // a vertical gradient with a light rim
  kBar,       // a highlight bar's middle: light top to dark bottom
  kCapLeft,   // the bar's rounded left end
  kCapRight,  // the bar's rounded right end
  kRule,      // a thin horizontal line
  kUp,
  kDown,
  kLeft,
  kRight,
  kDisc,      // an icon: a shaded disc
  kCheck,     // a tick mark
  kPlay,      // speed icons: play, pause, slow, forward, reverse (count)
  kPause,
  kSlow,
  kForward,
  kReverse,
  kRecordDot,
  kCursor,    // the trick-play cursor's tab, pointing down
  kTrickBack, // the trick-play bar's background with its trough
  kFrame,     // an outline box
  kStep,      // a set-up step: a disc on a line
  kFlat,      // a frame's middle piece, stacked: one colour, lit sides
  kPanelEnd,  // a dialog's panel: its left end, rounded, with a lit edge
  kPanelBody, // the panel's body, a column its draw stretches to the right
};

struct Art {
  uint32_t id;
  int32_t width, height;
  Shape shape;
  ArtRamp ramp;
  int32_t count;  // arrows on a forward or reverse icon
  int32_t pad = 0;  // clear rows above the shape
};

// The sizes follow the screens' layouts: the banner 72 high and 660 wide,
// the trick-play bar 615 wide with its 498-pixel trough at (54, 15). A
// menu's bar and its side arrows are drawn from 3 and 5 pixels below the row
// pitch's start, the up arrow 28 above it and the down arrow 38 below,
// while the row's text stands 31 to 55 below it: their shapes sit low in
// their pictures.
const Art kArt[] = {
    // Recording states, list arrows, later and earlier, dish search.
    {0xC0011, 20, 20, kDisc, kArtGreen, 0},   {0xC0012, 20, 20, kCheck, kArtGold, 0},
    {0xC0013, 20, 20, kDisc, kArtGrey, 0},    {0xC0014, 20, 20, kDisc, kArtGold, 0},
    {0xC0015, 20, 20, kDisc, kArtBlue, 0},    {0xC0016, 20, 20, kRecordDot, kArtRed, 0},
    {0xC0017, 18, 11, kDown, kArtGold, 0},    {0xC0018, 18, 11, kUp, kArtGold, 0},
    {0xC0019, 20, 20, kDisc, kArtTeal, 0},    {0xC001A, 200, 140, kPanel, kArtBlue, 0},
    {0xC001B, 200, 140, kPanel, kArtGreen, 0}, {0xC001C, 200, 140, kPanel, kArtRed, 0},
    {0xC001D, 200, 140, kPanel, kArtTeal, 0}, {0xC001E, 14, 20, kRight, kArtGold, 0},
    {0xC001F, 14, 20, kLeft, kArtGold, 0},    {0xC0024, 20, 20, kDisc, kArtPurple, 0},
    {0xC0025, 20, 20, kDisc, kArtSand, 0},    {0xC0026, 20, 20, kDisc, kArtTeal, 0},
    {0xC0029, 16, 30, kCapLeft, kArtGold, 0}, {0xC002A, 8, 30, kBar, kArtGold, 0},
    {0xC002B, 16, 30, kCapRight, kArtGold, 0}, {0xC002C, 20, 20, kDisc, kArtGrey, 0},
    {0xC002E, 20, 20, kDisc, kArtBlue, 0},    {0xC002F, 24, 18, kFrame, kArtGold, 0},
    {0xC0030, 160, 40, kPanel, kArtRed, 0},   {0xC0031, 120, 30, kPanel, kArtGreen, 0},
    {0xC0032, 20, 20, kDisc, kArtPurple, 0},  {0xC0033, 20, 20, kCheck, kArtGreen, 0},
    // The trick-play bar: speed icons, background, cursor tab.
    {0xF0011, 72, 24, kForward, kArtGold, 1}, {0xF0012, 72, 24, kForward, kArtGold, 1},
    {0xF0013, 72, 24, kForward, kArtGold, 2}, {0xF0014, 72, 24, kForward, kArtGold, 2},
    {0xF0015, 72, 24, kForward, kArtGold, 3}, {0xF0016, 72, 24, kForward, kArtGold, 3},
    {0xF0017, 72, 24, kPause, kArtGold, 0},   {0xF0018, 72, 24, kPause, kArtGold, 0},
    {0xF0019, 72, 24, kPlay, kArtGold, 0},    {0xF001A, 72, 24, kPlay, kArtRed, 0},
    {0xF001B, 72, 24, kSlow, kArtGold, 0},    {0xF001C, 72, 24, kSlow, kArtRed, 0},
    {0xF001D, 615, 48, kTrickBack, kArtBlue, 0}, {0xF001E, 72, 24, kReverse, kArtGold, 1},
    {0xF001F, 72, 24, kReverse, kArtGold, 1}, {0xF0020, 72, 24, kReverse, kArtGold, 2},
    {0xF0021, 72, 24, kReverse, kArtGold, 2}, {0xF0022, 72, 24, kReverse, kArtGold, 3},
    {0xF0023, 72, 24, kReverse, kArtGold, 3}, {0xF0024, 72, 24, kCursor, kArtSand, 0},
    // Live television's speed indicators, normal and alternate.
    {0xF0025, 40, 24, kForward, kArtGold, 1}, {0xF0026, 40, 24, kForward, kArtSand, 1},
    {0xF0027, 40, 24, kForward, kArtGold, 2}, {0xF0028, 40, 24, kForward, kArtSand, 2},
    {0xF0029, 40, 24, kForward, kArtGold, 3}, {0xF002A, 40, 24, kForward, kArtSand, 3},
    {0xF002B, 40, 24, kPause, kArtGold, 0},   {0xF002C, 40, 24, kPause, kArtSand, 0},
    {0xF002D, 40, 24, kPlay, kArtGold, 0},    {0xF002E, 40, 24, kPlay, kArtSand, 0},
    {0xF002F, 40, 24, kSlow, kArtGold, 0},    {0xF0031, 40, 24, kReverse, kArtGold, 1},
    {0xF0032, 40, 24, kReverse, kArtSand, 1}, {0xF0033, 40, 24, kReverse, kArtGold, 2},
    {0xF0034, 40, 24, kReverse, kArtSand, 2}, {0xF0035, 40, 24, kReverse, kArtGold, 3},
    {0xF0036, 40, 24, kReverse, kArtSand, 3},
    // The program guide: header caps, frame, side panels, header bar, marks.
    {0x140011, 12, 18, kCapLeft, kArtBlue, 0}, {0x140012, 12, 18, kCapRight, kArtBlue, 0},
    {0x140013, 600, 40, kPanel, kArtBlue, 0}, {0x140014, 10, 320, kPanel, kArtBlue, 0},
    {0x140015, 10, 320, kPanel, kArtBlue, 0}, {0x140016, 575, 24, kBar, kArtBlue, 0},
    // The guide lists' marks stand 5 (list 1) and 9 (list 2) pixels below
    // their position, whose row text starts 16 below it: clear rows above
    // the shape put it level with the row.
    {0x140017, 12, 18, kRight, kArtGold, 0},  {0x140018, 14, 28, kRight, kArtGold, 0, 8},
    {0x140019, 14, 28, kRight, kArtGrey, 0, 8}, {0x14001A, 14, 24, kRight, kArtGold, 0, 4},
    {0x14001B, 290, 216, kPanel, kArtBlue, 0},
    // Thermometer corners, the message bar, its icons, the digit bar, locks,
    // the dialog's side bars, the acquisition meter, dish and audio pictures.
    {0x1A0011, 6, 6, kDisc, kArtGreen, 0},    {0x1A0012, 6, 6, kDisc, kArtBlue, 0},
    {0x1A0013, 6, 6, kDisc, kArtGreen, 0},    {0x1A0014, 6, 6, kDisc, kArtBlue, 0},
    {0x1A0015, 6, 6, kDisc, kArtGreen, 0},    {0x1A0016, 6, 6, kDisc, kArtBlue, 0},
    {0x1A0017, 6, 6, kDisc, kArtGreen, 0},    {0x1A0018, 6, 6, kDisc, kArtBlue, 0},
    {0x1A0019, 16, 40, kCapLeft, kArtBlue, 0}, {0x1A001A, 8, 40, kBar, kArtBlue, 0},
    {0x1A001B, 16, 40, kCapRight, kArtBlue, 0}, {0x1A001C, 30, 30, kDisc, kArtGold, 0},
    {0x1A001D, 30, 30, kDisc, kArtSand, 0},   {0x1A0025, 20, 20, kDisc, kArtGrey, 0},
    {0x1A0026, 20, 20, kDisc, kArtGrey, 0},   {0x1A0027, 20, 20, kDisc, kArtRed, 0},
    {0x1A0028, 20, 20, kDisc, kArtGreen, 0},  {0x1A0029, 20, 20, kDisc, kArtGrey, 0},
    // The dialog's side bar is its panel over the picture: from (51, 120)
    // to the region's bottom (464), the body's last column stretched to
    // its right edge; the same pictures from above the header down make
    // the rest of it. Its grey is the dialog texts' ramp's dark end.
    {0x1A002D, 8, 344, kPanelBody, kArtGrey, 0}, {0x1A002E, 16, 344, kPanelEnd, kArtGrey, 0},
    {0x1A002F, 12, 18, kPanel, kArtGreen, 0}, {0x1A0030, 12, 18, kPanel, kArtGreen, 0},
    {0x1A0031, 12, 18, kPanel, kArtGreen, 0}, {0x1A0032, 12, 18, kPanel, kArtGreen, 0},
    {0x1A0033, 12, 18, kPanel, kArtTeal, 0},  {0x1A0034, 12, 18, kPanel, kArtTeal, 0},
    {0x1A0035, 12, 18, kPanel, kArtTeal, 0},  {0x1A0036, 12, 18, kPanel, kArtTeal, 0},
    {0x1A0037, 750, 40, kPanel, kArtBlue, 0}, {0x1A0038, 160, 120, kPanel, kArtTeal, 0},
    {0x1A0039, 160, 120, kPanel, kArtTeal, 0}, {0x1A003A, 160, 120, kPanel, kArtTeal, 0},
    {0x1A003B, 120, 80, kFrame, kArtSand, 0}, {0x1A003C, 140, 80, kFrame, kArtSand, 0},
    {0x1A003D, 60, 30, kFrame, kArtSand, 0},  {0x1A003E, 60, 30, kFrame, kArtSand, 0},
    {0x1A003F, 560, 60, kPanel, kArtBlue, 0},
    // Highlight bars: the menus' selected and normal caps and middles, the
    // showcases' and the menus' extra mark.
    {0x1C0011, 16, 59, kCapLeft, kArtGold, 0, 31}, {0x1C0012, 16, 59, kCapRight, kArtGold, 0, 31},
    {0x1C0013, 8, 59, kBar, kArtGold, 0, 31},     {0x1C0014, 16, 59, kCapLeft, kArtBlue, 0, 31},
    {0x1C0015, 16, 59, kCapRight, kArtBlue, 0, 31}, {0x1C0016, 8, 59, kBar, kArtBlue, 0, 31},
    // Manual recording's focused time boxes: the normal ones' shape, in teal.
    {0x1C0017, 16, 59, kCapLeft, kArtTeal, 0, 31}, {0x1C0018, 16, 59, kCapRight, kArtTeal, 0, 31},
    {0x1C0019, 8, 59, kBar, kArtTeal, 0, 31},     {0x1C001A, 16, 30, kCapRight, kArtGold, 0},
    {0x1C001B, 8, 30, kBar, kArtGold, 0},     {0x1C001C, 10, 52, kRight, kArtSand, 0, 36},
    {0x1C001D, 14, 20, kRight, kArtSand, 0},  {0x1C001E, 16, 30, kCapLeft, kArtGold, 0},
    {0x1C001F, 16, 30, kCapRight, kArtGold, 0},
    // Thumbs, six sets of levels -1 to -3 and +1 to +3, and the sets' odd
    // ones out.
    {0x1D0011, 20, 20, kDown, kArtRed, 0},   {0x1D0012, 20, 20, kDown, kArtRed, 0},
    {0x1D0013, 20, 20, kDown, kArtRed, 0},   {0x1D0014, 20, 20, kUp, kArtGreen, 0},
    {0x1D0015, 20, 20, kUp, kArtGreen, 0},   {0x1D0016, 20, 20, kUp, kArtGreen, 0},
    {0x1D0017, 20, 20, kDown, kArtRed, 0},   {0x1D0018, 20, 20, kDown, kArtRed, 0},
    {0x1D0019, 20, 20, kDown, kArtRed, 0},   {0x1D001A, 20, 20, kUp, kArtGreen, 0},
    {0x1D001B, 20, 20, kUp, kArtGreen, 0},   {0x1D001C, 20, 20, kUp, kArtGreen, 0},
    {0x1D001D, 20, 20, kDown, kArtRed, 0},   {0x1D001E, 20, 20, kDown, kArtRed, 0},
    {0x1D001F, 20, 20, kDown, kArtRed, 0},   {0x1D0020, 20, 20, kUp, kArtGreen, 0},
    {0x1D0021, 20, 20, kUp, kArtGreen, 0},   {0x1D0022, 20, 20, kUp, kArtGreen, 0},
    {0x1D0023, 20, 20, kDown, kArtRed, 0},   {0x1D0024, 20, 20, kDown, kArtRed, 0},
    {0x1D0025, 20, 20, kDown, kArtRed, 0},   {0x1D0026, 20, 20, kUp, kArtGreen, 0},
    {0x1D0027, 20, 20, kUp, kArtGreen, 0},   {0x1D0028, 20, 20, kUp, kArtGreen, 0},
    {0x1D0029, 20, 20, kDown, kArtRed, 0},   {0x1D002A, 20, 20, kDown, kArtRed, 0},
    {0x1D002B, 20, 20, kDown, kArtRed, 0},   {0x1D002C, 20, 20, kUp, kArtGreen, 0},
    {0x1D002D, 20, 20, kUp, kArtGreen, 0},   {0x1D002E, 20, 20, kUp, kArtGreen, 0},
    {0x1D002F, 20, 20, kDisc, kArtGrey, 0},  {0x1D0030, 20, 20, kDown, kArtRed, 0},
    {0x1D0031, 20, 20, kDown, kArtRed, 0},   {0x1D0032, 20, 20, kDown, kArtRed, 0},
    {0x1D0033, 20, 20, kUp, kArtGreen, 0},   {0x1D0034, 20, 20, kUp, kArtGreen, 0},
    {0x1D0035, 20, 20, kUp, kArtGreen, 0},   {0x1D0036, 20, 20, kDisc, kArtGrey, 0},
    // The banner: its channel-box end and middle, corners, rules, the full
    // banner's side, the song frame, the icon well's icons and marks.
    {0x1E0011, 180, 72, kCapRight, kArtBlue, 0}, {0x1E0012, 8, 72, kPanel, kArtBlue, 0},
    {0x1E0013, 26, 34, kCapLeft, kArtBlue, 0}, {0x1E0014, 26, 34, kCapRight, kArtBlue, 0},
    {0x1E0015, 8, 5, kRule, kArtSand, 0},     {0x1E0016, 8, 7, kRule, kArtSand, 0},
    {0x1E0017, 177, 72, kCapRight, kArtBlue, 0}, {0x1E0018, 45, 176, kPanel, kArtBlue, 0},
    {0x1E0019, 300, 8, kPanel, kArtBlue, 0},  {0x1E001A, 300, 24, kPanel, kArtBlue, 0},
    {0x1E001B, 300, 8, kPanel, kArtBlue, 0},  {0x1E001C, 28, 28, kDisc, kArtTeal, 0},
    {0x1E001D, 28, 28, kDisc, kArtGold, 0},   {0x1E001E, 28, 28, kDisc, kArtGreen, 0},
    {0x1E001F, 28, 28, kDisc, kArtSand, 0},   {0x1E0020, 28, 28, kDisc, kArtPurple, 0},
    {0x1E0021, 28, 28, kDisc, kArtGrey, 0},   {0x1E0022, 28, 28, kDisc, kArtRed, 0},
    {0x1E0023, 28, 28, kDisc, kArtGreen, 0},  {0x1E0024, 28, 28, kFrame, kArtSand, 0},
    {0x1E0025, 28, 28, kFrame, kArtGold, 0},  {0x1E0026, 28, 28, kRecordDot, kArtRed, 0},
    {0x1E0027, 28, 28, kCheck, kArtGreen, 0}, {0x1E0028, 28, 28, kDisc, kArtGrey, 0},
    {0x1E0029, 14, 10, kDown, kArtGold, 0},   {0x1E002A, 14, 10, kUp, kArtGold, 0},
    {0x1E002B, 44, 36, kFrame, kArtGold, 0},
    // Dish pointing, the scroll bar, the signal meter.
    {0x280011, 200, 140, kPanel, kArtTeal, 0}, {0x280012, 200, 140, kPanel, kArtTeal, 0},
    {0x280013, 200, 140, kPanel, kArtTeal, 0}, {0x280014, 10, 6, kPanel, kArtGrey, 0},
    {0x280015, 10, 1, kBar, kArtGrey, 0},     {0x280016, 10, 6, kPanel, kArtGrey, 0},
    {0x280017, 400, 10, kPanel, kArtBlue, 0}, {0x280018, 400, 4, kFlat, kArtBlue, 0},
    {0x280019, 400, 10, kPanel, kArtBlue, 0}, {0x28001A, 8, 30, kCapLeft, kArtGrey, 0},
    {0x28001B, 8, 30, kBar, kArtGrey, 0},     {0x28001C, 8, 30, kCapRight, kArtGrey, 0},
    {0x28001D, 16, 16, kCheck, kArtGreen, 0}, {0x28001E, 16, 16, kDisc, kArtRed, 0},
    {0x28001F, 8, 14, kBar, kArtGreen, 0},
    // The guided set-up's steps, messages' picture, play hints, the video's
    // busy and back pictures.
    {0x2A0011, 10, 20, kCapLeft, kArtBlue, 0}, {0x2A0012, 8, 20, kBar, kArtBlue, 0},
    {0x2A0013, 20, 20, kStep, kArtGold, 0},   {0x2A0014, 8, 20, kBar, kArtGrey, 0},
    {0x2A0015, 20, 20, kStep, kArtGrey, 0},   {0x2A0017, 120, 90, kPanel, kArtBlue, 0},
    {0x2A0018, 40, 24, kPlay, kArtGold, 0},   {0x2A0019, 40, 24, kPlay, kArtSand, 0},
    {0x2A001A, 20, 20, kPlay, kArtSand, 0},   {0x2A001B, 20, 20, kPlay, kArtGold, 0},
    {0x2A001C, 20, 20, kDisc, kArtGold, 0},   {0x2A001D, 40, 24, kPause, kArtGold, 0},
    {0x2A001E, 40, 24, kPause, kArtSand, 0},  {0x2A001F, 40, 24, kSlow, kArtGold, 0},
    {0x2A0020, 40, 24, kSlow, kArtSand, 0},   {0x2A0021, 20, 20, kDisc, kArtSand, 0},
    {0x2A0022, 246, 166, kPanel, kArtGrey, 0}, {0x2A0023, 246, 166, kPanel, kArtBlue, 0},
    // Manual recording's row marker, a rule under each field's label.
    {0x2A0024, 110, 6, kRule, kArtSand, 0},
    // The demonstration's marks and remote.
    {0x2B0011, 20, 20, kDisc, kArtGrey, 0},   {0x2B0012, 20, 20, kCheck, kArtGreen, 0},
    {0x2B0013, 80, 220, kPanel, kArtGrey, 0},
    // The code entry's digit boxes (normal blue, highlighted gold): a box is
    // 65 high and 60 wide (50 in a row of more than seven), both caps and a
    // stretched middle, its ends rounded.
    {0x1A001E, 20, 65, kCapRight, kArtBlue, 0}, {0x1A001F, 20, 65, kCapLeft, kArtBlue, 0},
    {0x1A0020, 8, 65, kBar, kArtBlue, 0},       {0x1A0021, 20, 65, kCapRight, kArtGold, 0},
    {0x1A0022, 20, 65, kCapLeft, kArtGold, 0},  {0x1A0023, 8, 65, kBar, kArtGold, 0},
    // The busy picture, arrows, standby, the acquisition pictures.
    {0x2C0011, 128, 40, kPanel, kArtBlue, 0}, {0x2C0012, 20, 33, kDown, kArtGold, 0, 21},
    {0x2C0013, 12, 49, kLeft, kArtGold, 0, 30}, {0x2C0014, 12, 49, kRight, kArtGold, 0, 30},
    {0x2C0015, 20, 56, kUp, kArtGold, 0, 44},     {0x2C0018, 300, 200, kPanel, kArtBlue, 0},
    {0x2C0019, 200, 120, kPanel, kArtTeal, 0}, {0x2C001A, 200, 120, kPanel, kArtGreen, 0},
    {0x2C001B, 200, 120, kPanel, kArtBlue, 0},
};

struct Canvas {
  int32_t w, h;
  std::vector<uint8_t> px;
  Canvas(int32_t width, int32_t height) : w(width), h(height), px(static_cast<size_t>(width * height), 0) {}
  void Set(int32_t x, int32_t y, int32_t index) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(index);
  }
};

// Shade of row y in a gradient from light (top) to dark (bottom).
int32_t Down(int32_t y, int32_t h, int32_t top, int32_t bottom) {
  return h <= 1 ? top : top + (bottom - top) * y / (h - 1);
}

// A horizontal bar whose ends are rounded on the side(s) given.
void RoundedBar(Canvas* c, ArtRamp ramp, bool roundLeft, bool roundRight) {
  const double r = c->h / 2.0;
  for (int32_t y = 0; y < c->h; y++)
    for (int32_t x = 0; x < c->w; x++) {
      double cy = y + 0.5 - r;
      if (roundLeft && x + 0.5 < r && std::hypot(x + 0.5 - r, cy) > r) continue;
      if (roundRight && c->w - x - 0.5 < r && std::hypot(c->w - x - 0.5 - r, cy) > r) continue;
      c->Set(x, y, ArtIndex(ramp, Down(y, c->h, 7, 2)));
    }
}

void Triangle(Canvas* c, ArtRamp ramp, int32_t dir) {
  // dir 0 up, 1 down, 2 left, 3 right.
  for (int32_t y = 0; y < c->h; y++)
    for (int32_t x = 0; x < c->w; x++) {
      double u = (x + 0.5) / c->w, v = (y + 0.5) / c->h;
      bool in = dir == 0 ? std::abs(u - 0.5) * 2 <= v
                : dir == 1 ? std::abs(u - 0.5) * 2 <= 1 - v
                : dir == 2 ? std::abs(v - 0.5) * 2 <= u
                           : std::abs(v - 0.5) * 2 <= 1 - u;
      if (in) c->Set(x, y, ArtIndex(ramp, Down(y, c->h, 7, 4)));
    }
}

void Disc(Canvas* c, ArtRamp ramp, double cx, double cy, double r) {
  for (int32_t y = 0; y < c->h; y++)
    for (int32_t x = 0; x < c->w; x++) {
      double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      if (d <= r) c->Set(x, y, ArtIndex(ramp, d > r - 1.2 ? 2 : 7 - static_cast<int32_t>(4 * d / r)));
    }
}

void Box(Canvas* c, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t index) {
  for (int32_t y = y0; y < y1; y++)
    for (int32_t x = x0; x < x1; x++) c->Set(x, y, index);
}

// A right-pointing (or left-pointing) wedge in the box given.
void Wedge(Canvas* c, int32_t x0, int32_t y0, int32_t w, int32_t h, bool right, int32_t index) {
  for (int32_t y = 0; y < h; y++) {
    double half = (y + 0.5) <= h / 2.0 ? (y + 0.5) : h - (y + 0.5);
    int32_t len = static_cast<int32_t>(w * half * 2 / h);
    for (int32_t k = 0; k < len; k++) c->Set(right ? x0 + k : x0 + w - 1 - k, y0 + y, index);
  }
}

void Draw(const Art& a, Canvas* c) {
  const int32_t light = ArtIndex(a.ramp, 7), mid = ArtIndex(a.ramp, 5);
  // The speed icons' symbol sits centred in a 24-pixel square.
  const int32_t sx = (c->w - 24) / 2, sy = (c->h - 16) / 2;
  switch (a.shape) {
    case kPanel:
      for (int32_t y = 0; y < c->h; y++)
        for (int32_t x = 0; x < c->w; x++) {
          bool rim = x == 0 || y == 0 || x == c->w - 1 || y == c->h - 1;
          c->Set(x, y, rim && c->w > 4 && c->h > 4 ? ArtIndex(a.ramp, 5) : ArtIndex(a.ramp, Down(y, c->h, 3, 0)));
        }
      break;
    case kBar:
      for (int32_t y = 0; y < c->h; y++) Box(c, 0, y, c->w, y + 1, ArtIndex(a.ramp, Down(y, c->h, 7, 2)));
      break;
    case kCapLeft: RoundedBar(c, a.ramp, true, false); break;
    case kCapRight: RoundedBar(c, a.ramp, false, true); break;
    case kRule:
      Box(c, 0, c->h / 2 - 1, c->w, c->h / 2 + 1, mid);
      break;
    case kUp: Triangle(c, a.ramp, 0); break;
    case kDown: Triangle(c, a.ramp, 1); break;
    case kLeft: Triangle(c, a.ramp, 2); break;
    case kRight: Triangle(c, a.ramp, 3); break;
    case kDisc: Disc(c, a.ramp, c->w / 2.0, c->h / 2.0, std::min(c->w, c->h) / 2.0 - 0.5); break;
    case kRecordDot: Disc(c, a.ramp, c->w / 2.0, c->h / 2.0, std::min(c->w, c->h) / 2.6); break;
    case kCheck:
      for (int32_t t = 0; t < 3 * c->w; t++) {
        double u = t / (3.0 * c->w);
        double x = u * c->w, y = u < 0.35 ? c->h * (0.5 + u) : c->h * (0.85 - (u - 0.35) * 1.2);
        for (int32_t k = -1; k <= 1; k++) c->Set(static_cast<int32_t>(x), static_cast<int32_t>(y) + k, light);
      }
      break;
    case kPlay: Wedge(c, sx + 6, sy, 14, 16, true, light); break;
    case kPause:
      Box(c, sx + 6, sy, sx + 10, sy + 16, light);
      Box(c, sx + 14, sy, sx + 18, sy + 16, light);
      break;
    case kSlow:
      Box(c, sx + 4, sy, sx + 7, sy + 16, light);
      Wedge(c, sx + 10, sy, 12, 16, true, mid);
      break;
    case kForward:
    case kReverse: {
      int32_t n = std::max(a.count, 1), step = 8, width = 10 + step * (n - 1);
      int32_t x0 = (c->w - width) / 2;
      for (int32_t i = 0; i < n; i++) Wedge(c, x0 + step * i, sy, 10, 16, a.shape == kForward, light);
      break;
    }
    case kCursor: {
      // Wide and tall enough for the time text drawn over it, dark enough
      // for the texts' light grey, with a lit rim.
      const int32_t fill = ArtIndex(a.ramp, 1);
      Box(c, 14, 0, c->w - 14, c->h - 6, ArtIndex(a.ramp, 6));
      Box(c, 15, 1, c->w - 15, c->h - 7, fill);
      Wedge(c, c->w / 2 - 6, c->h - 6, 12, 12, false, 0);
      for (int32_t y = 0; y < 6; y++) Box(c, c->w / 2 - (6 - y), c->h - 6 + y, c->w / 2 + (6 - y), c->h - 5 + y, ArtIndex(a.ramp, 6));
      break;
    }
    case kTrickBack:
      for (int32_t y = 0; y < c->h; y++) {
        bool round = y < 4 || y >= c->h - 4;
        Box(c, round ? 4 : 0, y, round ? c->w - 4 : c->w, y + 1, ArtIndex(a.ramp, Down(y, c->h, 2, 0)));
      }
      // The trough the range, ticks and cursor are drawn in.
      Box(c, 52, 13, 54 + 498 + 2, 15 + 13 + 2, ArtIndex(kArtGrey, 5));
      Box(c, 54, 15, 54 + 498, 15 + 13, ArtIndex(kArtGrey, 1));
      break;
    case kFrame:
      Box(c, 0, 0, c->w, c->h, ArtIndex(a.ramp, 1));
      Box(c, 0, 0, c->w, 2, light);
      Box(c, 0, c->h - 2, c->w, c->h, light);
      Box(c, 0, 0, 2, c->h, light);
      Box(c, c->w - 2, 0, c->w, c->h, light);
      break;
    case kFlat:
      Box(c, 0, 0, c->w, c->h, ArtIndex(a.ramp, 3));
      Box(c, 0, 0, 2, c->h, ArtIndex(a.ramp, 5));
      Box(c, c->w - 2, 0, c->w, c->h, ArtIndex(a.ramp, 5));
      break;
    case kStep:
      Box(c, 0, c->h / 2 - 2, c->w, c->h / 2 + 2, ArtIndex(a.ramp, 3));
      Disc(c, a.ramp, c->w / 2.0, c->h / 2.0, c->h / 2.0 - 1);
      break;
    case kPanelEnd: {
      // Rounded at its left corners; the lit edge follows the rounding.
      const double r = c->w - 2;
      for (int32_t y = 0; y < c->h; y++)
        for (int32_t x = 0; x < c->w; x++) {
          double dy = y + 0.5 < r ? r - (y + 0.5) : c->h - (y + 0.5) < r ? r - (c->h - (y + 0.5)) : 0;
          double d = std::hypot(dy, x + 0.5 < r ? r - (x + 0.5) : 0);
          if (d > r) continue;
          c->Set(x, y, ArtIndex(a.ramp, d > r - 2 ? 4 : 2));
        }
      break;
    }
    case kPanelBody: Box(c, 0, 0, c->w, c->h, ArtIndex(a.ramp, 2)); break;
  }
}

bool WritePng(const std::string& path, const Canvas& c) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  // A palette image: the box's own PNG reader draws palette images by index.
  png_set_IHDR(png, info, static_cast<png_uint_32>(c.w), static_cast<png_uint_32>(c.h), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(256);
  std::vector<png_byte> alpha(256);
  for (int32_t i = 0; i < 256; i++) {
    ArtColour colour = ArtPaletteColour(i);
    palette[static_cast<size_t>(i)] = png_color{colour.red, colour.green, colour.blue};
    alpha[static_cast<size_t>(i)] = colour.alpha;
  }
  png_set_PLTE(png, info, palette.data(), 256);
  png_set_tRNS(png, info, alpha.data(), 256, nullptr);
  png_write_info(png, info);
  for (int32_t y = 0; y < c.h; y++) png_write_row(png, c.px.data() + static_cast<size_t>(y * c.w));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

// The sounds: short tones at the mixer's rate, each a frequency sweep from
// `from` to `to` Hz under a falling envelope; the steady tone loops, so it
// is a whole number of its periods and keeps its level.
constexpr int32_t kSoundRate = 32000;
struct Sound {
  const char* name;
  double from, to;
  int32_t milliseconds;
  bool steady;
};
const Sound kSounds[] = {
    {"error", 180, 150, 250, false}, {"click", 2000, 2000, 40, false}, {"rise", 600, 1200, 150, false},
    {"fall", 1200, 600, 150, false}, {"chime", 880, 880, 200, false},  {"blip", 1500, 1500, 80, false},
    {"tone", 400, 400, 250, true},
};
// Each sound resource of the interface and its sound. The mixer holds 18
// sounds at once, and resources that share a file share its place: the
// 20 resources share the 7 files.
struct SoundUse {
  uint32_t id;
  const char* name;
};
const SoundUse kSoundUses[] = {
    {0x70011, "error"}, {0x70012, "click"}, {0x70013, "rise"},  {0x70014, "fall"},  {0x70015, "chime"},
    {0x70016, "click"}, {0x70017, "click"}, {0x70018, "chime"}, {0x70019, "blip"},  {0x7001A, "blip"},
    {0x7001B, "chime"}, {0x7001C, "blip"},  {0x7001D, "blip"},  {0x7001E, "fall"},  {0x7001F, "rise"},
    {0x70020, "rise"},  {0x70021, "rise"},  {0x70022, "tone"},  {0x70023, "blip"},  {0x70024, "blip"},
};

// Big-endian frames of two channels, the sound in the first.
std::string SoundFrames(const Sound& s) {
  const int32_t frames = kSoundRate * s.milliseconds / 1000;
  std::string out;
  double phase = 0;
  for (int32_t i = 0; i < frames; i++) {
    const double t = static_cast<double>(i) / frames;
    phase += 2 * M_PI * (s.from + (s.to - s.from) * t) / kSoundRate;
    const double level = s.steady ? 1.0 : (1.0 - t) * (1.0 - t);
    const auto v = static_cast<int16_t>(std::lround(10000 * level * std::sin(phase)));
    for (int16_t sample : {v, int16_t{0}}) {
      out += static_cast<char>(static_cast<uint16_t>(sample) >> 8);
      out += static_cast<char>(static_cast<uint16_t>(sample) & 0xff);
    }
  }
  return out;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

bool WriteSounds(const std::string& folder) {
  for (const Sound& s : kSounds)
    if (!WriteFile(folder + "/" + s.name + ".snd", SoundFrames(s))) return false;
  std::string list;
  for (const SoundUse& u : kSoundUses) {
    char line[48];
    snprintf(line, sizeof line, "%x %s\n", u.id, u.name);
    list += line;
  }
  return WriteFile(folder + "/sounds.txt", list);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kelures-art FOLDER\n");
    return 2;
  }
  for (const Art& a : kArt) {
    Canvas shape(a.width, a.height - a.pad), canvas(a.width, a.height);
    Draw(a, &shape);
    for (int32_t y = 0; y < shape.h; y++)
      for (int32_t x = 0; x < shape.w; x++) canvas.Set(x, y + a.pad, shape.px[static_cast<size_t>(y * shape.w + x)]);
    char name[32];
    snprintf(name, sizeof name, "/%06x.png", a.id);
    if (!WritePng(argv[1] + std::string(name), canvas)) {
      fprintf(stderr, "kelures-art: cannot write %s%s\n", argv[1], name);
      return 1;
    }
  }
  if (!WriteSounds(argv[1])) {
    fprintf(stderr, "kelures-art: cannot write the sounds in %s\n", argv[1]);
    return 1;
  }
  return 0;
}
