// The message boxes over video: which message wins, what SELECT does, the
// recording's progress, the card's texts (their length byte against what
// came), the compact form behind the live point and the lost-signal help.
#include "ui/watch/osdmessagecontrol.h"

#include <cstring>
#include <string>
#include <vector>

#include "input/tvkeycode.h"
#include "runtime/zelbyteorder.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cammsgca.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/watch/songtitlewidget.h"

namespace {

// One answer sent back to the card, as SendReply was given it; the input number that comes with it
// is dropped.
struct Reply {
  uint16_t command;
  uint8_t code;
};

// Stands in for the session, card, database and dialogs around the message box. The protected
// overrides answer from the public fields, and the calls with an effect are counted or listed. The
// defaults describe a ready input near the live point with a card present, so a test sets just the
// fields that differ and may change them between two calls.
class ProbeBox : public SvxOsdMessageControl {
 public:
  using SvxOsdMessageControl::SvxOsdMessageControl;
  int32_t session = 2, cam = 1, present = 1, ready = 1, inputState = 1, nearLive = 1, completed = 0;
  int32_t blocked = 0, override = 0, modal = 0, catchUps = 0, usedBy = 2, length = 600;
  ZelStatus fetchStatus = kZelOk, purchaseStatus = kZelOk;
  ZelTime now, start;
  std::vector<Reply> replies;
  std::vector<RmId> dialogs;
  std::vector<int32_t> tasks, reasons;

 protected:
  int32_t SessionType() override { return session; }
  void BeginModal() override { modal++; }
  void EndModal() override { modal--; }
  void ShowBusyIndicator() override {}
  void ShowInfoDialog(RmId, RmId text) override { dialogs.push_back(text); }
  // A purchase that succeeds hands back the showing GetOffer() holds; on a failure the caller's
  // reference is left untouched.
  ZelStatus PurchasePpv(CamMsg*, ref<ZelCore>* showing) override {
    if (purchaseStatus == kZelOk) *showing = GetOffer();
    return purchaseStatus;
  }
  // The reason is 6 even when nothing is blocked, while the text is made for a blocked channel
  // alone. SelectActions later looks for the same 6 in RunLockOverrideDialog, which shows that the
  // box carried it from the check to the dialog.
  int32_t CheckViewingLocks(int32_t* reason, ref<ZelString>* text) override {
    *reason = 6;
    if (blocked) ZelString::Create(text, Pool(), "Locked");
    return blocked;
  }
  int32_t RunLockOverrideDialog(int32_t reason) override {
    reasons.push_back(reason);
    return override;
  }
  void PostCatchUpKey() override { catchUps++; }
  void HandTask(int32_t task) override { tasks.push_back(task); }
  // A failed fetch returns before any output is written, so the box must look at the status before
  // it uses the count, time or length.
  ZelStatus FetchRecording(const DbObjId&, int32_t* used, ZelTime* when, int32_t* seconds) override {
    if (fetchStatus != kZelOk) return fetchStatus;
    *used = usedBy;
    *when = start;
    *seconds = length;
    return kZelOk;
  }
  DbObjId RecordingOfInput() override { return DbObjId{9, 0}; }
  ZelTime Now() override { return now; }
  int32_t FHasCam() override { return cam; }
  int32_t FCardPresent() override { return present; }
  int32_t FInputReady(int32_t) override { return ready; }
  int32_t InputStateValue(int32_t) override { return inputState; }
  void SendReply(int32_t, uint16_t command, uint8_t code) override { replies.push_back({command, code}); }
  int32_t FNearLive(int32_t) override { return nearLive; }
  int32_t FCompletedRecording() override { return completed; }
};

class ProbeSongTitle : public SvxSongTitleWidget {
 public:
  using SvxSongTitleWidget::SvxSongTitleWidget;

 protected:
  int32_t WatchMode() override { return 0; }
  int32_t ShowMinutes() override { return 2; }
};

class ProbeLostSignal : public LostSignalControl {
 public:
  using LostSignalControl::LostSignalControl;
  int32_t satellite = 0;

 protected:
  int32_t FSatellite() override { return satellite; }
};

class OsdMessageTest : public UiScreenFixture {
 protected:
  // The song title is made first because the box takes it as a constructor argument and passes the
  // card's song lines on to it.
  void SetUp() override {
    UiScreenFixture::SetUp();
    song = new (pool) ProbeSongTitle(region.get());
    box = new (pool) ProbeBox(region.get(), song.get());
  }
  // Both references are dropped before the fixture is torn down, so that no control outlives the
  // region it was made on.
  void TearDown() override {
    box = nullptr;
    song = nullptr;
    UiScreenFixture::TearDown();
  }
  // A display message as the card sends it: kind at 13, the length byte at
  // 14 and sent bytes of text from 15.
  ref<CamMsg> Display(uint8_t kind, uint8_t lengthByte, const std::string& text) {
    // The size covers the 15 header bytes and the text really sent, so 20 bytes of text make a
    // message of 35. The length byte is a separate argument and may claim more than came, which is
    // what the free-text cases rely on.
    std::vector<uint8_t> bytes(15 + text.size(), 0);
    ZelPutBe16(bytes.data(), static_cast<uint16_t>(bytes.size()));
    ZelPutBe16(bytes.data() + 2, kCamDisplayMessage);
    bytes[13] = kind;
    bytes[14] = lengthByte;
    memcpy(bytes.data() + 15, text.data(), text.size());
    return new (pool) DisplayMessage(bytes.data());
  }
  // Requires that the message is handled and answered exactly once, then returns the answer's
  // code. Clearing the list first keeps earlier answers out of the count. ASSERT macros cannot be
  // used in a function that returns a value, so a missing answer gives 0xEE, which matches none of
  // the expected codes.
  uint8_t Send(CamMsg* message) {
    box->replies.clear();
    EXPECT_EQ(box->OnCamMessage(message), 1);
    EXPECT_EQ(box->replies.size(), 1u);
    return box->replies.empty() ? 0xEE : box->replies[0].code;
  }

  ref<ProbeSongTitle> song;
  ref<ProbeBox> box;
};

TEST_F(OsdMessageTest, ALargerNumberWinsAndSeventyDismissesAnything) {
  EXPECT_EQ(box->ShowMessage(30, kOsdSelectJumpToLive, 0, "offer"), 1);
  EXPECT_EQ(box->ShowMessage(20, 0, 0, "smaller"), 0);
  EXPECT_STREQ(box->GetTextUtf8(), "offer");
  // An equal number replaces the text, so a message can be refreshed in place; a smaller one, 20
  // against 30, was refused and left the text alone.
  EXPECT_EQ(box->ShowMessage(30, kOsdSelectJumpToLive, 0, "again"), 1);
  EXPECT_STREQ(box->GetTextUtf8(), "again");
  // The box asks for the SELECT key while its message has an action for it and gives the key back
  // once dismissed, or it would keep SELECT from the rest of the screen.
  EXPECT_TRUE(box->GetRequiredKeys() & WidgetKeyBit(TVKEY_SELECT));
  // Dismissing by number works on the message that stands: 40 does not match the 30 on display, so
  // nothing changes and 0 comes back.
  EXPECT_EQ(box->DismissMessage(40), 0);
  EXPECT_TRUE(box->GetWantShown());
  EXPECT_EQ(box->DismissMessage(kOsdMsgAny), 1);
  EXPECT_FALSE(box->GetWantShown());
  EXPECT_EQ(box->GetCurrentMessage(), kOsdMsgNone);
  EXPECT_EQ(box->GetSelectAction(), kOsdSelectNone);
  EXPECT_FALSE(box->GetRequiredKeys() & WidgetKeyBit(TVKEY_SELECT));
  // Hidden, a smaller number may be shown again.
  EXPECT_EQ(box->ShowMessage(15, 0, 0, "small"), 1);
}

TEST_F(OsdMessageTest, RecordingProgressTexts) {
  // Minutes are whole minutes plus one: 600 s left give 10 + 1 = 11, and 300 s give 6. Under a
  // minute the seconds are shown, so 541 of 600 leaves 59 sec. The percentage is cut, not rounded:
  // 54100 / 600 is 90. Time past the end is refused, and a length of zero counts as complete at 0
  // s instead of being divided by.
  struct Case {
    int64_t elapsed;
    int32_t length, shown;
    const char* text;
  } cases[] = {
      {0, 600, 1, "0% recorded, 11 min left"},   {300, 600, 1, "50% recorded, 6 min left"},
      {541, 600, 1, "90% recorded, 59 sec left"}, {600, 600, 1, "100% recorded, 0 sec left"},
      {601, 600, 0, ""},                          {0, 0, 1, "100% recorded, 0 sec left"},
      {5, 0, 0, ""},
  };
  for (const Case& c : cases) {
    // The buffer starts with old text so that the refused cases also prove it is emptied, not just
    // left unwritten.
    char text[80] = "stale";
    EXPECT_EQ(FormatRecordingProgress(text, sizeof text, c.elapsed, c.length), c.shown) << c.elapsed;
    EXPECT_STREQ(text, c.text) << c.elapsed << " of " << c.length;
  }
}

TEST_F(OsdMessageTest, RecordingProgressOnlyWhileTheRecordingIsInUse) {
  // Now at 1000 s and a start at 700 s make 300 s of the 600 recorded, hence 50% and 6 minutes.
  box->now.FromSecondsNs(1000, 0);
  box->start.FromSecondsNs(700, 0);
  EXPECT_EQ(box->ShowRecordingProgress(DbObjId{9, 0}), 1);
  EXPECT_EQ(box->GetCurrentMessage(), 15);
  EXPECT_EQ(box->GetSelectAction(), kOsdSelectRecheckRecording);
  EXPECT_STREQ(box->GetTextUtf8(), "50% recorded, 6 min left");
  // A heartbeat alone renews the text: 550 of 600 s is 91.6, cut to 91%, with 50 s left.
  box->now.FromSecondsNs(1250, 0);
  box->OnHeartbeat(100);
  EXPECT_STREQ(box->GetTextUtf8(), "91% recorded, 50 sec left");

  // A failed fetch reports 0 but leaves the message standing, unlike a recording no longer in use,
  // which takes it down just below.
  box->fetchStatus = errDbNotFound;
  EXPECT_EQ(box->ShowRecordingProgress(DbObjId{9, 0}), 0);
  EXPECT_EQ(box->GetCurrentMessage(), 15);
  box->fetchStatus = kZelOk;
  box->usedBy = 0;
  EXPECT_EQ(box->ShowRecordingProgress(DbObjId{9, 0}), 0);
  EXPECT_EQ(box->GetCurrentMessage(), kOsdMsgNone);
  // Another non-zero use brings the progress back, so the test is for use at all and not for the
  // value 2. A null recording id then removes it again.
  box->usedBy = 3;
  EXPECT_EQ(box->ShowRecordingProgress(DbObjId{9, 0}), 1);
  EXPECT_EQ(box->ShowRecordingProgress(DbNullObjId), 0);
  EXPECT_FALSE(box->GetWantShown());
  // A higher message keeps the progress away.
  box->ShowMessage(40, kOsdSelectOverrideLocks, 0, "locked");
  EXPECT_EQ(box->ShowRecordingProgress(DbObjId{9, 0}), 0);
  EXPECT_EQ(box->GetCurrentMessage(), 40);
}

TEST_F(OsdMessageTest, SelectActions) {
  // Locks: the override answers yes, then no.
  box->blocked = 1;
  // Event 12 makes the box check the locks; a blocked channel brings up message 40 with the text
  // the check returned.
  EXPECT_EQ(box->OnVideoSessionEvent(12, 0), 1);
  EXPECT_EQ(box->GetCurrentMessage(), 40);
  EXPECT_STREQ(box->GetTextUtf8(), "Locked");
  box->override = 1;
  // An accepted override hands on the locks-changed task and takes the message down. A refused
  // one, below, leaves message 40 up so that the viewer can try again.
  box->HandleRemoteKeyEvent(TVKEY_SELECT);
  EXPECT_EQ(box->tasks, std::vector<int32_t>{OSD_LOCKS_CHANGED_TASK});
  EXPECT_EQ(box->reasons, std::vector<int32_t>{6});
  EXPECT_FALSE(box->GetWantShown());
  box->override = 0;
  box->OnVideoSessionEvent(12, 0);
  box->HandleRemoteKeyEvent(TVKEY_SELECT);
  EXPECT_EQ(box->GetCurrentMessage(), 40);
  EXPECT_TRUE(box->GetWantShown());
  // Event 13 takes the lock message down without asking for an override, while event 14 is not
  // handled and returns 0.
  EXPECT_EQ(box->OnVideoSessionEvent(13, 0), 1);
  EXPECT_FALSE(box->GetWantShown());
  EXPECT_EQ(box->OnVideoSessionEvent(14, 0), 0);

  // Jump to live and re-check the recording.
  box->ShowMessage(30, kOsdSelectJumpToLive, 0, "behind");
  box->HandleRemoteKeyEvent(TVKEY_SELECT);
  EXPECT_EQ(box->catchUps, 1);
  EXPECT_EQ(box->GetCurrentMessage(), kOsdMsgNone);
  box->HandleRemoteKeyEvent(TVKEY_SELECT);
  EXPECT_EQ(box->catchUps, 1) << "SELECT outside display does nothing";
  box->ShowMessage(15, kOsdSelectRecheckRecording, 0, "progress");
  // With usedBy at its default of 2 the recording is still in use, so SELECT opens a dialog and
  // the progress message stays.
  box->HandleRemoteKeyEvent(TVKEY_SELECT);
  EXPECT_EQ(box->dialogs, std::vector<RmId>{0x2026D});
  EXPECT_EQ(box->GetCurrentMessage(), 15);

  // A pay-per-view offer bought, then one that fails.
  box->DismissMessage(kOsdMsgAny);
  // The two lists are emptied here because the checks below compare them whole.
  box->dialogs.clear();
  box->tasks.clear();
  uint8_t offer[32] = {};
  ZelPutBe16(offer, 32);
  ZelPutBe16(offer + 2, kCamHandlePurchaseOffer);
  ref<CamMsg> message = new (pool) CamMsg(offer);
  EXPECT_EQ(box->OnCamMessage(message.get()), 1);
  // The replies were not cleared before this, so a count of one also shows that the lock, jump and
  // progress steps sent the card nothing. ASSERT stops the test before the index below could run
  // past an empty list.
  ASSERT_EQ(box->replies.size(), 1u);
  EXPECT_EQ(box->replies[0].command, kCamHandlePurchaseOfferResponse);
  EXPECT_EQ(box->GetCurrentMessage(), 30);
  box->HandleRemoteKeyEvent(TVKEY_SELECT);
  EXPECT_EQ(box->tasks, std::vector<int32_t>{OSD_GOTO_PPV_TASK});
  EXPECT_NE(box->GetPurchasedShowing(), nullptr);
  box->purchaseStatus = errDbNotFound;
  box->OnCamMessage(message.get());
  // The count is compared with its value before the key press, since what matters is that
  // BeginModal and EndModal balance across the failed purchase.
  int32_t modal = box->modal;
  box->HandleRemoteKeyEvent(TVKEY_SELECT);
  EXPECT_EQ(box->dialogs, std::vector<RmId>{0x1B002B});
  EXPECT_EQ(box->modal, modal) << "a failed purchase ends the modal state";
}

TEST_F(OsdMessageTest, CardFreeTextsAreCheckedAgainstWhatCame) {
  // Free text may be 1 to 82 bytes long, and the length byte must fit in what came. A claim of 21
  // with 20 sent ends at byte 36 of a 35-byte message and is refused, or the box would read past
  // the end.
  struct Case {
    const char* name;
    uint8_t lengthByte;
    std::string sent;
    uint8_t reply;
  } cases[] = {
      {"82 bytes", 82, std::string(82, 'a'), kCamReplyShown},
      {"83 bytes", 83, std::string(83, 'a'), kCamReplyError},
      {"empty", 0, "", kCamReplyError},
      {"length byte past the message", 60, std::string(20, 'b'), kCamReplyError},
      {"length byte past the message by one", 21, std::string(20, 'c'), kCamReplyError},
  };
  for (const Case& c : cases) {
    box->DismissMessage(kOsdMsgAny);
    ref<CamMsg> message = Display(0xFF, c.lengthByte, c.sent);
    EXPECT_EQ(Send(message.get()), c.reply) << c.name;
    EXPECT_EQ(box->GetWantShown(), c.reply == kCamReplyShown) << c.name;
  }
  box->DismissMessage(kOsdMsgAny);
  // Spaces at the start of a line are dropped and the tilde becomes the word SELECT, so the
  // expected text differs from the bytes sent.
  const std::string call = "Please call\n  your provider ~";
  ref<CamMsg> message = Display(0xFF, static_cast<uint8_t>(call.size()), call);
  EXPECT_EQ(Send(message.get()), kCamReplyShown);
  EXPECT_EQ(box->GetCurrentMessage(), 20);
  EXPECT_STREQ(box->GetTextUtf8(), "Please call\nyour provider SELECT");
  // Not shown while a higher message stands; the card hears 3.
  box->ShowMessage(40, kOsdSelectOverrideLocks, 0, "locked");
  EXPECT_EQ(Send(message.get()), kCamReplyNotShown);
  box->ready = 0;
  EXPECT_EQ(Send(message.get()), kCamReplyNotShown);
}

TEST_F(OsdMessageTest, PredefinedCardTextsAndSongTitleLines) {
  // Kinds 1 and 28 are the two ends of the predefined texts, and both fit 0x1B0011 + kind:
  // 0x1B0011 + 28 is 0x1B002D. Kinds 29 and 254 have no text, give resource 0 and are answered as
  // not shown. The empty text with length byte 0 is no error here, as it is for kind 0xFF.
  struct Case {
    uint8_t kind;
    uint8_t reply;
    RmId text;
  } cases[] = {{1, kCamReplyShown, 0x1B0012}, {28, kCamReplyShown, 0x1B002D}, {29, kCamReplyNotShown, 0},
               {254, kCamReplyNotShown, 0}};
  for (const Case& c : cases) {
    box->DismissMessage(kOsdMsgAny);
    EXPECT_EQ(CamPredefinedText(c.kind), c.text) << static_cast<int>(c.kind);
    ref<CamMsg> message = Display(c.kind, 0, "");
    EXPECT_EQ(Send(message.get()), c.reply) << static_cast<int>(c.kind);
  }
  // Kind 0 clears the card text: 0 when one was shown, else 3.
  box->ShowMessage(20, kOsdSelectNone, 0, "card");
  ref<CamMsg> clear = Display(0, 0, "");
  EXPECT_EQ(Send(clear.get()), kCamReplyShown);
  EXPECT_EQ(Send(clear.get()), kCamReplyNotShown);

  // Bit 7: a song-title line, line number in the low bits, page in bit 6.
  ref<CamMsg> line = Display(0xFF, 7, "\x82  Song");
  EXPECT_EQ(Send(line.get()), kCamReplyShown);
  EXPECT_STREQ(song->GetText(), "  Song\n");
  ref<CamMsg> page = Display(0xFF, 5, "\xC0Next");
  EXPECT_EQ(Send(page.get()), kCamReplyShown);
  EXPECT_STREQ(song->GetText(), "Next\n") << "a new page clears the lines";
  EXPECT_FALSE(box->GetWantShown());
}

TEST_F(OsdMessageTest, CardRemovedAndOffersWithdrawn) {
  uint8_t bytes[32] = {};
  ZelPutBe16(bytes, 32);
  ZelPutBe16(bytes + 2, kCamUICamRemoved);
  ref<CamMsg> removed = new (pool) CamMsg(bytes);
  box->ShowMessage(30, kOsdSelectBuyPpv, 0, "offer");
  // Away from the live point, removing the card also posts a catch-up key; near it the second
  // removal adds none, so the count stays at 1.
  box->nearLive = 0;
  EXPECT_EQ(box->OnCamMessage(removed.get()), 1);
  EXPECT_FALSE(box->GetWantShown());
  EXPECT_EQ(box->catchUps, 1);
  box->nearLive = 1;
  box->OnCamMessage(removed.get());
  EXPECT_EQ(box->catchUps, 1);
  ZelPutBe16(bytes + 2, kCamPurchaseAbort);
  ref<CamMsg> abort = new (pool) CamMsg(bytes);
  box->ShowMessage(30, kOsdSelectBuyPpv, 0, "offer");
  box->completed = 1;
  EXPECT_EQ(box->OnCamMessage(abort.get()), 0) << "not over a finished recording";
  box->completed = 0;
  EXPECT_EQ(box->OnCamMessage(abort.get()), 1);
  EXPECT_FALSE(box->GetWantShown());
  // Without a cam the same abort message is not handled at all.
  box->cam = 0;
  EXPECT_EQ(box->OnCamMessage(abort.get()), 0);
}

TEST_F(OsdMessageTest, CompactFormBehindTheLivePoint) {
  box->ShowMessage(20, kOsdSelectNone, 0, "card text");
  box->nearLive = 0;
  // Falling behind live turns the standing message into the compact form and gives SELECT the jump
  // to live, though the message came with no action. The check returns 1 when it changed
  // something, which the loop below counts.
  EXPECT_EQ(box->OnPeriodicCheck(100), 1);
  EXPECT_EQ(box->GetStyle(), kOsdStyleCompact);
  EXPECT_EQ(box->GetSelectAction(), kOsdSelectJumpToLive);
  // The two compact texts take turns every 5 s.
  std::vector<int32_t> changes;
  // 102 checks of 100 ms make 10.2 s, enough for the turns at 5 s and 10 s with a little slack but
  // short of a third at 15 s.
  for (int32_t i = 0; i < 102; i++) changes.push_back(box->OnPeriodicCheck(100));
  int32_t turns = 0;
  for (int32_t c : changes) turns += c;
  EXPECT_EQ(turns, 2);
  // CLEAR in the compact form dismisses and holds the input until live.
  box->HandleRemoteKeyEvent(TVKEY_CLEAR);
  EXPECT_FALSE(box->GetWantShown());
  EXPECT_EQ(box->GetStyle(), kOsdStyleNormal);
  EXPECT_EQ(box->modal, 1);
  // Back at the live point the held message returns, so CLEAR in the compact form had put the
  // card's text aside and not discarded it.
  box->nearLive = 1;
  EXPECT_EQ(box->OnPeriodicCheck(100), 1);
  EXPECT_EQ(box->modal, 1) << "entered and left once more";
  EXPECT_TRUE(box->GetWantShown());
  box->present = 0;
  EXPECT_EQ(box->OnPeriodicCheck(100), 0);
}

TEST_F(OsdMessageTest, LostSignalHelpNeverOnSatelliteUnits) {
  // On a satellite unit Show() leaves the help unwanted, and Hide() must be harmless on a control
  // that was not shown.
  for (int32_t satellite : {0, 1}) {
    ref<ProbeLostSignal> help = new (pool) ProbeLostSignal(region.get());
    help->satellite = satellite;
    help->Show();
    EXPECT_EQ(help->GetWantShown(), !satellite);
    help->Hide();
    EXPECT_FALSE(help->GetWantShown());
  }
}

}  // namespace
