// The offer form's commerce line read back from "/var/log/commlog": the
// field order, "unknown" for missing texts, downloaded texts that cannot add
// fields, and nothing logged for an offer whose LeadOptIn is 0.
#include "ui/recordings/leadgenerationform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/kelupath.h"
#include "runtime/zellog.h"
#include "testing/kelutest.h"

namespace {

class LeadLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KeluMakeDirs(KeluPath("/var/log")));
    unlink(KeluPath("/var/log/commlog").c_str());
    setenv("SerialNumber", "0A20000", 1);
    ZelLogToStdout(0);
  }
  void TearDown() override { unsetenv("SerialNumber"); }
  // The message part of the last line, after "LOCALDAY=<n> ".
  static std::string Message() {
    std::string all = kelutest::ReadFile(KeluPath("/var/log/commlog"));
    size_t at = all.rfind("LOCALDAY=");
    if (at == std::string::npos) return "";
    at = all.find(' ', at);
    return all.substr(at + 1);
  }
};

TEST_F(LeadLogTest, FieldsAreCleanedAndMissingTextsReadUnknown) {
  struct Case {
    const char* lead;
    const char* type;
    const char* name;
    const char* line;
  };
  const Case cases[] = {
      {"Submit", "showcase", "Movies", "LEADID=Submit SRCTYPE=showcase SRCNAME=Movies\n"},
      {"Submit", nullptr, "", "LEADID=Submit SRCTYPE=unknown SRCNAME=unknown\n"},
      {"a b", "x=1", "p|q\nLEADID=evil", "LEADID=a_b SRCTYPE=x_1 SRCNAME=p_q_LEADID_evil\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_TRUE(LogLeadRequestInZone(c.lead, c.type, c.name, 1, -18000, 0));
    std::string all = kelutest::ReadFile(KeluPath("/var/log/commlog"));
    EXPECT_EQ(all.rfind("commerce_lead VRX_ID=0A20000 ", all.rfind("commerce_lead")), all.rfind("commerce_lead"));
    EXPECT_EQ(Message(), c.line);
  }
}

TEST_F(LeadLogTest, AnOfferWithoutOptInLogsNothing) {
  EXPECT_FALSE(LogLeadRequestInZone("Submit", "showcase", "Movies", 0, 0, 0));
  EXPECT_EQ(kelutest::ReadFile(KeluPath("/var/log/commlog")), "");
  EXPECT_TRUE(LogLeadRequestInZone("Submit", "showcase", "Movies", 2, 0, 0));
  EXPECT_NE(Message(), "");
}

}  // namespace

// The form itself over a real dialog manager and database: the menu and its
// activity events, each kind of choice, the lock code before a submit.
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/schema/dbleadgeneration.h"
#include "db/schema/dbleadgenmenuitem.h"
#include "ui/framework/userbroker.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

struct Choice {
  int32_t action;
  const char* displayName;
  const char* menuId;  // null: none
};

struct OfferFormTest : rectest::RecBox {
  void SetUp() override {
    RecBox::SetUp();
    ASSERT_TRUE(KeluMakeDirs(KeluPath("/var/log")));
    unlink(KeluPath("/var/log/commlog").c_str());
    setenv("SerialNumber", "0A20000", 1);
  }
  void TearDown() override {
    unsetenv("SerialNumber");
    RecBox::TearDown();
  }
  // A LeadGeneration with its choices in order; optIn -1 leaves it unset.
  static DbObjId Offer(std::initializer_list<Choice> choices, int32_t optIn = -1) {
    DbObjId id = DbNullObjId;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> offer;
                if (ZelStatus s = DbDatabase::CreateObject(pool, DbLeadGenerationBaseData::kTypeCode, &offer)) return s;
                offer->SetStringUtf8(DbLeadGenerationBaseData::kAttrName, "Offer");
                offer->SetStringUtf8(DbLeadGenerationBaseData::kAttrLeadTitle, "Free Brochure");
                if (optIn >= 0) offer->SetInt(DbLeadGenerationBaseData::kAttrLeadOptIn, optIn);
                for (const Choice& c : choices) {
                  ref<DbObject> item;
                  if (ZelStatus s = DbDatabase::CreateSubobject(pool, DbLeadGenMenuItemBaseData::kTypeCode, offer.get(),
                                                                &item))
                    return s;
                  item->SetInt(DbLeadGenMenuItemBaseData::kAttrAction, c.action);
                  item->SetStringUtf8(DbLeadGenMenuItemBaseData::kAttrDisplayName, c.displayName);
                  if (c.menuId) item->SetStringUtf8(DbLeadGenMenuItemBaseData::kAttrMenuId, c.menuId);
                  offer->AddObject(DbLeadGenerationBaseData::kAttrLeadMenuItems, item.get());
                }
                id = DbObjId{offer->GetFsId(), -1};
                return kZelOk;
              }),
              0);
    return id;
  }
  bool Run(const DbObjId& offer, const char* type = "MI", const char* name = "") {
    globalKey = -1;
    return RunLeadGenerationForm(offer, pool, &globalKey, Text(type).get(), Text(name).get());
  }
  // The indexes of the activity events, in order.
  std::vector<int32_t> Indexes(const DbObjId& offer) {
    std::vector<int32_t> out;
    for (const EvtEvent& e : sink->With(kLeadGenEvent)) {
      EXPECT_EQ(e.Word(1), offer.idFile);
      out.push_back(static_cast<int32_t>(e.Word(3)));
    }
    return out;
  }
  static std::string CommLog() { return kelutest::ReadFile(KeluPath("/var/log/commlog")); }
  void Digits(const char* digits) {
    for (const char* c = digits; *c; c++) Keys({kKeyNum0 + (*c - '0')});
  }
  int32_t globalKey = -1;
};

TEST_F(OfferFormTest, AnOfferWithoutAnExitChoiceIsNeverShown) {
  DbObjId offer = Offer({{kLeadKindSubmit, "Send me more", nullptr}, {kLeadKindInfo, "Tell me", nullptr}});
  LeadOffer loaded;
  EXPECT_FALSE(LoadLeadGeneration(offer, pool, &loaded));
  EXPECT_EQ(loaded.count, 2);
  EXPECT_FALSE(Run(offer));
  EXPECT_EQ(globalKey, 0);
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_TRUE(Indexes(offer).empty());
  // Nor one that cannot be read.
  EXPECT_FALSE(Run(DbObjId{999999, -1}));
  // Without dialogs nothing could close the menu: the form does not start.
  DbObjId fine = Offer({{kLeadKindExit, "No thanks", nullptr}});
  contexts->SetDialogManager(nullptr);
  EXPECT_FALSE(Run(fine));
  contexts->SetDialogManager(dialogs.get());
  EXPECT_TRUE(Indexes(fine).empty());
}

// An information choice shows its message and comes back to the menu, whose
// every showing is announced with index -1; the exit choice ends the form.
TEST_F(OfferFormTest, InformationReturnsToTheMenuAndExitEndsTheForm) {
  DbObjId offer = Offer({{kLeadKindInfo, "Tell me", nullptr},
                         {kLeadKindSubmit, "Send me more", nullptr},
                         {kLeadKindExit, "No thanks", nullptr}});
  Keys({kKeySelect, kKeySelect, kKeyDown, kKeyDown, kKeySelect});
  EXPECT_FALSE(Run(offer));
  EXPECT_EQ(Indexes(offer), (std::vector<int32_t>{-1, 0, -1, 2}));
  ASSERT_EQ(dialogs->shown.size(), 3u);
  EXPECT_TRUE(dialogs->shown[0].Has("Free Brochure")) << dialogs->shown[0].dump;
  EXPECT_TRUE(dialogs->shown[0].Has("No thanks"));
  EXPECT_TRUE(dialogs->shown[1].Has(Res(0x202a1))) << "the information's default title";
  EXPECT_EQ(CommLog(), "");
}

TEST_F(OfferFormTest, ASubmitLogsTheLeadWithItsDefaults) {
  DbObjId offer = Offer({{kLeadKindExit, "No thanks", nullptr}, {kLeadKindSubmit, "Send me more", nullptr}});
  Keys({kKeyDown, kKeySelect, kKeySelect});
  EXPECT_TRUE(Run(offer, "MI", ""));
  EXPECT_EQ(Indexes(offer), (std::vector<int32_t>{-1, 1}));
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_TRUE(dialogs->shown[1].Has(Res(0x2029b)));
  std::string lines = CommLog();
  EXPECT_NE(lines.find("commerce_lead VRX_ID=0A20000 "), std::string::npos) << lines;
  EXPECT_NE(lines.find("LEADID=Submit SRCTYPE=MI SRCNAME=unknown\n"), std::string::npos) << lines;
  // The viewer did not agree to be contacted: the same choice logs nothing.
  unlink(KeluPath("/var/log/commlog").c_str());
  DbObjId closed = Offer({{kLeadKindExit, "No thanks", nullptr}, {kLeadKindSubmit, "Send", "L7"}}, 0);
  Keys({kKeyDown, kKeySelect, kKeySelect});
  EXPECT_FALSE(Run(closed));
  EXPECT_EQ(CommLog(), "");
}

// With the locks on, a submit asks for the lock code first; a wrong code
// (then cancelled) returns to the menu without logging, the right one logs.
TEST_F(OfferFormTest, WithTheLocksOnASubmitNeedsTheLockCode) {
  SetLockCode("1234");
  SetLocksState(1);
  DbObjId offer = Offer({{kLeadKindSubmit, "Send me more", "Lead42"}, {kLeadKindExit, "No thanks", nullptr}});
  Keys({kKeySelect});
  Digits("9999");
  Keys({kKeySelect, kKeyLeft, kKeyDown, kKeySelect});
  EXPECT_FALSE(Run(offer, "SH", "Movies"));
  EXPECT_EQ(Indexes(offer), (std::vector<int32_t>{-1, 0, -1, 1}));
  EXPECT_EQ(CommLog(), "");
  EXPECT_EQ(GetLocksState(), 1);

  Keys({kKeySelect});
  Digits("1234");
  Keys({kKeySelect, kKeySelect});
  EXPECT_TRUE(Run(offer, "SH", "Movies"));
  EXPECT_NE(CommLog().find("LEADID=Lead42 SRCTYPE=SH SRCNAME=Movies\n"), std::string::npos) << CommLog();
}

}  // namespace
