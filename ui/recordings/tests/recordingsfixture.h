#pragma once
// A mounted database whose active software system carries the toolkit's
// texts and the recording screens' own, the dialog time-out at 0 (a dialog
// takes what is queued, then answers its default), the simulated OSD with
// the built-in faces, and a context manager with a current screen whose
// dialogs never wait. Dialogs are read back through the state dump, as
// uisnap reads them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbstation.h"
#include "graphics/osd.h"
#include "graphics/osdregion.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tests/resourcefixture.h"
#include "graphics/tvfontmanager.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "input/usersource.h"
#include "platform/kelupath.h"
#include "platform/osddevice.h"
#include "runtime/zeldumper.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/uiresources.h"
#include "ui/framework/uitextbuild.h"
#include "ui/recordings/recordingtexts.h"

namespace rectest {

// A dialog manager that never plays a sound or waits.
class QuietDialogs : public DialogManager {
 public:
  using DialogManager::DialogManager;

 protected:
  void PlaySound(int32_t) override {}
  void PlayBonk() override {}
  void Delay(bool) override {}
};

// Keys queued before a dialog starts stay queued for it.
class NoFlushPolicy : public ContextMgrPolicy {
 public:
  int32_t FAllowInputFlush() override { return 0; }
};

class PlainScreen : public VxContext {
 public:
  explicit PlainScreen(const ContextRow* row) : VxContext(row) {}
  void DisplayEverything(int32_t redraw, int32_t, int32_t) override { redraws += redraw; }
  int32_t redraws = 0;
};

inline ZelStatus MakePlainScreen(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) PlainScreen(row);
  return 0;
}

struct RecordingsVolume : rmtest::ResourceVolume {
  static constexpr int32_t kScreenId = 2;
  ref<DbCacheManager> cacheM;
  ref<VxOsdScreen> screen;
  ref<VxOsdRegion> region;
  ref<ContextManager> contexts;
  ref<QuietDialogs> dialogs;
  // Room for the fixture's region only; a test that looks at what a screen
  // draws asks for room for the screen's regions too.
  int32_t osdBytes = 256 * 1024;

  void SetUp() override {
    ResourceVolume::SetUp();
    DbCacheManager::Create(pool, 0, 0, 0, &cacheM);
    ASSERT_TRUE(cacheM);
    std::map<RmId, std::string> texts;
    int32_t n = 0;
    const UiResourceText* own = UiResourceTexts(&n);
    for (int32_t i = 0; i < n; i++) texts.emplace(own[i].id, own[i].text);
    RecordingTexts::ForEach([&](const UiResourceText& t) { texts.emplace(t.id, t.text); });
    texts[0x18004F] = "0";
    std::map<uint32_t, std::vector<rmtest::Item>> groups;
    for (const auto& [id, text] : texts)
      groups[RmGroupOf(id)].push_back({static_cast<int32_t>(RmItemOf(id)), text.c_str()});
    const RmId* images = UiResourceImages(&n);
    for (int32_t i = 0; i < n; i++) {
      rmtest::Item item{static_cast<int32_t>(RmItemOf(images[i]))};
      item.objectType = kRmImageType;
      item.file = PutFile(uitest::UiVolume::Picture(images[i]));
      groups[RmGroupOf(images[i])].push_back(item);
    }
    std::vector<DbObjId> ids;
    for (const auto& [number, items] : groups) ids.push_back(MakeGroup(number, items));
    ASSERT_NE(MakeSystem(ids), 0u);
    ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);

    ASSERT_TRUE(KeluOsdDeviceCreate(osdBytes));
    OsdManager::Create(pool);
    ASSERT_EQ(Osd::Create(pool), 0);
    ASSERT_EQ(CreateUiLibGlobals(), 0);
    VxOsdManager::Create(pool);
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    screen = new (pool) VxOsdScreen();
    region = screen->CreateRegion(0, 0, 720, 480);

    contexts = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(contexts.get());
    dialogs = new (pool) QuietDialogs(contexts.get());
    contexts->SetDialogManager(dialogs.get());
    contexts->SetPolicy(new (pool) NoFlushPolicy());
    ContextStatus* status = contexts->FindContextStatus(kScreenId);
    ASSERT_TRUE(status);
    status->rowM.factory = MakePlainScreen;
    contexts->GotoContext(kScreenId, 0, nullptr);
    ASSERT_TRUE(contexts->GetCurrentContext());
  }
  void TearDown() override {
    // An undrained sink would block the next record.
    log.reset();
    dialogs = nullptr;
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) {
      globals->SetContextManager(nullptr);
      globals->SetCurrentScreen(nullptr);
    }
    contexts = nullptr;
    region = nullptr;
    screen = nullptr;
    TvFontManagerShutdown();
    VxOsdManager::Release();
    RemoveUiLibGlobals();
    Osd::Destroy();
    OsdManager::Destroy();
    cacheM = nullptr;
    ResourceVolume::TearDown();
  }

  PlainScreen* Current() { return static_cast<PlainScreen*>(contexts->GetCurrentContext()); }

  // Queues a key for the next dialog.
  void Press(int32_t key) {
    ZelTime now;
    now.SetNow();
    contexts->Enqueue(MakeKeyEvent(kKeyPress, static_cast<TvKeyCode>(key), 0, kKeySourceRemote, now));
  }
  // Queues the snapshot request: the next dialog writes its state dump.
  void Snap() {
    EvtEvent e = EvtEvent::Make(20, 0);
    e.SetWord(1, 6);
    contexts->Enqueue(e);
  }
  static std::string Dump() {
    std::ifstream in(KeluPath(kZelStateDumpPath));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void ClearDump() { unlink(KeluPath(kZelStateDumpPath).c_str()); }

  // The dialog's state dump, written by the snapshot request (Snap).
  struct Shown {
    std::string header, text;
    std::vector<std::string> choices;
    int32_t selection = -1;  // the dialog's row: its first choice's row plus the choice
  };
  static std::string Value(const std::string& dump, size_t from, const char* key, size_t* end) {
    const std::string open = std::string(key) + " {";
    const size_t at = dump.find(open, from);
    if (at == std::string::npos) return *end = std::string::npos, std::string();
    const size_t start = at + open.size(), close = dump.find("}\n", start);
    *end = close;
    return dump.substr(start, close - start);
  }
  static Shown Parse(const std::string& dump) {
    Shown shown;
    size_t end = 0;
    const size_t dialog = dump.find("dialog {");
    if (dialog == std::string::npos) return shown;
    shown.header = Value(dump, dump.find("header {", dialog), "pTextM", &end);
    shown.text = Value(dump, dump.find("desc {", dialog), "pTextM", &end);
    const size_t list = dump.find("textSelection {", dialog), arrow = dump.find("arrow {", list);
    shown.selection = std::stoi(Value(dump, dialog, "iSelection", &end));
    for (size_t at = list;;) {
      std::string choice = Value(dump, at, "string", &end);
      if (end == std::string::npos || end > arrow) break;
      shown.choices.push_back(choice);
      at = end;
    }
    return shown;
  }
  // The dialogs that wrote a dump, in order (each Snap() queued before one
  // dialog makes it write; Collect() takes the last one).
  Shown Collect() {
    Logged();  // each dialog logs its screen's missing loop set
    Shown shown = Parse(Dump());
    ClearDump();
    return shown;
  }
  static std::string Res(RmId id) { return UiRes(id); }
  static std::string Str(const ref<ZelString>& s) { return s ? s->Utf8() : "<null>"; }

  // A program and a station in the database.
  DbObjId Program(const char* title) {
    ref<DbProgram> program;
    EXPECT_EQ(Commit([&]() -> ZelStatus { return DbProgramBase::New(Text(title), &program); }), 0);
    return program ? program->GetObjectRef() : DbNullObjId;
  }
  DbObjId Station(const char* call, const char* name) {
    ref<DbStation> station;
    EXPECT_EQ(Commit([&]() -> ZelStatus { return DbStationBase::New(Text(call), Text(name), &station); }), 0);
    return station ? station->GetObjectRef() : DbNullObjId;
  }
};

}  // namespace rectest
