/*
 * Stores messages in a mounted database while the clock stands on a chosen day, then checks how
 * they are walked, counted, expired and scheduled. Each test fills a Shape and has Make commit it,
 * so the code under test reads stored objects rather than ones still in memory. Tests that need
 * counts or notice times create a manager, which is registered in PVRGlobals, and have it recount
 * before they look at its fields or at what the mail icon says. The clock is set before the
 * globals are created and its offset goes back to 0 at teardown.
 */
#include "ui/framework/messageiterator.h"

#include <gtest/gtest.h>

#include <vector>

#include "db/schema/dbmessageitem.h"
#include "platform/clock.h"
#include "pvr/recorder/messagemanager.h"
#include "pvr/recorder/pvrglobals.h"
#include "ui/framework/iconwellutils.h"
#include "ui/framework/tests/uifixture.h"

namespace {

constexpr int32_t kToday = 20000;  // the test's clock stands on this day

struct Messages : uitest::UiVolume {
  void SetUp() override {
    UiVolume::SetUp();
    At(kToday, 11 * 3600);
    PVRGlobals::Create();
  }
  void TearDown() override {
    // The globals let go of the manager before they are destroyed themselves.
    PVRGlobals::SetMessageManager(nullptr);
    PVRGlobals::Destroy();
    KeluClockSetOffset(0);
    UiVolume::TearDown();
  }
  // Moves the box's clock to day and second (the host clock runs on).
  static void At(int32_t day, int32_t second) {
    // Now() already includes the current offset, so the new one is the old plus the missing
    // distance. With an offset of 100 s, a reading of 500 s and 800 s wanted, it becomes 100 + 800
    // - 500 = 400 s.
    ZelTime host;
    host.Now();
    int64_t want = (int64_t{day} * 86400 + second) * ZelTime::kNsPerSec;
    KeluClockSetOffset(KeluClockOffset() + want - host.Value());
  }
  // The defaults give a live, unread board message: generated yesterday at 01:00, a read day of 0,
  // expiry ten days ahead and a display frequency of 28800 s, which is eight hours. A test changes
  // only what it is about.
  struct Shape {
    int32_t day = kToday - 1, second = 3600;
    std::vector<int32_t> destinations = {kDestinationBoard};
    int32_t readDay = 0, readSecond = 0, deleted = 0, flags = 0, expires = kToday + 10, frequency = 28800;
  };
  // The id is taken inside the commit, while the new object is at hand. If New fails, the
  // expectation reports it and the caller gets DbNullObjId.
  DbObjId Make(const Shape& s) {
    DbObjId id = DbNullObjId;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbMessageItem> m;
                ZelStatus st = DbMessageItem::New(s.day, s.second, &m);
                if (st != kZelOk) return st;
                for (int32_t d : s.destinations) m->AddDestination(d);
                m->SetDateRead(s.readDay);
                m->SetTimeRead(s.readSecond);
                m->SetDeleted(s.deleted);
                m->SetMessageFlags(s.flags);
                m->SetExpirationDate(s.expires);
                m->SetDisplayFrequency(s.frequency);
                id = m->GetObjectId();
                return kZelOk;
              }),
              0);
    return id;
  }
  std::vector<int32_t> Days(int32_t box) {
    std::vector<int32_t> days;
    MessageIterator it(pool, box);
    for (it.First(pool); it.FValid(); it.Next(pool)) days.push_back(it.GetCurrent(pool)->GetDateGenerated());
    return days;
  }
  ref<MessageManager> Manager() {
    ref<MessageManager> m(new (pool) MessageManager());
    PVRGlobals::SetMessageManager(m.get());
    return m;
  }
  static int64_t Seconds(const ZelTime& t) { return t.Value() / ZelTime::kNsPerSec; }
};

TEST_F(Messages, BoxesAreWalkedLastToFirst) {
  EXPECT_TRUE(Days(kMessageBoxBoard).empty());
  // Stored out of day order, so the expected result can only come from sorting by the day
  // generated, not from the order of insertion.
  for (int32_t day : {kToday - 3, kToday - 1, kToday - 2}) {
    Shape s;
    s.day = day;
    Make(s);
  }
  Shape both;
  both.day = kToday - 5;
  both.destinations = {kDestinationBoard, kDestinationNotice};
  Make(both);
  EXPECT_EQ(Days(kMessageBoxBoard), (std::vector<int32_t>{kToday - 1, kToday - 2, kToday - 3, kToday - 5}));
  EXPECT_EQ(Days(kMessageBoxNotices), (std::vector<int32_t>{kToday - 5}));
}

TEST_F(Messages, RecountCountsUnreadBoardMessagesAndTidies) {
  Shape unread;
  Make(unread);
  Shape read;
  read.readDay = kToday - 1;
  read.readSecond = 7200;
  Make(read);
  Shape deleted;
  deleted.deleted = 1;
  Make(deleted);
  // Unread and live, yet left out of the count of 3 below because it is addressed to the notices
  // as well.
  Shape both;
  both.destinations = {kDestinationBoard, kDestinationNotice};
  Make(both);
  // Expired but marked to stay until read: kept and counted.
  Shape keep;
  keep.expires = kToday - 1;
  keep.flags = 4;
  keep.day = kToday - 9;
  DbObjId kept = Make(keep);
  Shape gone;
  gone.expires = kToday - 1;
  gone.day = kToday - 8;
  Make(gone);
  Shape unstamped;
  // Recount gives such a message the current date and time, so its day moves from kToday - 7 to
  // kToday.
  unstamped.second = kMessageUnstamped;
  unstamped.day = kToday - 7;
  DbObjId stamp = Make(unstamped);

  ref<MessageManager> m = Manager();
  EXPECT_FALSE(HasNewMessages());
  m->Recount(false);
  EXPECT_EQ(m->nUnreadM, 3);  // unread, kept, unstamped
  EXPECT_TRUE(HasNewMessages());
  std::vector<int32_t> days = Days(kMessageBoxBoard);
  EXPECT_EQ(std::count(days.begin(), days.end(), kToday - 8), 0) << "the expired one went";
  EXPECT_EQ(std::count(days.begin(), days.end(), kToday - 9), 1);
  ref<DbMessageItem> stamped;
  ASSERT_EQ(Job([&]() { return DbMessageItem::Fetch(stamp, &stamped); }), 0);
  EXPECT_NE(stamped->GetTimeGenerated(), kMessageUnstamped);
  EXPECT_EQ(stamped->GetDateGenerated(), kToday);

  // Once read, the kept one goes at the next recount.
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbMessageItem> item;
              ZelStatus st = DbMessageItem::Fetch(kept, &item);
              if (st == kZelOk) item->SetDateRead(kToday), item->SetTimeRead(60);
              return st;
            }),
            0);
  m->Recount(false);
  EXPECT_EQ(m->nUnreadM, 2);
  days = Days(kMessageBoxBoard);
  EXPECT_EQ(std::count(days.begin(), days.end(), kToday - 9), 0);
}

TEST_F(Messages, NextNoticeIsCappedSixHoursAhead) {
  Shape notice;
  notice.destinations = {kDestinationNotice};
  notice.readDay = kToday;
  notice.readSecond = 10 * 3600;  // read at 10:00, due again at 18:00
  Make(notice);
  ref<MessageManager> m = Manager();
  // The clock keeps running during the recount, so the capped time is bracketed by readings taken
  // on either side, each plus 21600 s (six hours).
  ZelTime before, after;
  before.Now();
  m->Recount(false);
  after.Now();
  // At 11:00 the cap (17:00) wins.
  EXPECT_GE(Seconds(m->nextNoticeM), Seconds(before) + 21600);
  EXPECT_LE(Seconds(m->nextNoticeM), Seconds(after) + 21600);
  EXPECT_EQ(m->nUnreadM, 0);
  // At 13:00 18:00 is within six hours and stays.
  At(kToday, 13 * 3600);
  m->Recount(false);
  EXPECT_EQ(Seconds(m->nextNoticeM), int64_t{kToday} * 86400 + 18 * 3600);
  // The restore flag keeps what was there.
  ZelTime marker(int64_t{5} * ZelTime::kNsPerSec);
  // Five seconds after the epoch is no time a recount at this date would arrive at, so finding it
  // again proves the field was left alone.
  m->nextNoticeM = marker;
  m->Recount(true);
  EXPECT_EQ(m->nextNoticeM.Value(), marker.Value());
}

TEST_F(Messages, MailIconTellsOfUnreadBoardMessages) {
  EXPECT_EQ(IconWellUtils::LockGetTask(), 4);
  EXPECT_EQ(IconWellUtils::MailGetTask(), 5);
  ref<MessageManager> m = Manager();
  ref<ZelString> text;
  IconWellUtils::MailGetDescriptionText(&text, pool);
  EXPECT_EQ(Str(text), Res(kRmMailNone));
  Make(Shape());
  // Make writes straight to the database, so the manager must bring its count up to date before
  // the text can change.
  m->Refresh();
  IconWellUtils::MailGetDescriptionText(&text, pool);
  EXPECT_EQ(Str(text), Res(kRmMailNew) + Res(kRmMailNewSuffix));
}

TEST_F(Messages, PolicyAndNoticeWalksPassOverWhatIsNotLive) {
  Shape live;
  live.day = kToday - 1;
  DbObjId liveId = Make(live);
  Shape deleted;
  deleted.day = kToday - 2;
  deleted.deleted = 1;
  Make(deleted);
  Shape expired;
  expired.day = kToday - 3;
  expired.expires = kToday - 1;
  Make(expired);
  Shape notice;  // read yesterday 10:00, every 8 hours: due
  notice.day = kToday - 4;
  notice.destinations = {kDestinationNotice};
  notice.readDay = kToday - 1;
  notice.readSecond = 36000;
  DbObjId due = Make(notice);
  Shape fresh = notice;  // read at 10:00 today: due at 18:00, not yet
  fresh.day = kToday - 5;
  fresh.readDay = kToday;
  Make(fresh);
  Shape kept = notice;  // expired but kept until read: due
  kept.day = kToday - 6;
  kept.expires = kToday - 1;
  kept.flags = 4;
  kept.readDay = 0;
  kept.readSecond = 0;
  DbObjId keptId = Make(kept);
  Shape both = notice;  // addressed to the board too
  both.day = kToday - 7;
  both.destinations = {kDestinationNotice, kDestinationBoard};
  DbObjId bothId = Make(both);

  DbIdList ids(pool);
  GetMessageItemIds(pool, kMessageBoxBoard, &ids);
  ASSERT_EQ(ids.Count(), 2);
  EXPECT_EQ(ids.GetAt(0).idFile, liveId.idFile);
  EXPECT_EQ(ids.GetAt(1).idFile, bothId.idFile);
  // The same list is used again: a count of 3 and not 5 shows that the call replaces the earlier
  // ids.
  GetMessageItemIds(pool, kMessageBoxNotices, &ids);
  ASSERT_EQ(ids.Count(), 3);  // due, fresh, kept: not the one for the board

  std::vector<uint32_t> shown;
  WrvnMessageIterator it(pool);
  // Unlike the id list for notices, this walk includes the message that is also on the board, and
  // it leaves out the one not yet due. A notice read yesterday at 10:00 fell due at 18:00 that
  // day, well before the test's 11:00.
  for (it.First(pool); it.FValid(); it.Next(pool)) shown.push_back(it.GetFsId());
  EXPECT_EQ(shown, (std::vector<uint32_t>{due.idFile, keptId.idFile, bothId.idFile}));
}

TEST_F(Messages, ItemTests) {
  Shape s;
  // Midnight is a valid time of reading: with a read day set, a second of 0 still counts as read.
  s.readDay = kToday;
  s.readSecond = 0;
  // Binary 10: flag 1 is set and flag 0 is clear, as the two flag tests below expect.
  s.flags = 2;
  s.frequency = 90;
  DbObjId id = Make(s);
  ref<DbMessageItem> m;
  ASSERT_EQ(Job([&]() { return DbMessageItem::Fetch(id, &m); }), 0);
  EXPECT_TRUE(MessageItemWasRead(m.get()));
  EXPECT_TRUE(MessageItemFlag1(m.get()));
  EXPECT_TRUE(MessageItemFlag0Clear(m.get()));
  EXPECT_EQ(Seconds(MessageItemGetDisplayFrequency(m.get())), 90);
  EXPECT_FALSE(MessageItemIsExpired(m.get()));
  int32_t day = 0;
  MessageItemIsExpired(m.get(), &day);
  EXPECT_EQ(day, kToday + 10);
  EXPECT_TRUE(MessageItemHasDestination(m.get(), kDestinationBoard));
  EXPECT_FALSE(MessageItemHasDestination(m.get(), kDestinationNotice));
  EXPECT_EQ(MessageItemGetGeneratedTime(m.get()).GetDay(), static_cast<uint32_t>(kToday - 1));
  // A box number of 7 yields the path of the board.
  EXPECT_EQ(MessageBoxPath(7), std::string(kMessageBoard));
}

}  // namespace
