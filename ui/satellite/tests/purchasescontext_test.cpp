// The purchases screen against the simulated card: the card's answers by
// status, the rows latest first with their texts, a count byte that claims
// more records than the answer holds, the detail dialog and cancelling.
#include "ui/satellite/purchasescontext.h"

#include <cstring>

#include "db/cache/dbwatchtable.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "mfs/fslock.h"
#include "satellite/card/cammsgppv.h"
#include "ui/satellite/ppvutil.h"
#include "ui/framework/listcontrol.h"
#include "ui/satellite/tests/cardscreenbox.h"

namespace {

using cardui::Bytes;
using cardui::CardMessage;

// A default record has no channel and no date, since 0xFFFF marks both as unset, and costs 1999
// cents. The id 513 is 0x0201: its two bytes differ, so reading them in the wrong order would show
// as 258.
struct Purchase {
  uint16_t channel = 0xFFFF;
  uint16_t monthDay = 0xFFFF;
  uint16_t hourMinute = 0xFFFF;
  std::string title = "Big Fight";
  uint16_t cost = 1999;
  uint16_t id = 513;
  uint8_t slot = 0;
  uint8_t caStatus = 0;
};

// The card's numbers go high byte first whatever the host's order: 1224 is 0x04C8 and is stored as
// 04 C8. The caller must have sized the buffer to hold at + 1.
void Put16(Bytes* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v >> 8);
  (*b)[at + 1] = static_cast<uint8_t>(v);
}

// A test packs records with List, hands the bytes to Open, which makes the simulated card answer
// with them and enters the screen through the menu, and then reads the page's rows, status and
// holders. What the screen sent back to the card is looked up with Sent.
struct PurchasesTest : cardui::CardScreenBox {
  static constexpr int32_t kItemPurchases = 142;
  // The card's list: status, count byte, then the records; length 0 sizes
  // the answer to the records.
  static Bytes List(uint8_t status, const std::vector<Purchase>& records, int32_t count = -1, uint32_t length = 0) {
    // Starting from zeros leaves the bytes that are not written below at 0, including those after
    // a short title.
    Bytes payload(2 + kPurchaseRecordBytes * records.size(), 0);
    payload[0] = status;
    // The count byte is the true number of records unless a test passes its own, so it can claim
    // more than the payload holds: two records with count 5 still make a payload of two records.
    payload[1] = static_cast<uint8_t>(count < 0 ? records.size() : count);
    for (size_t i = 0; i < records.size(); i++) {
      const size_t at = 2 + kPurchaseRecordBytes * i;
      const Purchase& p = records[i];
      Put16(&payload, at + kPpvChannel, p.channel);
      Put16(&payload, at + kPpvStartMonthDay, p.monthDay);
      Put16(&payload, at + kPpvStartHourMinute, p.hourMinute);
      // The copy has no bound of its own, so a test's title must fit the record's title field; a
      // longer one would run into the bytes behind it.
      std::copy(p.title.begin(), p.title.end(), payload.begin() + at + kPpvTitle);
      Put16(&payload, at + kPpvCost, p.cost);
      Put16(&payload, at + 100, p.id);
      payload[at + 104] = p.slot;
      payload[at + 105] = p.caStatus;
    }
    // The default length is the 12-byte header plus the payload, so an empty list makes 12 + 2 =
    // 14 bytes. The length passed in replaces it when it is not 0.
    return CardMessage(kCamRetrievePurchasesResponse, length ? length : 12 + payload.size(), 0, payload);
  }
  PurchasesContext* Open(const Bytes& answer) {
    // The answer has to be in place before the menu item is chosen, because the screen asks for
    // the list as it opens. EXPECT_EQ does not stop the test, so callers check the returned page
    // before they use it.
    peer->Answer(kCamRetrievePurchases, answer);
    navigation->ResetTo(2);
    navigation->GotoMenuItem(kItemPurchases, nullptr);
    EXPECT_EQ(CurrentId(), PurchasesContext::kContextId);
    return static_cast<PurchasesContext*>(Current());
  }
  static std::string Row(PurchasesContext* page, int32_t column, int32_t row) {
    const ZelString* s = page->GetColumn(column)->GetString(row);
    // A missing string reads as "<null>", which keeps it apart from an empty one: a test that
    // expects "" fails when the column gives no string at all.
    return s ? s->Utf8() : "<null>";
  }
  static std::string StatusText(PurchasesContext* page) {
    return page->GetStatusText() ? page->GetStatusText()->Utf8() : "<null>";
  }
  // Bit 0x20 without 0x01 is what makes the purchase cancellable. The slot and both id bytes
  // differ from each other and from 0x20, so a mix-up in the cancel message shows.
  static Purchase Cancellable() {
    Purchase p;
    p.monthDay = 1224, p.hourMinute = 2000, p.caStatus = 0x20, p.slot = 2, p.id = 0x0102;
    return p;
  }
  // Only sets up the reply; nothing is sent here. It must run before the keys that confirm a
  // cancel, and the status is the payload's single byte: 0 accepts, 4 is too early.
  void CancelAnswer(uint8_t status) {
    peer->Answer(kCamCancelPurchaseFromMenu, CardMessage(kCamCancelPurchaseResponse, 32, 0, {status}));
  }
};

// Statuses 1 and 2 have texts of their own; 3, 9, an empty list and an answer that cannot be read
// share 0x2012D. An answer of 12 bytes is all header, with neither a status nor a count to read.
TEST_F(PurchasesTest, AnEmptyRefusedOrUnreadableListShowsOneRowAndTheReason) {
  struct Case {
    Bytes answer;
    RmId status;
  } cases[] = {
      {List(0, {}), 0x2012D},
      {List(1, {}), 0x2012A},
      {List(2, {}), 0x1B001F},
      {List(3, {}), 0x2012D},
      {List(9, {}), 0x2012D},
      // A bare header, and an answer of another kind.
      {CardMessage(kCamRetrievePurchasesResponse, 12, 0), 0x2012D},
      {CardMessage(kCamCopyStatus, 32, 0, {0}), 0x2012D},
  };
  for (const Case& c : cases) {
    PurchasesContext* page = Open(c.answer);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetPurchaseCount(), 0);
    EXPECT_EQ(StatusText(page), Res(c.status)) << std::hex << c.status;
    // The list control keeps one row for the notice while the purchase count is 0, so a row number
    // must not be taken for an index into the purchases.
    EXPECT_EQ(page->GetColumn(0)->GetItemCount(), 1);
    EXPECT_EQ(Row(page, 0, 0), Res(0x2012E));
    // SELECT with nothing listed goes back.
    page->OnKey(kKeySelect);
    EXPECT_EQ(CurrentId(), kContextMainMenu);
  }
  // With no card the list stays empty although the prepared answer holds a purchase. This comes
  // last because the card is not put back within the test, and the cases above need it.
  SetCamGlobalsCam(nullptr);
  PurchasesContext* page = Open(List(0, {Purchase()}));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetPurchaseCount(), 0);
  EXPECT_EQ(StatusText(page), Res(0x2012D));
}

TEST_F(PurchasesTest, RowsComeLatestFirstWithTheirDateChannelAndCost) {
  Purchase eight, nine, undated, onChannel;
  eight.monthDay = nine.monthDay = 1224;
  eight.hourMinute = 2000, nine.hourMinute = 2100;
  // The titles "0" and "" both count as no title and show the text 0x20124, as the loop below
  // checks.
  eight.title = "Eight", nine.title = "Nine", undated.title = "0", onChannel.title = "";
  onChannel.channel = 77;
  // The records go in out of order on purpose: both dated ones share 24 December, so the time
  // alone puts 2100 before 2000, and the two undated ones must end up behind them.
  PurchasesContext* page = Open(List(0, {undated, eight, onChannel, nine}));
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->GetPurchaseCount(), 4);
  EXPECT_EQ(StatusText(page), Res(0x20127));
  const auto& holders = page->GetHolders();
  ASSERT_EQ(holders.size(), 4u);
  EXPECT_EQ(Str(holders[0].title), "Nine");
  EXPECT_EQ(Str(holders[1].title), "Eight");
  EXPECT_EQ(Row(page, 0, 0), "Nine");
  EXPECT_NE(Row(page, 1, 0), "");
  // Undated: no date or time; without a channel the price is not known,
  // with one (that no channel carries) its number and the price show.
  for (size_t i = 2; i < 4; i++) {
    EXPECT_EQ(Str(holders[i].title), Res(0x20124));
    EXPECT_EQ(Str(holders[i].date), "");
    EXPECT_EQ(Row(page, 1, static_cast<int32_t>(i)), "");
    // The rows are told apart by their channel text, not by position, so the test does not fix an
    // order between two records without a date.
    const bool channel = Str(holders[i].channel) == "77";
    EXPECT_EQ(Str(holders[i].cost), channel ? "$19.99" : Res(0x2012F));
    if (!channel) {
      EXPECT_EQ(Str(holders[i].channel), "");
    }
  }
}

// The count byte runs to 255 while a 3000-byte answer holds 27 records:
// only the records the answer holds are listed, never zero-filled ghosts.
TEST_F(PurchasesTest, TheCountByteIsBoundedByTheRecordsTheAnswerHolds) {
  std::vector<Purchase> full(kRetrievePurchasesMaxRecords, Purchase());
  // The count byte says 255, but the page must stop at the records that were sent; reading on
  // would go past the end of the payload.
  PurchasesContext* page = Open(List(0, full, 255));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetPurchaseCount(), static_cast<int32_t>(kRetrievePurchasesMaxRecords));
  EXPECT_EQ(page->GetHolders().size(), kRetrievePurchasesMaxRecords);
  contexts->GotoContext(kContextMainMenu, 0, nullptr);

  // Here the number of records is far below the maximum, so a limit by the maximum alone would not
  // do: the count of 5 has to come down to the 2 that are present.
  page = Open(List(0, {Purchase(), Purchase()}, 5));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetPurchaseCount(), 2);
  for (const PPVHolder& h : page->GetHolders()) EXPECT_EQ(Str(h.title), "Big Fight");
}

// The dialogs run inside OnKey and take their keys from the queue, so Keys has to be called first.
// When OnKey returns, dialogs->shown holds a dump of each dialog that came up, in order.
TEST_F(PurchasesTest, TheDetailDialogShowsTheSlotFromOneAndCancelsOnlyWhenConfirmed) {
  Purchase plain;
  plain.caStatus = 0x21;  // bit 0x01 first: cancelled, not cancellable
  plain.slot = 0;
  PurchasesContext* page = Open(List(0, {plain}));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetHolders()[0].fCancellable, 0);
  EXPECT_EQ(Str(page->GetHolders()[0].status), Res(0x20138));
  Keys({kKeySelect});
  page->OnKey(kKeySelect);
  ASSERT_FALSE(dialogs->shown.empty());
  // The slot is 0 in the record and 1 in the text, as the dialog counts from one; the id is shown
  // in decimal as it stands.
  EXPECT_NE(dialogs->shown.back().find("(official use only - slot: 1 ID: 513)"), std::string::npos);
  EXPECT_TRUE(Sent(kCamCancelPurchaseFromMenu).empty());
  contexts->GotoContext(kContextMainMenu, 0, nullptr);

  // The first dialog's time-out keeps the purchase; the confirmation's too.
  page = Open(List(0, {Cancellable()}));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetHolders()[0].fCancellable, 1);
  // No keys are queued for this press, so the first dialog times out. In the next one, up and
  // SELECT choose cancelling, and then the confirmation finds the queue empty. Neither way may
  // send a cancel.
  page->OnKey(kKeySelect);
  Keys({kKeyUp, kKeySelect});
  page->OnKey(kKeySelect);
  EXPECT_TRUE(Sent(kCamCancelPurchaseFromMenu).empty());

  CancelAnswer(0);
  // The number of reads so far is kept so that the last check can tell a new read from the one
  // made on opening.
  const size_t reads = Sent(kCamRetrievePurchases).size();
  dialogs->shown.clear();
  // Up and SELECT choose cancelling in the detail dialog, down and SELECT confirm it, and the last
  // SELECT closes the result. That makes the three dialogs counted below, with the result at index
  // 2.
  Keys({kKeyUp, kKeySelect, kKeyDown, kKeySelect, kKeySelect});
  page->OnKey(kKeySelect);
  ASSERT_TRUE(WaitSent(kCamCancelPurchaseFromMenu));
  auto sent = Sent(kCamCancelPurchaseFromMenu);
  ASSERT_EQ(sent.size(), 1u);
  // The header takes bytes 0 to 11, so the payload checked below starts at 12, and the size must
  // be at least 16 before byte 15 is read. The id 0x0102 goes out high byte first, as 01 02.
  ASSERT_GE(sent[0].message.size(), 16u);
  EXPECT_EQ(sent[0].message[12], 0);
  EXPECT_EQ(sent[0].message[13], 2);  // the slot as the card counts it
  EXPECT_EQ(sent[0].message[14], 0x01);
  EXPECT_EQ(sent[0].message[15], 0x02);
  ASSERT_EQ(dialogs->shown.size(), 3u);
  EXPECT_NE(dialogs->shown[2].find(Res(0x20136)), std::string::npos);
  EXPECT_NE(dialogs->shown[2].find(Res(0x1B0029)), std::string::npos);
  // The list is read again after the dialog.
  EXPECT_GT(Sent(kCamRetrievePurchases).size(), reads);
}

// Status 4 passes through the same steps as an accepted cancel up to the result, which then has
// the title 0x20135 in place of 0x20136 and the too-early message 0x110090.
TEST_F(PurchasesTest, ARefusedCancelShowsTheCardsReason) {
  PurchasesContext* page = Open(List(0, {Cancellable()}));
  ASSERT_NE(page, nullptr);
  CancelAnswer(4);
  Keys({kKeyUp, kKeySelect, kKeyDown, kKeySelect, kKeySelect});
  page->OnKey(kKeySelect);
  ASSERT_EQ(dialogs->shown.size(), 3u);
  EXPECT_NE(dialogs->shown[2].find(Res(0x20135)), std::string::npos);
  EXPECT_NE(dialogs->shown[2].find(Res(0x110090)), std::string::npos);
}

TEST_F(PurchasesTest, ACardInsertedReadsTheListAgainFromTheFirstRow) {
  Purchase a = Cancellable(), b = Cancellable();
  // The later time puts b in row 0 and a in row 1, so the DOWN key has a second row to move to
  // before the selection is reset.
  b.hourMinute = 2100;
  PurchasesContext* page = Open(List(0, {a, b}));
  ASSERT_NE(page, nullptr);
  page->OnKey(kKeyDown);
  EXPECT_EQ(page->GetSelection(), 1);
  const size_t reads = Sent(kCamRetrievePurchases).size();
  page->OnCardMessage(Incoming(CardMessage(kCamUICamInserted, 32, 0x9901)));
  // Exactly one more request is expected: a second read for the same message would fail here.
  EXPECT_EQ(Sent(kCamRetrievePurchases).size(), reads + 1);
  EXPECT_EQ(page->GetSelection(), 0);
}

// A lineup for the removal of a cancelled event's recordings: a channel
// whose guide channel carries the record's PIP number, its guide showing at
// the record's start, and recordings of it and of another station.
struct PurchasesRemovalTest : PurchasesTest {
  static constexpr int32_t kPip = 300;
  // Holds a watch and an exemption for as long as it lives. The destructor undoes the steps in
  // reverse, and the owner id is freed last because Unwatch still needs it. PopExempt names no
  // owner, so these objects must be destroyed in the reverse order of their making.
  struct Vouch {
    Vouch() : owner(DbWatchTable()->NewOwnerId()) {
      EXPECT_EQ(DbWatchTable()->Watch(owner, 0), 0);
      FsDibs::PushExempt(owner);
    }
    ~Vouch() {
      FsDibs::PopExempt();
      DbWatchTable()->Unwatch(owner, 0);
      DbWatchTable()->FreeOwnerId(owner);
    }
    uint32_t owner;
  };
  static ZelString* Text(const char* s) { return new (pool) ZelString(s); }
  void Cache() {
    // The fixture's own reference goes before Destroy, and the new cache is built from what has
    // been committed by then. Station therefore calls this after its commits, so that its channel
    // is in the list.
    cacheM = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList | kDbCacheRecordingList | kDbCacheIndexReaders, 0, 1, &cacheM);
    ref<DbChannelList> list;
    DbGetChannelListRaw(&list);
    if (list) list->DisableEvaluation();  // no guide evaluator: all in the guide
  }
  DbObjId Station(const char* name, int32_t number) {
    ref<DbStation> station;
    EXPECT_EQ(Commit([&]() { return DbStation::New(Text(name), Text("n"), &station); }), 0);
    // A second commit builds the lineup, fetching the station again by its reference. The first
    // call makes the source, and the setup if there is none; later calls find source 0 and add to
    // it, so two stations end up as two channels of one source.
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (DbSetup::FetchDefault(&setup) != kZelOk || !setup) {
                  if (ZelStatus s = DbSetup::New(&setup)) return s;
                }
                if (setup->GetSourceCount() == 0) {
                  if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                  setup->AddSource(source.get());
                } else if (ZelStatus s = setup->GetSourceObject(0, &source)) {
                  return s;
                }
                ref<DbStation> st;
                if (ZelStatus s = DbStation::Fetch(station->GetObjectRef(), &st)) return s;
                ref<DbChannel> channel;
                if (ZelStatus s = DbChannel::New(setup.get(), number, st.get(), &channel)) return s;
                ref<DbApgChannel> guide;
                if (ZelStatus s = DbApgChannel::New(7, &guide)) return s;
                // This number is what ties a purchase to the station: a record with channel 300 is
                // matched to the guide channel that carries 300. The lineup channel gets the same
                // number.
                guide->SetPipChannelNumber(number);
                channel->SetApgChannel(guide.get());
                channel->SetRecord(1);
                source->AddChannel(channel.get());
                return kZelOk;
              }),
              0);
    Cache();
    return station->GetObjectRef();
  }
  // The station's guide showing at start, an hour long.
  void GuideShowing(const DbObjId& station, const UiTime& start) {
    // The start is split into days since 1970 and seconds into that day, both in GMT: a start at
    // 20:00 gives second 72000.
    const int32_t day = static_cast<int32_t>(start.seconds / 86400), second = static_cast<int32_t>(start.seconds % 86400);
    // Declared outside the lambda so that it lives on until Commit has returned, not just until
    // the body ends.
    std::unique_ptr<Vouch> vouch;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbStation> st;
                if (ZelStatus s = DbStation::Fetch(station, &st)) return s;
                ref<DbStationDay> stationDay;
                if (ZelStatus s = DbStationDay::New(day, st, &stationDay)) return s;
                // The old object must go before the new one is made if the body runs again.
                // Assigning alone would build the new one first, and the old one's PopExempt would
                // then take away the new exemption.
                vouch.reset();
                vouch = std::make_unique<Vouch>();
                stationDay->ReserveShowings(1);
                ref<DbProgram> program;
                if (ZelStatus s = DbProgram::New(Text("Big Fight"), &program)) return s;
                ref<DbShowing> showing;
                if (ZelStatus s = DbShowing::NewIn(stationDay.get(), day, 3600, program, st, second, &showing)) return s;
                return stationDay->AddShowing(showing->GetObjectRef(), second);
              }),
              0);
  }
  // A scheduled recording of the station at start, with its behaviours.
  DbObjId Recording(const DbObjId& station, const UiTime& start, int32_t disk = 10, int32_t guide = 6) {
    const int32_t day = static_cast<int32_t>(start.seconds / 86400), second = static_cast<int32_t>(start.seconds % 86400);
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbStation> st;
                if (ZelStatus s = DbStation::Fetch(station, &st)) return s;
                ref<DbProgram> p;
                if (ZelStatus s = DbProgram::New(Text("Big Fight"), &p)) return s;
                if (ZelStatus s = DbRecording::New(5000, day + 30, 0, 0, 6, 6, &r)) return s;
                ref<DbShowing> showing;
                if (ZelStatus s = DbShowing::NewIn(r.get(), day, 3600, p, st, second, &showing)) return s;
                r->SetShowing(showing.get());
                ref<DbRecordingBehavior> b;
                if (ZelStatus s = DbRecordingBehavior::NewIn(r.get(), disk, 5, guide, 7, &b)) return s;
                r->SetRecordingBehavior(b.get());
                return kZelOk;
              }),
              0);
    cacheM->Flush();
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  // Fetches the recording afresh, so it sees what the cancel has stored. A recording that cannot
  // be read gives -1, which matches neither 6 (still scheduled) nor 2 (cancelled).
  int32_t State(const DbObjId& id) {
    ref<DbRecording> r;
    EXPECT_EQ(DbRetryJob(pool, [&]() { return DbRecording::Fetch(id, &r); }), 0);
    return r ? r->GetState() : -1;
  }
  // Cancels the list's one purchase through the dialogs: the result's dump.
  std::string Cancel(const Purchase& p) {
    PurchasesContext* page = Open(List(0, {p}));
    EXPECT_NE(page, nullptr);
    if (!page) return "";
    // The removal needs the station behind the purchase, so the record's channel must have been
    // matched to the lineup when the list was read.
    EXPECT_EQ(page->GetHolders()[0].station.idFile != 0, true);
    CancelAnswer(0);
    dialogs->shown.clear();
    Keys({kKeyUp, kKeySelect, kKeyDown, kKeySelect, kKeySelect});
    page->OnKey(kKeySelect);
    // Any other number of dialogs gives an empty string, so a caller that checks for a missing
    // text should first check for one that must be there.
    return dialogs->shown.size() == 3 ? dialogs->shown[2] : "";
  }
};

TEST_F(PurchasesRemovalTest, ACancelledEventsRecordingsGoAndOthersStay) {
  Purchase p = Cancellable();
  p.channel = kPip;
  // The start comes from the same conversion of the record's date and time, so the showing and
  // recordings match the purchase in whichever year the rules choose.
  const UiTime start = PPVUtil::GetRecordStart(p.monthDay, p.hourMinute);
  const DbObjId station = Station("PPV1", kPip), other = Station("OTHER", kPip + 1);
  GuideShowing(station, start);
  const DbObjId ours = Recording(station, start);
  const DbObjId guideOwned = Recording(station, start, 10, 3);  // the guide's own: skipped
  const DbObjId theirs = Recording(other, start);
  const std::string result = Cancel(p);
  EXPECT_NE(result.find(Res(0x1B0029)), std::string::npos);
  // Nothing was being recorded: the note says so.
  EXPECT_NE(result.find(Res(0x110046)), std::string::npos) << result;
  // The recording is not deleted: it stays readable in state 2 with the reason in its error
  // string, while the other two keep state 6.
  EXPECT_EQ(State(ours), 2);
  ref<DbRecording> gone;
  ASSERT_EQ(DbRetryJob(pool, [&]() { return DbRecording::Fetch(ours, &gone); }), 0);
  ref<ZelString> why;
  gone->GetErrorString(&why);
  EXPECT_NE(std::string(why ? why->Utf8() : "").find("PPV Cancelled"), std::string::npos);
  EXPECT_EQ(State(guideOwned), 6);
  EXPECT_EQ(State(theirs), 6);
}

TEST_F(PurchasesRemovalTest, ARecordingKeptForTheServiceLeavesTheNoteOut) {
  Purchase p = Cancellable();
  p.channel = kPip;
  const UiTime start = PPVUtil::GetRecordStart(p.monthDay, p.hourMinute);
  const DbObjId station = Station("PPV1", kPip);
  GuideShowing(station, start);
  const DbObjId kept = Recording(station, start, 7);
  const std::string result = Cancel(p);
  // This comes before the check for the missing note, which an empty result would also pass.
  EXPECT_NE(result.find(Res(0x1B0029)), std::string::npos);
  EXPECT_EQ(result.find(Res(0x110046)), std::string::npos) << result;
  EXPECT_EQ(State(kept), 2);
}

}  // namespace
