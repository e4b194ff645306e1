// The video bus sessions over a real video manager and its proxies: what a
// client's message does, and which video events a session answers. The
// sessions' answers are caught where they would be marshalled.
#include "video/videobus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/core/dbstatus.h"
#include "events/tvidl.h"
#include "events/tvmarshal.h"
#include "events/tvmarshalcallouts.h"
#include "video/tests/videofixture.h"
#include "video/tunerpolicy.h"

namespace videotest {
namespace {

// One caught answer, with its bytes copied so that a test can look at them after the session's own
// record is gone.
struct Sent {
  uint32_t type;
  std::vector<uint8_t> bytes;
  bool queued;
};

// A session whose answers are kept instead of sent.
template <class Base>
struct Probe : Base {
  using Base::Base;
  // The record arrives untyped, so its size is chosen by type id. A type not listed here is copied
  // as a VideoByteRecord, so a new answer with a larger record needs its own case, or Record would
  // read past the stored bytes.
  ZelStatus Answer(uint32_t typeId, const void* record, bool queued) override {
    size_t size = 0;
    switch (typeId) {
      case kVideoChannelResultId: size = sizeof(VideoChannelResult); break;
      case kVideoConflictQuestionId: size = sizeof(VideoConflictQuestion); break;
      case kVideoPositionId: size = sizeof(VideoPosition); break;
      case kVideoShowingTimeId: size = sizeof(VideoShowingTime); break;
      case kVideoWindowSetId: size = sizeof(VideoWindowSet); break;
      default: size = sizeof(VideoByteRecord); break;
    }
    auto* p = static_cast<const uint8_t*>(record);
    sent.push_back({typeId, std::vector<uint8_t>(p, p + size), queued});
    return kZelOk;
  }
  // Rebuilds record i from its stored bytes. T must be the type that Answer sized for that entry;
  // an index past the last answer throws from at().
  template <class T>
  T Record(size_t i) const {
    T out;
    memcpy(&out, sent.at(i).bytes.data(), sizeof out);
    return out;
  }
  // The answers' types in sending order. Comparing the whole list makes an extra, missing or
  // misplaced answer fail the test.
  std::vector<uint32_t> Types() const {
    std::vector<uint32_t> out;
    for (const Sent& s : sent) out.push_back(s.type);
    return out;
  }
  std::vector<Sent> sent;
};

using LiveProbe = Probe<PlayLiveSession>;
using RecordingProbe = Probe<PlayRecordingSession>;
using LoopsetProbe = Probe<PlayLoopsetSession>;
using OutputProbe = Probe<OutputControlSession>;

// The listen flag is cleared in the constructor because SetUp, which runs before the test body,
// already reads it.
struct BusTest : VideoTest {
  BusTest() { listen = false; }
  // Must run before a test opens a session, because SetUp creates the control and the target but
  // no guts.
  void Start() {
    Make(1);
    guts->SetPolicy(kTvPolicyToggle);
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    // From here on, what the proxies send lands in Received(), which is where Codes looks for it.
    globals->SetProxyEventTarget(target.get());
    tuner.start = Channel(5, 0x5001);
  }
  template <class Session, class Service>
  ref<Session> Open(Service* service) {
    return new (pool) Session(service, nullptr);
  }
  // The target is taken out of the globals before the base drops its reference and destroys them.
  // The inner block ends the local reference to the globals before that happens.
  void TearDown() override {
    {
      ref<MediaGlobals> globals;
      GetMediaGlobals(&globals);
      if (globals) globals->SetProxyEventTarget(nullptr);
    }
    VideoTest::TearDown();
  }
};

// Builds the event by hand: the code goes in the upper 16 bits of the first word and the event
// type in the lower 16. Word 4 is fixed at 2, the subobject the live test expects back.
EvtEvent SessionEvent(int32_t code, int32_t session, uint32_t channelFile) {
  EvtEvent e(static_cast<uint32_t>(code) << 16 | kEvtVideoSession);
  e.SetWord(TvSessionEventLayout::kWordSession, static_cast<uint32_t>(session));
  e.SetWord(3, channelFile);
  e.SetWord(4, 2);
  return e;
}

// The index into the table is the question kind, so kind 3 gives class 2 and kind 11 gives class
// 5. Kind 16 and kind -1 check that values beyond either end of the classed kinds fall back to 0.
TEST(VideoBusRules, ConflictClassesAndLoopSetNames) {
  const int32_t classes[17] = {0, 0, 1, 2, 2, 2, 2, 0, 0, 3, 3, 5, 5, 5, 5, 5, 0};
  for (int32_t kind = 0; kind < 17; kind++) EXPECT_EQ(classes[kind], VideoConflictClass(kind)) << kind;
  EXPECT_EQ(0, VideoConflictClass(-1));

  char path[64];
  ASSERT_EQ(kZelOk, VideoLoopSetPath("Menu.Main", path, sizeof path));
  EXPECT_STREQ("/Resource/LoopSet/Menu.Main", path);
  // A name is one entry of the folder: none climbs out or walks down.
  std::string tooLong(60, 'a');
  // The folder prefix takes 18 characters, so 60 more and the terminator need 79 bytes and cannot
  // fit in the 64 of path.
  for (const char* name : {"", "/", "..", ".", "../Setup", "a/b", "/Resource/Secret", tooLong.c_str()}) {
    EXPECT_EQ(errVideoBadLoopSetName, VideoLoopSetPath(name, path, sizeof path)) << name;
    // The buffer still held the Menu.Main path before the first refusal, so this also shows that a
    // refused name clears it and leaves no stale path behind.
    EXPECT_STREQ("", path) << name;
  }
  EXPECT_EQ(errVideoBadLoopSetName, VideoLoopSetPath(nullptr, path, sizeof path));
}

TEST(VideoBusRules, QuestionAndPositionLayouts) {
  // Kind 11 sits in the upper half of the type word and must come out as class 5. Word 4 is not
  // set, and the recording's subobject is expected to be -1.
  EvtEvent q(static_cast<uint32_t>(11) << 16 | kTvQuestionEvent);
  q.SetWord(1, 99);
  q.SetWord(2, 0x5001);
  q.SetWord(3, 4);
  q.SetWord(5, 0x700);
  q.SetByte(25, 41);
  VideoConflictQuestion a = VideoQuestionFromEvent(q);
  EXPECT_EQ(5, a.conflictClass);
  EXPECT_EQ(0x5001u, a.channelId);
  EXPECT_EQ(4, a.channelSubobject);
  EXPECT_EQ(0x700u, a.recordingId);
  EXPECT_EQ(-1, a.recordingSubobject);
  EXPECT_EQ(41, a.secondsLeft);
  EXPECT_EQ(0, a.reserved + a.pad1 + a.pad2 + a.pad3);

  TvOutputPosition p{};
  p.recording = DbObjId{0x900, 3};
  p.position = 0x0000000112345678LL;
  p.begin = 7;
  p.end = -2;
  p.live = 1;
  VideoPosition w = VideoPositionFromRecord(p);
  // Each 64-bit time becomes two words, high half first: the position 0x112345678 gives 1 and
  // 0x12345678, and the end -2 gives -1 and -2, so the sign has to fill the high word. The live
  // flag and the recording's two id parts follow.
  const int32_t expect[9] = {1, 0x12345678, 0, 7, -1, -2, 1, 0x900, 3};
  for (int i = 0; i < 9; i++) EXPECT_EQ(expect[i], w.w[i]) << i;
}

// Two sessions on one service tell their events apart by proxy session id alone. A conflict
// question is not filtered that way, so both must take it.
TEST_F(BusTest, LiveSessionAnswersItsOwnEventsAndEveryQuestion) {
  Start();
  ref<PlayLiveService> service = new (pool) PlayLiveService();
  ref<LiveProbe> a = Open<LiveProbe>(service.get());
  ref<LiveProbe> b = Open<LiveProbe>(service.get());
  ASSERT_TRUE(a->Proxy() && b->Proxy());
  ASSERT_NE(a->Proxy()->GetSessionId(), b->Proxy()->GetSessionId());
  int32_t id = a->Proxy()->GetSessionId();

  a->HandleVideoEvent(SessionEvent(kCodeTuneEnd, id, 0x5001));
  // This event carries a's id, so b must stay silent; its empty list is checked below.
  b->HandleVideoEvent(SessionEvent(kCodeTuneEnd, id, 0x5001));
  a->HandleVideoEvent(SessionEvent(kCodeTuneFailed, id, 0x7001));
  a->HandleVideoEvent(SessionEvent(kCodeLiveGrantedAsked, id, 0));
  a->HandleVideoEvent(SessionEvent(kCodeLiveRefusedAsked, id, 0));
  // A code the live session has no answer for: five events go to a, but only four answers are
  // expected.
  a->HandleVideoEvent(SessionEvent(kCodeRecordingGranted, id, 0));
  std::vector<uint32_t> types = {kVideoChannelResultId, kVideoChannelResultId, kVideoDoneId, kVideoFailedId};
  EXPECT_EQ(types, a->Types());
  EXPECT_TRUE(b->sent.empty());
  auto done = a->Record<VideoChannelResult>(0);
  EXPECT_EQ(0x5001u, done.objectId);
  EXPECT_EQ(2, done.subobject);
  EXPECT_EQ(1, done.completed);
  EXPECT_EQ(0, a->Record<VideoChannelResult>(1).completed);
  // Answers that come from events are sent queued, whereas the position query in the next test is
  // answered unqueued.
  for (const Sent& s : a->sent) EXPECT_TRUE(s.queued);

  EvtEvent q(static_cast<uint32_t>(3) << 16 | kTvQuestionEvent);
  // Word 1 names the session the question is about, and each session keeps it in
  // nQuestionSessionM. The ids of a and b differ, so both storing 1234 shows that it is not
  // matched against their own.
  q.SetWord(1, 1234);
  a->HandleVideoEvent(q);
  b->HandleVideoEvent(q);
  ASSERT_EQ(kVideoConflictQuestionId, b->sent.at(0).type);
  EXPECT_EQ(2, b->Record<VideoConflictQuestion>(0).conflictClass);
  EXPECT_EQ(1234, a->nQuestionSessionM);
  EXPECT_EQ(1234, b->nQuestionSessionM);
}

TEST_F(BusTest, WatchMessagesReachTheOutputAndUnknownActionsDoNothing) {
  Start();
  ref<PlayLiveService> service = new (pool) PlayLiveService();
  ref<LiveProbe> s = Open<LiveProbe>(service.get());
  // Clears what opening the session may have sent, so that the codes below come from the play
  // message.
  Received().clear();
  s->HandleMessage(kVideoPlayLiveId, nullptr);
  std::vector<int> codes = Codes(s->Proxy()->GetSessionId());
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(kCodeLiveGrantedAsked, codes.back());
  // The count is taken after the play message, so any recorded media call made by the two unknown
  // actions would show as a difference.
  size_t calls = media.calls.size();
  VideoPositionRequest odd = {7, nullptr};
  EXPECT_EQ(kZelOk, s->HandleMessage(kVideoPositionRequestId, &odd));
  VideoValueRequest step = {5};
  EXPECT_EQ(kZelOk, s->HandleMessage(kVideoStepRequestId, &step));
  EXPECT_EQ(calls, media.calls.size());
  // The grant went to the target and not back into the session, so no answer has been made yet. An
  // answer needs the event to reach HandleVideoEvent.
  EXPECT_TRUE(s->sent.empty());
  // Seek by: the sampled position plus the interval.
  int64_t interval = 3000000000LL;
  VideoPositionRequest seek = {3, &interval};
  s->HandleMessage(kVideoPositionRequestId, &seek);
  EXPECT_EQ(1, media.Count("JumpToTime"));
  // A failed position query answers zeros.
  media.positionStatus = 1;
  s->HandleMessage(kVideoPositionQueryId, nullptr);
  ASSERT_EQ(1u, s->sent.size());
  EXPECT_EQ(kVideoPositionId, s->sent[0].type);
  // A direct reply to a request goes out at once, not queued.
  EXPECT_FALSE(s->sent[0].queued);
  for (int32_t w : s->Record<VideoPosition>(0).w) EXPECT_EQ(0, w);
  // Attach is the base's; anything else is not taken.
  EXPECT_EQ(kZelOk, s->HandleMessage(kVideoAttachId, nullptr));
  EXPECT_EQ(kVideoDoneId, s->sent.back().type);
  // Show belongs to the output control session; the live session reports it as not handled instead
  // of failing.
  EXPECT_EQ(kVideoBusNotHandled, s->HandleMessage(kVideoShowId, nullptr));
  // A message that should carry a record and has none is not taken.
  size_t answers = s->sent.size();
  for (uint32_t type : {kVideoPositionRequestId, kVideoSpeedRequestId, kVideoChangeChannelId, kVideoConflictAnswerId})
    EXPECT_EQ(kVideoBusNotHandled, s->HandleMessage(type, nullptr)) << std::hex << type;
  EXPECT_EQ(answers, s->sent.size());
}

TEST_F(BusTest, ChannelNotInTheListFailsAndAsksNothing) {
  Start();
  ref<PlayLiveService> service = new (pool) PlayLiveService();
  ref<LiveProbe> s = Open<LiveProbe>(service.get());
  // The grab count and the cleared event list are the baseline: a channel that is not found must
  // fail before a tuner is asked for or a session code is sent.
  int grabs = tuner.grabs;
  Received().clear();
  VideoObjectRef missing = {0x7777, 0};
  s->HandleMessage(kVideoChangeChannelId, &missing);
  ASSERT_EQ(1u, s->sent.size());
  EXPECT_EQ(kVideoFailedId, s->sent[0].type);
  EXPECT_EQ(grabs, tuner.grabs);
  EXPECT_TRUE(Codes(s->Proxy()->GetSessionId()).empty());
}

TEST_F(BusTest, LoopSetNeedsAReferenceOrAFolderName) {
  Start();
  ref<PlayLoopsetService> service = new (pool) PlayLoopsetService();
  // With neither reference nor name the status is 1. The next three break the name rule, while the
  // last is well formed and fails only because the database has no such entry.
  struct Case {
    const char* name;
    ZelStatus status;
  } cases[] = {
      {nullptr, 1},
      {"..", errVideoBadLoopSetName},
      {"/", errVideoBadLoopSetName},
      {"../../Setup", errVideoBadLoopSetName},
      {"NoSuchLoop", errDbNotFound},
  };
  for (const Case& c : cases) {
    // A new session for each case, so that its answer list holds exactly the one failure this
    // message caused.
    ref<LoopsetProbe> s = Open<LoopsetProbe>(service.get());
    VideoPlayLoopset m = {nullptr, c.name, nullptr};
    EXPECT_EQ(c.status, s->HandleMessage(kVideoPlayLoopsetId, &m)) << (c.name ? c.name : "(none)");
    std::vector<uint32_t> failed = {kVideoFailedId};
    EXPECT_EQ(failed, s->Types());
  }
}

TEST_F(BusTest, RecordingPlaysAClipOnlyFromAClipStartAboveZero) {
  Start();
  ref<PlayRecordingService> service = new (pool) PlayRecordingService();
  // Zero and one are the two sides of the rule: 0 must play the recording as a whole, 1 must play
  // a clip.
  for (int64_t clipStart : {0LL, 1LL}) {
    ref<RecordingProbe> s = Open<RecordingProbe>(service.get());
    Received().clear();
    // The link's play calls leave no text in media.calls, so the failure code is the only trace of
    // which one was tried.
    media.playStatus = 1;  // refused: the failure code names the kind of play
    int64_t position = 0;
    VideoPlayRecording m = {0x900, 0, &clipStart, &position, nullptr, nullptr, nullptr};
    EXPECT_EQ(kZelOk, s->HandleMessage(kVideoPlayRecordingId, &m));
    // The refusal is reported as a session event, not as the message's own status or answer, so
    // HandleMessage still returns kZelOk.
    EXPECT_TRUE(s->sent.empty());
    std::vector<int> codes = Codes(s->Proxy()->GetSessionId());
    ASSERT_FALSE(codes.empty()) << clipStart;
    EXPECT_EQ(clipStart ? kCodePlayClipFailed : kCodePlayRecordingFailed, codes.back());
  }
  ref<RecordingProbe> s = Open<RecordingProbe>(service.get());
  int32_t id = s->Proxy()->GetSessionId();
  s->HandleVideoEvent(SessionEvent(kCodePlayRecordingStarted, id, 0));
  s->HandleVideoEvent(SessionEvent(kCodePlayRecordingFailed, id, 0));
  // The id belongs to no session under test, so this start must not add a second done.
  s->HandleVideoEvent(SessionEvent(kCodePlayRecordingStarted, id + 1, 0));
  // The two output events differ only in word 1, and the list below allows a single notice, so
  // exactly one of the values may be answered.
  EvtEvent output(80);
  output.SetWord(1, 2);
  s->HandleVideoEvent(output);
  output.SetWord(1, 3);
  s->HandleVideoEvent(output);
  std::vector<uint32_t> types = {kVideoDoneId, kVideoFailedId, kVideoOutputNoticeId};
  EXPECT_EQ(types, s->Types());
}

// Each request has an answer type of its own, so the list shows both that every request was
// answered and in which order.
TEST_F(BusTest, OutputControlAnswersEachRequest) {
  Start();
  ref<OutputControlService> service = new (pool) OutputControlService();
  ref<OutputProbe> s = Open<OutputProbe>(service.get());
  s->HandleMessage(kVideoAttachId, nullptr);
  s->HandleMessage(kVideoShowId, nullptr);
  s->HandleMessage(kVideoHideId, nullptr);
  VideoWindow window = {10, 20, 320, 240, nullptr};
  s->HandleMessage(kVideoWindowId, &window);
  s->HandleMessage(kVideoForceBlackId, nullptr);
  s->HandleMessage(kVideoUnforceBlackId, nullptr);
  std::vector<uint32_t> types = {kVideoDoneId,     kVideoShownId,        kVideoHiddenId,
                                 kVideoWindowSetId, kVideoBlackForcedId, kVideoBlackUnforcedId};
  EXPECT_EQ(types, s->Types());
  // Index 3 is the answer to the window message, after those to attach, show and hide.
  auto echo = s->Record<VideoWindowSet>(3);
  EXPECT_EQ(10, echo.x);
  EXPECT_EQ(20, echo.y);
  EXPECT_EQ(320, echo.width);
  EXPECT_EQ(240, echo.height);
  // Show and hide reach the output as blanking, in that order.
  ASSERT_GE(media.Count("SetBlank"), 2);
  // Searching with rfind at position 0 is a prefix test on the black flag; the remaining arguments
  // are left open. The fixed indexes also require that nothing was recorded on the link before the
  // show message.
  EXPECT_EQ(0u, media.calls[0].rfind("SetBlank 0", 0));
  EXPECT_EQ(0u, media.calls[1].rfind("SetBlank 1", 0));
  EXPECT_EQ(kVideoBusNotHandled, s->HandleMessage(kVideoPlayLiveId, nullptr));
}

// The records as the type files describe them: the bytes on the wire at
// the offsets the messages give, and the optional values back as sent.
TEST_F(BusTest, TypeFilesCarryTheRecordsAsLaidOut) {
  // Set before the registry is created, so that it finds the type files in the source's folder.
  setenv("TV_IDL_PATH", KELU_TV_IDL_DIR, 1);
  ref<TvIdlRegistryZelImpl> registry(new (pool) TvIdlRegistryZelImpl(nullptr, nullptr));
  // The callouts look types up through the registry, and the registry is then given the callouts,
  // so each refers to the other. That is why the release order at the end matters.
  TvMarshalCallouts* callouts =
      TvNewMarshalCalloutsWithLookup(pool, &TvIdlRegistryZelImpl::LookupCallout, registry.get());
  registry->SetCallouts(callouts);
  registry->SetSearchFiles(1);
  struct Protocol {
    uint32_t id, signature;
  } protocols[] = {{kPlayLiveProtocol, kPlayLiveSignature},
                   {kPlayRecordingProtocol, kPlayRecordingSignature},
                   {kPlayLoopsetProtocol, kPlayLoopsetSignature},
                   {kOutputControlProtocol, kOutputControlSignature},
                   {kSoundPlayerProtocol, kSoundPlayerSignature}};
  // The checksum in each type file must equal the signature constant in the code, so changing one
  // without the other fails here.
  for (const Protocol& p : protocols) {
    uint32_t kind = 0;
    auto* file = static_cast<TvBusProtocol*>(registry->GetDefinitionData(p.id, &kind));
    ASSERT_NE(file, nullptr) << std::hex << p.id;
    EXPECT_EQ(kTvKindProtocol, kind);
    EXPECT_EQ(p.signature, file->checksum) << std::hex << p.id;
  }
  // Reads four bytes as a big-endian number, whatever the byte order of the host.
  auto word = [](const uint8_t* b) { return static_cast<uint32_t>(b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]); };

  VideoConflictQuestion q = {5, 0, 0x5001, 4, 0x700, -1, 41, 0, 0, 0};
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(kZelOk, TvMarshal(callouts, kVideoConflictQuestionId, &q, &bytes, &length));
  // The body is 32 bytes after the stream header, and the type id stands at offset 4 of that
  // header.
  ASSERT_EQ(kTvStreamHeaderSize + 32, length);
  const uint8_t* m = bytes + kTvStreamHeaderSize;
  EXPECT_EQ(kVideoConflictQuestionId, word(bytes + 4));
  EXPECT_EQ(5u, word(m));
  EXPECT_EQ(0x5001u, word(m + 8));
  EXPECT_EQ(4u, word(m + 12));
  EXPECT_EQ(0x700u, word(m + 16));
  EXPECT_EQ(0xFFFFFFFFu, word(m + 20));
  // The seconds are a single byte at offset 24; the padding after it must go out as zeros.
  EXPECT_EQ(41, m[24]);
  for (int i = 25; i < 32; i++) EXPECT_EQ(0, m[i]) << i;
  // The marshalled buffer belongs to the caller and goes back through the callouts' own free.
  callouts->free(bytes, callouts->userData);

  VideoChannelResult r = {0x5001, 2, 1, 0};
  ASSERT_EQ(kZelOk, TvMarshal(callouts, kVideoChannelResultId, &r, &bytes, &length));
  ASSERT_EQ(kTvStreamHeaderSize + 16, length);
  EXPECT_EQ(1u, word(bytes + kTvStreamHeaderSize + 8));
  callouts->free(bytes, callouts->userData);

  int64_t clipStart = 1, position = -5;
  int32_t loop = 1;
  // Optional values are passed by pointer. Null means absent and must come back as null, not as a
  // zero value, and -5 checks that the sign survives the round trip.
  VideoPlayRecording play = {0x900, 3, &clipStart, &position, nullptr, nullptr, &loop};
  ASSERT_EQ(kZelOk, TvMarshal(callouts, kVideoPlayRecordingId, &play, &bytes, &length));
  void* back = nullptr;
  ASSERT_EQ(kZelOk, TvUnmarshal(callouts, bytes, length, &back));
  auto* got = static_cast<VideoPlayRecording*>(back);
  EXPECT_EQ(0x900u, got->recordingId);
  EXPECT_EQ(3, got->recordingSubobject);
  ASSERT_TRUE(got->clipStart && got->position && got->loop);
  EXPECT_EQ(1, *got->clipStart);
  EXPECT_EQ(-5, *got->position);
  EXPECT_EQ(nullptr, got->third);
  EXPECT_EQ(nullptr, got->mediaValue);
  EXPECT_EQ(1, *got->loop);
  callouts->free(back, callouts->userData);
  callouts->free(bytes, callouts->userData);

  VideoObjectRef set = {0x4400, 0};
  // Covers the other two kinds of pointer, a nested record and a string, next to an absent port.
  VideoPlayLoopset loopset = {&set, "Menu", nullptr};
  ASSERT_EQ(kZelOk, TvMarshal(callouts, kVideoPlayLoopsetId, &loopset, &bytes, &length));
  ASSERT_EQ(kZelOk, TvUnmarshal(callouts, bytes, length, &back));
  auto* ls = static_cast<VideoPlayLoopset*>(back);
  ASSERT_TRUE(ls->loopSet && ls->name);
  EXPECT_EQ(0x4400u, ls->loopSet->objectId);
  EXPECT_STREQ("Menu", ls->name);
  EXPECT_EQ(nullptr, ls->port);
  callouts->free(back, callouts->userData);
  callouts->free(bytes, callouts->userData);

  VideoWindowSet echo = {10, 20, 320, 240};
  ASSERT_EQ(kZelOk, TvMarshal(callouts, kVideoWindowSetId, &echo, &bytes, &length));
  ASSERT_EQ(kTvStreamHeaderSize + 8, length);
  // The four fields are 16 bits each, two to a word: 10 and 20 give 0x000A0014, 320 and 240 give
  // 0x014000F0.
  EXPECT_EQ(0x000A0014u, word(bytes + kTvStreamHeaderSize));
  EXPECT_EQ(0x014000F0u, word(bytes + kTvStreamHeaderSize + 4));
  callouts->free(bytes, callouts->userData);
  // The definitions go back through the callouts: the registry first.
  registry = nullptr;
  TvReleaseMarshalCallouts(callouts);
  // The environment is shared by the whole process, so the path is removed again for the tests
  // that follow.
  unsetenv("TV_IDL_PATH");
}

}  // namespace
}  // namespace videotest
