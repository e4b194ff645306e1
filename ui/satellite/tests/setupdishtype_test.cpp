// The dish type page through the real navigation tables and database: what
// each choice stores and logs, the check mark, LEFT by sequence, and a
// store that fails on the disk.
#include "ui/satellite/setupdishtype.h"

#include "db/core/dbstatus.h"
#include "ui/framework/listcontrol.h"
#include "ui/satellite/tests/dishfixture.h"

namespace {

using dishtest::Port;

// Drives the dish type page by keys and reads back what it left in the database, the log and the
// navigation. A test first stores a dish, then opens the page at a menu item, so that the starting
// row comes from the stored value, and then sends keys. Items 175 and 198 both lead to this page
// but differ in what LEFT does. For the failure case, a subclass put in through the context
// table's factory makes a chosen number of stores fail.
class DishTypeTest : public dishtest::DishBox {
 protected:
  // Resetting to 173 first puts a known item below the page, which is where LEFT from item 175
  // must land.
  SetupDishType* Open(int32_t item) {
    navigation->ResetTo(173);
    navigation->GotoMenuItem(item, nullptr);
    // EXPECT, not ASSERT: gtest's fatal checks need a function returning void, and this one
    // returns the page.
    EXPECT_EQ(contexts->GetCurrentContextId(), SetupDishType::kContextId);
    return static_cast<SetupDishType*>(contexts->GetCurrentContext());
  }
};

TEST_F(DishTypeTest, EachChoiceStoresItsDishSwitchKindAndPortMap) {
  struct Case {
    int32_t row;
    int32_t dish, connection;
    // Each bigger dish keeps the smaller one's rows and adds one, giving 1, 2 and 3 rows. All are
    // fewer than the four stored beforehand, so a leftover row would fail the comparison.
    std::vector<std::vector<int32_t>> ports;
    const char* log;
  } cases[] = {
      {0, 1, 2, {{0, 0, 3, 1, 2, 2}}, "Satellite Setup: Single Dish Type"},
      {1, 2, 1, {{0, 0, 3, 1, 2, 2}, {3, 0, 3, 3, 2, 4}}, "Satellite Setup: Dual Dish Type"},
      {2, 3, 1, {{0, 0, 3, 1, 2, 2}, {3, 0, 3, 3, 2, 4}, {2, 0, 0, 0, 2, 4}}, "Satellite Setup: Triple Dish Type"},
  };
  for (const Case& c : cases) {
    // An earlier, longer map is replaced, not added to.
    Store(2, 0, {{7, 1, 9, 1, 9}, {8, 1, 9, 1, 9}, {9, 1, 9, 1, 9}, {10, 1, 9, 1, 9}});
    SetupDishType* page = Open(175);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetMarkedRow(), 1) << "the mark follows the stored dish";
    EXPECT_EQ(page->GetSelection(), 1);
    while (page->GetSelection() > c.row) page->OnKey(kKeyUp);
    while (page->GetSelection() < c.row) page->OnKey(kKeyDown);
    // The result is dropped here; the check after SELECT calls this again for its own messages.
    Logged();
    page->OnKey(kKeySelect);
    EXPECT_EQ(page->GetMarkedRow(), c.row);
    Stored s = Read();
    EXPECT_EQ(s.dish, c.dish) << c.row;
    EXPECT_EQ(s.connection, c.connection) << c.row;
    EXPECT_EQ(s.ports, c.ports) << c.row;
    EXPECT_TRUE(Has(Logged(), c.log)) << c.row;
    EXPECT_EQ(navigation->GetCurrentItem(), 176) << "on to the next step";
    EXPECT_EQ(dialogs->shown, 0);
  }
}

TEST_F(DishTypeTest, LeftGoesBackOnlyOnTheFirstSequence) {
  Store(3, 1, {});
  SetupDishType* page = Open(198);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetMarkedRow(), 2);
  page->OnKey(kKeyLeft);
  EXPECT_EQ(contexts->GetCurrentContextId(), SetupDishType::kContextId);
  EXPECT_EQ(navigation->GetCurrentItem(), 198);
  page->OnKey(kKeyDown);  // past the end: refused, nothing moves
  EXPECT_EQ(page->GetSelection(), 2);
  page = Open(175);
  page->OnKey(kKeyLeft);
  EXPECT_NE(contexts->GetCurrentContextId(), SetupDishType::kContextId);
  EXPECT_EQ(navigation->GetCurrentItem(), 173);
  // RIGHT chooses as SELECT does.
  page = Open(175);
  // Dish 3 is still stored, so the page opens on row 2; one UP gives row 1, which is dish 2.
  page->OnKey(kKeyUp);
  page->OnKey(kKeyRight);
  EXPECT_EQ(Read().dish, 2);
  EXPECT_EQ(navigation->GetCurrentItem(), 176);
}

// The store in the page's own job, failing as a database error would after
// part of its writes: the job's transaction must leave nothing behind.
class FailingStore : public SetupDishType {
 public:
  explicit FailingStore(const ContextRow* row) : SetupDishType(row) {}
  static ZelStatus Make(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
    *out = new (pool) FailingStore(row);
    return 0;
  }
  // Static, because the factory builds the page during navigation and the test must set the count
  // before an instance exists.
  static inline int32_t failures = 0;

 protected:
  ZelStatus StoreChoice(int32_t row) override {
    if (failures == 0) return SetupDishType::StoreChoice(row);
    // Counted outside the job, so one choice uses up one failure however often the job's body
    // runs.
    failures--;
    return DbRetryJob(pool, [&]() -> ZelStatus {
      DbTxnGuard guard;
      ZelStatus s = SaveDishType(this, row);
      // A real error passes through; success becomes errDbNotFound, so the transaction ends in
      // failure after the writes were made.
      return guard.End(s ? s : errDbNotFound);
    });
  }
  ZelMempool* pool = dishtest::DishBox::pool;
};

TEST_F(DishTypeTest, AFailedStoreIsShownAndChangesNothing) {
  Store(1, 2, {{0, 3, 1, 2, 2}});
  const Stored before = Read();
  // Must come before the page is opened, since that is when the factory is used.
  contexts->GetStatus(SetupDishType::kContextId)->rowM.factory = FailingStore::Make;
  FailingStore::failures = 1;
  SetupDishType* page = Open(175);
  ASSERT_NE(page, nullptr);
  page->OnKey(kKeyDown);
  page->OnKey(kKeyDown);
  page->OnKey(kKeySelect);
  EXPECT_EQ(dialogs->shown, 1) << "the internal-error dialog";
  EXPECT_EQ(contexts->GetCurrentContextId(), SetupDishType::kContextId) << "the viewer may try again";
  EXPECT_EQ(navigation->GetCurrentItem(), 175);
  EXPECT_EQ(page->GetMarkedRow(), 0) << "the mark stays with what is stored";
  const Stored after = Read();
  EXPECT_EQ(after.dish, before.dish);
  EXPECT_EQ(after.connection, before.connection);
  EXPECT_EQ(after.ports, before.ports);
  // The next try goes through.
  page->OnKey(kKeySelect);
  // The count is back at 0 and the highlight still on row 2, so the ordinary store runs and writes
  // dish 3.
  EXPECT_EQ(Read().dish, 3);
  EXPECT_EQ(Read().ports.size(), 3u);
  EXPECT_EQ(navigation->GetCurrentItem(), 176);
}

}  // namespace
