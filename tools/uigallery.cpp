// uigallery: one of each toolkit control on the box's on-screen display.
//
//   uigallery
//
// Attaches to the OSD device of the box under "KELU_ROOT" (made by mkosd),
// loads the built-in faces from "KELU_ROOT/tvlib/font" and draws, in two
// regions of one screen: a list with its arrows, highlight and separator,
// column text with position marks, a two-part channel number, a masked
// code row, a meter, a progress bar, a thermometer and the letter grid on
// the left; a message box over a code entry dialog on the right. The
// screen is pushed to the device, which tools/osdsnap saves as a PNG.
// The box is stopped and its store is not this process's: the pictures
// (the stand-in artwork the box's runs store, kelures-art's PNGs in
// <build>/ui/art, or "KELU_ART") and the toolkit's texts go to a store of
// the gallery's own, on a fresh volume in a folder under the box root's
// tmp, removed at the end. Without it the pictures are left out (said on
// stderr) and texts with resource ids show their ids. Says how many
// pictures it stored and how many the screen shows.
// Exit status 1 when the OSD cannot be attached.
#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbimage.h"
#include "db/schema/dbresourcegroup.h"
#include "db/schema/dbswsystem.h"
#include "graphics/osd.h"
#include "graphics/osddrawlist.h"
#include "graphics/resourcefile.h"
#include "graphics/resourcemanager.h"
#include "graphics/src/data/resource/resources.h"
#include "graphics/tvfontmanager.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "mediatool.h"
#include "mfs/fsfile.h"
#include "mfs/tmtrans.h"
#include "platform/kelupath.h"
#include "input/tvkeycode.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "ui/framework/channeltextcontrol.h"
#include "ui/framework/dialogcontrol.h"
#include "ui/framework/digitcontrol.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/gridcontrol.h"
#include "ui/framework/messagecontrol.h"
#include "ui/framework/selectorcontrol.h"
#include "ui/framework/meter.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uiresources.h"

namespace {

const OsdColor kWhite(235, 235, 235, 255);
const OsdColor kPanel(40, 48, 96, 255);

void DrawList(ZelMempool* pool, VxOsdRegion* region) {
  ListLayout layout{Rect(20, 30, 330, 150), 25, 4, 5};
  ref<ListControl> list = new (pool) ListControl(region, layout);
  for (const char* s : {"Evening News", "Weather", "Late Movie", "Sports Desk", "Cartoons", "Documentary"})
    list->AddTextItemCStr(s, nullptr, -1, 20);
  list->GetBehavior()->SetItemCount(list->GetItemCount());
  list->SetTopIndex(1);
  list->SetSelection(2);
  list->SetHighlight(1, 4);
  list->SetArrowsFlag(1);
  // The more-above mark stands above the list's top: lowered into the
  // region, whose top the list nearly touches.
  list->SetArrowOffsets(300, 12, 0);
  list->AddSeparator(1);
  list->Draw();
}

void DrawColumns(ZelMempool* pool, VxOsdRegion* region) {
  ref<ZelString> text = new (pool) ZelString("Evening News\t<200>18:00\nA very long film title indeed\t<200>20:15");
  ref<TextControl> t = new (pool) TextControl(Rect(20, 160, 340, 205), region, text.get(), kTextFontFranklin, 20);
  t->SetColumnMode(1);
  t->Draw();
}

void DrawChannel(ZelMempool* pool, VxOsdRegion* region) {
  // The number left of the code row's first box: "5-03" with the store's
  // delimiter.
  ref<ChannelTextControl> c = new (pool) ChannelTextControl(Rect(14, 215, 80, 250), region, nullptr,
                                                            kTextFontFranklin, 28);
  c->SetSatellite(1);  // two-part numbers, and no lineup to read
  c->PrimeChannelNum(static_cast<int32_t>(0x80000000u | 3u << 16 | 5u));
  c->Draw();
}

void DrawDigits(ZelMempool* pool, VxOsdRegion* region) {
  // Four boxes take 284 pixels (each box's picture is 8 wider than its
  // step): the row ends at the region's edge.
  ref<DigitControl> d = new (pool) DigitControl(region, Rect(76, 210, 360, 280), 4, 1, 0, 0, -1, -1);
  d->SetSatellite(1);
  d->SetDigits("12");
  d->Draw();
}

// The pictures the box's bars are drawn with: the signal meter's segment,
// and the guided set-up's step bar (done, then to do).
constexpr uint32_t kMeterSegment = 0x28001F;
constexpr SelectorImages kStepsDone{0x2a0011, 0, 0x2a0013, 0, 0x2a0012, 0, 0};
constexpr SelectorImages kStepsToDo{0x2a0011, 0, 0x2a0015, 0x2a0015, 0x2a0012, 0x2a0014, 0};

void DrawMeters(ZelMempool* pool, VxOsdRegion* region) {
  ref<MeterControl> m = new (pool) MeterControl(region, Rect(20, 285, 340, 300), 10, 2, 0, 100, 0, 0);
  m->SetImage(kMeterSegment);
  m->SetValue(70);
  m->Draw();
  ref<ProgressControl> p = new (pool) ProgressControl(Rect(20, 303, 340, 323), region, kStepsDone, kStepsToDo);
  p->SetPercent(60);
  p->Draw();
  ListLayout layout{Rect(20, 325, 340, 345), 10, 1, 2};
  ref<ThermometerControl> t = new (pool) ThermometerControl(region, layout, 1, 70, 0, 2);
  t->Draw();
}

// The letters six to a row: the screens' own grid is 4 x 10 cells of 26
// pixels or more, taller than the gallery's corner; each cell here is as
// wide and as high as its 22-point text ("DEL" starts 16 pixels in).
const uint8_t kGalleryLetters[6 * 5] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
                                        'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '0', 32, 12, 8};

void DrawGrid(ZelMempool* pool, VxOsdRegion* region) {
  ref<TextGridControl> letters = new (pool) TextGridControl(Rect(20, 346, 340, 478), region);
  letters->SetLayout(kGalleryLetters, 6, 5);
  letters->Draw();
}

// The message box above the dialog, in the dialog's region.
void DrawMessage(ZelMempool* pool, VxOsdRegion* region) {
  TextStyle style{Rect(0, 0, 300, 90), kTextFontFranklin, 18, 1, 0, kTextAlignCenter, kTextVAlignCenter, nullptr};
  ref<MessageControl> message = new (pool) MessageControl(region, Rect(20, 10, 320, 100), 0, Rect(0, 0, 300, 90),
                                                          WIDGET_PRI_BANNER, 0, &style);
  ref<ZelString> text = new (pool) ZelString("The recording has started.");
  message->SetText(text.get());
  message->Draw();
}

// The code entry as the unlock dialog shows it, two digits typed: the
// prompt, the boxes (masked) and the left arrow beside them. The tour's
// screens show the choice dialogs; a code entry needs a lock code set.
void DrawCodeEntry(ZelMempool* pool, VxOsdRegion* region) {
  TextStyle title{Rect(20, 120, 340, 150), kTextFontFranklin, 24, 0, 0, kTextAlignLeft, kTextVAlignTop,
                  "Enter your code"};
  TextStyle desc{Rect(20, 160, 340, 290), kTextFontFranklin, 18, 1, 0, kTextAlignLeft, kTextVAlignTop,
                 "This channel is locked. Enter the four-digit code to watch it."};
  ref<DialogControl> d = new (pool) DialogControl(Rect(0, 0, 360, 464), 4, region, region, nullptr, &title, &desc,
                                                  nullptr, nullptr, 0, DialogControl::kKindCode, 1, 1, nullptr);
  d->GetDigits()->SetSatellite(1);  // masked as "*": the mask character is a resource
  int32_t redraw = 0;
  for (int32_t key : {TVKEY_NUM1, TVKEY_NUM2}) d->HandleDigitKey(key, &redraw);
  d->Draw();
  // The dialog leaves its background clear for the video under it; the
  // gallery has none, so it stands on black as over a dark picture.
  region->GetOsdRegion()->SetColor(0, OsdColor(0, 0, 0, 255));
}

// --- the gallery's store ---

// The artwork's folder: "KELU_ART", else ui/art of the build this tool is
// in (<build>/tools/uigallery).
std::string ArtFolder() {
  if (const char* art = getenv("KELU_ART")) return art;
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "ui/art";
  std::string path(exe, static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/'));
  return path.substr(0, path.rfind('/')) + "/ui/art";
}

// The folder's pictures by id: "<id in hex>.png".
std::map<RmId, std::string> ReadArtwork(const std::string& folder) {
  std::map<RmId, std::string> pictures;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return pictures;
  while (dirent* e = readdir(dir)) {
    unsigned id = 0;
    char tail[8] = "";
    if (sscanf(e->d_name, "%x.%7s", &id, tail) != 2 || std::string(tail) != "png") continue;
    std::ifstream in(folder + "/" + e->d_name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!bytes.str().empty()) pictures[id] = bytes.str();
  }
  closedir(dir);
  return pictures;
}

struct GroupItem {
  RmId id;
  const char* text;     // a text item, or null
  const std::string* picture;  // an Image item's PNG, or null
};

// One resource group with its items, in a transaction of its own; its fsid
// in *fsid.
ZelStatus StoreGroup(ZelMempool* pool, uint32_t number, const std::vector<GroupItem>& items, uint32_t* fsid) {
  return DbRetriedTransaction([&](TmTransaction* t) -> ZelStatus {
    ref<DbObject> group;
    ZelStatus s = DbDatabase::CreateObject(pool, DbResourceGroupBaseData::kTypeCode, &group);
    if (s) return s;
    group->SetInt(DbResourceGroupBaseData::kAttrId, static_cast<int32_t>(number << 16));
    for (const GroupItem& it : items) {
      ref<DbObject> item;
      if ((s = DbDatabase::CreateSubobject(pool, kRmItemTypeCode, group.get(), &item)) != 0) return s;
      item->SetInt(kRmItemId, static_cast<int32_t>(it.id));
      if (it.text) item->SetStringUtf8(kRmItemString, it.text);
      if (it.picture) {
        uint32_t file = 0;
        s = FsFile::Put(t, it.picture->data(), static_cast<uint32_t>(it.picture->size()), &file);
        if (!s) s = FsFile::Ref(t, file);
        ref<DbObject> image;
        if (!s) s = DbDatabase::CreateObject(pool, kRmImageType, &image);
        if (s) return s;
        char name[16];
        snprintf(name, sizeof name, "%x", it.id);
        image->SetStringUtf8(DbImageBaseData::kAttrName, name);
        image->SetInt(DbImageBaseData::kAttrFormat, kImageFormatPng);
        image->SetFile(DbImageBaseData::kAttrFile, file);
        item->SetObject(kRmItemObject, image);
      }
      group->AddObject(kRmGroupItem, item);
    }
    *fsid = group->GetFsId();
    return kZelOk;
  });
}

// The toolkit's texts and the artwork's pictures in groups of an active
// software system, and the resource state over them. *pictures: how many.
ZelStatus StoreResources(ZelMempool* pool, const std::map<RmId, std::string>& art, int32_t* pictures) {
  std::map<uint32_t, std::vector<GroupItem>> groups;
  int32_t n = 0;
  const UiResourceText* texts = UiResourceTexts(&n);
  for (int32_t i = 0; i < n; i++) groups[RmGroupOf(texts[i].id)].push_back({texts[i].id, texts[i].text, nullptr});
  for (const auto& [id, png] : art) groups[RmGroupOf(id)].push_back({id, nullptr, &png});
  *pictures = static_cast<int32_t>(art.size());
  std::vector<uint32_t> made;
  for (const auto& [number, items] : groups) {
    uint32_t fsid = 0;
    if (ZelStatus s = StoreGroup(pool, number, items, &fsid)) return s;
    made.push_back(fsid);
  }
  ZelStatus s = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> system;
    ZelStatus e = DbDatabase::CreateObject(pool, DbSwSystemBaseData::kTypeCode, &system);
    if (e) return e;
    system->SetStringUtf8(DbSwSystemBaseData::kAttrName, "uigallery");
    system->SetInt(DbSwSystemBaseData::kAttrActive, 1);
    system->SetStringUtf8(DbSwSystemBaseData::kAttrResourceChecksum, kRmBuiltInChecksum);
    for (uint32_t fsid : made) {
      ref<DbObject> group;
      if ((e = DbDatabase::OpenObjectByObjId(pool, DbObjId{fsid, -1}, &group)) != 0) return e;
      system->AddObject(DbSwSystemBaseData::kAttrResourceGroup, group);
    }
    return kZelOk;
  });
  return s ? s : CreateResourceManagerStateHeavy(pool);
}

}  // namespace

int main(int argc, char**) {
  if (argc != 1) {
    fprintf(stderr, "usage: uigallery\n");
    return 2;
  }
  ZelMempool* pool = nullptr;
  if (ZelMempool::CreatePrivate("uigallery", 16 * 1024 * 1024, nullptr, &pool) != 0) {
    fprintf(stderr, "uigallery: no memory pool\n");
    return 1;
  }
  ZelThread* main = ZelThread::CreateMainThread(pool, "uigallery");
  (void)main;
  ZelThread::SetCurrentPool(pool);
  OsdManager::Create(pool);
  if (Osd::Create(pool) != 0 || CreateUiLibGlobals() != 0) {
    fprintf(stderr, "uigallery: no OSD under the box root (run mkosd first)\n");
    return 1;
  }
  VxOsdManager::Create(pool);
  if (TvFontManagerInit(pool) != 0) fprintf(stderr, "uigallery: no font manager; texts are left out\n");

  // The store's volume: two sparse images in a folder of the gallery's own.
  std::string folder = KeluPath("/tmp") + "/uigallery-XXXXXX";
  const bool haveFolder = mkdtemp(folder.data()) != nullptr;
  const char* step = "folder";
  ZelStatus stored = haveFolder ? MediaToolMountVolume(folder, "uigallery", off_t{16} << 20, &step) : 1;
  ref<DbCacheManager> cache;
  int32_t pictures = 0;
  if (!stored) {
    step = "store";
    DbInitThreadDatabase(pool);
    DbCacheManager::Create(pool, 0, 0, 0, &cache);
    const std::map<RmId, std::string> art = ReadArtwork(ArtFolder());
    stored = !cache ? 1 : art.empty() ? 2 : StoreResources(pool, art, &pictures);
  }
  if (stored)
    fprintf(stderr, "uigallery: no store of its own (%s: 0x%x); pictures are left out\n", step,
            static_cast<unsigned>(stored));

  ref<VxOsdScreen> screen = new (pool) VxOsdScreen();
  ref<VxOsdRegion> left = screen->CreateRegion(0, 0, 360, 480);
  ref<VxOsdRegion> right = screen->CreateRegion(360, 0, 360, 480);
  left->SetColorRamp(kWhite, kPanel, 0, 0);
  left->GetOsdRegion()->SetColor(3, OsdColor(200, 200, 80, 255));
  left->GetOsdRegion()->SetColor(4, OsdColor(230, 160, 60, 255));
  left->GetOsdRegion()->SetColor(9, kPanel);
  left->GetOsdRegion()->FillRect(Rect(0, 0, 360, 480), 9);
  // What controls clear (index 0) is the panel here: no video under it.
  left->GetOsdRegion()->SetColor(0, kPanel);
  DrawList(pool, left.get());
  DrawColumns(pool, left.get());
  DrawChannel(pool, left.get());
  DrawDigits(pool, left.get());
  DrawMeters(pool, left.get());
  DrawGrid(pool, left.get());
  DrawCodeEntry(pool, right.get());
  DrawMessage(pool, right.get());
  screen->Update();
  // The pictures on the screen, as the OSD keeps what it drew.
  int32_t drawn = 0;
  std::istringstream lines(osddraws::Lines());
  for (std::string line; std::getline(lines, line);) drawn += line.compare(0, 6, "image ") == 0;
  printf("uigallery: list, column text, channel number, masked code row, meter, progress bar, thermometer, "
         "letter grid, message box, code entry dialog\n");
  printf("uigallery: pictures: %d stored, %d drawn\n", static_cast<int>(pictures), static_cast<int>(drawn));
  fflush(nullptr);
  if (haveFolder) {
    for (const char* image : {"/uigallery-app.img", "/uigallery-media.img"}) unlink((folder + image).c_str());
    rmdir(folder.c_str());
  }
  return 0;
}
