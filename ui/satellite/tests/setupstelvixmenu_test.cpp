// The service menu's rows and marks with and without the card, how it may
// be left, and the mail screen against the simulated card: the rows of its
// messages, reading, deleting, and answers that do not fit.
#include "ui/satellite/setupstelvixmenu.h"
#include "ui/satellite/setupstelvixemail.h"

#include <string>

#include "satellite/card/camemail.h"
#include "ui/framework/userbroker.h"
#include "ui/satellite/tests/satscreenfixture.h"

namespace {

using sattest::Bytes;
using sattest::CardMessage;

// Runs the service menu and the mail screen inside the satellite fixture, with probe subclasses
// that count refusal sounds and message pop-ups instead of producing them. SetUp puts the probes'
// factories into the context table, so opening a screen by id or by menu item builds a probe. The
// tests then press keys, hand over card messages built byte by byte, and compare rows, marks and
// the requests the simulated card recorded. Answers from the card have to be queued before the key
// press that makes the screen ask for them.
std::string TextOf(RmId id) { return RmGetString(id)->Utf8(); }

// Stands in for the viewer: `answer` is what the message pop-up returns. In these tests 0 keeps
// the message and 1 asks for its deletion, so it must be set before Select is pressed.
class ProbeMail : public SetupStelvixEmailContext {
 public:
  explicit ProbeMail(const ContextRow* row) : SetupStelvixEmailContext(row) {}
  int32_t answer = 0, shown = 0, bonks = 0;
  std::string lastText;

 protected:
  int32_t ShowMessage(EmailMessage_t* message) override {
    shown++;
    lastText = message->textM;
    return answer;
  }
  void PlayBonk() override { bonks++; }
};

class ProbeMenu : public SetupStelvixMenu {
 public:
  explicit ProbeMenu(const ContextRow* row) : SetupStelvixMenu(row) {}
  int32_t bonks = 0;

 protected:
  void PlayBonk() override { bonks++; }
};

ZelStatus MakeMail(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeMail(row);
  return 0;
}
ZelStatus MakeMenu(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeMenu(row);
  return 0;
}

// One mail record: first-line length, total length, id, read flag, text
// padded to an even length.
void PutRecord(Bytes* b, uint16_t id, uint16_t read, const std::string& text, uint32_t total = 0) {
  // Writes the high byte first, as the card's records have it: 400 goes out as 00 00 01 90.
  auto put32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b->push_back(static_cast<uint8_t>(v >> s));
  };
  // The first-line length is 1 in every record, whatever the text. The expected rows still show
  // whole first lines, so they depend on the line break in the text and not on this field.
  put32(1);
  // A total of 0 means the text's real size. Another value lets a record claim more than it
  // carries, such as 400 for the six bytes of "Second".
  put32(total ? total : static_cast<uint32_t>(text.size()));
  b->push_back(static_cast<uint8_t>(id >> 8)), b->push_back(static_cast<uint8_t>(id));
  b->push_back(static_cast<uint8_t>(read >> 8)), b->push_back(static_cast<uint8_t>(read));
  b->insert(b->end(), text.begin(), text.end());
  // The padding byte is not counted in the total: "Last\n" claims 5 bytes but takes 6, so a reader
  // has to round up to find the next record.
  if (text.size() & 1) b->push_back(0);
}

// The count is written as given and not checked against the records, which lets a test announce
// five messages and supply two. The length covers the 12 header bytes as well, so an empty list
// makes a message of 14.
Bytes EmailAvailableMessage(uint16_t count, const Bytes& records) {
  Bytes payload{static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
  payload.insert(payload.end(), records.begin(), records.end());
  return CardMessage(kCamEmailAvailable, static_cast<uint32_t>(12 + payload.size()), 0x0100ABCD, payload);
}

class StelvixTest : public sattest::SatScreenTest {
 protected:
  void SetUp() override {
    SatScreenTest::SetUp();
    // The factories must be replaced before a test first opens a screen, and after the base SetUp,
    // which provides the manager.
    manager->FindContextStatus(SetupStelvixEmailContext::kContextId)->rowM.factory = MakeMail;
    manager->FindContextStatus(SetupStelvixMenu::kContextId)->rowM.factory = MakeMenu;
  }
  ProbeMail* OpenMail() { return Go<ProbeMail>(SetupStelvixEmailContext::kContextId); }
  void Deliver(ProbeMail* mail, const Bytes& message) { mail->OnCardMessage(Incoming(message)); }
  // A card message with nothing but its command, as the screen is given it.
  ref<CamMsg> Card(uint16_t command) { return new (pool) CamMsg(command, 32); }
};

TEST_F(StelvixTest, WithoutACardTheMenuHasSevenRowsAndTheLockMark) {
  SetLocksState(1);
  auto* menu = Go<ProbeMenu>(SetupStelvixMenu::kContextId);
  ASSERT_TRUE(menu);
  ListControl* list = menu->GetMenu();
  ASSERT_EQ(list->GetItemCount(), 7);
  EXPECT_EQ(Row(list, 0), TextOf(0x100287));
  EXPECT_EQ(Row(list, 5), TextOf(0x200C0));
  EXPECT_EQ(Row(list, 6), TextOf(0x1001B7));
  EXPECT_EQ(menu->GetMarkAt(3), 0x1A0028u);
  EXPECT_EQ(menu->GetMarkAt(5), 0u);
  SetLocksState(0);
  // The menu takes up the changed locks state when a card message reaches it. State 1 gave mark
  // 0x1A0028, 0 gives 0x1A0029 and, further down, 2 gives 0x1A0027.
  menu->OnCamMessage(Card(0x080F).get());
  EXPECT_EQ(menu->GetMarkAt(3), 0x1A0029u);
  SetLocksState(2);
  menu->OnCamMessage(Card(0x080E).get());
  EXPECT_EQ(menu->GetMarkAt(3), 0x1A0027u);
}

TEST_F(StelvixTest, TheStelvixKeysMenuRefusesLeftAndOtherwiseLeftGoesBack) {
  // Context 2 is put at the bottom of the path so that there is a known place for Left to go back
  // to, or to be kept from.
  navigation->ResetTo(2);
  navigation->GotoMenuItem(5, nullptr);
  auto* menu = dynamic_cast<ProbeMenu*>(manager->GetCurrentContext());
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->FLeftAllowed(), 0);
  menu->OnKey(kKeyLeft);
  EXPECT_EQ(menu->bonks, 1);
  EXPECT_EQ(manager->GetCurrentContextId(), SetupStelvixMenu::kContextId);
  // The STELVIX key on the open menu does nothing.
  menu->OnKey(kKeyStelvix);
  EXPECT_EQ(manager->GetCurrentContextId(), SetupStelvixMenu::kContextId);

  navigation->ResetTo(2);
  navigation->GotoMenuItem(4, nullptr);  // argument 0
  menu = dynamic_cast<ProbeMenu*>(manager->GetCurrentContext());
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->FLeftAllowed(), 1);
  menu->OnKey(kKeyLeft);
  EXPECT_EQ(manager->GetCurrentContextId(), 2);
}

TEST_F(StelvixTest, SelectGoesToTheRowsItemAndTheMenuReopensOnIt) {
  navigation->ResetTo(2);
  navigation->GotoMenuItem(4, nullptr);
  auto* menu = dynamic_cast<ProbeMenu*>(manager->GetCurrentContext());
  ASSERT_TRUE(menu);
  menu->OnKey(kKeyDown);
  menu->OnKey(kKeyDown);
  menu->OnKey(kKeySelect);  // row 2: item 38
  EXPECT_NE(manager->GetCurrentContextId(), SetupStelvixMenu::kContextId);
  EXPECT_EQ(menu->GetRemembered(), 2);
  // Going back must restore the highlight from the remembered row, not start again at row 0.
  navigation->PopEntry(1);
  ASSERT_EQ(manager->GetCurrentContextId(), SetupStelvixMenu::kContextId);
  EXPECT_EQ(menu->GetMenuSelection(), 2);
  // The standby row posts the key and does not navigate.
  const int32_t before = navigation->GetCurrentItem();
  // Four steps down from the restored row 2 reach row 6, the last of the seven.
  for (int32_t i = 0; i < 4; i++) menu->OnKey(kKeyDown);
  ASSERT_EQ(menu->GetMenuSelection(), 6);
  menu->OnKey(kKeySelect);
  EXPECT_EQ(manager->GetCurrentContextId(), SetupStelvixMenu::kContextId);
  EXPECT_EQ(navigation->GetCurrentItem(), before);
}

TEST_F(StelvixTest, TheCardsNewMailFlagChangesRowFiveOnly) {
  StartCard();
  auto* menu = Go<ProbeMenu>(SetupStelvixMenu::kContextId);
  EXPECT_EQ(menu->GetMenu()->GetItemCount(), 7);
  // The flag is set directly on the card object. The open menu notices it through the message that
  // follows, and swaps the text and mark of row 5 without adding a row.
  cam->SetNewEmail(true);
  menu->OnCamMessage(Card(0x080E).get());
  EXPECT_EQ(menu->GetMenu()->GetItemCount(), 7);
  EXPECT_EQ(Row(menu->GetMenu(), 5), TextOf(0x2025A));
  EXPECT_EQ(menu->GetMarkAt(5), 0xC002Fu);
}

TEST_F(StelvixTest, MessagesShowTheirFirstLineAndAreReadAndDeletedOnTheCard) {
  StartCard();
  ProbeMail* mail = OpenMail();
  ASSERT_TRUE(mail);
  // The open request reaches the simulated card asynchronously, so the test waits for it before
  // going on.
  ASSERT_TRUE(kelutest::Eventually([&] { return !Sent(kCamOpenEmail).empty(); }));
  // Nothing before the card answers.
  mail->OnKey(kKeySelect);
  EXPECT_EQ(mail->shown, 0);
  EXPECT_EQ(mail->bonks, 0);

  Bytes records;
  PutRecord(&records, 7, 1, "Old news");
  PutRecord(&records, 8, 0, "Hello\nPress ~ to go");
  PutRecord(&records, 9, 0, "Last\n");
  Deliver(mail, EmailAvailableMessage(3, records));
  ASSERT_EQ(mail->GetMessageCount(), 3);
  ListControl* list = mail->GetMenu();
  ASSERT_EQ(list->GetItemCount(), 3);
  EXPECT_EQ(Row(list, 0), "Old news");
  EXPECT_EQ(Row(list, 1), "Hello...");
  EXPECT_EQ(Row(list, 2), "Last");  // nothing after the break: no "..."
  // The tilde in the card's text is replaced by the name of the key, so the stored text is longer
  // than the one delivered.
  EXPECT_STREQ(mail->GetMessage(1)->textM, "Hello\nPress SELECT to go");

  // Read and kept: the card marks it read.
  peer->Answer(kCamEmailMsgRead, CardMessage(kCamEmailMsgReadResponse, 32, 0, {0}));
  // The first payload byte is the card's verdict: 0 accepts the request, and the 1 queued at the
  // end of this test refuses it.
  peer->Answer(kCamDeleteEmail, CardMessage(kCamDeleteEmailResponse, 32, 0, {0}));
  mail->OnKey(kKeyDown);
  mail->answer = 0;
  mail->OnKey(kKeySelect);
  EXPECT_EQ(mail->shown, 1);
  EXPECT_NE(mail->GetMessage(1)->statusM, 0);
  auto read = Sent(kCamEmailMsgRead);
  ASSERT_EQ(read.size(), 1u);
  // The id follows the 12-byte header with its high byte first, so id 8 has its low byte at 13.
  EXPECT_EQ(read[0].message[13], 8);
  EXPECT_EQ(mail->GetMessageCount(), 3);

  // Deleting the last row highlights the new last row.
  mail->OnKey(kKeyDown);
  mail->answer = 1;
  mail->OnKey(kKeySelect);
  EXPECT_EQ(mail->GetMessageCount(), 2);
  EXPECT_EQ(Sent(kCamDeleteEmail).size(), 1u);
  EXPECT_EQ(list->GetSelection(), 1);
  // Every message read: the card's new-mail flag is cleared.
  cam->SetNewEmail(true);
  // Nothing is unread by now: message 7 arrived as read, 8 was read above and 9 is deleted. The
  // refresh therefore drops the flag that was just set.
  mail->UpdateData();
  EXPECT_FALSE(cam->HasNewEmail());

  // A refused delete keeps the message.
  peer->Answer(kCamDeleteEmail, CardMessage(kCamDeleteEmailResponse, 32, 0, {1}));
  // The pop-up still answers 1, so this asks to delete the highlighted message 8, and the list may
  // shrink only if the card agrees.
  mail->OnKey(kKeySelect);
  EXPECT_EQ(mail->GetMessageCount(), 2);
}

TEST_F(StelvixTest, NoMessagesShowOneRowAndARecordThatDoesNotFitEndsTheList) {
  StartCard();
  ProbeMail* mail = OpenMail();
  cam->SetNewEmail(true);
  Deliver(mail, EmailAvailableMessage(0, {}));
  ASSERT_EQ(mail->GetMenu()->GetItemCount(), 1);
  EXPECT_EQ(Row(mail->GetMenu(), 0), TextOf(0x200BC));
  EXPECT_FALSE(cam->HasNewEmail());
  // The single row is a notice and not a message, so Select has nothing to open and is refused
  // with a sound.
  mail->OnKey(kKeySelect);
  EXPECT_EQ(mail->bonks, 1);
  EXPECT_EQ(mail->shown, 0);

  // Five announced, the second claims more text than the message holds.
  Bytes records;
  PutRecord(&records, 1, 0, "First");
  PutRecord(&records, 2, 0, "Second", 400);
  cam->SetNewEmail(true);
  mail = OpenMail();
  Deliver(mail, EmailAvailableMessage(5, records));
  // The list stops at the record that overruns the message. The announced count of five does not
  // add rows, and the complete first record is kept.
  EXPECT_EQ(mail->GetMessageCount(), 1);
  EXPECT_EQ(Row(mail->GetMenu(), 0), "First");
  EXPECT_TRUE(cam->HasNewEmail());  // one unread keeps it
  // Leaving tells the card.
  navigation->ResetTo(2);
  EXPECT_TRUE(kelutest::Eventually([&] { return !Sent(kCamCloseEmail).empty(); }));
}

}  // namespace
