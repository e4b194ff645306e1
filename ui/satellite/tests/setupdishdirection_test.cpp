// Dish pointing: the postal-code lookup over small tables written here and
// over the tables the build makes, its failures and log lines, and the page
// through the real navigation tables for single and dual dishes.
#include "ui/satellite/setupdishdirection.h"

#include <memory>
#include <string>
#include <vector>

#include "db/config/dbsetuplocationconfig.h"
#include "db/schema/dbsatconfig.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "runtime/zellog.h"
#include "satellite/card/satconfig.h"
#include "testing/kelutest.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/satellite/satellitelayouts.h"
#include "ui/satellite/stelvixutils.h"
#include "ui/satellite/tests/satlogdrain.h"

namespace {

const std::string kDir = "/tvlib/data/dishpointing/";

std::string Utf8Of(const ZelString* s) { return s ? s->Utf8() : "<null>"; }

// A zip.dat range record, 16-bit fields low byte first.
std::string Range(uint8_t prefix, uint8_t length, uint16_t first, uint16_t area) {
  const char r[6] = {static_cast<char>(prefix), static_cast<char>(length), static_cast<char>(first & 0xFF),
                     static_cast<char>(first >> 8),  static_cast<char>(area & 0xFF),  static_cast<char>(area >> 8)};
  return std::string(r, 6);
}

// A lat.dat area record.
std::string Area(uint16_t azimuth, uint8_t elevation, uint8_t tilt) {
  const char r[6] = {9, 9, static_cast<char>(azimuth & 0xFF), static_cast<char>(azimuth >> 8),
                     static_cast<char>(elevation), static_cast<char>(tilt)};
  return std::string(r, 6);
}

void WriteTables(const std::string& zip, const std::string& lat) {
  kelutest::WriteFile(kelutest::Root() + kDir + "zip.dat", zip);
  kelutest::WriteFile(kelutest::Root() + kDir + "lat.dat", lat);
}

// Two neighbouring ranges of prefix 1 and one of prefix 9 whose area has
// no record.
void WriteSmallTables() {
  WriteTables(Range(1, 10, 2000, 2) + Range(1, 5, 2010, 1) + Range(9, 255, 0x0F00, 3),
              Area(0x0102, 40, 95) + Area(300, 30, 80));
}

class DishLookupTest : public uitest::UiVolume {
 protected:
  void SetUp() override {
    UiVolume::SetUp();
    drain = std::make_unique<sattest::LogDrain>(log.get());
  }
  void TearDown() override {
    drain.reset();
    UiVolume::TearDown();
  }
  ZelStatus Look(uint32_t code, DishDirectionRecord* r) { return ComputeDishDirection(pool, code, r); }
  std::vector<std::string> LoggedNow() { return drain->Take(); }
  bool LoggedLine(const std::string& text) {
    for (const std::string& r : LoggedNow())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<sattest::LogDrain> drain;
};

TEST_F(DishLookupTest, RangesAreHalfOpenAndFieldsLowByteFirst) {
  WriteSmallTables();
  struct Case {
    uint32_t code;
    ZelStatus status;
    uint16_t azimuth;
    uint8_t elevation, tilt;
  } cases[] = {
      {12000, 0, 300, 30, 80},               // a range's start
      {12009, 0, 300, 30, 80},               // its last code
      {12010, 0, 0x0102, 40, 95},            // the next range's start
      {12014, 0, 0x0102, 40, 95},
      {12015, kDishDirectionNotFound, 0, 0, 0},       // start + length is outside
      {11999, kDishDirectionNotFound, 0, 0, 0},
      {93840, kDishDirectionNotFound, 0, 0, 0},       // found, but area 3 has no record
      {0, kDishDirectionNotFound, 0, 0, 0},           // no postal code
      {4294967295u, kDishDirectionNotFound, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DishDirectionRecord r;
    memset(&r, 0xAA, sizeof r);
    EXPECT_EQ(Look(c.code, &r), c.status) << c.code;
    EXPECT_EQ(r.azimuth, c.azimuth) << c.code;
    EXPECT_EQ(r.elevation, c.elevation) << c.code;
    EXPECT_EQ(r.tilt, c.tilt) << c.code;
  }
  DishDirectionRecord r{};
  EXPECT_EQ(ReadDishDirectionRecord(pool, 0, &r), kDishDirectionNotFound);
  EXPECT_EQ(ReadDishDirectionRecord(pool, 3, &r), kDishDirectionNotFound);
  EXPECT_EQ(ReadDishDirectionRecord(pool, 1, &r), 0);
  EXPECT_EQ(r.unused0, 9);
  EXPECT_EQ(r.azimuth, 0x0102);
}

TEST_F(DishLookupTest, BadTablesFindNothingAndOnlyAMissingFileIsLogged) {
  LoggedNow();
  DishDirectionRecord r{};
  const std::string zipPath = kelutest::Root() + kDir + "zip.dat";
  const std::string latPath = kelutest::Root() + kDir + "lat.dat";
  EXPECT_EQ(Look(12000, &r), kDishDirectionNotFound);
  EXPECT_TRUE(LoggedLine("StelvixUtils: ComputeDishDirectionError finding zip.dat file " + zipPath));

  struct Case {
    const char* name;
    std::string zip, lat;
  } cases[] = {
      {"empty zip.dat", "", Area(1, 2, 3)},
      {"a zip.dat of 7 bytes", Range(1, 10, 2000, 1) + "x", Area(1, 2, 3)},
      {"an area past lat.dat's end", Range(1, 10, 2000, 2), Area(1, 2, 3)},
      {"area 0", Range(1, 10, 2000, 0), Area(1, 2, 3)},
      {"a cut area record", Range(1, 10, 2000, 2), Area(1, 2, 3) + "abc"},
  };
  for (const Case& c : cases) {
    WriteTables(c.zip, c.lat);
    EXPECT_EQ(Look(12000, &r), kDishDirectionNotFound) << c.name;
  }
  EXPECT_TRUE(LoggedNow().empty());

  WriteTables(Range(1, 10, 2000, 1), Area(1, 2, 3));
  EXPECT_EQ(Look(12005, &r), 0);
  unlink(latPath.c_str());
  EXPECT_EQ(Look(12005, &r), kDishDirectionNotFound);
  EXPECT_TRUE(LoggedLine("StelvixUtils: ComputeDishDirectionError finding lat.dat file " + latPath));
}

// The tables the build ships: every two-digit area is covered, and the
// angles point south-west of the east coast and south-east of the west.
TEST_F(DishLookupTest, TheShippedTablesCoverEveryPostalCode) {
  const char* build = getenv("KELU_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  const std::string shipped = std::string(build) + kDir;
  WriteTables(kelutest::ReadFile(shipped + "zip.dat"), kelutest::ReadFile(shipped + "lat.dat"));
  DishDirectionRecord r{};
  for (uint32_t area = 0; area < 100; area++)
    for (uint32_t code : {area * 1000, area * 1000 + 249, area * 1000 + 250, area * 1000 + 999})
      ASSERT_EQ(Look(code, &r), 0) << code;
  ASSERT_EQ(Look(10001, &r), 0);  // New York
  EXPECT_GT(r.azimuth, 180);
  EXPECT_LT(r.azimuth, 270);
  EXPECT_GT(r.elevation, 20);
  ASSERT_EQ(Look(90210, &r), 0);  // Los Angeles
  EXPECT_GT(r.azimuth, 90);
  EXPECT_LT(r.azimuth, 180);
  EXPECT_EQ(Look(100000, &r), kDishDirectionNotFound);
}

class DishPageTest : public DishLookupTest {
 protected:
  void SetUp() override {
    DishLookupTest::SetUp();
    Standard(0);
    fonttest::InstallBuiltInFaces();
    ASSERT_TRUE(KeluOsdDeviceCreate(256 * 1024));
    OsdManager::Create(pool);
    ASSERT_EQ(Osd::Create(pool), 0);
    ASSERT_EQ(CreateUiLibGlobals(), 0);
    VxOsdManager::Create(pool);
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    navigation = new (pool) NavigationMgr(manager.get());
    InstallMenuTables(navigation.get(), 0, 1);
    manager->SetNavigationMgr(navigation.get());
  }
  void TearDown() override {
    manager->SetNavigationMgr(nullptr);
    GetUiLibGlobals()->SetContextManager(nullptr);
    navigation = nullptr;
    manager = nullptr;
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    TvFontManagerShutdown();
    VxOsdManager::Release();
    RemoveUiLibGlobals();
    Osd::Destroy();
    OsdManager::Destroy();
    DishLookupTest::TearDown();
  }
  void Dish(int32_t type) {
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSatConfig> config;
                if (ZelStatus s = GetSatConfigNoRetry(&config)) return s;
                config->SetDishType(type);
                return 0;
              }),
              0);
  }
  // The page as the postal code screen's next step opens it.
  SetupDishDirection* Open() {
    navigation->ResetTo(173);
    navigation->PushItem(200);
    navigation->GotoMenuItem(201, nullptr);
    EXPECT_EQ(manager->GetCurrentContextId(), SetupDishDirection::kContextId);
    return static_cast<SetupDishDirection*>(manager->GetCurrentContext());
  }
  uint32_t Pixel(int32_t x, int32_t y) {
    BaseContext* page = manager->GetCurrentContext();
    return page->GetMainRegion()->GetOsdRegion()->GetPixel(x, y);
  }
  static uint32_t ImageValue(RmId id) { return static_cast<uint32_t>(UiImagePaletteIndex(id)); }

  ref<ContextManager> manager;
  ref<NavigationMgr> navigation;
};

TEST_F(DishPageTest, ASingleDishShowsTwoAnglesFurtherRight) {
  WriteSmallTables();
  SetPostalCodeNumber(pool, 12003);
  Dish(1);
  SetupDishDirection* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->FValuesValid(), 1);
  const std::string info = Utf8Of(page->GetInfo()->GetText());
  EXPECT_NE(info.find("12003"), std::string::npos) << info;
  EXPECT_EQ(info.find(Res(0x22002D)), std::string::npos) << info;
  EXPECT_EQ(Utf8Of(page->GetAzimuth()->GetText()), "Azimuth\n300\xC2\xB0");
  EXPECT_EQ(Utf8Of(page->GetElevation()->GetText()), "Elevation\n30\xC2\xB0");
  EXPECT_EQ(Utf8Of(page->GetTilt()->GetText()), "");
  Rect moved = DishDirectionColumn1Rect;
  moved.Offset(120, 0);
  EXPECT_TRUE(page->GetAzimuth()->GetRect() == moved);
  EXPECT_EQ(Pixel(195, 145), ImageValue(0x280011));
  EXPECT_EQ(Pixel(410, 144), ImageValue(0x280012));
  EXPECT_NE(Pixel(475, 150), ImageValue(0x280013));

  // RIGHT goes on; LEFT from there comes back to the postal code screen.
  page->OnKey(kKeyRight);
  EXPECT_EQ(navigation->GetCurrentItem(), 202);
  navigation->PopEntry(1);
  EXPECT_EQ(navigation->GetCurrentItem(), 201);
  manager->GetCurrentContext()->OnKey(kKeyLeft);
  EXPECT_EQ(navigation->GetCurrentItem(), 200);
}

TEST_F(DishPageTest, ADualDishAddsTheTiltAndAMissingAreaShowsNoAngles) {
  WriteSmallTables();
  SetPostalCodeNumber(pool, 12010);
  Dish(2);
  SetupDishDirection* page = Open();
  ASSERT_NE(page, nullptr);
  EXPECT_NE(Utf8Of(page->GetInfo()->GetText()).find(Res(0x22002D)), std::string::npos);
  EXPECT_EQ(Utf8Of(page->GetAzimuth()->GetText()), "Azimuth\n258\xC2\xB0");
  EXPECT_EQ(Utf8Of(page->GetTilt()->GetText()), "Tilt\n95\xC2\xB0");
  EXPECT_TRUE(page->GetAzimuth()->GetRect() == DishDirectionColumn1Rect);
  EXPECT_EQ(Pixel(75, 145), ImageValue(0x280011));
  EXPECT_EQ(Pixel(290, 144), ImageValue(0x280012));
  EXPECT_EQ(Pixel(475, 150), ImageValue(0x280013));

  // Looked up again on each entry: a code in no range leaves the page
  // without angles and pictures, and says which code it tried.
  LoggedNow();
  SetPostalCodeNumber(pool, 12015);
  page = Open();
  EXPECT_EQ(page->FValuesValid(), 0);
  std::string expected = Res(0x22002E);
  expected.replace(expected.find("%05d"), 4, "12015");
  EXPECT_EQ(Utf8Of(page->GetInfo()->GetText()), expected);
  EXPECT_NE(Pixel(75, 145), ImageValue(0x280011));
  EXPECT_TRUE(LoggedLine("Error computing direction info for 12015"));
  page->OnKey(kKeyRight);
  EXPECT_EQ(navigation->GetCurrentItem(), 202);
}

}  // namespace
