// Find by title over a real guide: a Title index and a Program index written
// with the guide's own formats, the lineup of the guide box, and the screen
// asking them through its own queries, row texts and next-showing look-up.
#include <algorithm>
#include <string>
#include <vector>

#include "db/core/dbnamepath.h"
#include "db/query/dbseriesstation.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "platform/clock.h"
#include "pvr/recorder/genremapper.h"
#include "ui/framework/uitime.h"
#include "ui/framework/listcontrol.h"
#include "ui/guide/findbynamecontext.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/watch/tests/guidebox.h"

namespace {

using guidetest::Bytes;
using guidetest::kHour;
using Ctx = FindByNameContext;

class Probe : public FindByNameContext {
 public:
  explicit Probe(const ContextRow* row) : FindByNameContext(row) {}
  void Type(const std::string& text) {
    for (char c : text) AddTitleChar(c);
  }
  void Genres(ZelCoreArray* genres) {
    vGenresM.Remove(0, vGenresM.Count());
    for (int32_t i = 0; i < genres->Count(); i++) vGenresM.Append(genres->Get(i).get());
  }

 protected:
  void PlayBonk() override {}
  void PlaySound(int32_t) override {}
  void Pause(int32_t) override {}
};

// A genre of the guide's genre table, by code.
class CodeGenre : public UniversalGenre {
 public:
  explicit CodeGenre(int32_t code) : codeM(code) {}
  void GetName(ref<ZelString>* out) override { *out = nullptr; }
  ZelStatus GetNameNoRetry(ref<ZelString>* out) override { return *out = nullptr, kZelOk; }
  int32_t GetCode() override { return codeM; }
  int32_t GetChildCount() override { return 0; }
  int32_t GetChildCode(int32_t) override { return 0; }
  int32_t FIsValid() override { return 1; }

 private:
  int32_t codeM;
};

struct FindByNameIndexTest : guidebox::GuideBox {
  void SetUp() override {
    GuideBox::SetUp();
    // The program-actions record reads the recording lists too.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool,
                           kDbCacheIndexReaders | kDbCacheChannelList | kDbCacheRecordingList | kDbCachePendingList |
                               kDbCacheEpisodiaList,
                           0, 0, &manager);
    // The box's clock a few minutes into the guide's day.
    offset = KeluClockOffset();
    KeluClockSetOffset(offset + (At(600).Value() - KeluClockNow()));
    // ALIEN on stations 0 and 1, ALPHA on station 1 (genre 200), BETA on
    // station 0; each airs in the afternoon.
    alien = NewSeries("ALIEN");
    alpha = NewSeries("ALPHA");
    beta = NewSeries("BETA");
    // The guide's 14:00 program on station 0 is an episode of BETA.
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> program;
                ref<DbSeries> series;
                if (ZelStatus s = DbProgram::Fetch(programs[0][14], &program)) return s;
                if (ZelStatus s = DbSeries::Fetch(beta, &series)) return s;
                program->SetSeries(series.get());
                return kZelOk;
              }),
              0);
    manager->Flush();
    std::vector<std::pair<DbObjId, std::vector<int32_t>>> airs = {{alien, {0, 1}}, {alpha, {1}}, {beta, {0}}};
    std::sort(airs.begin(), airs.end(), [](auto& a, auto& b) { return a.first.idFile < b.first.idFile; });
    std::vector<Bytes> entries;
    for (auto& [series, onStations] : airs)
      for (int32_t s : onStations) entries.push_back(ProgramEntry(series, (14 + s) * kHour, s));
    Build("Program", 8, DbCompareKey8, entries);
    std::string text = "\n" + Line("ALIEN", alien, "00") + Line("ALPHA", alpha, "01") + Line("BETA", beta, "00");
    Write("Title", Bytes(text.begin(), text.end()));
    manager->Flush();
    row = ContextRow{Ctx::kContextId, 0x60019, 2, nullptr};
    screen = new (pool) Probe(&row);
    ASSERT_EQ(screen->Initialize(), 0);
  }
  void TearDown() override {
    screen = nullptr;
    KeluClockSetOffset(offset);
    GuideBox::TearDown();
  }
  DbObjId NewSeries(const char* title) {
    ref<DbSeries> series;
    EXPECT_EQ(Commit([&]() { return DbSeries::New(Text(title), &series); }), 0);
    return series->GetObjectRef();
  }
  static std::string Line(const char* title, DbObjId series, const char* genres) {
    ref<ZelString> key;
    DbMakeTitleKey(&key, pool, Text(title).get());
    char id[16];
    snprintf(id, sizeof id, "%x", series.idFile);
    return std::string(key->Utf8()) + "\t" + id + "\t" + genres + "\n";
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    ListControl* list = screen->GetListControl();
    for (int32_t i = 0; i < list->GetItemCount(); i++) rows.push_back(list->GetString(i)->Utf8());
    return rows;
  }

  int64_t offset = 0;
  DbObjId alien, alpha, beta;
  ContextRow row;
  ref<Probe> screen;
};

TEST_F(FindByNameIndexTest, TheIndexGivesARowPerStationWithItsName) {
  screen->Type("A");
  // At and after the text: a row per station when a title airs on several.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"", "ALIEN on 10 S0", "ALIEN on 11 S1", "ALPHA", "BETA"}));
  screen->Type("LP");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"", "ALPHA", "BETA"}));
  screen->OnClear();
  screen->Type("THE B");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"", "BETA"}));
  screen->OnClear();
  screen->Type("Z");
  EXPECT_EQ(Rows(), (std::vector<std::string>{std::string(RmGetString(Ctx::kRmNoMatch)->Utf8())}));
}

TEST_F(FindByNameIndexTest, TheCategoryNarrowsTheIndexAndPagingUsesTheAnchor) {
  ZelCoreArray genres(pool, kOwnerZel);
  genres.Append(new (pool) CodeGenre(200));
  screen->Genres(&genres);
  genres.Remove(0, genres.Count());
  screen->Type("A");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"", "ALPHA"}));
  ZelCoreArray none(pool, kOwnerZel);
  screen->Genres(&none);
  screen->OnClear();
  screen->Type("B");
  // Back from BETA reaches the start: the first titles again.
  EXPECT_EQ(screen->OnListPage(1), 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ALIEN on 10 S0", "ALIEN on 11 S1", "ALPHA", "BETA"}));
}

TEST_F(FindByNameIndexTest, APickedTitleHasItsNextShowingOnItsStation) {
  screen->Type("BE");
  screen->FocusList(0);
  ASSERT_EQ(screen->GetListBehavior()->GetSelection(), 1);
  // Picking needs a context manager; the actions screen asks for the match.
  screen->OnSelectInList();
  ASSERT_TRUE(screen->GetChosenMatch());
  ref<ZelCore> info;
  ASSERT_EQ(screen->GetFindActionsInfo(&info), 0);
  auto* actions = dynamic_cast<FindActionsInfo*>(info.get());
  ASSERT_TRUE(actions);
  ASSERT_TRUE(actions->pShowingM);
  EXPECT_TRUE(actions->pShowingM->GetObjectRef() == showings[0][14]);
  EXPECT_EQ(actions->fNeighborUpM, 1);
  EXPECT_EQ(actions->fNeighborDownM, 0);
  // ALPHA's station has no showing of it in the guide: none, unchanged.
  screen->OnClear();
  screen->Type("ALP");
  screen->FocusList(0);
  screen->OnSelectInList();
  EXPECT_EQ(screen->GetFindActionsInfo(&info), 0x30001);
}

}  // namespace
