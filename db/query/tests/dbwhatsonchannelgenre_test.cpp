// The genre form of a channel's showings over a Showing index written here.
#include "db/query/dbwhatsonchannelgenre.h"

#include <gtest/gtest.h>

#include "db/query/tests/guideindexfixture.h"

namespace {

using namespace guidetest;

struct WhatsOnChannelGenreTest : ShowingIndexTest {
  // Station 0 airs genre 100 at hours 0, 2 and 3 and genre 200 at hour 1;
  // station 1 airs genre 100 at hour 1.
  void SetUp() override {
    ShowingIndexTest::SetUp();
    MakeDay(0, {programM, programM, programM, programM});
    MakeDay(1, {programM, programM});
    Build("Showing", 16, DbCompareKey12,
          {ShowingEntry(0, 0, 0, {0}), ShowingEntry(kHour, 0, 0, {1}), ShowingEntry(kHour, 1, 0, {0}),
           ShowingEntry(2 * kHour, 0, 0, {0}), ShowingEntry(3 * kHour, 0, 0, {2, 0})});
  }
  ref<DbChannelListItem> Channel(int32_t k) {
    ref<DbChannelList> list;
    EXPECT_EQ(Job([&] { return DbGetChannelList(&list); }), 0);
    ref<DbChannelListItem> item;
    EXPECT_EQ(list->GetChannelForStation(stations[k], false, 0, nullptr, &item), 0);
    return item;
  }
  // The hours of the first item and then of steps in direction, to the end.
  ZelStatus Walk(DbWhatsOnChannelGenreFilter* q, int32_t direction, std::vector<int32_t>* hours) {
    return Job([&]() -> ZelStatus {
      hours->clear();
      ref<DbQueryItem> item;
      if (ZelStatus s = q->FetchFirst(&item)) return s;
      while (item) {
        int32_t day = 0, seconds = 0;
        static_cast<DbWhatsOnChannelItem*>(item.get())->startM.ToDaySeconds(&day, &seconds);
        hours->push_back(seconds / kHour);
        ref<DbQueryItem> next;
        ZelStatus s = q->FetchNext(item.get(), direction, &next);
        if (s && s != errDbNotFound) return s;
        item = next;
      }
      return kZelOk;
    });
  }
  ref<DbWhatsOnChannelGenreFilter> Make(DbChannelListItem* channel, int32_t at) {
    return DbWhatsOnChannelGenreFilter::Create(pool, nullptr, 5, 1, 0, 1, 0, channel, At(at), 100);
  }
};

TEST_F(WhatsOnChannelGenreTest, OnlyTheChannelsShowingsOfTheGenreEitherWay) {
  struct Case {
    int32_t at, direction;
    std::vector<int32_t> hours;
  } cases[] = {
      {kHour + 600, 1, {2, 3}},  // hour 1 is another genre here, and hour 1 of station 1 is not listed
      {2 * kHour, 1, {2, 3}},    // a second before the time is searched from
      {kHour + 600, -1, {2, 0}},
      {0, -1, {0}},              // the top of the list
  };
  ref<DbChannelListItem> channel = Channel(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at << " " << c.direction);
    std::vector<int32_t> hours;
    ASSERT_EQ(Walk(Make(channel.get(), c.at).get(), c.direction, &hours), 0);
    EXPECT_EQ(hours, c.hours);
  }
}

TEST_F(WhatsOnChannelGenreTest, WithoutAChannelNothingIsListed) {
  std::vector<int32_t> hours;
  EXPECT_EQ(Walk(Make(nullptr, 0).get(), 1, &hours), errDbNotFound);
}

}  // namespace
