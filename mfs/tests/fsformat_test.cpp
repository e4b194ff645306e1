// Formatting real sparse images through the disk seam, read back with a
// small decoder of our own (offsets and expected words), plus the mount
// counter, the refused states and an added media pair.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mfs/fsautodisk.h"
#include "mfs/fsinit.h"
#include "mfs/fsvolume.h"
#include "mfs/tests/bitcrc.h"
#include "testing/kelutest.h"

namespace {

uint32_t Be(const std::vector<uint8_t>& b, size_t off) {
  return (uint32_t{b[off]} << 24) | (uint32_t{b[off + 1]} << 16) | (uint32_t{b[off + 2]} << 8) |
         b[off + 3];
}

// CRC with the word at `off` replaced by 0xDEADF00D.
bool CrcOk(std::vector<uint8_t> b, size_t length, size_t off) {
  uint32_t stored = Be(b, off);
  b[off] = 0xDE, b[off + 1] = 0xAD, b[off + 2] = 0xF0, b[off + 3] = 0x0D;
  return BitCrc(b.data(), length) == stored;
}

struct Image {
  std::string box;
  std::string host;
  uint32_t sectors;
};

class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MFS_DEBUG", "0x200", 1);
    unsetenv("MFS_BACKING_STORE");
    fsInitParamsG = FsDefaultInitParams();
  }
  void TearDown() override {
    if (FsHeapAttached()) FsShutdown();
  }

  void MakeImages(const std::vector<std::pair<std::string, uint32_t>>& disks) {
    std::string table;
    for (auto& [box, sectors] : disks) {
      Image im{box, kelutest::Root() + "/img" + box.substr(box.rfind('/')), sectors};
      mkdir((kelutest::Root() + "/img").c_str(), 0700);
      int fd = open(im.host.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, static_cast<off_t>(sectors) * 512), 0);
      close(fd);
      if (!table.empty()) table += ":";
      table += box + "=" + im.host;
      images.push_back(im);
    }
    setenv("KELU_DISKS", table.c_str(), 1);
  }

  std::vector<uint8_t> Sectors(int image, uint32_t sector, uint32_t count) {
    std::vector<uint8_t> b(count * 512);
    int fd = open(images[image].host.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(pread(fd, b.data(), b.size(), static_cast<off_t>(sector) * 512),
              static_cast<ssize_t>(b.size()));
    close(fd);
    return b;
  }

  // Mounts as the first client at the given repair level and unmounts.
  ZelStatus Mount(const char* devices, int32_t repairLevel = 0) {
    fsInitParamsG = FsDefaultInitParams();
    fsInitParamsG.repairLevelM = repairLevel;
    setenv("MFS_DEVICE", devices, 1);
    FsSetCreateHeapRequest(true);
    ZelStatus s = FsInit();
    FsSetCreateHeapRequest(false);
    return s;
  }

  using Row = std::pair<uint32_t, uint32_t>;  // offset, expected word
  void ExpectWords(const std::vector<uint8_t>& b, const std::vector<Row>& rows, const char* what) {
    for (auto [off, want] : rows) EXPECT_EQ(Be(b, off), want) << what << " offset " << off;
  }

  // Header copy checks shared by the layouts.
  void ExpectHeaderCopies(int image, uint32_t last, const std::vector<Row>& rows,
                          const char* names) {
    auto primary = Sectors(image, 0, 1);
    auto secondary = Sectors(image, last, 1);
    EXPECT_TRUE(std::equal(primary.begin(), primary.begin() + 232, secondary.begin()));
    EXPECT_TRUE(CrcOk(primary, 232, 8));
    EXPECT_EQ(Be(primary, 0), 0u);
    EXPECT_EQ(Be(primary, 4), 0xABBAFEEDu);
    EXPECT_STREQ(reinterpret_cast<const char*>(primary.data() + 36), names);
    ExpectWords(primary, rows, "header");
  }

  // A zone map in both copies: identical, CRC over the whole map, fields.
  void ExpectMap(int image, uint32_t at, uint32_t backup, uint32_t size, const std::vector<Row>& rows,
                 const char* what) {
    auto map = Sectors(image, at, size);
    EXPECT_TRUE(CrcOk(map, size * 512, 40)) << what;
    ExpectWords(map, rows, what);
    if (backup) {
      EXPECT_EQ(Sectors(image, backup, size), map) << what << " backup";
    }
  }

  std::vector<Image> images;
};

TEST_F(FormatTest, OnePairWithDefaultsLaysOutTheFirstPair) {
  MakeImages({{"/dev/hda10", 499712}, {"/dev/hda11", 59999232}});
  ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", FsDefaultInitParams()), 0);

  ExpectHeaderCopies(0, 499711,
                     {{12, 16}, {16, 1}, {20, 64}, {24, 488}, {28, 0}, {32, 0},
                      {164, 499712 + 59999232}, {168, 102400}, {172, 1}, {176, 1000},
                      {184, 1001}, {188, 120}, {196, 1121}, {200, 499710}, {204, 1},
                      {208, 262144}, {212, 262144}, {216, 1}, {220, 1}, {224, 1}, {228, 128}},
                     "/dev/hda10 /dev/hda11");
  // Node map: one sector at 1121 (backup 499710), the pages 1122..263265 in one block.
  ExpectMap(0, 1121, 499710, 1,
            {{0, 1121}, {4, 499710}, {8, 1}, {12, 263266}, {16, 499692}, {20, 18},
             {24, 59998208}, {28, 2048}, {32, 0}, {44, 1122}, {48, 263265}, {52, 262144},
             {56, 262144}, {60, 262144}, {64, 0}, {68, 1}},
            "node map");
  ExpectMap(0, 263266, 499692, 18,
            {{0, 263266}, {4, 499692}, {8, 18}, {12, 263284}, {16, 499674}, {20, 18},
             {24, 236368}, {28, 8}, {32, 2}, {44, 499712}, {48, 499712 + 59998208 - 1},
             {52, 59998208}, {56, 2048}, {60, 59998208}, {68, 16}},
            "media map");
  ExpectMap(0, 263284, 499674, 18,
            {{0, 263284}, {4, 499674}, {8, 18}, {12, 0}, {32, 1}, {44, 263302}, {48, 499669},
             {52, 236368}, {56, 8}, {60, 236368}, {68, 16}},
            "application map");
}

TEST_F(FormatTest, OnePartitionWithDefaultsGetsTheSinglePartitionLayout) {
  MakeImages({{"/dev/hda10", 3999744}});
  ASSERT_EQ(FsFormatVolume("/dev/hda10", FsDefaultInitParams()), 0);

  ExpectHeaderCopies(0, 3999743,
                     {{164, 3999744}, {196, 263266}, {200, 0}, {204, 34}, {208, 409600},
                      {212, 8}},
                     "/dev/hda10");
  ExpectMap(0, 263266, 0, 34,
            {{0, 263266}, {4, 0}, {8, 34}, {12, 263300}, {16, 0}, {20, 2}, {24, 3325952},
             {28, 2048}, {32, 1}, {44, 263302}, {48, 672901}, {52, 409600}, {56, 8},
             {60, 409600}, {68, 17}},
            "application map");
  ExpectMap(0, 263300, 0, 2,
            {{12, 1121}, {20, 1}, {24, 262144}, {28, 262144}, {32, 2}, {44, 672902},
             {52, 3325952}, {56, 2048}},
            "media map");
  ExpectMap(0, 1121, 0, 1, {{12, 0}, {32, 0}, {44, 1122}, {48, 263265}, {52, 262144}}, "node map");
}

TEST_F(FormatTest, RefusedLayouts) {
  MakeImages({{"/dev/hda10", 40960}, {"/dev/hda11", 40960}, {"/dev/hda12", 40960}});
  // Three partitions.
  EXPECT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11 /dev/hda12", FsDefaultInitParams()), 0x1102D);
  // One partition too small for the default node table and application zone.
  EXPECT_EQ(FsFormatVolume("/dev/hda10", FsDefaultInitParams()), 0x11004);
  // Nodes wanted with no low bits gives no node table.
  FsInitParams p = FsDefaultInitParams();
  p.nodesWantedM = 0x80000000;
  EXPECT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", p), 0x11004);
  EXPECT_FALSE(FsHeapAttached());
}

TEST_F(FormatTest, NodeTableSlots) {
  EXPECT_EQ(FsNodeTableSlots(102400), 131072u);
  EXPECT_EQ(FsNodeTableSlots(0x80000400), 1024u);  // top bit ignored
  EXPECT_EQ(FsNodeTableSlots(1), 1u);
  EXPECT_EQ(FsNodeTableSlots(0x40000001), 0x80000000u);
  EXPECT_EQ(FsNodeTableSlots(0x80000000), 0u);
}

// Small volume: 1024 node slots keep the images small.
FsInitParams SmallParams() {
  FsInitParams p = FsDefaultInitParams();
  p.nodesWantedM = 1024;
  return p;
}

TEST_F(FormatTest, EveryMountRaisesTheGenerationByOne) {
  MakeImages({{"/dev/hda10", 65536}, {"/dev/hda11", 204800}});
  ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", SmallParams()), 0);
  for (uint32_t mount = 1; mount <= 3; mount++) {
    ASSERT_EQ(Mount("/dev/hda10 /dev/hda11"), 0) << mount;
    FsShutdown();
    auto hdr = Sectors(0, 0, 1);
    EXPECT_EQ(Be(hdr, 220), 1 + mount);
    EXPECT_EQ(Be(hdr, 224), 2u);  // reset to 1, then the mount record's id
    EXPECT_TRUE(CrcOk(hdr, 232, 8));
    EXPECT_EQ(Sectors(0, 65535, 1), hdr);
  }
}

TEST_F(FormatTest, MarkedVolumesAreRefusedByANormalMountOnly) {
  MakeImages({{"/dev/hda10", 65536}, {"/dev/hda11", 204800}});
  ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", SmallParams()), 0);
  ASSERT_EQ(Mount("/dev/hda10 /dev/hda11"), 0);
  ASSERT_EQ(pVolumeG->SetCondition(kFsConditionInconsistent), 0);
  FsShutdown();
  EXPECT_EQ(Be(Sectors(0, 0, 1), 4), 0x37353033u);

  testing::internal::CaptureStderr();
  EXPECT_EQ(Mount("/dev/hda10 /dev/hda11"), 0x11036);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Filesystem is inconsistent - cannot mount!\n"),
            std::string::npos);
  // The repair level mounts it; the state stays (mounting never cleans).
  ASSERT_EQ(Mount("/dev/hda10 /dev/hda11", REPAIR_MOUNT), 0);
  EXPECT_EQ(pVolumeG->Globals()->hdrM.fingerprintM, 0x37353033u);
  ASSERT_EQ(pVolumeG->SetCondition(kFsConditionClean), 0);
  FsShutdown();
  EXPECT_EQ(Mount("/dev/hda10 /dev/hda11"), 0);
}

TEST_F(FormatTest, DamagedHeaderCopiesAreFoundInLaterPhases) {
  MakeImages({{"/dev/hda10", 65536}, {"/dev/hda11", 204800}});
  ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", SmallParams()), 0);
  auto good = Sectors(0, 0, 1);
  auto put = [&](uint32_t sector, const std::vector<uint8_t>& b) {
    int fd = open(images[0].host.c_str(), O_RDWR);
    ASSERT_EQ(pwrite(fd, b.data(), 512, static_cast<off_t>(sector) * 512), 512);
    close(fd);
  };

  // Good secondary, garbage primary: phase 1 takes the secondary, clean.
  put(0, std::vector<uint8_t>(512, 0x5A));
  ASSERT_EQ(Mount("/dev/hda10 /dev/hda11"), 0);
  FsShutdown();
  EXPECT_EQ(Be(Sectors(0, 0, 1), 4), 0xABBAFEEDu);  // rewritten by the mount's sync

  // Both CRCs bad, content valid: phase 2, treated as inconsistent.
  auto bad = Sectors(0, 0, 1);
  bad[8] ^= 0xFF;
  put(0, bad);
  put(65535, bad);
  EXPECT_EQ(Mount("/dev/hda10 /dev/hda11"), 0x11036);
  ASSERT_EQ(Mount("/dev/hda10 /dev/hda11", REPAIR_MOUNT), 0);
  EXPECT_EQ(pVolumeG->Globals()->hdrM.fingerprintM, 0x37353033u);
  FsShutdown();

  // Misplaced by 16 bytes in sector 0, secondary gone: phase 3.
  std::vector<uint8_t> shifted(512, 0);
  std::copy(good.begin(), good.begin() + 232, shifted.begin() + 16);
  put(0, shifted);
  put(65535, std::vector<uint8_t>(512, 0));
  EXPECT_EQ(Mount("/dev/hda10 /dev/hda11"), 0x11036);
  ASSERT_EQ(Mount("/dev/hda10 /dev/hda11", REPAIR_MOUNT), 0);
  EXPECT_EQ(pVolumeG->Globals()->hdrM.fingerprintM, 0x37353033u);
  FsShutdown();

  // Nothing left: no header at all.
  put(0, std::vector<uint8_t>(512, 0));
  put(65535, std::vector<uint8_t>(512, 0));
  EXPECT_EQ(Mount("/dev/hda10 /dev/hda11", REPAIR_MOUNT), 0x11036);
}

// Each phase of the header search takes only the copy it may: a table of
// primary and secondary images built from the formatted header, each told
// apart by its transaction generation (the mount raises it by one).
TEST_F(FormatTest, EachHeaderPhaseTakesOnlyTheCopiesItMay) {
  using Sector = std::vector<uint8_t>;
  auto put32 = [](Sector& b, size_t off, uint32_t v) {
    b[off] = uint8_t(v >> 24), b[off + 1] = uint8_t(v >> 16), b[off + 2] = uint8_t(v >> 8),
    b[off + 3] = uint8_t(v);
  };
  auto seal = [&](Sector b) {
    put32(b, 8, 0xDEADF00D);
    put32(b, 8, BitCrc(b.data(), 232));
    return b;
  };
  Sector good;  // the formatted header, taken after the first format below
  // A sealed copy with generation `gen`, then `edit` applied after sealing
  // (a damaged CRC) or before it (a sealed but odd header).
  auto copy = [&](uint32_t gen, void (*before)(Sector&), bool badCrc) {
    Sector b = good;
    put32(b, 220, gen);
    if (before) before(b);
    b = seal(b);
    if (badCrc) b[9] ^= 0x40;
    return b;
  };
  // The header image placed `off` bytes into an empty sector (no CRC).
  auto shifted = [&](const Sector& h, uint32_t off) {
    Sector b(512, 0);
    std::copy(h.begin(), h.begin() + 232, b.begin() + off);
    return b;
  };
  const Sector none(512, 0);
  auto stateHigh = [](Sector& b) { b[3] = 1; };
  auto logsBad = [](Sector& b) { b[4] = 0x37, b[5] = 0x35, b[6] = 0x31, b[7] = 0x34; };
  auto noDev = [](Sector& b) { b[37] = 'x'; };
  auto oddFingerprint = [](Sector& b) { b[4] = 0x12; };

  MakeImages({{"/dev/hda10", 65536}, {"/dev/hda11", 204800}});
  ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", SmallParams()), 0);
  good = Sectors(0, 0, 1);
  struct Case {
    const char* what;
    Sector primary, secondary;
    int32_t level;
    ZelStatus mount;
    uint32_t generation, fingerprint;  // of the header taken, after the mount
  };
  const Case cases[] = {
      {"phase 1 takes the primary", copy(100, nullptr, false), copy(200, nullptr, false), 0, 0,
       101, kFsStateClean},
      {"phase 1 passes over a bad CRC", copy(100, nullptr, true), copy(200, nullptr, false), 0, 0,
       201, kFsStateClean},
      {"phase 1 passes over an invalid header", copy(100, stateHigh, false),
       copy(200, nullptr, false), 0, 0, 201, kFsStateClean},
      {"phase 2 takes a bad CRC as inconsistent", copy(100, nullptr, true),
       copy(200, nullptr, true), REPAIR_MOUNT, 0, 101, kFsStateInconsistent},
      {"phase 2 keeps bad logs", copy(100, logsBad, true), copy(200, nullptr, true), REPAIR_MOUNT,
       0, 101, kFsStateLogsBad},
      {"phase 3 finds a header 4 bytes in", shifted(copy(100, nullptr, false), 4), none,
       REPAIR_MOUNT, 0, 101, kFsStateInconsistent},
      {"phase 3 finds a header 276 bytes in", none, shifted(copy(200, nullptr, false), 276),
       REPAIR_MOUNT, 0, 201, kFsStateInconsistent},
      {"phase 3 looks no further than 276", shifted(copy(100, nullptr, false), 280), none,
       REPAIR_MOUNT, 0x11036, 0, 0},
      {"phase 3 needs a zero first word", shifted(copy(100, stateHigh, false), 16), none,
       REPAIR_MOUNT, 0x11036, 0, 0},
      {"phase 3 needs a state fingerprint", shifted(copy(100, oddFingerprint, false), 16), none,
       REPAIR_MOUNT, 0x11036, 0, 0},
      {"phase 3 needs the device names", shifted(copy(100, noDev, false), 16), none, REPAIR_MOUNT,
       0x11036, 0, 0},
      {"phase 4 takes a sealed invalid header", copy(100, stateHigh, false), none, REPAIR_MOUNT,
       0x11003, 0, 0},
      {"phase 4 still needs a good CRC", copy(100, stateHigh, true), none, REPAIR_MOUNT, 0x11036,
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", SmallParams()), 0);
    int fd = open(images[0].host.c_str(), O_RDWR);
    ASSERT_EQ(pwrite(fd, c.primary.data(), 512, 0), 512);
    ASSERT_EQ(pwrite(fd, c.secondary.data(), 512, off_t{65535} * 512), 512);
    close(fd);
    ASSERT_EQ(Mount("/dev/hda10 /dev/hda11", c.level), c.mount);
    if (c.mount != 0) continue;
    EXPECT_EQ(pVolumeG->Globals()->hdrM.tranGenerationM, c.generation);
    EXPECT_EQ(pVolumeG->Globals()->hdrM.fingerprintM, c.fingerprint);
    FsShutdown();
  }
}

TEST_F(FormatTest, AddDiskAppendsOneMediaZoneAfterTheApplicationZone) {
  MakeImages({{"/dev/hda10", 65536}, {"/dev/hda11", 204800}, {"/dev/hdb2", 8192},
              {"/dev/hdb3", 409600}});
  ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", SmallParams()), 0);
  ASSERT_EQ(Mount("/dev/hda10 /dev/hda11"), 0);
  FsVolumeGlobals* g = pVolumeG->Globals();
  FsZone* appZone = g->appRegionM.LastZone();
  ASSERT_NE(appZone, nullptr);
  uint32_t mediaZonesBefore = 0;
  for (FsZone* z = g->mediaRegionM.FirstZone(); z; z = z->NextInRegion()) mediaZonesBefore++;

  FsInitParams p = FsDefaultInitParams();
  ASSERT_EQ(pVolumeG->AddDisk(&p, "/dev/hdb2 /dev/hdb3"), 0);
  EXPECT_STREQ(g->hdrM.devNamesM, "/dev/hda10 /dev/hda11 /dev/hdb2 /dev/hdb3");
  uint32_t mediaZonesAfter = 0;
  for (FsZone* z = g->mediaRegionM.FirstZone(); z; z = z->NextInRegion()) mediaZonesAfter++;
  EXPECT_EQ(mediaZonesAfter, mediaZonesBefore + 1);
  uint32_t appMap = appZone->IPageMap();
  FsShutdown();

  // On disk: hdb2 starts at volume sector 65536 + 204800 = 270336; its map
  // sits one sector in, its backup at the partition's end minus the map.
  const uint32_t startP = 270336, startQ = startP + 8192;
  const uint32_t M = 409600, m = FsZone::MapSize(M, 2048);
  auto hdr = Sectors(0, 0, 1);
  EXPECT_EQ(Be(hdr, 164), 65536u + 204800 + 8192 + 409600);
  EXPECT_STREQ(reinterpret_cast<const char*>(hdr.data() + 36),
               "/dev/hda10 /dev/hda11 /dev/hdb2 /dev/hdb3");
  auto app = Sectors(0, appMap, 1);
  ExpectWords(app, {{12, startP + 1}, {16, startP + 8192 - 1 - m}, {20, m}, {24, M}, {28, 2048}},
              "application map's next");
  // The new map lives on hdb2 (its own sectors 1 and 8191 - m).
  auto map = Sectors(2, 1, m);
  EXPECT_TRUE(CrcOk(map, m * 512, 40));
  ExpectWords(map, {{0, startP + 1}, {12, 0}, {32, 2}, {44, startQ}, {52, M}, {56, 2048}, {60, M}},
              "added media map");
  EXPECT_EQ(Sectors(2, 8192 - 1 - m, m), map);

  // The next mount walks into the added zone.
  ASSERT_EQ(Mount("/dev/hda10 /dev/hda11"), 0);
  uint32_t at, af, mt, mf;
  pVolumeG->GetSpace(&at, &af, &mt, &mf);
  EXPECT_EQ(mt, 204800u / 2048 * 2048 + M);
}

TEST_F(FormatTest, AddDiskRefusesOtherPartitions) {
  MakeImages({{"/dev/hda4", 65536}, {"/dev/hda5", 204800}, {"/dev/hdb2", 8192}, {"/dev/hdb3", 8192}});
  ASSERT_EQ(FsFormatVolume("/dev/hda4 /dev/hda5", SmallParams()), 0);
  ASSERT_EQ(Mount("/dev/hda4 /dev/hda5"), 0);
  FsInitParams p = FsDefaultInitParams();
  testing::internal::CaptureStderr();
  EXPECT_EQ(pVolumeG->AddDisk(&p, "/dev/hdb2 /dev/hdb3"), 0x11036);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unexpected devNamesM:/dev/hda4 /dev/hda5\n");
  EXPECT_STREQ(pVolumeG->Globals()->hdrM.devNamesM, "/dev/hda4 /dev/hda5");
}

TEST_F(FormatTest, StartFailsWhenTheHeapLeavesTheBufferCacheNoRoom) {
  MakeImages({{"/dev/hda10", 65536}, {"/dev/hda11", 204800}});
  ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", SmallParams()), 0);
  setenv("MFS_DEVICE", "/dev/hda10 /dev/hda11", 1);
  FsSetCreateHeapRequest(true);
  ASSERT_EQ(FsAllocateFunction(), 0);
  FsSetCreateHeapRequest(false);
  // Leave less room than the cache needs to make its first buffer.
  while (FsHeapFreeBytes() > 120 * 1024) ASSERT_NE(FsAlloc(4096), nullptr);
  EXPECT_EQ(FsStartFunction(), 0x10012);
  EXPECT_FALSE(FsHeapAttached());  // torn down again
  EXPECT_EQ(pVolumeG, nullptr);
  EXPECT_EQ(Mount("/dev/hda10 /dev/hda11"), 0);  // a fresh heap has the room
}

TEST_F(FormatTest, TheToolFormatsAPairWithItsParameters) {
  MakeImages({{"/dev/hda10", 65536}, {"/dev/hda11", 204800}, {"/dev/hda12", 8192}});
  std::string cmd = kelutest::Program("mkmfs") + " -n 1024 -x 64 /dev/hda10 /dev/hda11 >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
  // 1024 slots: node map at 1121, 2048 node sectors, backup at the top.
  ExpectHeaderCopies(0, 65535, {{168, 1024}, {196, 1121}, {200, 65534}, {208, 2048}, {228, 64}},
                     "/dev/hda10 /dev/hda11");
  ASSERT_EQ(Mount("/dev/hda10 /dev/hda11"), 0);
  FsShutdown();
  std::string bad = kelutest::Program("mkmfs") + " /dev/hda10 /dev/hda11 /dev/hda12 >/dev/null 2>&1";
  EXPECT_NE(system(bad.c_str()), 0);
}

}  // namespace
