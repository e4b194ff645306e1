// The card message format: the header routines, every sending class's byte
// layout read back by offset, the validating accessors, and reads of short
// messages that must never reach past MessageLength.
#include <cstring>
#include <string>
#include <vector>

#include "satellite/card/apgmsg.h"
#include "satellite/card/camemail.h"
#include "satellite/card/cammsgca.h"
#include "satellite/card/cammsgcard.h"
#include "satellite/card/cammsgemail.h"
#include "satellite/card/cammsgppv.h"
#include "satellite/card/cammsgtune.h"
#include "satellite/card/tests/camfixture.h"

namespace {

using kelutest::Bytes;
using kelutest::CardMessage;
using CamMsgTest = CamFixture;

void Put(Bytes* m, size_t at, const Bytes& bytes) {
  if (m->size() < at + bytes.size()) m->resize(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), m->begin() + static_cast<long>(at));
}
void Put32(Bytes* m, size_t at, uint32_t v) {
  Put(m, at, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}
uint32_t At24(const uint8_t* p) { return (uint32_t{p[5]} << 16) | (uint32_t{p[6]} << 8) | p[7]; }
uint32_t At16(const uint8_t* p, size_t at) { return (uint32_t{p[at]} << 8) | p[at + 1]; }

TEST(ApgMsgTest, HeaderRoutinesRoundTheLength) {
  struct Case {
    uint32_t asked, stored;
  } cases[] = {{0, 32}, {20, 32}, {31, 32}, {32, 32}, {33, 36}, {100, 100}, {101, 104}, {4093, 4096}};
  for (const Case& c : cases) {
    for (int form = 0; form < 2; form++) {
      uint8_t m[16];
      memset(m, 0x5A, sizeof m);
      uint32_t n = form == 0 ? ApgMsgSetLength(m, c.asked) : CamMsgSetSize(m, c.asked);
      EXPECT_EQ(c.stored, n) << c.asked;
      EXPECT_EQ(c.stored, At16(m, 0)) << c.asked;
      EXPECT_EQ(c.stored, At24(m)) << c.asked;
      EXPECT_EQ(0x5A, m[4]) << "the sequence byte is the caller's";
    }
  }
  uint8_t m[12] = {};
  ApgMsgSetCommand(m, 0x1A01);
  ApgMsgSetCookie(m, 0x01020304);
  EXPECT_EQ((std::vector<uint8_t>{0x1A, 0x01}), std::vector<uint8_t>(m + 2, m + 4));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), std::vector<uint8_t>(m + 8, m + 12));
  CamMsgSetCommand(m, 0x010D);
  CamMsgSetWord8(m, 7);
  EXPECT_EQ(0x010Du, At16(m, 2));
  EXPECT_EQ(7, m[11]);
}

TEST_F(CamMsgTest, SendingConstructorWritesTheHeader) {
  ref<ExecuteTest> t = new (pool) ExecuteTest(4);
  const uint8_t* b = t->GetBuffer();
  EXPECT_EQ(32u, t->BufferSize());
  EXPECT_EQ((std::vector<uint8_t>{0, 32, 0x0B, 0x01, 0xC0, 0, 0, 32, 0, 0, 0, 0, 0, 4}),
            std::vector<uint8_t>(b, b + 14));
  EXPECT_EQ(0, t->CachedAt().Value());
  // The file answer is as long as its data, unrounded.
  ref<ReadFileResponse> r = new (pool) ReadFileResponse(5);
  EXPECT_EQ(17, r->GetLength());
  EXPECT_EQ(17u, At24(r->GetBuffer()));

  struct Flag {
    uint16_t command;
    int32_t index;
    uint16_t word;
  } flags[] = {{0x0201, 1, 0x1201}, {0x0201, 0, 0x0201}, {0x0201, 2, 0x0201}, {0x0B01, 1, 0x1B01}};
  for (const Flag& f : flags) {
    ref<CamMsg> m = new (pool) CamMsg(f.command, 32);
    m->SetFlag(f.index);
    EXPECT_EQ(f.word, m->GetCommandWord());
    EXPECT_EQ(f.command, m->GetCommand());
    EXPECT_EQ(f.index == 1, m->GetFlag());
  }
}

bool AnyEnd(int) { return true; }

TEST_F(CamMsgTest, TooShortAMessageIsAProgrammingError) {
  EXPECT_EXIT({ new (pool) CamMsg(0x0201, 11); }, AnyEnd, "Zel Assertion Failure");
  receive.assign(64, 0);
  receive[1] = 8;  // MessageLength 8
  ref<CamMsg> shortOne = new (pool) CamMsg(receive.data());
  EXPECT_EXIT({ new (pool) CamMsg(*shortOne); }, AnyEnd, "Zel Assertion Failure");
}

struct Field {
  size_t at;
  Bytes bytes;
};

void ExpectFields(const char* name, const CamMsg* m, uint32_t size, const std::vector<Field>& fields) {
  EXPECT_EQ(size, m->BufferSize()) << name;
  EXPECT_EQ(size, m->GetLength()) << name;
  for (const Field& f : fields) {
    ASSERT_LE(f.at + f.bytes.size(), m->BufferSize()) << name;
    EXPECT_EQ(f.bytes, Bytes(m->GetBuffer() + f.at, m->GetBuffer() + f.at + f.bytes.size()))
        << name << " at " << f.at;
  }
}

TEST_F(CamMsgTest, SendingClassesLayTheirFieldsOut) {
  ref<AutoConfigure> autoConfigure = new (pool) AutoConfigure(0, 5);
  ExpectFields("AutoConfigure", autoConfigure, 32, {{2, {0x01, 0x04}}, {12, {0, 5}}});
  ref<EnableAVProcessing> av = new (pool) EnableAVProcessing(true);
  ExpectFields("EnableAVProcessing", av, 32, {{2, {0x01, 0x0D}}, {12, {0xFF}}});
  ref<EnableVideoProcessing> video = new (pool) EnableVideoProcessing(true);
  ExpectFields("EnableVideoProcessing", video, 32, {{12, {1}}});
  ref<CaMenuAllowed> menu = new (pool) CaMenuAllowed(true);
  ExpectFields("CaMenuAllowed", menu, 32, {{2, {0x02, 0x04}}, {12, {1}}});

  ref<CaTextEntryDone> entry = new (pool) CaTextEntryDone();
  entry->SetEnteredText("12345678901234");
  ExpectFields("CaTextEntryDone", entry, 32, {{12, {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 0}}});

  ref<PurchaseAction> action = new (pool) PurchaseAction();
  action->SetOptions(1, 2, 0x0304);
  action->SetOfferValue(0x0A0B0C0D);
  action->SetMessageText("buy");
  ExpectFields("PurchaseAction", action, 248,
               {{13, {1, 2, 3, 4}}, {17, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}}, {116, {0}},
                {117, {0x0A, 0x0B, 0x0C, 0x0D, 'b', 'u', 'y', 0}}, {247, {0}}});

  uint8_t key[16];
  for (int i = 0; i < 16; i++) key[i] = static_cast<uint8_t>(i + 1);
  ref<CancelPurchaseFromGuide> cancel = new (pool) CancelPurchaseFromGuide();
  cancel->SetPurchase(key, 0xA1B2C3D4);
  // The value overlays the key's last two bytes.
  ExpectFields("CancelPurchaseFromGuide", cancel, 32,
               {{12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xA1, 0xB2, 0xC3, 0xD4, 0}}});
  ref<GetPurchaseInfo> info = new (pool) GetPurchaseInfo();
  info->SetPurchase(key, 0xA1B2C3D4);
  info->SetInfoText("why");
  ExpectFields("GetPurchaseInfo", info, 136, {{24, {13, 14, 0xA1, 0xB2, 0xC3, 0xD4, 'w', 'h', 'y', 0}}});

  ref<CancelPurchaseFromMenu> byMenu = new (pool) CancelPurchaseFromMenu(0x0102, 0x0304);
  ExpectFields("CancelPurchaseFromMenu", byMenu, 32, {{12, {1, 2, 3, 4}}});
  ref<SetCapScid> scid = new (pool) SetCapScid(0x0123);
  ExpectFields("SetCapScid", scid, 32, {{2, {0x08, 0x0D}}, {12, {0x01, 0x23}}});
  ref<SetUserLimits> limits = new (pool) SetUserLimits();
  limits->SetLimit(0x80000010);
  limits->SetLimitValue(5);
  limits->SetWord18(0x0102);
  ExpectFields("SetUserLimits", limits, 32, {{12, {7, 0x80, 0, 0, 5, 0, 1, 2}}});
  ref<DeleteEmail> del = new (pool) DeleteEmail(0x1234);
  ExpectFields("DeleteEmail", del, 32, {{2, {0x03, 0x04}}, {12, {0x12, 0x34}}});

  TransponderParams p;
  p.frequency = 0x01020304;
  p.streamIdA = 0x0506;
  p.port = 7;
  p.systemCode = 8;
  p.connectionType = 9;
  ref<ChannelChange> change = new (pool) ChannelChange();
  change->SetTransponder(p);
  ExpectFields("ChannelChange", change, 32,
               {{12, {1, 2, 3, 4, 5, 6, 0xFF, 0xFF, 7, 8, 0, 9, 0xFF, 0xFE, 0, 0}}});
  EXPECT_EQ(0x0506, change->GetTransponder().streamIdA);
  EXPECT_EQ(0xFFFE, change->GetTransponder().pipChannel);
}

TEST_F(CamMsgTest, AutoConfigureEntriesNeedRoomForTheirCount) {
  Bytes m = CardMessage(0x010C, 32, 1, {0, 2, 9, 0});
  Put(&m, 16, {0x01, 0x02, 1, 2, 3, 4, 5, 0, 0x0A, 0x0B, 6, 7, 8, 9, 10, 0});
  ref<AutoConfigureResultsReport> two = Received<AutoConfigureResultsReport>(m);
  uint8_t entry[8];
  ASSERT_EQ(0, two->GetEntry(0, entry));
  EXPECT_EQ((Bytes{0x01, 0x02, 1, 2, 3, 4, 5, 0}), Bytes(entry, entry + 8));
  ASSERT_EQ(0, two->GetEntry(1, entry));
  EXPECT_EQ(0x0A, entry[0]);
  EXPECT_EQ(0xFFFF, two->GetEntry(2, entry));
  EXPECT_EQ(9, two->GetResult());
  m[13] = 3;  // 3 x 8 = 24 > 32 - 16
  ref<AutoConfigureResultsReport> three = Received<AutoConfigureResultsReport>(m);
  EXPECT_EQ(0xFFFF, three->GetEntry(0, entry));
  m[0] = 0;
  m[1] = 10;  // shorter than the entries' start
  EXPECT_EQ(0xFFFF, Received<AutoConfigureResultsReport>(m)->GetEntry(0, entry));
}

// Appends one e-mail record (the odd length padded to even).
void AddEmail(Bytes* m, uint32_t firstLine, uint32_t total, uint16_t id, char fill) {
  size_t at = m->size();
  Put32(m, at, firstLine);
  Put32(m, at + 4, total);
  Put(m, at + 8, {uint8_t(id >> 8), uint8_t(id), 0, 1});
  Put(m, at + 12, Bytes(total, static_cast<uint8_t>(fill)));
  if (total & 1) m->push_back(0);
}
Bytes EmailMessageBytes(const std::vector<std::vector<uint32_t>>& records) {
  Bytes m = CardMessage(0x0303, 14, 0, {0, static_cast<uint8_t>(records.size())});
  m.resize(14);
  for (const auto& r : records) AddEmail(&m, r[0], r[1], static_cast<uint16_t>(r[2]), 'a');
  uint32_t length = static_cast<uint32_t>(m.size());
  m[0] = static_cast<uint8_t>(length >> 8);
  m[1] = static_cast<uint8_t>(length);
  return m;
}

TEST_F(CamMsgTest, EmailRecordsAreReadOneAfterAnother) {
  ref<EmailAvailable> mail = Received<EmailAvailable>(EmailMessageBytes({{3, 5, 7}, {40, 601, 8}}));
  EXPECT_EQ(2, mail->GetMessageCount());
  ref<EmailMessage_t> record = new (pool) EmailMessage_t();
  ASSERT_EQ(0, mail->GetNextEmail(record));
  EXPECT_EQ(18u, mail->Cursor()) << "5 + 12, and 1 because 5 is odd";
  EXPECT_EQ(3, record->firstLineLengthM);
  EXPECT_EQ(7, record->emailIdM);
  EXPECT_EQ(1, record->statusM);
  EXPECT_STREQ("aaaaa", record->textM);
  ASSERT_EQ(0, mail->GetNextEmail(record));
  EXPECT_EQ(601u, strlen(record->textM));
  EXPECT_EQ(8, record->emailIdM);
  EXPECT_EQ(0xFFFF, mail->GetNextEmail(record));

  struct Bad {
    std::vector<uint32_t> record;
  } bad[] = {{{0, 5, 1}}, {{41, 5, 1}}, {{1, 0, 1}}, {{1, 602, 1}}};
  for (const Bad& b : bad) {
    ref<EmailAvailable> m = Received<EmailAvailable>(EmailMessageBytes({b.record}));
    EXPECT_EQ(0xFFFF, m->GetNextEmail(record)) << b.record[0] << " " << b.record[1];
    EXPECT_EQ(0u, m->Cursor());
  }
  // A text that would run past the message ends the reading.
  Bytes cut = EmailMessageBytes({{3, 20, 1}});
  cut[1] = static_cast<uint8_t>(cut[1] - 4);
  EXPECT_EQ(0xFFFF, Received<EmailAvailable>(cut)->GetNextEmail(record));
}

TEST_F(CamMsgTest, ValidatingAccessorsOfTheCardsAnswers) {
  struct Copy {
    uint8_t sent, read;
  } copies[] = {{0, 0}, {9, 9}, {10, 10}, {12, 10}, {255, 10}};
  for (const Copy& c : copies)
    EXPECT_EQ(c.read, Received<CopyStatus>(CardMessage(0x0803, 32, 0, {c.sent}))->GetCopyStatus());

  struct Number {
    std::string digits;
    uint32_t length;
    const char* text;  // null: false
  } numbers[] = {{"12345678", 36, "0000-1234-5678"}, {"12345678901", 36, "0123-4567-8901"},
                 {"1", 36, "0000-0000-0001"}, {"", 36, nullptr}, {"12345678", 32, nullptr}};
  for (const Number& n : numbers) {
    Bytes m = CardMessage(0x0B06, n.length, 0, {1});
    m.resize(36);
    Put(&m, 23, Bytes(n.digits.begin(), n.digits.end()));
    char text[kCardNumberTextBytes];
    ref<GetSubscriberInfoResponse> r = Received<GetSubscriberInfoResponse>(m);
    EXPECT_EQ(n.text != nullptr, r->GetCardNumber(text)) << n.digits;
    if (n.text) {
      EXPECT_STREQ(n.text, text);
    }
  }

  Bytes test = CardMessage(0x0B02, 280, 0, {0x00, 0x04, 1, 1, 1, 0xDE, 0xAD, 0xBE, 0xEF, 0});
  ref<ExecuteTestResponse> t = Received<ExecuteTestResponse>(test);
  uint32_t id = 0;
  uint8_t result = 0;
  bool flag = false;
  uint8_t block[kTestDataBlockBytes];
  EXPECT_TRUE(t->GetCardId(&id));
  EXPECT_EQ(0xDEADBEEFu, id);
  EXPECT_FALSE(t->GetTestResult(&result, &flag));
  EXPECT_FALSE(t->GetTestStatus(&result));
  EXPECT_FALSE(t->GetTestFlag(&flag));
  EXPECT_FALSE(t->GetDataBlock(block, kTestDataBlockBytes));
  test[13] = 0x1F;
  test[22] = 0x77;
  t = Received<ExecuteTestResponse>(test);
  EXPECT_TRUE(t->GetTestFlag(&flag));
  EXPECT_TRUE(flag) << "zero means true";
  EXPECT_FALSE(t->GetDataBlock(block, 256));
  ASSERT_TRUE(t->GetDataBlock(block, kTestDataBlockBytes));
  EXPECT_EQ(0x77, block[0]);

  Bytes limits = CardMessage(0x0C02, 32, 0, {0, 0x80, 0, 0, 3});
  ref<GetUserLimitsResponse> l = Received<GetUserLimitsResponse>(limits);
  l->SetLimitValue(9);
  EXPECT_TRUE(l->GetLimitFlag());
  EXPECT_EQ(9u, l->GetLimitValue());

  ref<DisplayMessage> text = Received<DisplayMessage>(CardMessage(0x0202, 32, 0, {0, 0xFF, 5, 'h', 'e', 'l', 'l', 'o', 'X'}));
  char out[81];
  EXPECT_EQ(5u, text->GetMessageText(out, sizeof out));
  EXPECT_STREQ("hello", out);
  ref<DisplayMessage> code = Received<DisplayMessage>(CardMessage(0x0202, 32, 0, {0, 5, 5, 'h'}));
  EXPECT_EQ(0u, code->GetMessageText(out, sizeof out));
  ref<SetMarketId> market = Received<SetMarketId>(CardMessage(0x0E0C, 32, 0, {1, 2, 3, 0x42}));
  EXPECT_EQ(0x42, market->GetMarketId());
}

// A short message sits in the receive buffer in front of an earlier one's
// bytes (0xAA): none of them may be read as the short message's fields.
TEST_F(CamMsgTest, ShortMessagesReadZeroBeyondTheirLength) {
  ref<HandlePurchaseOffer> offer = Received<HandlePurchaseOffer>(CardMessage(0x0401, 32, 0, {2, 0x00, 0x11}));
  EXPECT_EQ(0, offer->GetDuration()) << "the duration at 113 lies beyond MessageLength 32";
  uint8_t ppv[kPpvRecordBytes];
  offer->GetText(ppv);
  EXPECT_EQ(0x11, ppv[1]);
  EXPECT_EQ(Bytes(100 - 19, 0), Bytes(ppv + 19, ppv + 100));

  // The card claims 9 records but sent one and a part.
  Bytes list = CardMessage(0x0408, 14 + 108 + 20, 0, {0, 9});
  std::fill(list.begin() + 14, list.end(), 0x33);
  ref<RetrievePurchasesResponse> purchases = Received<RetrievePurchasesResponse>(list);
  uint8_t record[kPurchaseRecordBytes];
  ASSERT_TRUE(purchases->GetPurchase(0, record));
  EXPECT_EQ(Bytes(108, 0x33), Bytes(record, record + 108));
  ASSERT_TRUE(purchases->GetPurchase(1, record));
  EXPECT_EQ(Bytes(20, 0x33), Bytes(record, record + 20));
  EXPECT_EQ(Bytes(88, 0), Bytes(record + 20, record + 108));
  EXPECT_TRUE(purchases->GetPurchase(8, record));
  EXPECT_EQ(Bytes(108, 0), Bytes(record, record + 108));
  EXPECT_FALSE(purchases->GetPurchase(9, record));

  // Names and texts that lack their NUL end with the message.
  Bytes name = CardMessage(0x020E, 20, 0, {'M', 'e', 'n', 'u', 'N', 'a', 'm', 'e'});
  char text[64];
  EXPECT_EQ(8u, Received<DefineCaMenu>(name)->GetMenuName(text, sizeof text));
  EXPECT_STREQ("MenuName", text);
  EXPECT_EQ(3u, Received<DefineCaMenu>(name)->GetMenuName(text, 4)) << "and with the caller's buffer";
  Bytes service = CardMessage(0x0B03, 16, 0, {1, 'a', 'b', 'c'});
  EXPECT_EQ(3u, Received<CamServiceMessage>(service)->GetServiceText(text, sizeof text));
  Bytes display = CardMessage(0x0202, 20, 0, {0, 0xFF, 200, 'a', 'b', 'c', 'd', 'e'});
  EXPECT_EQ(5u, Received<DisplayMessage>(display)->GetMessageText(text, sizeof text));

  Bytes response = CardMessage(0x0404, 216, 0, {});
  Put(&response, 116, Bytes(100, 'x'));
  char message[128];
  EXPECT_EQ(100u, Received<PurchaseActionResponse>(response)->GetMessageText(message, sizeof message));

  // A record handed out in place is as long as the record, zero past the message.
  ref<CaDisplayMenu> menu = Received<CaDisplayMenu>(CardMessage(0x0205, 20, 0, {1, 2, 3, 4, 5, 6, 7, 8}));
  const uint8_t* inPlace = menu->GetRecord();
  EXPECT_EQ(8, inPlace[7]);
  EXPECT_EQ(Bytes(kCaMenuRecordBytes - 8, 0), Bytes(inPlace + 8, inPlace + kCaMenuRecordBytes));
  Bytes copy(kCaMenuRecordBytes, 0x55);
  EXPECT_EQ(copy.data(), menu->GetRecord(copy.data()));
  EXPECT_EQ(0, copy[8]);

  // Even the header can be short: the payload then reads zero.
  ref<SetCamConfig> tiny = Received<SetCamConfig>(CardMessage(0x0801, 4, 0, {0x96, 5, 1, 0, 1}));
  EXPECT_EQ(0, tiny->GetTimeZoneByte());
  EXPECT_FALSE(tiny->IsPaired());
  EXPECT_EQ(0x0801, tiny->GetCommand());
}

TEST_F(CamMsgTest, CopiesKeepToTheirBuffers) {
  ref<PurchaseActionResponse> big = Received<PurchaseActionResponse>(CardMessage(0x0404, 216, 0x01000002, {7}));
  ref<CamMsg> copy = new (pool) CamMsg(*big);
  EXPECT_EQ(216u, copy->BufferSize());
  EXPECT_EQ(0x01000002u, copy->GetCookie());
  ref<CancelPurchaseResponse> small = new (pool) CancelPurchaseResponse();
  small->CopyFrom(big);
  EXPECT_EQ(32u, small->BufferSize());
  EXPECT_EQ(0, memcmp(small->GetBuffer(), big->GetBuffer(), 32));
  pool->CheckConsistency();  // a longer message copied over a shorter one breaks the heap
}

TEST_F(CamMsgTest, PrintOuts) {
  ref<CamMsg> m = Received<CamMsg>(CardMessage(0x1B02, 40, 0x01000003, {}));
  testing::internal::CaptureStdout();
  m->Dump();
  std::string dump = testing::internal::GetCapturedStdout();
  EXPECT_EQ(0u, dump.find("--------------------> MessageLength        40\n"
                          "--------------------> Command              B02\n"
                          "--------------------> Sequence Byte        C0\n"
                          "--------------------> Cookie              1000003\n"
                          "--------------------> Originally cached at "))
      << dump;

  uint8_t empty[kPpvRecordBytes];
  CamPpvRecordMakeEmpty(empty);
  testing::internal::CaptureStdout();
  DumpPayPerViewMsg(empty);
  EXPECT_EQ("\n*** Pay Per View Msg Obj. ***\n Channel: 65535\n Start M/D: 65535\n Start H/M: 65535\n"
            " Title : \n Cost : 0\n Rating : 0\n Freetime M/D: 0\n Freetime H/M: 0\n Tapecost : 0\n"
            " Desc : \n---------------------------\n\n",
            testing::internal::GetCapturedStdout());

  uint8_t history[kPurchaseRecordBytes] = {};
  memset(history + kPpvTitle, 'T', kPpvTextBytes);  // a title that fills its field
  history[kPurchaseIppvId + 1] = 12;
  history[kPurchaseSlot] = 3;
  history[kPurchaseCaStatus] = 0x1F;
  testing::internal::CaptureStdout();
  DumpPayPerViewHistory(history);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find(" Title : " + std::string(42, 'T') + "\n"));
  EXPECT_NE(std::string::npos, out.find("-------------------\n IPPV ID: 12\n Expire : 0\n Slot   : 3\n"
                                        " CA Status : 0x1f\n-----------------------------------\n\n"));

  ref<EmailMessage_t> mail = new (pool) EmailMessage_t();
  mail->firstLineLengthM = 2;
  mail->totalLengthM = 2;
  mail->emailIdM = 4;
  strcpy(mail->textM, "hi");
  uint8_t entry[8] = {0, 7, 1, 2, 3, 4, 5, 0};
  testing::internal::CaptureStdout();
  CamEmailDump(mail);
  CamEmailDump(nullptr);
  DumpAutoConfigureEntry(entry);
  DumpAutoConfigureEntry(nullptr);
  EXPECT_EQ("****Email Message Information****\n  First Line Length = 2\n  Total Length = 2\n"
            "  Email Id = 4\n  Status = 0\n  Email Message = hi\n"
            "****Auto Configure Results****\n  Network ID = 7\n  IsStacked = 1\n  Polarization A = 2\n"
            "  Port Number A = 3\n  Polarization B = 4\n  Port Number B = 5\n",
            testing::internal::GetCapturedStdout());

  ref<HandlePurchaseOffer> offer = Received<HandlePurchaseOffer>(CardMessage(0x0401, 116, 0xAB, {2}));
  offer->GetBuffer()[114] = 90;
  testing::internal::CaptureStdout();
  offer->Dump();
  EXPECT_EQ(0u, testing::internal::GetCapturedStdout().find(
                    "--------HandlePurchaseOffer--------\n CWP PPV Offer Type: 2\n Offer Cookie = 0xab\n"
                    " Duration = 90\n\n*** Pay Per View Msg Obj. ***\n"));
}

}  // namespace
