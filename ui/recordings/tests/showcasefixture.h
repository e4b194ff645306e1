/*
 * Runs the showcase and package screens as probes inside a test database, with plain landings in
 * place of the screens around them. SetUp swaps the factories in the context rows, so the context
 * manager itself builds the test classes. A test writes its containers through Showcase or
 * Package, then enters through EnterFromMenu, EnterByPromo or a plain context switch. Results come
 * back by three routes: gRecord for calls the probes caught, LandingOf for how a neighbouring
 * screen was entered, and Events for what was posted to the usage log.
 */
#pragma once
// The showcase and package screens' box: the recording screens' box with
// showcases, packages and their items written through the database, a
// recorded clip for clip lists, stand-ins for the screens they open (which
// keep what they were given) and probe screens that record sounds, refusals
// and offer forms instead of playing or running them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/core/dbthreadstate.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbclipplaylist.h"
#include "db/schema/dbimage.h"
#include "db/schema/dbleadgeneration.h"
#include "db/schema/dbpackage.h"
#include "db/schema/dbpackageitem.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowcase.h"
#include "db/schema/dbshowcaseitem.h"
#include "mfs/nmpath.h"
#include "runtime/zeltime.h"
#include "ui/recordings/packagecontext.h"
#include "ui/recordings/showcasecontext.h"
#include "ui/recordings/tests/recfixture.h"

namespace showcasetest {

// What the screens under test did instead of sounding, waiting or running
// the offer form.
struct Record {
  int32_t bonks = 0;
  std::vector<int32_t> sounds;
  std::vector<int32_t> pauses;
  std::vector<DbObjId> offers;
  // An input, not a result: what RunOfferForm returns to the screen. The default 0 stands for
  // nothing chosen, after which the showcase screen shows itself again.
  int32_t offerAnswer = 0;
  int32_t noProgramDialogs = 0;
  // Also an input, returned by FBackdoorsEnabled; it is not a count like the member above.
  int32_t backdoors = 0;
};
// Being inline, this is one object for the whole test program, and the probes reach it without a
// pointer to the fixture. SetUp replaces it, or counts would carry over into the next test.
inline Record gRecord;

// The base is a parameter so that the same hooks serve both screens. Each override needs a
// matching virtual in Base, so a screen that lacks one of them does not compile.
template <class Base>
class Probe : public Base {
 public:
  explicit Probe(const ContextRow* row) : Base(row) {}

 protected:
  void PlayBonk() override { gRecord.bonks++; }
  void PlaySound(int32_t effect) override { gRecord.sounds.push_back(effect); }
  void Pause(int32_t ticks) override { gRecord.pauses.push_back(ticks); }
  int32_t RunOfferForm(const DbObjId& offer) override {
    gRecord.offers.push_back(offer);
    return gRecord.offerAnswer;
  }
  int32_t FBackdoorsEnabled() override { return gRecord.backdoors; }
  void ShowNoProgramDialog() override { gRecord.noProgramDialogs++; }
};

// Each instantiation is a plain function, so its address can be stored as a context row's factory.
template <class Screen>
ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) Probe<Screen>(row);
  return 0;
}

// A screen the showcase screens open or return to: keeps how it was entered.
// As the showcases list it offers its chosen showcase.
class Landing : public VxContext, public ShowcaseChooser {
 public:
  explicit Landing(const ContextRow* row) : VxContext(row) {}
  // An entry without arguments gives argument 0 and a null object, so an argument of -1 means the
  // landing was never entered. The reference in given keeps the object alive after the switch that
  // brought it.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) override {
    VxContext::Enter(args, previousId, previous);
    entries++;
    from = previousId;
    argument = args ? args->argument : 0;
    given = args ? args->object : nullptr;
  }
  DbObjId GetChosenShowcase() const override { return chosen; }
  int32_t entries = 0, from = -1, argument = -1;
  ref<ZelCore> given;
  // A test sets this while the landing is current and before it goes to context 4, since the
  // showcase screen takes its showcase from the list it was entered from.
  DbObjId chosen = DbNullObjId;
};

inline ZelStatus MakeLanding(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) Landing(row);
  return 0;
}

// A promotion's argument as the promotion code hands it over.
class TestPromo : public ZelCore {
 public:
  explicit TestPromo(const PromoTarget& t) : ZelCore(kOwnerOsd), target(t) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }
  PromoTarget target;
};

// Returns 0 and leaves out untouched for null or an object of another class, as dynamic_cast gives
// null for both.
inline int32_t ReadTestPromo(ZelCore* params, PromoTarget* out) {
  auto* promo = dynamic_cast<TestPromo*>(params);
  if (!promo) return 0;
  *out = promo->target;
  return 1;
}

// One entry of a showcase or package.
struct ItemShape {
  // A null, zero or empty member leaves its attribute out of the item. ItemShape{} therefore
  // writes an expiry and nothing else, which the showcase screen reports as type 0.
  const char* name = nullptr;
  int32_t days = 1;  // expires this many days from now (negative: expired)
  DbObjId program = DbNullObjId;
  uint32_t package = 0;
  uint32_t offer = 0;
  std::vector<const char*> clips;  // a clip list with these identifiers
  const char* affiliation = nullptr;

  // The setters return the shape itself, so they chain on a temporary, as in ProgramItem("Old",
  // program).Expiring(-1). The result has to be copied within the same expression, which the brace
  // lists of items do.
  ItemShape& Expiring(int32_t d) { return days = d, *this; }
  ItemShape& WithClips(std::vector<const char*> c) { return clips = std::move(c), *this; }
  ItemShape& On(const char* a) { return affiliation = a, *this; }
  ItemShape& WithPackage(uint32_t p) { return package = p, *this; }
};
// No item type is stored anywhere: this helper and the three below differ just in which reference
// or list they fill.
inline ItemShape ProgramItem(const char* name, const DbObjId& program) {
  ItemShape s;
  s.name = name;
  s.program = program;
  return s;
}
inline ItemShape PackageItem(const char* name, uint32_t package) {
  ItemShape s;
  s.name = name;
  s.package = package;
  return s;
}
inline ItemShape OfferItem(const char* name, uint32_t offer) {
  ItemShape s;
  s.name = name;
  s.offer = offer;
  return s;
}
inline ItemShape ClipItem(const char* name, std::vector<const char*> clips) {
  ItemShape s;
  s.name = name;
  s.clips = std::move(clips);
  return s;
}

struct ShowcaseBox : rectest::RecBox {
  // Contexts that get a Landing. The tests use 3 as the showcases list, 40 as the program actions,
  // 113 as the clips screen, and 6, 7 and 121 as places to come from or go to.
  static constexpr int32_t kLandings[] = {3, 6, 7, 40, 113, 121};
  static constexpr RmId kNoShowcaseTextId = ShowcaseContext::kNoShowcaseText;

  void SetUp() override {
    // Set ahead of the base set-up, so whatever reads the variable there already finds 0.
    setenv("MFS_HOLDOFF_SECONDS", "0", 1);
    RecBox::SetUp();
    gRecord = Record{};
    // The swap has to come before a test enters the context, because a screen once built stays in
    // screenM and is used again on later visits.
    contexts->FindContextStatus(4)->rowM.factory = MakeProbe<ShowcaseContext>;
    contexts->FindContextStatus(5)->rowM.factory = MakeProbe<PackageContext>;
    for (int32_t id : kLandings) contexts->FindContextStatus(id)->rowM.factory = MakeLanding;
    SetPromoTargetReader(ReadTestPromo);
    SetMenuShowcase(DbNullObjId);
    program = NewProgram(0, -1);
    station = NewStation("KSHO");
  }
  void TearDown() override {
    SetPromoTargetReader(nullptr);
    SetMenuShowcase(DbNullObjId);
    // Leaves the current screen while the box is still whole: leaving a displayed showcase posts a
    // usage event, which needs the sink and contexts that the base tear-down follows.
    contexts->GotoContext(kProbeContext, 0, nullptr);
    RecBox::TearDown();
    unsetenv("MFS_HOLDOFF_SECONDS");
  }

  // The offset is computed in 64 bits because a single day in nanoseconds, 86400 x 10^9, is far
  // beyond 32 bits. Negative days give a moment in the past, which is how expired items are made.
  static void DaySeconds(int32_t daysFromNow, int32_t* day, int32_t* seconds) {
    ZelTime t;
    t.SetNow();
    (t + ZelTime(int64_t{daysFromNow} * 86400 * ZelTime::kNsPerSec)).ToDaySeconds(day, seconds);
  }
  // A reference to the primary object fsid, as the cache's save writes it.
  static void Link(DbObject* o, DbAttrId attr, uint32_t fsid) {
    // The switch is on for this one write. It goes back to off rather than to its earlier value,
    // so Link must not be called inside another stretch of cache saving.
    DbSetCacheSave(true);
    o->SetObjId(attr, DbObjId{fsid, -1});
    DbSetCacheSave(false);
  }

  // The attribute ids of a ShowcaseItem (Data = DbShowcaseItemBaseData) or
  // a PackageItem.
  template <class Data>
  static void FillItem(DbObject* owner, DbObject* item, const ItemShape& shape) {
    int32_t day = 0, seconds = 0;
    DaySeconds(shape.days, &day, &seconds);
    item->SetInt(Data::kAttrExpirationDate, day);
    item->SetInt(Data::kAttrExpirationTime, seconds);
    if (shape.name) item->SetStringUtf8(Data::kAttrName, shape.name);
    if (shape.affiliation) item->SetStringUtf8(Data::kAttrAffiliation, shape.affiliation);
    // Just the file id is passed on; Link adds the -1 that refers to the primary object.
    if (shape.program.idFile) Link(item, Data::kAttrProgram, shape.program.idFile);
    if (shape.package) Link(item, Data::kAttrPackage, shape.package);
    if (shape.offer) Link(item, Data::kAttrLeadGeneration, shape.offer);
    // Without identifiers no list is created, so the item has no clip list rather than an empty
    // one.
    if (!shape.clips.empty()) {
      ref<DbObject> list;
      // The list is a subobject of the showcase or package, not of the item, which merely refers
      // to it. ASSERT_EQ returns from the function it is in, which is why FillItem returns void.
      ASSERT_EQ(DbDatabase::CreateSubobject(pool, DbClipPlayListBaseData::kTypeCode, owner, &list), 0);
      list->SetStringUtf8(DbClipPlayListBaseData::kAttrName, "Clips");
      for (const char* c : shape.clips) list->AddStringUtf8(DbClipPlayListBaseData::kAttrClipToPlay, c);
      item->AddObject(Data::kAttrClipPlayList, list.get());
    }
  }

  // A showcase (or package) of the entries; the ids of its items in order.
  struct Made {
    uint32_t fsid = 0;
    std::vector<DbObjId> items;
    DbObjId Ref() const { return DbObjId{fsid, -1}; }
  };
  struct Look {
    int32_t infoBalloon;
    const char* serverId;
    const char* dataSet;
    uint32_t banner;
    // Zero and null are the values for "not given": MakeOwner then skips the attribute, which
    // differs from writing an empty one.
    Look(int32_t i = 0, const char* s = nullptr, const char* d = nullptr, uint32_t b = 0)
        : infoBalloon(i), serverId(s), dataSet(d), banner(b) {}
  };
  template <class OwnerData, class ItemData>
  static Made MakeOwner(const char* name, const std::vector<ItemShape>& shapes, const Look& look) {
    Made made;
    // The owner and its items are written in one transaction. The owner comes first because items
    // are created as its subobjects, and each item is filled before it is added to the owner's
    // list.
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> owner;
                if (ZelStatus s = DbDatabase::CreateObject(pool, OwnerData::kTypeCode, &owner)) return s;
                owner->SetStringUtf8(OwnerData::kAttrName, name);
                if (look.infoBalloon) owner->SetInt(OwnerData::kAttrInfoBalloon, look.infoBalloon);
                if (look.serverId) owner->SetStringUtf8(OwnerData::kAttrServerId, look.serverId);
                if (look.banner) Link(owner.get(), OwnerData::kAttrBanner, look.banner);
                for (const ItemShape& shape : shapes) {
                  ref<DbObject> item;
                  if (ZelStatus s = DbDatabase::CreateSubobject(pool, ItemData::kTypeCode, owner.get(), &item))
                    return s;
                  FillItem<ItemData>(owner.get(), item.get(), shape);
                  owner->AddObject(OwnerData::kAttrItem, item.get());
                  made.items.push_back(item->GetObjIdOf());
                }
                // Taken last, so fsid stays 0 if creating the owner or an item failed.
                made.fsid = owner->GetFsId();
                return kZelOk;
              }),
              0);
    // A second transaction reopens the object by its fsid. SetDataSet uses the showcase's
    // attribute id whatever OwnerData is, so a data set belongs in a showcase's Look.
    if (look.dataSet) SetDataSet(made.fsid, look.dataSet);
    return made;
  }
  static void SetDataSet(uint32_t fsid, const char* name) {
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                if (ZelStatus s = DbDatabase::OpenPrimaryObject(pool, fsid, &o)) return s;
                o->SetStringUtf8(DbShowcaseBaseData::kAttrDataSetName, name);
                return kZelOk;
              }),
              0);
  }
  static Made Showcase(const char* name, const std::vector<ItemShape>& shapes, const Look& look) {
    return MakeOwner<DbShowcaseBaseData, DbShowcaseItemBaseData>(name, shapes, look);
  }
  static Made Showcase(const char* name, const std::vector<ItemShape>& shapes) { return Showcase(name, shapes, Look()); }
  static Made Package(const char* name, const std::vector<ItemShape>& shapes, const Look& look) {
    return MakeOwner<DbPackageBaseData, DbPackageItemBaseData>(name, shapes, look);
  }
  static Made Package(const char* name, const std::vector<ItemShape>& shapes) { return Package(name, shapes, Look()); }
  static uint32_t Offer() { return Make(DbLeadGenerationBaseData::kTypeCode, [](DbObject*) {}); }
  static uint32_t Picture() {
    // The file is stored first because the image object refers to it by id.
    const uint32_t file = PutFile(uitest::UiVolume::Picture(0x1c001a));
    return Make(DbImageBaseData::kTypeCode, [file](DbObject* o) {
      o->SetInt(DbImageBaseData::kAttrFormat, 2);
      o->AddFile(DbImageBaseData::kAttrFile, file);
      o->SetStringUtf8(DbImageBaseData::kAttrName, "banner");
    });
  }

  // A recorded clip named path ("/Clips/Auth/<identifier>"): its recording
  // is complete, written raw as the recorder leaves it.
  uint32_t RecordedClip(const char* path) {
    DbObjId recording = NewRecording(1, program, station, 12000, 3600, 1800, 5);
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                if (ZelStatus s = DbDatabase::OpenPrimaryObject(pool, recording.idFile, &o)) return s;
                o->SetInt(DbRecordingBaseData::kAttrState, 4);
                return kZelOk;
              }),
              0);
    uint32_t fsid = Make(DbClipBaseData::kTypeCode, [](DbObject* o) { o->SetInt(DbClipBaseData::kAttrAuthorized, 1); });
    // The path needs the clip's fsid, so it is linked after the object exists. Its last part is
    // the identifier clip lists use: "/Clips/Auth/trailer" is found as "trailer".
    EXPECT_EQ(Tx([&] { return NmPath::LinkMakingDirectories(pool, path, fsid); }), 0);
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                if (ZelStatus s = DbActive::OpenObject(pool, fsid, -1, &o)) return s;
                // Set around the one reference write and cleared before o goes out of scope, so no
                // pointer to the object is left behind.
                DbSetIndexedObject(o.get());
                o->SetObjId(DbClipBaseData::kAttrRecording, recording);
                DbSetIndexedObject(nullptr);
                return kZelOk;
              }),
              0);
    manager->Flush();
    return fsid;
  }

  template <class Screen = ShowcaseContext>
  Screen* ScreenOf(int32_t id) {
    // Null for an unknown id, a screen not built yet or one of another class. LandingOf(3) is thus
    // null until context 3 has been entered, so tests go there before they set chosen.
    ContextStatus* status = contexts->FindContextStatus(id);
    return status && status->screenM ? dynamic_cast<Screen*>(status->screenM.get()) : nullptr;
  }
  ShowcaseContext* Showcase() { return ScreenOf<ShowcaseContext>(4); }
  PackageContext* PackageScreen() { return ScreenOf<PackageContext>(5); }
  Landing* LandingOf(int32_t id) { return ScreenOf<Landing>(id); }
  int32_t Current() { return contexts->GetCurrentContextId(); }

  // From the central menu (the probe screen) to the showcase it offers.
  void EnterFromMenu(const DbObjId& showcase) {
    // The showcase is set first because the screen asks for it on entry. This does not go to the
    // menu itself: a test that is elsewhere switches to kProbeContext beforehand.
    SetMenuShowcase(showcase);
    contexts->GotoContext(4, 0, nullptr);
  }
  // Through a promotion's argument from screen from.
  void EnterByPromo(int32_t from, int32_t target, int32_t typeCode, const DbObjId& object) {
    contexts->GotoContext(from, 0, nullptr);
    // The middle field is 1 for types 19 and 21. The tests use 19 for a single item, which opens
    // at once, and 18 for a whole showcase, which shows its list.
    PromoTarget params{typeCode, typeCode == 19 || typeCode == 21 ? 1 : 0, object};
    ref<TestPromo> promo = new (pool) TestPromo(params);
    contexts->GotoContext(target, ShowcaseBaseContext::kPromoArgument, promo.get());
  }
  // The titles of the screen's rows.
  static std::vector<std::string> Titles(ShowcaseBaseContext* view) {
    std::vector<std::string> out;
    ListControl* list = view->GetTitleList();
    for (int32_t i = 0; i < list->GetItemCount(); i++) {
      const ZelString* s = list->GetString(i);
      // A row without a string becomes "", so positions in the result still match the rows.
      out.push_back(s ? s->Utf8() : "");
    }
    return out;
  }
  // The showcase (5), package (6) or item (18) events posted so far.
  std::vector<EvtEvent> Events(int32_t subCode) { return sink->With(static_cast<uint32_t>(subCode) << 16 | 45); }
  static std::string ServerIdOf(const EvtEvent& e) {
    std::string out;
    // The id fills bytes 5 to 20 and ends at the first zero. A 20-letter id comes back as its
    // first 15 letters, in bytes 5 to 19, with the zero in byte 20.
    for (int32_t i = 5; i < 21 && e.Byte(i); i++) out.push_back(static_cast<char>(e.Byte(i)));
    return out;
  }
  void Key(int32_t key) {
    // The current screen is looked up for each key, so after a key that opens another screen the
    // next one goes there.
    if (BaseContext* current = contexts->GetCurrentContext()) current->OnKey(key);
  }

  DbObjId program = DbNullObjId;
  DbObjId station = DbNullObjId;
};

}  // namespace showcasetest
