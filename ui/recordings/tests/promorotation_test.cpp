// The promotion rotation over "/MenuItem/1" on a mounted database: the walk
// in name order with expired names passed over, the one wrap-around per
// set-up and the 22-failure cap, each type's check and run, the rotation
// events, type 4's Data kept to one name under "/Recording/TmsId", and the
// hidden status view.
#include "ui/recordings/promorotation.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/schema/dbmenuitem.h"
#include "db/schema/dbpackage.h"
#include "db/schema/dbshowcase.h"
#include "db/schema/dbprogram.h"
#include "mfs/nmpath.h"
#include "ui/framework/centralstandin.h"
#include "ui/recordings/showcasecontext.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

// The seams recorded instead of acted on.
class ProbeRotation : public PromoRotation {
 public:
  struct Goto {
    int32_t id, argument;
  };
  std::vector<int32_t> sounds;
  std::vector<Goto> gotos;
  int32_t bonks = 0;
  std::string dialogTitle, dialogText;

 protected:
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  void Bonk() override { bonks++; }
  void GotoContext(int32_t id, int32_t argument, ZelCore*) override { gotos.push_back({id, argument}); }
  void ShowDialog(ZelString* title, ZelString* text) override {
    dialogTitle = title->Utf8();
    dialogText = text->Utf8();
  }
};

struct Promo {
  const char* displayName;
  int32_t type;
  const char* data;  // null: none
};

struct PromoTest : rectest::RecBox {
  int32_t today = 0;
  uint32_t serial = 0;
  void SetUp() override {
    RecBox::SetUp();
    today = PromoToday();
    held = std::make_unique<ProbeRotation>();
  }
  // The rotation's references go before the pool does.
  void TearDown() override {
    held.reset();
    RecBox::TearDown();
  }
  // A MenuItem; the database names it "%08x:%d" (its object id, its
  // Expiration or 99999) under "/MenuItem/1", so the names sort by the
  // order they are made in. day 0: no Expiration.
  DbObjId Add(const Promo& p, int32_t day = 0) {
    uint32_t fsid = Make(DbMenuItemBaseData::kTypeCode, [&](DbObject* o) {
      o->SetStringUtf8(DbMenuItemBaseData::kAttrDisplayName, p.displayName);
      o->SetStringUtf8(DbMenuItemBaseData::kAttrUniqueName, (std::string("u-") + p.displayName).c_str());
      o->SetInt(DbMenuItemBaseData::kAttrType, p.type);
      if (p.data) o->SetStringUtf8(DbMenuItemBaseData::kAttrData, p.data);
      if (day) o->SetInt(DbMenuItemBaseData::kAttrExpiration, day);
    });
    return DbObjId{fsid, -1};
  }
  // A name in the directory whose object is not a MenuItem: its fetch fails.
  void AddBroken() {
    uint32_t fsid = NewProgram(0, -1).idFile;
    char name[64];
    snprintf(name, sizeof name, "/MenuItem/1/%08x:99999", fsid);
    ASSERT_EQ(Tx([&] { return NmPath::LinkMakingDirectories(pool, name, fsid); }), 0);
  }
  std::vector<EvtEvent> PromoEvents() { return sink->With(24u << 16 | 45); }
  std::unique_ptr<ProbeRotation> held;
  void Start() { held->Initialise(pool); }
  std::string Name() {
    ref<ZelString> name = held->GetDisplayName();
    return name ? name->Utf8() : "<none>";
  }
};

TEST_F(PromoTest, AnEmptyDirectoryShowsNothing) {
  Start();
  EXPECT_EQ(held->SetupPromotion(0), 0);
  EXPECT_EQ(held->GetCurrentId(), DbNullObjId);
  EXPECT_TRUE(LoggedText("PromoRotation::SetupPromotion Could not find a valid Promotion"));
  EXPECT_EQ(held->Execute(), errPromoNotValid);
  EXPECT_EQ(held->bonks, 1);
  EXPECT_TRUE(PromoEvents().empty());
}

// Expired by its name's day (today), type 3 and an empty
// DisplayName are passed over; the walk wraps once to the first name.
TEST_F(PromoTest, TheRotationWalksValidPromotionsInNameOrderAndWraps) {
  Add({"Stale", 5, nullptr}, today);
  DbObjId a = Add({"Alpha", 5, nullptr});
  Add({"Finder", 3, nullptr});
  Add({"", 5, nullptr});
  DbObjId b = Add({"Beta", 7, "x"});
  Start();
  ASSERT_EQ(held->SetupPromotion(0), 1);
  EXPECT_EQ(Name(), "Alpha");
  EXPECT_TRUE(LoggedText("PromoRotation::NextValid \"Alpha\" type=Unknown uniqueName=<u-Alpha> data=<> expire=99999"));
  // Not asked to advance and still valid: it stays.
  ASSERT_EQ(held->SetupPromotion(0), 1);
  EXPECT_EQ(held->GetCurrentId(), a);
  ASSERT_EQ(held->SetupPromotion(1), 1);
  EXPECT_EQ(held->GetCurrentId(), b);
  ASSERT_EQ(held->SetupPromotion(1), 1);
  EXPECT_EQ(held->GetCurrentId(), a) << "wrapped past the end to the first valid one";

  std::vector<EvtEvent> events = PromoEvents();
  ASSERT_EQ(events.size(), 6u);
  // Shown, shown, moved a -> b and shown, moved b -> a and shown.
  const int32_t kinds[] = {2, 2, 1, 2, 1, 2};
  for (size_t i = 0; i < events.size(); i++) EXPECT_EQ(events[i].Word(5), static_cast<uint32_t>(kinds[i])) << i;
  EXPECT_EQ(events[2].Word(1), a.idFile);
  EXPECT_EQ(static_cast<int32_t>(events[2].Word(2)), -1);
  EXPECT_EQ(events[2].Word(3), b.idFile);
  EXPECT_EQ(events[3].Word(1), b.idFile);
  EXPECT_EQ(events[3].Word(3), 0u);

  // A type outside 1 to 4 is shown but cannot run.
  EXPECT_EQ(held->Execute(), errPromoTypeNotHandled);
  EXPECT_EQ(PromoEvents().back().Word(5), 3u);
  EXPECT_EQ(GetShowcaseOriginTag(pool)->Utf8(), std::string("MI"));
  EXPECT_EQ(GetShowcaseOriginName(pool)->Utf8(), std::string("u-Alpha"));
  EXPECT_EQ(held->GetPlayHint(), PromoRotation::kPlayHintSelect);
  held->OnPlay();
  EXPECT_EQ(held->bonks, 1);
}

// A name carries Expiration's day: the promotion is offered until the day
// before, and on its day it is passed over without counting as a failure.
TEST_F(PromoTest, APromotionIsOfferedUntilTheDayBeforeItsExpiration) {
  Add({"Today", 5, nullptr}, today);
  DbObjId soon = Add({"Tomorrow", 5, nullptr}, today + 1);
  Start();
  ASSERT_EQ(held->SetupPromotion(0), 1);
  EXPECT_EQ(held->GetCurrentId(), soon);
  EXPECT_TRUE(LoggedText("\"Tomorrow\" type=Unknown uniqueName=<u-Tomorrow> data=<> expire=" + std::to_string(today + 1)));
  EXPECT_EQ(held->Validate(), 0);
}

// Names that yield no object are failures: 21 of them in a row are passed,
// the 22nd ends the step (and the reader starts again from the first name).
// Expired names never count.
TEST_F(PromoTest, TwentyTwoFailuresInARowEndTheStep) {
  for (int32_t i = 0; i < 30; i++) Add({"Old", 5, nullptr}, today - 1);
  for (int32_t i = 0; i < 21; i++) AddBroken();
  DbObjId first = Add({"First", 5, nullptr});
  for (int32_t i = 0; i < 22; i++) AddBroken();
  Add({"Second", 5, nullptr});
  Start();
  ASSERT_EQ(held->SetupPromotion(0), 1);
  EXPECT_EQ(held->GetCurrentId(), first);
  EXPECT_EQ(held->SetupPromotion(1), 0);
  EXPECT_TRUE(LoggedText("PromoRotation::NextValid cannot find valid promotion."));
  EXPECT_EQ(held->GetCurrent(), nullptr);
  ASSERT_EQ(held->SetupPromotion(0), 1);
  EXPECT_EQ(held->GetCurrentId(), first);
}

// Each promotion of the directory in name order, checked on its own.
struct Checked {
  std::string name;
  ZelStatus status;
};

// Type 4's Data is downloaded: only one name in "/Recording/TmsId" may be
// looked up, never a path, and a name is not a prefix of a longer id.
TEST_F(PromoTest, AVideoPromotionNamesOneRecordingByItsTmsId) {
  DbObjId station = NewStation("KPRO");
  DbObjId recording = NewRecording(1, NewProgram(1, -1), station, today + 1, 3600, 1800, 0);
  ASSERT_EQ(Tx([&] {
              return NmPath::LinkMakingDirectories(pool, "/Recording/TmsId/EP123:00009:00999:3", recording.idFile);
            }),
            0);
  struct Case {
    const char* data;
    bool name;  // one name component
    ZelStatus want;
  };
  const Case cases[] = {
      {"EP12", true, errPromoNoRecording},
      {"EP999", true, errPromoNoRecording},
      {"", false, errPromoNoRecording},
      {nullptr, false, errPromoNoRecording},
      {"..", false, errPromoNoRecording},
      {".", false, errPromoNoRecording},
      {"../TmsId/EP123", false, errPromoNoRecording},
      {"EP123/..", false, errPromoNoRecording},
      {"/Recording/TmsId/EP123", false, errPromoNoRecording},
      {"EP123", true, 0},
      {"EP123:00009:00999:3", true, 0},
  };
  for (const Case& c : cases) Add({"Movie", 4, c.data});
  Start();
  ref<PromoReader> reader = new (pool) PromoReader(pool);
  reader->Restart();
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data ? c.data : "<none>");
    EXPECT_EQ(FPromoTmsName(c.data), c.name);
    ref<DbMenuItem> item;
    ASSERT_EQ(reader->Next(pool, &item), 0);
    held->SetCurrent(item.get());
    globals->SetCurrentRecording(nullptr, nullptr);
    EXPECT_EQ(held->Validate(), c.want);
    EXPECT_EQ(globals->GetCurrentRecording() != nullptr, c.want == 0);
    if (c.want) continue;
    EXPECT_EQ(globals->GetCurrentRecording()->GetObjectRef(), recording);
    EXPECT_EQ(held->GetPlayHint(), PromoRotation::kPlayHintPlay);
  }
  held->OnPlay();
  EXPECT_EQ(held->sounds, std::vector<int32_t>{7});
  ASSERT_EQ(held->gotos.size(), 1u);
  EXPECT_EQ(held->gotos[0].id, PromoRotation::kPlaybackContext);
  EXPECT_EQ(held->gotos[0].argument, PromoRotation::kPlaybackArgument);
  // The set-up walks to the first that resolves.
  ASSERT_EQ(held->SetupPromotion(1), 1);
  EXPECT_EQ(Name(), "Movie");
  ASSERT_EQ(held->Validate(), 0);
}

TEST_F(PromoTest, ShowcaseAndClipPromotionsThatDoNotResolveAreNotShown) {
  struct Case {
    Promo promo;
    ZelStatus want;
    bool zeroLength;
  };
  const std::string longIdent(49, 'a');
  const Case cases[] = {
      {{"Empty", 1, ""}, errPromoNoObject, true},
      {{"None", 1, nullptr}, errPromoNoObject, true},
      {{"Long", 1, longIdent.c_str()}, errPromoNoObject, false},
      {{"Clip", 2, "nothing"}, errPromoClipNotFound, false},
      {{"Find", 3, nullptr}, errPromoFindActions, false},
  };
  for (const Case& c : cases) Add(c.promo);
  Start();
  ref<PromoReader> reader = new (pool) PromoReader(pool);
  reader->Restart();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.promo.displayName);
    ref<DbMenuItem> item;
    ASSERT_EQ(reader->Next(pool, &item), 0);
    held->SetCurrent(item.get());
    Logged();
    EXPECT_EQ(held->Validate(), c.want);
    EXPECT_EQ(LoggedText("PromoRotation::GetIdFromData zero len string"), c.zeroLength);
    EXPECT_EQ(held->Execute(), errPromoNotValid);
  }
  EXPECT_EQ(held->bonks, 5);
  EXPECT_TRUE(held->gotos.empty());
  held->Next();
  EXPECT_EQ(held->SetupPromotion(0), 0);
}

// The listing runs once through the directory from a reader of its own;
// afterwards the rotation has no promotion and the next set-up moves on.
TEST_F(PromoTest, TheStatusViewListsEveryPromotionAndDropsTheCurrentOne) {
  Add({"Alpha", 5, nullptr});
  Add({"Stale", 5, nullptr}, today);
  Add({"Finder", 3, nullptr});
  DbObjId b = Add({"Beta", 6, nullptr});
  Start();
  ASSERT_EQ(held->SetupPromotion(0), 1);
  held->ShowStatusView();
  EXPECT_EQ(held->dialogTitle, "MenuItem Back Door");
  const std::string& text = held->dialogText;
  EXPECT_EQ(text.find("NowGmt=" + std::to_string(today) + ", Date="), 0u) << text;
  EXPECT_NE(text.find("Reads:1 \"Alpha\" type=Unknown uniqueName=<u-Alpha> data=<> expire=99999\nStatus:"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Reads:2 \"Finder\" type=FindActions"), std::string::npos) << "the expired name was read";
  EXPECT_NE(text.find("\nStatus:" + std::string(ZelErrorName(errPromoFindActions)) + "\n\n"), std::string::npos);
  EXPECT_NE(text.find("Reads:1 \"Beta\""), std::string::npos);
  EXPECT_EQ(text.find("Stale"), std::string::npos);
  EXPECT_EQ(held->GetCurrent(), nullptr);
  ASSERT_EQ(held->SetupPromotion(0), 1);
  EXPECT_EQ(held->GetCurrentId(), b);
}

}  // namespace

namespace {

std::string DumpOf(BaseContext* screen) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  {
    ZelDumper dumper(f);
    screen->DumpState(&dumper);
  }
  fclose(f);
  std::string out(text, size);
  free(text);
  return out;
}

// The central menu's stand-in holds a rotation: it shows the promotion's
// name and play hint on entry, and PLAY runs it.
TEST_F(PromoTest, TheCentralMenuShowsThePromotionAndPlayRunsIt) {
  DbObjId recording = NewRecording(1, NewProgram(1, -1), NewStation("KPRO"), today + 1, 3600, 1800, 0);
  ASSERT_EQ(Tx([&] {
              return NmPath::LinkMakingDirectories(pool, "/Recording/TmsId/EP123:00009:00999:3", recording.idFile);
            }),
            0);
  DbObjId movie = Add({"Movie", 4, "EP123"});
  contexts->FindContextStatus(PromoRotation::kPlaybackContext)->rowM.factory = rectest::MakeProbeScreen;
  ref<BaseContext> central;
  ASSERT_EQ(MakeCentralStandInContext(&central, pool, FindContextRow(kContextMainMenu)), 0);
  ASSERT_EQ(central->Initialize(), 0);
  ContextArgs args;
  central->Enter(&args, 0, nullptr);
  const std::string dump = DumpOf(central.get());
  EXPECT_NE(dump.find("Movie"), std::string::npos) << dump;
  EXPECT_NE(dump.find("0x2a001b"), std::string::npos) << dump;
  central->OnRemoteEvent(0, kKeyPlay, nullptr);
  EXPECT_EQ(contexts->GetCurrentContextId(), PromoRotation::kPlaybackContext);
  ASSERT_FALSE(PromoEvents().empty());
  EXPECT_EQ(PromoEvents().back().Word(5), 3u);
  EXPECT_EQ(PromoEvents().back().Word(1), movie.idFile);
}

}  // namespace

namespace {

// Keeps what it was entered with.
class ArgsScreen : public VxContext {
 public:
  explicit ArgsScreen(const ContextRow* row) : VxContext(row) {}
  void Enter(ContextArgs* args, int32_t, BaseContext*) override {
    argument = args ? args->argument : -1;
    object = args ? args->object : nullptr;
  }
  int32_t argument = -1;
  ref<ZelCore> object;
};

ZelStatus MakeArgsScreen(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ArgsScreen(row);
  return 0;
}

// A showcase, a package or an item of either opens its screen with
// argument 108 and the object's type; anything else opens nothing.
TEST_F(PromoTest, PromoExecuteOpensShowcasesAndPackagesInTheirScreens) {
  auto item = [&](uint16_t parentType, uint16_t itemType, DbAttrId list) {
    DbObjId id = DbNullObjId;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> parent, child;
                if (ZelStatus s = DbDatabase::CreateObject(pool, parentType, &parent)) return s;
                if (ZelStatus s = DbDatabase::CreateSubobject(pool, itemType, parent.get(), &child)) return s;
                parent->AddObject(list, child.get());
                id = child->GetObjIdOf();
                return kZelOk;
              }),
              0);
    return id;
  };
  struct Case {
    DbObjId object;
    ZelStatus want;
    int32_t screen;
    uint16_t type;
    int32_t fItem;
  };
  const Case cases[] = {
      {DbObjId{Make(18, [](DbObject*) {}), -1}, 0, PromoRotation::kShowcaseContext, 18, 0},
      {item(18, 19, DbShowcaseBaseData::kAttrItem), 0, PromoRotation::kShowcaseContext, 19, 1},
      {DbObjId{Make(20, [](DbObject*) {}), -1}, 0, PromoRotation::kPackageContext, 20, 0},
      {item(20, 21, DbPackageBaseData::kAttrItem), 0, PromoRotation::kPackageContext, 21, 1},
      {NewProgram(0, -1), errPromoTypeNotHandled, 0, 0, 0},
      {DbNullObjId, errPromoNothingToShow, 0, 0, 0},
  };
  for (int32_t id : {PromoRotation::kShowcaseContext, PromoRotation::kPackageContext})
    contexts->FindContextStatus(id)->rowM.factory = MakeArgsScreen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    contexts->GotoContext(kProbeContext, 0, nullptr);
    EXPECT_EQ(PromoRotation::PromoExecute(pool, c.object), c.want);
    if (c.want) {
      EXPECT_EQ(contexts->GetCurrentContextId(), kProbeContext);
      continue;
    }
    ASSERT_EQ(contexts->GetCurrentContextId(), c.screen);
    auto* opened = static_cast<ArgsScreen*>(contexts->FindContextStatus(c.screen)->screenM.get());
    EXPECT_EQ(opened->argument, PromoContextParams::kTransitionArgument);
    auto* params = static_cast<PromoContextParams*>(opened->object.get());
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->nTypeCodeM, c.type);
    EXPECT_EQ(params->fItemM, c.fItem);
    EXPECT_EQ(params->idObjectM, c.object);
    // As the showcase and package screens read it.
    PromoTarget target;
    ASSERT_EQ(ReadPromoTarget(opened->object.get(), &target), 1);
    EXPECT_EQ(target.typeCode, c.type);
    EXPECT_EQ(target.itemFlag, c.fItem);
    EXPECT_EQ(target.object, c.object);
  }
  PromoTarget none;
  EXPECT_EQ(ReadPromoTarget(Text("not a promotion").get(), &none), 0);
  EXPECT_TRUE(LoggedText("PromoRotation::PromoExecute unknown type"));
}

}  // namespace
