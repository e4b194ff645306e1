// The cancel service's session on stored recordings: a deletion answers
// done and has the master element announce it, a watched recording answers
// failed with 0x21004 and no announcement, other messages are ignored. The
// bus handler is never started: its queue holds what the session sent.
#include "pvr/recorder/cancelrecordingservice.h"

#include <gtest/gtest.h>

#include <vector>

#include "db/cache/lists/tests/reclistfixture.h"
#include "events/evtpipe.h"
#include "events/tvbushandler.h"
#include "events/tvmarshal.h"
#include "events/tvmarshalcallouts.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "pvr/recorder/recordingdeletion.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelsema.h"

namespace {

using reclisttest::RecordingShape;

// Counts the data-changed announcements it is offered.
struct Listener : EvtPipeElem {
  // Subscribes to every event; Classify then picks out the ones that count.
  explicit Listener(EvtPipeControl* control) : EvtPipeElem(control, "listener") { SubscribeAll(); }
  // Only data-changed events with the recordings subcode raise the count. Other events are
  // consumed as well, but leave it alone.
  int32_t Classify(EvtEvent event) override {
    if (event.Type() == kEvtDataChanged && event.SubCode() == kDataChangedRecordings) announcedM++;
    return CONSUMED;
  }
  int32_t announcedM = 0;
};

// Builds a handler, an event graph and one session by hand, so a test can pass a message straight
// to the session and then look at the handler's queue and the listener's count.
struct CancelService : reclisttest::RecListVolume {
  TvMarshalCallouts* callouts = nullptr;
  ref<TvBusHandlerZelImpl> handler;
  ref<EvtPipeControl> graph;
  ref<EvtPipeElem> master;
  ref<Listener> listener;
  ref<TvBusSessionZelImpl> session;
  // Static because the playing check installed in SetUp is a lambda without captures and cannot
  // reach the fixture's members.
  static uint32_t watched;

  void SetUp() override {
    RecListVolume::SetUp();
    callouts = TvNewMarshalCalloutsWithLookup(pool, &TvCancelRecordingTypeLookup, nullptr);
    handler = new (pool) TvBusHandlerZelImpl(callouts);
    graph = new (pool) EvtPipeControl();
    master = new (pool) EvtPipeElem(graph, "master");
    listener = new (pool) Listener(graph);
    graph->SetMaster(master);
    // Places the listener behind the master, so announcements the master sends on reach Classify.
    graph->Connect(master, listener);
    ASSERT_EQ(RegisterCancelRecordingService(pool, handler, graph), 1);
    // The handler is new and has had one registration, so index 0 is the cancel service.
    auto* service = static_cast<TvBusServiceZelImpl*>(handler->servicesM.Get(0).get());
    TvBusSessionZelImpl* made = nullptr;
    ASSERT_EQ(service->CreateSession(&made, nullptr), 0);
    session.Adopt(made);
    // The static outlives each test and has to be reset, or a recording marked as watched in one
    // test could block a deletion in the next.
    watched = 0;
    // Replaces the process-wide check: a recording counts as playing when its file id equals
    // watched. TearDown puts the default seam back.
    GetPvrVideoSeam()->isRecordingPlaying = [](DbObjId r) { return static_cast<int32_t>(r.idFile == watched); };
  }
  void TearDown() override {
    *GetPvrVideoSeam() = PvrVideoSeam{};
    // The references go before the callouts, which the handler was built with, and before the base
    // class's teardown, because these objects were allocated from its pool.
    session = nullptr;
    graph->Shutdown();
    listener = nullptr;
    master = nullptr;
    graph = nullptr;
    handler = nullptr;
    TvReleaseMarshalCallouts(callouts);
    RecListVolume::TearDown();
  }
  // The types and first words of what the session queued.
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> Sent() {
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> out;
    // The lock is held over both the reading and the emptying of the queue.
    handler->GetLock()->Down();
    for (int32_t i = 0; i < handler->actionsM.Count(); i++) {
      auto* action = static_cast<TvBusHandlerQueuedAction*>(handler->actionsM.Get(i).get());
      const auto* b = static_cast<const uint8_t*>(action->pBytesM);
      std::vector<uint32_t> words;
      // The type sits at byte 4 and the payload starts at byte 12, in big-endian words. A 12-byte
      // message yields no words, a 16-byte one yields one.
      for (uint32_t at = 12; at + 4 <= action->nLengthM; at += 4) words.push_back(ZelGetBe32(b + at));
      out.push_back({ZelGetBe32(b + 4), words});
    }
    // Empties the queue, so the next call shows only what was sent after this one.
    handler->actionsM.Remove(0, handler->actionsM.Count());
    handler->GetLock()->Up();
    return out;
  }
  // Sends a request with reason 12. The type can be changed to deliver the same body under another
  // message id.
  ZelStatus Cancel(DbObjId id, uint32_t type = kTvCancelRecordingRequestId) {
    TvCancelRecordingRequest request = {id.idFile, -1, 12, "data cast expired"};
    // As the handler's thread hands a message over: under its lock.
    handler->GetLock()->Down();
    ZelStatus s = session->HandleMessage(type, &request);
    handler->GetLock()->Up();
    return s;
  }
};
uint32_t CancelService::watched = 0;

TEST_F(CancelService, ADeletionAnswersDoneAndIsAnnounced) {
  DbObjId id = NewRecording({.state = 4, .second = 100});
  List();
  EXPECT_EQ(Cancel(id), 0);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, kTvCancelRecordingDoneId);
  EXPECT_TRUE(sent[0].second.empty());
  EXPECT_EQ(listener->announcedM, 1);
  EXPECT_EQ(Ints(id, DbRecordingBaseData::kAttrState), std::vector<int32_t>{2});
  // The stored reason is the 12 from the request, so it was carried through to the recording.
  EXPECT_EQ(Ints(id, DbRecordingBaseData::kAttrCancelReason), std::vector<int32_t>{12});
}

TEST_F(CancelService, AWatchedRecordingAnswersFailedAndOthersAreIgnored) {
  DbObjId id = NewRecording({.state = 4, .second = 100});
  watched = id.idFile;
  List();
  EXPECT_EQ(Cancel(id), 0);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, kTvCancelRecordingFailedId);
  // The failure message has a single payload word, the error status.
  EXPECT_EQ(sent[0].second, std::vector<uint32_t>{static_cast<uint32_t>(kErrRecordingInUse)});
  EXPECT_EQ(listener->announcedM, 0);
  EXPECT_EQ(Ints(id, DbRecordingBaseData::kAttrState), std::vector<int32_t>{4});

  // With nothing playing any more, the recording could be deleted; that it keeps state 4 is
  // therefore due to the message type alone. The session still returns 0 for a message it ignores.
  watched = 0;
  EXPECT_EQ(Cancel(id, kTvCancelRecordingDoneId), 0);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Ints(id, DbRecordingBaseData::kAttrState), std::vector<int32_t>{4});
}

}  // namespace

namespace {

// What a client puts on the wire reads back whole on the service's side.
TEST_F(CancelService, TheRequestCrossesTheWire) {
  // A client opens the protocol before it sends: both definitions stand
  // side by side.
  uint32_t kind = 0;
  ASSERT_NE(callouts->lookup(callouts->userData, kTvCancelRecordingProtocol, &kind), nullptr);
  // The id need not name a stored recording, since the request is only packed and unpacked and
  // never reaches a session.
  TvCancelRecordingRequest request = {0x1234, -1, 16, "by hand"};
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(TvMarshal(callouts, kTvCancelRecordingRequestId, &request, &bytes, &length), 0);
  void* back = nullptr;
  ASSERT_EQ(TvUnmarshal(callouts, bytes, length, &back), 0);
  auto* read = static_cast<TvCancelRecordingRequest*>(back);
  EXPECT_EQ(read->recordingId, 0x1234u);
  // A negative value shows that the sign survives the trip.
  EXPECT_EQ(read->recordingSubobject, -1);
  EXPECT_EQ(read->reason, 16);
  EXPECT_STREQ(read->text, "by hand");
  // Both results of the marshalling calls are given back through the callouts' own free function,
  // together with its user data.
  callouts->free(bytes, callouts->userData);
  callouts->free(back, callouts->userData);
}

}  // namespace
