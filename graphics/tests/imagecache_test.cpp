// Images and logos over a real database: resident and read-on-demand items,
// the memory file the decoder reads, and the logo table from "/LogoGroup".
#include <string>
#include <vector>

#include "db/cache/dbglobals.h"
#include "graphics/imagecache.h"
#include "graphics/osd.h"
#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "graphics/tests/pngfiles.h"
#include "graphics/tests/resourcefixture.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "platform/osddevice.h"
#include "testing/kelutest.h"

namespace rmtest {
namespace {

std::string Bytes(const ImageCacheItem* item) {
  if (!item || !item->GetData()) return {};
  return std::string(reinterpret_cast<const char*>(item->GetData()), item->GetSize());
}

struct Images : ResourceVolume {
  ref<ImageCache> cache;

  void SetUp() override {
    ResourceVolume::SetUp();
    // The main thread's context holds its own globals: the logo groups are
    // fetched through the cache manager from there.
    DbSetCacheManager(manager);
    cache = new (pool) ImageCache();
  }
  void TearDown() override {
    cache = nullptr;
    ResourceVolume::TearDown();
  }

  static uint32_t MakeImage(uint32_t file, int32_t format = kImageFormatPng) {
    DbSetIgnoreSchema(true);
    return Make(DbImageBaseData::kTypeCode, [&](DbObject* o) {
      o->SetInt(DbImageBaseData::kAttrFormat, format);
      if (file) o->SetFile(DbImageBaseData::kAttrFile, file);
    });
  }
  // A group named "/LogoGroup/space:size:palette" whose i-th image is logo
  // number indices[i].
  static uint32_t MakeLogoGroup(int32_t space, int32_t size, int32_t palette, const std::vector<int32_t>& indices,
                                const std::vector<uint32_t>& images) {
    DbSetIgnoreSchema(true);
    return Make(DbLogoGroupBaseData::kTypeCode, [&](DbObject* g) {
      g->SetInt(DbLogoGroupBaseData::kAttrLogoSpace, space);
      g->SetInt(DbLogoGroupBaseData::kAttrSize, size);
      g->SetInt(DbLogoGroupBaseData::kAttrPalette, palette);
      for (int32_t i : indices) g->AddInt(DbLogoGroupBaseData::kAttrIndex, i);
      for (uint32_t fsid : images) {
        ref<DbObject> image;
        ASSERT_EQ(DbDatabase::OpenObjectByObjId(pool, DbObjId{fsid, -1}, &image), 0);
        g->AddObject(DbLogoGroupBaseData::kAttrImage, image);
      }
    });
  }
  // The heavy resource state over one text group (it needs a group).
  void StartResources() {
    ASSERT_NE(MakeSystem({MakeGroup(0, {{0, "Hello"}})}), 0u);
    ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
  }
};

TEST_F(Images, ResidentItemsAreSharedOthersReadEachTime) {
  uint32_t file = PutFile("resident"), other = PutFile("on demand");
  ref<ImageCacheItem> first = GetImage(cache, file, 2);
  ASSERT_TRUE(first);
  EXPECT_EQ(Bytes(first), "resident");
  EXPECT_NE(first.get(), GetImage(cache, file, 2).get()) << "not resident yet";
  cache->AddResident(first);
  // A second resident item of the same file with another format: the first
  // one in the list answers for either format.
  ref<ImageCacheItem> second = new (pool) ImageCacheItem(file, 7);
  cache->AddResident(second);
  EXPECT_EQ(first.get(), GetImage(cache, file, 2).get());
  EXPECT_EQ(first.get(), GetImage(cache, file, 7).get());

  ref<ImageCacheItem> a = GetImage(cache, other, 2), b = GetImage(cache, other, 2);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(Bytes(a), "on demand");
  EXPECT_EQ(Bytes(b), "on demand");
  EXPECT_FALSE(cache->FindResident(other));
  cache->Clear();
  EXPECT_FALSE(cache->FindResident(file));
}

TEST_F(Images, AnUnreadableImageIsNullNotFatal) {
  // Damaged resources must not stop the box: the screen draws nothing.
  EXPECT_FALSE(GetImage(cache, 0x7ffff0, 2));
  EXPECT_FALSE(GetImage(cache, 0, 2));
  // An empty file reads as an item without data; it opens as nothing.
  ref<ImageCacheItem> empty = GetImage(cache, PutFile(""), 2);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->GetData());
  ref<ImageCacheFile> file = new (pool) ImageCacheFile(empty);
  EXPECT_EQ(file->Open(), 0);
}

TEST_F(Images, TheMemoryFileReadsTheItemsBytes) {
  ref<ImageCacheItem> item = new (pool) ImageCacheItem(1, 2);
  ref<ImageCacheFile> file = new (pool) ImageCacheFile(item);
  EXPECT_EQ(file->Open(), 0) << "never loaded";
  EXPECT_EQ(file->Size(), 0);
  EXPECT_EQ(file->Kind(), 4);
  char name[48];
  snprintf(name, sizeof name, "ImageCacheItem:%p", static_cast<void*>(item.get()));
  EXPECT_STREQ(file->Name(), name);

  const char text[] = "abcdef";
  auto* chunk = static_cast<uint8_t*>(pool->GetChunk(6, kOwnerOsd));
  memcpy(chunk, text, 6);
  item->AdoptData(chunk, 6);
  ASSERT_EQ(file->Open(), 1);
  EXPECT_EQ(file->Size(), 6);
  char buffer[8] = {};
  EXPECT_EQ(file->Read(buffer, 4), 4);
  EXPECT_EQ(file->Open(), 1) << "already open: the position stays";
  EXPECT_EQ(file->Read(buffer + 4, 4), 2);
  EXPECT_STREQ(buffer, "abcdef");
  EXPECT_EQ(file->Read(buffer, 4), 0);
  EXPECT_TRUE(file->AtEnd());
  file->Close();
  EXPECT_EQ(file->Size(), 0);
  ref<ImageCacheFile> same = new (pool) ImageCacheFile(item);
  EXPECT_EQ(file->Compare(same), 0);
}

TEST_F(Images, TheLogoTableComesFromTheLogoGroups) {
  uint32_t a = MakeImage(PutFile("logo 3 small")), b = MakeImage(PutFile("logo 0 small"));
  uint32_t c = MakeImage(PutFile("logo 3 space 2 small")), d = MakeImage(PutFile("space 3"));
  ASSERT_NE(MakeLogoGroup(1, 1, 0, {3, 0}, {a, b}), 0u);
  ASSERT_NE(MakeLogoGroup(2, 1, 0, {3}, {c}), 0u);
  // Space 3 stores nothing, but its logo number still grows the table.
  ASSERT_NE(MakeLogoGroup(3, 1, 0, {9}, {d}), 0u);
  // An Image without File is the database's input: no logo, the box goes on.
  ASSERT_NE(MakeLogoGroup(1, 2, 0, {3}, {MakeImage(0)}), 0u);
  StartResources();
  ref<ResourceManagerState> state = GetResourceManagerState();
  EXPECT_EQ(state->GetLogoCount(), 10);

  struct Case {
    int32_t number, space, size;
    const char* bytes;  // nullptr: no item
  } cases[] = {
      {3, 1, 1, "logo 3 small"}, {3, 0, 1, "logo 3 small"}, {0, 1, 1, "logo 0 small"},
      {3, 2, 1, "logo 3 space 2 small"}, {3, 1, 2, nullptr} /* no File */, {3, 2, 2, nullptr},
      {9, 3, 1, nullptr}, {9, 1, 1, nullptr}, {5, 1, 1, nullptr},
      {10, 1, 1, nullptr}, {-1, 1, 1, nullptr}, {3, 1, 3, nullptr},
  };
  for (const Case& k : cases) {
    ref<ImageCacheItem> item = GetLogoImage(pool, k.number, k.space, k.size);
    SCOPED_TRACE(testing::Message() << k.number << " " << k.space << ":" << k.size);
    if (!k.bytes) {
      EXPECT_FALSE(item);
      continue;
    }
    ASSERT_TRUE(item);
    EXPECT_EQ(Bytes(item), k.bytes);
    EXPECT_EQ(item->GetFormat(), kImageFormatPng);
  }
  EXPECT_FALSE(state->GetLogo(5)) << "a number no group names stays empty";
  EXPECT_TRUE(state->GetLogo(9)) << "space 3 makes an empty entry";
  EXPECT_TRUE(state->GetLogo(3)->Get(1, 2)) << "the Image without File has its item, never read";
}

TEST_F(Images, NoLogoGroupsGiveNoLogos) {
  StartResources();
  EXPECT_EQ(GetResourceManagerState()->GetLogoCount(), 0);
  EXPECT_FALSE(GetLogoImage(pool, 0, 1, 1));
}

TEST_F(Images, LogosAreReadAgainEachTime) {
  uint32_t file = PutFile("first");
  ASSERT_NE(MakeLogoGroup(1, 1, 0, {0}, {MakeImage(file)}), 0u);
  StartResources();
  ref<ImageCacheItem> item = GetLogoImage(pool, 0, 1, 1);
  ASSERT_EQ(Bytes(item), "first");
  ASSERT_EQ(Tx([&]() { return FsFile::Set(TmTransaction::Current(), FsFile::tyFile, file, "second", 6); }), 0);
  EXPECT_EQ(item.get(), GetLogoImage(pool, 0, 1, 1).get());
  EXPECT_EQ(Bytes(item), "second");

  // A file that is gone is the logo's failure: no item.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              uint32_t count = 0;
              ZelStatus s = FsFile::GetRef(TmTransaction::Current(), file, &count);
              for (; !s && count > 0; count--) s = FsFile::Deref(TmTransaction::Current(), file);
              return s;
            }),
            0);
  EXPECT_FALSE(GetLogoImage(pool, 0, 1, 1));
}

// A picture stored in the file system, drawn by its file id.
TEST_F(Images, ARegionDrawsAStoredPicture) {
  pngfiles::Image im;
  im.width = 6;
  im.height = 3;
  for (uint32_t i = 0; i < 18; i++) im.samples.push_back(static_cast<uint8_t>(30 + i % 3));
  for (int i = 0; i < 33; i++) im.palette.push_back(png_color{static_cast<png_byte>(i), 9, 9});
  std::string path = kelutest::Root() + "/stored.png";
  ASSERT_TRUE(pngfiles::Write(path, im));
  uint32_t fsid = PutFile(kelutest::ReadFile(path));

  ASSERT_TRUE(KeluOsdDeviceCreate(64 * 1024));
  OsdManager::Create(pool);
  ASSERT_EQ(Osd::Create(pool), 0);
  ASSERT_EQ(CreateUiLibGlobals(), 0);
  VxOsdManager::Create(pool);
  {
    ref<VxOsdScreen> screen = new (pool) VxOsdScreen();
    ref<VxOsdRegion> region = screen->CreateRegion(0, 0, 16, 8);
    EXPECT_EQ(region->DrawImageFile(2, 1, fsid, true, false, false), Rect(2, 1, 8, 4));
    EXPECT_EQ(region->GetOsdRegion()->GetPixel(2, 1), 30u);
    EXPECT_EQ(region->GetOsdRegion()->GetPixel(4, 1), 32u);
    EXPECT_EQ(region->DrawImageFile(2, 1, 0x7ffff0, true, false, false), Rect(2, 1, 2, 1)) << "no such file";
  }
  VxOsdManager::Release();
  RemoveUiLibGlobals();
  Osd::Destroy();
  OsdManager::Destroy();
}

// Pictures drawn on a screen region with the process's resources, whose
// image cache keeps the decoded pictures.
struct DrawnPictures : Images {
  ref<VxOsdScreen> screen;
  ref<VxOsdRegion> region;
  static constexpr int32_t kWidth = 64, kHeight = 24;

  void SetUp() override {
    Images::SetUp();
    StartResources();
    ASSERT_TRUE(KeluOsdDeviceCreate(64 * 1024));
    OsdManager::Create(pool);
    ASSERT_EQ(Osd::Create(pool), 0);
    ASSERT_EQ(CreateUiLibGlobals(), 0);
    VxOsdManager::Create(pool);
    screen = new (pool) VxOsdScreen();
    region = screen->CreateRegion(0, 0, kWidth, kHeight);
    ASSERT_TRUE(region);
  }
  void TearDown() override {
    OsdSetDrawShortcuts(true);
    region = nullptr;
    screen = nullptr;
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    VxOsdManager::Release();
    RemoveUiLibGlobals();
    Osd::Destroy();
    OsdManager::Destroy();
    Images::TearDown();
  }
  static ImageCache* Kept() { return GetResourceManagerState()->GetImageCache().get(); }
  // A palette picture of `depth` bits: index (x * 3 + y + seed) % colours,
  // its row 1 clear (index 0) and a clear pixel now and then.
  static std::string Picture(uint32_t width, uint32_t height, int32_t depth, int32_t seed = 0) {
    pngfiles::Image im;
    im.width = width;
    im.height = height;
    im.depth = depth;
    const int32_t colours = 1 << depth;
    for (uint32_t y = 0; y < height; y++)
      for (uint32_t x = 0; x < width; x++) {
        int32_t v = (static_cast<int32_t>(x) * 3 + static_cast<int32_t>(y) + seed) % colours;
        im.samples.push_back(static_cast<uint8_t>(y == 1 || (x + y) % 7 == 0 ? 0 : v));
      }
    for (int i = 0; i < colours; i++) im.palette.push_back(png_color{static_cast<png_byte>(i), 9, 9});
    std::string path = kelutest::Root() + "/drawn.png";
    EXPECT_TRUE(pngfiles::Write(path, im));
    return kelutest::ReadFile(path);
  }
  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> out;
    OsdRegion* r = region->GetOsdRegion();
    for (int32_t y = 0; y < kHeight; y++)
      for (int32_t x = 0; x < kWidth; x++) out.push_back(r->GetPixmap()->GetPixel(x, y));
    return out;
  }
  // The region striped, then the picture of fsid drawn at (x, y).
  Rect Draw(uint32_t fsid, int32_t x, int32_t y, bool opaque) {
    OsdRegion* r = region->GetOsdRegion();
    for (int32_t row = 0; row < kHeight; row++) r->FillRect(Rect(0, row, kWidth, row + 1), 200 + row % 3);
    r->ClearDirty();
    ref<ImageCacheItem> item = GetImage(Kept(), fsid, kImageFormatPng);
    return region->DrawImage(x, y, item.get(), false, false, opaque);
  }
};

// A kept picture draws the reader's pixels and changed area: 2-, 4- and
// 8-bit, clear pixels kept or drawn, past every edge of the region, and the
// 2- and 4-bit pictures the reader draws as lines (thick lines, exclusions).
TEST_F(DrawnPictures, AKeptPictureDrawsWhatTheReaderDraws) {
  struct Place {
    int32_t x, y;
  } places[] = {{3, 2}, {-5, -3}, {kWidth - 9, kHeight - 4}, {kWidth + 2, 0}, {0, -40}};
  for (int32_t depth : {2, 4, 8}) {
    uint32_t fsid = PutFile(Picture(37, 9, depth, depth));
    for (int32_t lines = 0; lines < 3; lines++)
      for (bool opaque : {false, true})
        for (const Place& at : places) {
          SCOPED_TRACE(testing::Message() << depth << "-bit at " << at.x << "," << at.y << " lines " << lines
                                          << (opaque ? " opaque" : ""));
          OsdRegion* r = region->GetOsdRegion();
          r->SetLineWidth(lines == 1 ? 2 : 1);
          const Rect hole(10, 4, 20, 8);
          r->SetExclusionRects(&hole, lines == 2 ? 1 : 0);
          std::vector<uint32_t> pixels[2];
          Rect rects[2], dirty[2];
          for (int32_t shortcut = 0; shortcut < 2; shortcut++) {
            OsdSetDrawShortcuts(shortcut != 0);
            rects[shortcut] = Draw(fsid, at.x, at.y, opaque);
            pixels[shortcut] = Pixels();
            dirty[shortcut] = r->GetDirtyRect();
          }
          EXPECT_TRUE(rects[1] == rects[0]);
          EXPECT_TRUE(dirty[1] == dirty[0]);
          EXPECT_EQ(pixels[1], pixels[0]);
        }
    EXPECT_TRUE(Kept()->FindDecoded(fsid)) << depth;
  }
  region->GetOsdRegion()->SetExclusionRects(nullptr, 0);
  // Measuring answers the picture's size from the kept one too.
  ref<ImageCacheItem> item = GetImage(Kept(), PutFile(Picture(37, 9, 8)), kImageFormatPng);
  EXPECT_TRUE(region->DrawImage(1, 2, item.get(), false, true, false) == Rect(1, 2, 38, 11));
}

// The file's stamp keys the kept picture: while it holds, the picture is
// neither read nor decoded again; a file written since (even to the same
// size) is read again and drawn as it is now, and a file that is gone draws
// nothing.
TEST_F(DrawnPictures, APictureIsReadAgainOnceItsFileIsWritten) {
  std::string first = Picture(20, 6, 8, 1), second = Picture(20, 6, 8, 2);
  ASSERT_EQ(first.size(), second.size()) << "the case wants the same size";
  uint32_t fsid = PutFile(first);
  Draw(fsid, 2, 2, true);
  std::vector<uint32_t> shown = Pixels();
  ASSERT_TRUE(Kept()->FindDecoded(fsid));
  ref<ImageCacheItem> again = GetImage(Kept(), fsid, kImageFormatPng);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->GetData()) << "the kept picture stands for the bytes";
  EXPECT_TRUE(again->GetDecoded());

  ASSERT_EQ(Tx([&]() {
              return FsFile::Set(TmTransaction::Current(), FsFile::tyFile, fsid, second.data(),
                                 static_cast<uint32_t>(second.size()));
            }),
            0);
  ref<ImageCacheItem> fresh = GetImage(Kept(), fsid, kImageFormatPng);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(Bytes(fresh), second);
  Draw(fsid, 2, 2, true);
  std::vector<uint32_t> now = Pixels();
  EXPECT_NE(now, shown);
  OsdSetDrawShortcuts(false);
  Draw(fsid, 2, 2, true);
  EXPECT_EQ(Pixels(), now) << "drawn as the reader draws the new bytes";
  OsdSetDrawShortcuts(true);

  ASSERT_EQ(Tx([&]() -> ZelStatus {
              uint32_t count = 0;
              ZelStatus s = FsFile::GetRef(TmTransaction::Current(), fsid, &count);
              for (; !s && count > 0; count--) s = FsFile::Deref(TmTransaction::Current(), fsid);
              return s;
            }),
            0);
  EXPECT_FALSE(GetImage(Kept(), fsid, kImageFormatPng));
  EXPECT_FALSE(Kept()->FindDecoded(fsid));
}

// Within one draw a file's stamp is read once: a write in the middle of the
// draw shows from the next draw on, and a scope inside the draw ending does
// not end the draw's look.
TEST_F(DrawnPictures, ADrawLooksAtAFileOnceAndTheNextDrawLooksAgain) {
  std::string first = Picture(20, 6, 8, 1), second = Picture(20, 6, 8, 2);
  uint32_t fsid = PutFile(first);
  Draw(fsid, 2, 2, true);
  ASSERT_TRUE(Kept()->FindDecoded(fsid));
  auto write = [&](const std::string& bytes) {
    ASSERT_EQ(Tx([&]() {
                return FsFile::Set(TmTransaction::Current(), FsFile::tyFile, fsid, bytes.data(),
                                   static_cast<uint32_t>(bytes.size()));
              }),
              0);
  };
  {
    ImageStampScope draw;
    ref<ImageCacheItem> looked = GetImage(Kept(), fsid, kImageFormatPng);
    ASSERT_TRUE(looked && looked->GetDecoded());
    write(second);
    {
      ImageStampScope inner;
    }
    ref<ImageCacheItem> same = GetImage(Kept(), fsid, kImageFormatPng);
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->GetData()) << "the draw's look stands";
    EXPECT_TRUE(same->GetDecoded() == looked->GetDecoded());
  }
  {
    ImageStampScope next;
    ref<ImageCacheItem> fresh = GetImage(Kept(), fsid, kImageFormatPng);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(Bytes(fresh), second) << "the next draw reads the file as it is";
  }
  // A file read in the draw (not kept before) is looked at once too.
  write(first);
  {
    ImageStampScope draw;
    Draw(fsid, 2, 2, true);
    std::vector<uint32_t> drawn = Pixels();
    write(second);
    Draw(fsid, 2, 2, true);
    EXPECT_EQ(Pixels(), drawn);
  }
  Draw(fsid, 2, 2, true);
  OsdSetDrawShortcuts(false);
  std::vector<uint32_t> now = Pixels();
  Draw(fsid, 2, 2, true);
  EXPECT_EQ(Pixels(), now) << "outside a draw, the file as it is now";
  OsdSetDrawShortcuts(true);
}

// A draw's pictures noted as it used them: they hold while every file keeps
// its stamp, each file noted once; a rewritten file, or one that could not
// be read, does not hold.
TEST_F(DrawnPictures, ADrawsPicturesHoldUntilAFileIsWritten) {
  uint32_t one = PutFile(Picture(20, 6, 8, 1)), two = PutFile(Picture(9, 4, 8, 2));
  ImageUses uses;
  {
    ImageUseRecorder record(&uses);
    Draw(one, 2, 2, true);
    Draw(two, 30, 2, true);
    Draw(one, 2, 9, true);
  }
  Draw(two, 2, 2, true);  // after the recorder: not noted
  EXPECT_TRUE(uses.complete);
  ASSERT_EQ(uses.files.size(), 2u);
  EXPECT_EQ(uses.files[0].first, one);
  EXPECT_TRUE(ImageUsesHold(pool, uses));
  {
    ImageStampScope draw;
    EXPECT_TRUE(ImageUsesHold(pool, uses)) << "read in the draw";
    EXPECT_TRUE(ImageUsesHold(pool, uses)) << "taken as read";
  }
  std::string other = Picture(9, 4, 8, 3);
  ASSERT_EQ(Tx([&]() {
              return FsFile::Set(TmTransaction::Current(), FsFile::tyFile, two, other.data(),
                                 static_cast<uint32_t>(other.size()));
            }),
            0);
  EXPECT_FALSE(ImageUsesHold(pool, uses));

  ImageUses missing;
  {
    ImageUseRecorder record(&missing);
    EXPECT_FALSE(GetImage(Kept(), 0x7ffff0, kImageFormatPng));
  }
  EXPECT_FALSE(missing.complete);
  EXPECT_FALSE(ImageUsesHold(pool, missing));
}

// However many pictures are drawn, the kept ones stay within the bytes and
// slots of the bound, the most recently drawn kept; one larger than a
// picture's share is drawn right and not kept.
TEST_F(DrawnPictures, TheKeptPicturesStayWithinTheirBound) {
  const uint32_t side = 60;  // 3,600 bytes a picture: 72 of them pass the bytes, not the slots
  std::string bytes = Picture(side, side, 8);
  std::vector<uint32_t> files;
  for (int32_t i = 0; i < 2 * ImageCache::kDecodedSlots; i++) {
    files.push_back(PutFile(bytes));
    Draw(files.back(), 0, 0, false);
    ASSERT_LE(Kept()->DecodedBytes(), ImageCache::kDecodedBytes);
    ASSERT_LE(Kept()->DecodedCount(), ImageCache::kDecodedSlots);
  }
  EXPECT_EQ(Kept()->DecodedCount(), ImageCache::kDecodedSlots);
  EXPECT_TRUE(Kept()->FindDecoded(files.back()));
  EXPECT_FALSE(Kept()->FindDecoded(files.front()));

  // Draws past the bytes: the oldest go.
  std::string big = Picture(200, 200, 8);  // 40,000 bytes, within a share
  for (int32_t i = 0; i < 8; i++) {
    files.push_back(PutFile(big));
    Draw(files.back(), 0, 0, false);
    ASSERT_LE(Kept()->DecodedBytes(), ImageCache::kDecodedBytes);
  }
  EXPECT_TRUE(Kept()->FindDecoded(files.back()));

  uint32_t huge = PutFile(Picture(300, 240, 8));  // 72,000 bytes
  std::vector<uint32_t> pixels[2];
  for (int32_t shortcut = 0; shortcut < 2; shortcut++) {
    OsdSetDrawShortcuts(shortcut != 0);
    Draw(huge, -3, -1, false);
    pixels[shortcut] = Pixels();
  }
  EXPECT_EQ(pixels[1], pixels[0]);
  EXPECT_FALSE(Kept()->FindDecoded(huge));
}

}  // namespace
}  // namespace rmtest
