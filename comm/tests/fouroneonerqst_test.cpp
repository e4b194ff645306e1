/*
 * Checks the 411 request from the text it writes, through the evaluation of the answer, to the
 * changes in the stored phone settings. No service takes part: a helper writes the answer into the
 * receive file, where Evaluate reads it. Evaluate queues the request for the post-call steps and,
 * when the answer names a new area-code object, its download. The tests of stored settings first
 * write the old values, then call Evaluate and PostAfterRunme in this order, since the second
 * applies what the first has read.
 */
#include "comm/fouroneonerqst.h"

#include <string>

#include "comm/callstatusreporter.h"
#include "comm/commglobals.h"
#include "comm/httprqst.h"
#include "comm/tests/commdbtest.h"
#include "db/config/dbsetupphoneconfig.h"
#include "db/schema/tests/schemadb.h"

namespace {

using kelutest::ReadFile;
using kelutest::Root;

struct FourOneOneTest : commtest::CommDb<true> {
  // A request whose receive file holds the answer's body under a header.
  ref<FourOneOneRqst> Answered(const std::string& body, int32_t callKind = 1) {
    // The empty line after the headers is what separates them from the body, so it has to be
    // written even though the tests look at the body alone.
    kelutest::WriteFile(Root() + FourOneOneRqst::kRecvFile, "HTTP/1.0 200 OK\r\nServer: t\r\n\r\n" + body);
    return new (pool) FourOneOneRqst(pool, "127.0.0.1", "80", callKind, CommGlobals::GetLogger());
  }
  // Builds an answer with all four fields. The case of a missing field is written out by hand
  // instead.
  static std::string Body(const char* err, const char* object, const char* auth, const char* number) {
    return std::string("ERR_MSG=") + err + "\nAREA_CODE_OBJ=" + object + "\nTOLL_FREE_AUTH=" + auth +
           "\nTOLL_FREE_NUM=" + number + "\n";
  }
  static ref<ZelString> Text(const char* t) { return new (pool) ZelString(t); }
  std::string DialIn() {
    ref<ZelString> full;
    GetFullDialInNumber(&full, pool);
    return full->Utf8();
  }
  std::string TollFree() {
    ref<ZelString> number;
    GetTollFreeNum(pool, &number);
    return number->Utf8();
  }

};

TEST_F(FourOneOneTest, RequestText) {
  ref<Vrx411Rqst> request = new (pool) Vrx411Rqst(CommGlobals::GetLogger());
  request->Set(&request->areaCode, "650");
  request->Set(&request->vrxId, "SN 1&2");
  request->Set(&request->callId, "C7");
  request->Set(&request->callType, "TS_SR_ACCEPTED");
  // WriteBody returns 1 for success and 0 for failure, the reverse of the ZelStatus results in
  // this file.
  ASSERT_EQ(request->WriteBody(FourOneOneRqst::kSendFile), 1);
  std::string text = ReadFile(Root() + FourOneOneRqst::kSendFile);
  size_t end = text.find("\n\n");
  ASSERT_NE(end, std::string::npos);
  // The header keeps the first of the two line feeds, so its last line ends like the others and
  // can be searched with its line feed. The body starts after the second.
  std::string header = text.substr(0, end + 1), body = text.substr(end + 2);
  EXPECT_EQ(header.rfind("POST /kelu-service/VRX411.cgi HTTP/1.0\nContent-Length: ", 0), 0u);
  EXPECT_NE(header.find("\nContent-Type: application/x-www-form-urlencoded\nVRX_ID: SN%201%262\nCALL_ID: C7\n"),
            std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // The body is the form, "&" last, and two line feeds; the length counts the first.
  ASSERT_GE(body.size(), 3u);
  EXPECT_EQ(body.substr(body.size() - 3), "&\n\n");
  // 16 is the length of "Content-Length: ", so the number is read from its first digit.
  size_t at = header.find("Content-Length: ") + 16;
  EXPECT_EQ(std::stoul(header.substr(at)), body.size() - 1);
  // Fields that were not set are still sent, empty or as 0. Escaping turns the "&" inside the id
  // into "%26", so it cannot be taken for the end of the field.
  EXPECT_EQ(body.rfind("AreaCode=650&Prefix=&DialInAreaCode=&CurPh=&ObjVer=0&VrxId=SN%201%262&", 0), 0u);
  EXPECT_NE(body.find("&CallType=TS_SR_ACCEPTED&SwVerName=&\n"), std::string::npos);
  EXPECT_EQ(request->WriteBody("/no/such/dir/VRX411.send"), 0);
  EXPECT_TRUE(logs->Has("Error opening /no/such/dir/VRX411.send"));
}

TEST_F(FourOneOneTest, AnswersAndTheirResults) {
  // An error message alone does not fail the call: "no box" succeeds with "NONE" but fails with
  // "OK". A URL that gives no download fails too, yet the request still reaches the post-call
  // steps. A missing field stops the evaluation before anything is queued.
  struct Case {
    std::string body;
    ZelStatus status;
    bool postProc;  // reaches the post-call steps
    bool download;  // the area-code object is fetched
    const char* log;
  } cases[] = {
      {Body("", "OK", "1", "8005551212"), 0, true, false, "current AreaCode object is OK"},
      {Body("", "NONE", "1", ""), 0, true, false, "didn't find an AreaCode object!"},
      {Body("no box", "NONE", "1", ""), 0, true, false, "Got error response from 411 service: no box"},
      {Body("no box", "OK", "1", ""), 0xffff, true, false, "Got error response from 411 service: no box"},
      {Body("", "http://127.0.0.1:1/ac/650.gz", "1", ""), 0, true, true, "current AreaCode object is"},
      {Body("", "http://127.0.0.1:1/ac/..", "1", ""), 0xffff, true, false, "Failed to create Get Rqst from 411"},
      {"ERR_MSG=\nAREA_CODE_OBJ=OK\nTOLL_FREE_AUTH=1\n", 0xffff, false, false, "TOLL_FREE_NUM"},
  };
  for (const Case& c : cases) {
    logs->Clear();
    ref<FourOneOneRqst> request = Answered(c.body);
    EXPECT_EQ(request->Evaluate(), c.status) << c.body;
    // Remove returns null on an empty queue, so the comparison is false when the request was not
    // queued. Taking both entries out also leaves the queues empty for the next row.
    ref<XferRqst> queued = CommGlobals::GetPostProcQ()->Remove();
    EXPECT_EQ(queued.get() == request.get(), c.postProc) << c.body;
    ref<XferRqst> get = CommGlobals::GetGetQ()->Remove();
    EXPECT_EQ(static_cast<bool>(get), c.download) << c.body;
    if (get) {
      EXPECT_EQ(static_cast<HttpGetRqst*>(get.get())->GetDataChangedCode(), 14);
    }
    if (c.download) continue;
    EXPECT_TRUE(logs->Has(c.log)) << c.body;
  }
}

TEST(FourOneOneDecision, TollFreeTable) {
  struct Case {
    int32_t a, b, callKind;
    int32_t effective, store, event;
  } cases[] = {
      {3, 0, 1, 3, 1, 16}, {3, 2, 1, 3, 1, 16}, {3, 4, 1, 4, 0, -1},  {4, 1, 1, 0, 1, -1}, {4, 2, 1, 0, 1, 15},
      {4, 3, 8, 0, 1, 15}, {4, 0, 1, 0, 0, -1}, {5, 1, 1, 0, 1, -1},  {5, 1, 6, 1, 0, -1}, {5, 2, 1, 2, 0, -1},
      {666, 2, 1, 2, 0, -1}, {1, 9, 1, 666, 0, -1}, {0, 5, 1, 5, 0, -1},
  };
  for (const Case& c : cases) {
    // The start values are ones that no row expects, so an output the function leaves unwritten
    // fails the check.
    int32_t store = -1, event = -2;
    // The first argument is the answer's authorisation, the second the stored one. Answer 3 over
    // stored 4 keeps 4 and stores nothing; answer 4 over stored 2 stores 0 and sends event 15.
    // Event -1 means none. The call kind matters as well: answer 5 over stored 1 gives 0 for kind
    // 1, but keeps 1 for kind 6.
    EXPECT_EQ(FourOneOneRqst::DecideTollFree(c.a, c.b, c.callKind, &store, &event), c.effective) << c.a << c.b;
    EXPECT_EQ(store, c.store) << c.a << " " << c.b;
    EXPECT_EQ(event, c.event) << c.a << " " << c.b;
  }
}

TEST_F(FourOneOneTest, UnrecognisedAuthorisation) {
  ref<Vrx411Resp> response = new (pool) Vrx411Resp(CommGlobals::GetLogger());
  // The whole text has to be a number from the known range: "3x" and "-1" become 666, the value
  // for unrecognised input. An empty text counts as 0.
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"0", 0}, {"5", 5}, {"", 0}, {"9", 666}, {"-1", 666}, {"3x", 666}};
  for (const Case& c : cases) EXPECT_EQ(response->ConvertTollFreeAuth(c.text), c.value) << c.text;
  EXPECT_TRUE(logs->Has("Unrecognized TollFreeAuth value: 9"));
}

TEST_F(FourOneOneTest, AuthorisationOffRemovesTheTollFreeDialIn) {
  ASSERT_EQ(SetTollFreeAuth(pool, 2), 0);
  ASSERT_EQ(SetTollFreeNum(pool, Text("8005550000")), 0);
  // The dial-in number equals the toll-free number, which marks it as the one to remove once the
  // answer 4 switches the authorisation off.
  ASSERT_EQ(SetDialInNum(pool, Text("8005550000")), 0);
  ref<FourOneOneRqst> request = Answered(Body("", "OK", "4", "8005550000"));
  ASSERT_EQ(request->Evaluate(), 0);
  int32_t done = 0;
  EXPECT_EQ(request->PostAfterRunme(&done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(GetAuthTollFree(), 0);
  EXPECT_EQ(DialIn(), "");
  EXPECT_TRUE(logs->Has("removed toll free num from DB"));
  EXPECT_TRUE(logs->Has("CallStatusReporter: sending data changed event 15"));
  EXPECT_FALSE(FDialInUpdateDue());
}

TEST_F(FourOneOneTest, KeptAuthorisationStillTakesTheNewNumber) {
  ASSERT_EQ(SetTollFreeAuth(pool, 4), 0);
  ASSERT_EQ(SetTollFreeNum(pool, Text("8005550000")), 0);
  // The dial-in number is the old toll-free number, so it has to follow when the answer brings a
  // new one, although the authorisation itself is kept.
  ASSERT_EQ(SetDialInNum(pool, Text("8005550000")), 0);
  ref<FourOneOneRqst> request = Answered(Body("", "OK", "3", "8885551111"));
  ASSERT_EQ(request->Evaluate(), 0);
  int32_t done = 0;
  EXPECT_EQ(request->PostAfterRunme(&done), 0);
  EXPECT_EQ(GetAuthTollFree(), 4);
  EXPECT_TRUE(logs->Has("Not overwriting 4 with 3"));
  EXPECT_EQ(TollFree(), "8885551111");
  EXPECT_EQ(DialIn(), "8885551111");
  EXPECT_TRUE(logs->Has("Changed old toll free dial in 8005550000 to 8885551111"));
  // The decision for answer 3 over stored 4 carries no event, and the changed number does not
  // cause one either.
  EXPECT_FALSE(logs->Has("sending data changed event"));
}

TEST_F(FourOneOneTest, SetupHeadendCallKeepsAuthorisationOne) {
  ASSERT_EQ(SetTollFreeAuth(pool, 1), 0);
  ASSERT_EQ(SetDialInNum(pool, Text("5551234")), 0);
  // Call kind 6 is what keeps the stored 1 here. The dial-in number is not a toll-free one and
  // stays as well.
  ref<FourOneOneRqst> request = Answered(Body("", "OK", "5", ""), 6);
  ASSERT_EQ(request->Evaluate(), 0);
  int32_t done = 0;
  EXPECT_EQ(request->PostAfterRunme(&done), 0);
  EXPECT_EQ(GetAuthTollFree(), 1);
  EXPECT_EQ(DialIn(), "5551234");
}

}  // namespace
