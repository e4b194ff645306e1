// Palettes, the chip's palette entries, and colour ramps.
#include <functional>

#include "graphics/tests/osdfixture.h"

namespace {

using ColorMapTest = OsdFixture;

// For these greys the top six bits follow brightness, 63 for white and 0 for black, and the low
// two bits hold alpha backwards, 0 for opaque and 3 for faintest. Alpha 0 makes the whole entry 0.
// The values 84, 100, 169 and 250 pin down where one level passes into the next.
TEST_F(ColorMapTest, ChipEntriesOfColours) {
  struct Case {
    OsdColor color;
    uint16_t entry;
  } cases[] = {
      {OsdColor(255, 255, 255, 255), 0xFE20},
      {OsdColor(0, 0, 0, 255), 0x0220},
      {OsdColor(255, 255, 255, 0), 0x0000},
      {OsdColor(0, 0, 0, 200), 0x0221},
      {OsdColor(0, 0, 0, 100), 0x0222},
      {OsdColor(0, 0, 0, 50), 0x0223},
      {OsdColor(0, 0, 0, 250), 0x0220},
      {OsdColor(0, 0, 0, 84), 0x0223},
      {OsdColor(0, 0, 0, 169), 0x0221},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.entry, OsdColorMapCS22::EntryOf(c.color)) << std::hex << c.color.value;

  // The global alpha scales every entry when the palette is written.
  Device();
  ref<OsdColorMapCS22> map(new (pool) OsdColorMapCS22(0));
  for (int32_t i = 0; i < 4; i++) map->SetColor(i, OsdColor(255, 255, 255, 255));
  map->SetGlobalAlpha(128);
  // The palette goes to offset 64 as two bytes per entry, high byte first, so entry 0 arrives as
  // 0xFE22. Uploading also clears the dirty mark.
  map->Upload(static_cast<OsdCS22*>(Osd::Current().get()), 64);
  EXPECT_FALSE(map->IsDirty());
  KeluOsdState s = State();
  EXPECT_EQ(0xFE, s.memory[64]);
  EXPECT_EQ(0x22, s.memory[65]);  // alpha 127: level 2
}

// What is drawn by nearest colours stands while the count stands: it moves
// on a colour or a use that changes, not on a colour set again.
TEST_F(ColorMapTest, TheChangeCountMovesOnRealChangesOnly) {
  ref<OsdColorMap> map(new (pool) OsdColorMap(2));
  const OsdColor grey(80, 80, 80, 255);
  // The allocating step stores its index here and the freeing steps use it, so the steps depend on
  // their order.
  int32_t entry = -1;
  struct Step {
    const char* what;
    std::function<void()> act;
    bool changes;
  } steps[] = {
      {"a colour set", [&] { map->SetColor(3, grey); }, true},
      {"the same colour again", [&] { map->SetColor(3, grey); }, false},
      {"the same through SetColors", [&] { OsdColor c[4] = {}; c[3] = grey; map->SetColors(3, 1, c); }, false},
      {"another colour", [&] { map->SetColor(3, OsdColor(81, 80, 80, 255)); }, true},
      {"an entry taken", [&] { ASSERT_TRUE(map->AllocateEntry(&entry)); }, true},
      {"an entry freed", [&] { map->FreeEntry(entry); }, true},
      {"a free entry freed", [&] { map->FreeEntry(entry); }, false},
      {"a freed entry set to its old colour", [&] { map->SetColor(3, OsdColor(81, 80, 80, 255)); map->FreeEntry(3); map->SetColor(3, OsdColor(81, 80, 80, 255)); }, true},
  };
  for (const Step& step : steps) {
    uint32_t before = map->GetChangeCount();
    step.act();
    // Only whether the count moved is compared, not by how much, as one step may make several
    // changes.
    EXPECT_EQ(map->GetChangeCount() != before, step.changes) << step.what;
  }
}

TEST_F(ColorMapTest, EntriesNearestAndReserved) {
  ref<OsdColorMap> map(new (pool) OsdColorMap(2));
  // With no entry in use the search falls back to index 0.
  EXPECT_EQ(0, map->FindNearest(OsdColor(9, 9, 9, 255)));
  map->SetColor(3, OsdColor(10, 0, 0, 255));
  map->SetColor(7, OsdColor(0, 10, 0, 255));
  // Entries 3 and 7 are equally far from black, and the lower index wins the tie.
  EXPECT_EQ(3, map->FindNearest(OsdColor(0, 0, 0, 255)));
  EXPECT_EQ(7, map->FindNearest(OsdColor(0, 9, 0, 255)));
  // An index past the last entry counts as used, so it can never be taken for a free one, while
  // setting a colour there fails.
  EXPECT_TRUE(map->IsUsed(300));
  EXPECT_FALSE(map->IsUsed(4));
  EXPECT_FALSE(map->SetColor(256, OsdColor()));
  OsdColor out(0x12345678u);
  EXPECT_FALSE(map->GetColor(4, &out));
  // A failed lookup leaves the caller's colour as it was.
  EXPECT_EQ(0x12345678u, out.value);
  int32_t index = -1;
  EXPECT_TRUE(map->AllocateEntry(&index));
  EXPECT_EQ(0, index);

  ref<OsdColorMap> small(new (pool) OsdColorMap(0));
  small->Reserve(3);
  OsdColor colors[12];
  for (int32_t i = 0; i < 12; i++) colors[i] = OsdColor(static_cast<uint32_t>(i), 0, 0, 255);
  // Format 0 has four entries, so only 2 and 3 of the ten asked for exist. The reserved entry 3 is
  // counted in the result although it is not written.
  EXPECT_EQ(2, small->SetColors(2, 10, colors));
  EXPECT_TRUE(small->GetColor(2, &out));
  // The red value shows that the colour array is indexed by entry number: entry 2 takes colors[2],
  // not the first element.
  EXPECT_EQ(2u, out.Red());
  EXPECT_FALSE(small->GetColor(3, &out));  // reserved: skipped
  EXPECT_EQ(0, small->SetColors(4, 1, colors));

  ref<OsdColorMap> clone;
  map->Clone(&clone);
  EXPECT_TRUE(clone->GetColor(7, &out));
  EXPECT_EQ(10u, out.Green());
  // A clone starts out dirty even though its colours are copies.
  EXPECT_TRUE(clone->IsDirty());
}

TEST_F(ColorMapTest, DirectValues) {
  OsdColor c(0x1f, 0x3f, 0x1f, 255);
  // Format 3 takes channels already in 5, 6 and 5 bits; they are not scaled down from 8.
  EXPECT_EQ(0xFFFFu, OsdColorMap::ColorToValue(c, 3));
  EXPECT_EQ(c, OsdColorMap::ValueToColor(0xFFFF, 3));
  // Format 4 keeps the high four bits of each channel. Going back, the low four bits become 0, so
  // 0xFF would return as 0xF0.
  EXPECT_EQ(0x1357u, OsdColorMap::ColorToValue(OsdColor(0x10, 0x30, 0x50, 0x70), 4));
  EXPECT_EQ(OsdColor(0x10, 0x30, 0x50, 0x70), OsdColorMap::ValueToColor(0x1357, 4));
  // A palette format has no direct value, and the answer is 0.
  EXPECT_EQ(0u, OsdColorMap::ColorToValue(c, 2));
}

TEST_F(ColorMapTest, RampsReserveTheirEntries) {
  ref<OsdRegion> region = MemoryRegion(16, 16, 2);
  ref<OsdColorMap> map = region->GetColorMap();
  EXPECT_EQ(4, region->CreateColorRamp(1, 6));
  // Asking again for a ramp at the same first entry changes nothing and returns 0.
  EXPECT_EQ(0, region->CreateColorRamp(1, 6));
  for (int32_t i = 6; i < 10; i++) EXPECT_TRUE(map->IsReserved(i));
  // Moving the ramp to 11 gives entries 6 to 9 back before the new four are held.
  EXPECT_EQ(4, region->CreateColorRamp(1, 11));
  for (int32_t i = 6; i < 10; i++) EXPECT_FALSE(map->IsReserved(i));
  for (int32_t i = 11; i < 15; i++) EXPECT_TRUE(map->IsReserved(i));
  region->FreeColorRamp(1);
  EXPECT_FALSE(map->IsReserved(11));

  OsdColor white(255, 255, 255, 255), black(0, 0, 0, 255);
  region->CreateColorRamp(1, 6);
  region->SetColorRamp(1, white, black);
  OsdColor out;
  // The four entries stand for coverages 1 to 4, in quarters from background to text colour: 25
  // percent of 255 gives 64. Coverage 0 has no entry.
  const OsdColor want[4] = {OsdColor(64, 64, 64, 255), OsdColor(128, 128, 128, 255),
                            OsdColor(191, 191, 191, 255), white};
  for (int32_t i = 0; i < 4; i++) {
    EXPECT_TRUE(map->GetColor(6 + i, &out));
    EXPECT_EQ(want[i], out) << i;
  }

  // A missing ramp is made at its type's first entry, never over entry 0.
  map->SetColor(0, OsdColor(0u));
  struct Case {
    int32_t type, first;
  } types[] = {{0, 1}, {2, 16}, {3, 20}, {4, 11}, {7, 1}};
  for (const Case& t : types) {
    ref<OsdRegion> r = MemoryRegion(4, 4, 2);
    // Entry 0 is put in use with a known colour, so that a ramp placed over it would show.
    r->GetColorMap()->SetColor(0, OsdColor(0u));
    r->SetColorRamp(t.type, white, black);
    ref<OsdRegion::OsdColorRamp> ramp = r->GetColorRamp(t.type);
    ASSERT_TRUE(ramp);
    EXPECT_EQ(t.first, ramp->nFirstM) << t.type;
    EXPECT_TRUE(r->GetColorMap()->GetColor(0, &out));
    EXPECT_EQ(0u, out.value) << t.type;
    EXPECT_TRUE(r->GetColorMap()->GetColor(static_cast<uint32_t>(t.first + 3), &out));
    EXPECT_EQ(white, out);
  }

  ref<OsdRegion> direct = MemoryRegion(4, 4, 5);
  // A direct format keeps five values in the ramp itself, the plain background included. It takes
  // no palette entries, so another first index changes nothing and returns 0.
  EXPECT_EQ(5, direct->CreateColorRamp(0, 0));
  EXPECT_EQ(0, direct->CreateColorRamp(0, 3));
  direct->SetColorRamp(0, white, black);
  ref<OsdRegion::OsdColorRamp> ramp = direct->GetColorRamp(0);
  EXPECT_EQ(black.value, ramp->pValuesM[0]);
  EXPECT_EQ(0xFF808080u, ramp->pValuesM[2]);
  EXPECT_EQ(white.value, ramp->pValuesM[4]);
}

}  // namespace
