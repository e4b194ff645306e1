// The video presentation session over the real OSD manager and screens:
// the display is handed back to whoever had it, and each message's answer
// and effect. The session's answers are caught where they would be sent.
#include "ui/watch/videopresentation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "events/tvidl.h"
#include "events/tvmarshal.h"
#include "events/tvmarshalcallouts.h"
#include "graphics/osd.h"
#include "graphics/vxosdscreen.h"
#include "input/tvremoteprotocol.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/watch/watchvideowidget.h"

namespace {

struct Sent {
  uint32_t type;
  std::vector<uint8_t> bytes;
};

class ProbeSession : public VideoPresentationSession {
 public:
  using VideoPresentationSession::VideoPresentationSession;
  ZelStatus Answer(uint32_t typeId, const void* record, bool) override {
    // Other answers (the base's one-byte ones) are kept by type alone.
    size_t size = typeId == kVideoWindowSetId              ? sizeof(VideoWindowSet)
                  : typeId == kPresentationIndicatorSetId ? sizeof(int32_t)
                                                          : 0;
    auto* p = static_cast<const uint8_t*>(record);
    sent.push_back({typeId, std::vector<uint8_t>(p, p + size)});
    return status;
  }
  std::vector<Sent> sent;
  std::vector<TvVideoRect> applied;
  ZelStatus status = kZelOk;

 protected:
  void ApplyVideoRect(const TvVideoRect& rect) override { applied.push_back(rect); }
};

class VideoPresentationTest : public UiScreenFixture {
 protected:
  ref<ProbeSession> Open() {
    if (!service) service = new (pool) VideoPresentationService();
    return new (pool) ProbeSession(service.get(), nullptr);
  }
  // The bus layer's end of a session: the service lets it go.
  static void End(ref<ProbeSession>* session) {
    (*session)->Detach();
    *session = nullptr;
  }
  void TearDown() override {
    service = nullptr;
    UiScreenFixture::TearDown();
  }
  ref<VideoPresentationService> service;
};

TEST_F(VideoPresentationTest, SessionsGiveTheDisplayBackToWhoeverHadIt) {
  const int32_t self = static_cast<int32_t>(getpid());
  for (int32_t before : {0, 4242}) {
    manager->nAccessorPidM = before;
    {
      ref<ProbeSession> outer = Open();
      EXPECT_EQ(manager->nAccessorPidM, self);
      ASSERT_TRUE(outer->Screen());
      EXPECT_EQ(outer->Screen()->GetRegionCount(), 1);
      OsdRegion* shown = outer->Screen()->GetRegion(0)->GetOsdRegion();
      EXPECT_EQ(shown->GetX(), 0);
      EXPECT_EQ(shown->GetY(), 0);
      EXPECT_EQ(shown->GetWidth(), 720);
      EXPECT_EQ(shown->GetHeight(), 480);
      {
        // A nested session saves and restores the outer one's id.
        ref<ProbeSession> inner = Open();
        EXPECT_EQ(inner->SavedAccessorPid(), self);
        End(&inner);
      }
      EXPECT_EQ(manager->nAccessorPidM, self);
      End(&outer);
    }
    EXPECT_EQ(manager->nAccessorPidM, before);
  }
  manager->nAccessorPidM = 0;
}

TEST_F(VideoPresentationTest, IndicatorFlagIsAlwaysEchoed) {
  ref<ProbeSession> session = Open();
  for (int32_t flag : {1, 0, 7, -1}) {
    session->sent.clear();
    EXPECT_EQ(session->HandleMessage(kPresentationIndicatorId, &flag), kZelOk);
    ASSERT_EQ(session->sent.size(), 1u) << flag;
    EXPECT_EQ(session->sent[0].type, kPresentationIndicatorSetId);
    int32_t echoed = 0;
    memcpy(&echoed, session->sent[0].bytes.data(), sizeof echoed);
    EXPECT_EQ(echoed, flag);
  }
  // Even a send failure is answered 0: the echo is best effort.
  session->status = 0x180001;
  int32_t flag = 1;
  EXPECT_EQ(session->HandleMessage(kPresentationIndicatorId, &flag), kZelOk);
}

TEST_F(VideoPresentationTest, RectangleScalesTheVideoAndIsEchoedAsReceived) {
  ref<ProbeSession> session = Open();
  VideoWindow window = {100, 20, 200, 300, nullptr};
  EXPECT_EQ(session->HandleMessage(kVideoWindowId, &window), kZelOk);
  ASSERT_EQ(session->applied.size(), 1u);
  EXPECT_EQ(session->applied[0].left, 110);
  EXPECT_EQ(session->applied[0].top, 20);
  EXPECT_EQ(session->applied[0].right, 220);
  EXPECT_EQ(session->applied[0].bottom, 300);
  const TvVideoRect& widget = session->Widget()->GetRect();
  EXPECT_EQ(widget.left, 100);
  EXPECT_EQ(widget.right, 200);
  ASSERT_EQ(session->sent.size(), 1u);
  EXPECT_EQ(session->sent[0].type, kVideoWindowSetId);
  const VideoWindowSet expect = {100, 20, 200, 300};
  EXPECT_EQ(memcmp(session->sent[0].bytes.data(), &expect, sizeof expect), 0);
  // A peer's rectangle off the screen or wrapped past 16 bits draws
  // nothing outside the region and is still echoed.
  for (VideoWindow odd : {VideoWindow{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, nullptr},
                          VideoWindow{700, 470, 0x8000, 0x7FFF, nullptr}, VideoWindow{0, 0, 0, 0, nullptr}}) {
    session->sent.clear();
    EXPECT_EQ(session->HandleMessage(kVideoWindowId, &odd), kZelOk) << odd.x;
    ASSERT_EQ(session->sent.size(), 1u);
    EXPECT_EQ(memcmp(session->sent[0].bytes.data(), &odd, sizeof(VideoWindowSet)), 0);
  }
  // The reply's send status is the result.
  session->status = 0x180001;
  EXPECT_EQ(session->HandleMessage(kVideoWindowId, &window), 0x180001);
}

TEST_F(VideoPresentationTest, KeysReachTheWidgetAndOtherTypesTheBase) {
  ref<ProbeSession> session = Open();
  TvRemoteEvent key = {};
  key.keyCode = 0;
  EXPECT_EQ(session->HandleMessage(kPresentationKeyId, &key), kZelOk);
  EXPECT_TRUE(session->sent.empty());
  // Attach without a video manager fails through the base.
  EXPECT_EQ(session->HandleMessage(kVideoAttachId, nullptr), kZelOk);
  ASSERT_EQ(session->sent.size(), 1u);
  EXPECT_EQ(session->sent[0].type, kVideoFailedId);
  EXPECT_EQ(session->HandleMessage(0x17999, nullptr), kVideoBusNotHandled);
}

// A client reads the protocol and its messages from the built type files.
TEST_F(VideoPresentationTest, TypeFilesCarryTheProtocol) {
  setenv("TV_IDL_PATH", KELU_TV_IDL_DIR, 1);
  ref<TvIdlRegistryZelImpl> registry(new (pool) TvIdlRegistryZelImpl(nullptr, nullptr));
  TvMarshalCallouts* callouts =
      TvNewMarshalCalloutsWithLookup(pool, &TvIdlRegistryZelImpl::LookupCallout, registry.get());
  registry->SetCallouts(callouts);
  registry->SetSearchFiles(1);
  uint32_t kind = 0;
  auto* protocol = static_cast<TvBusProtocol*>(registry->GetDefinitionData(kVideoPresentationProtocol, &kind));
  ASSERT_NE(protocol, nullptr);
  EXPECT_EQ(kTvKindProtocol, kind);
  EXPECT_EQ(kVideoPresentationSignature, protocol->checksum);
  for (uint32_t id : {kPresentationIndicatorId, kPresentationIndicatorSetId}) {
    int32_t flag = -2;
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(kZelOk, TvMarshal(callouts, id, &flag, &bytes, &length)) << std::hex << id;
    EXPECT_EQ(kTvStreamHeaderSize + 4, length);
    void* back = nullptr;
    ASSERT_EQ(kZelOk, TvUnmarshal(callouts, bytes, length, &back));
    EXPECT_EQ(-2, *static_cast<int32_t*>(back));
    callouts->free(back, callouts->userData);
    callouts->free(bytes, callouts->userData);
  }
  // The definitions go back through the callouts: the registry first.
  registry = nullptr;
  TvReleaseMarshalCallouts(callouts);
  unsetenv("TV_IDL_PATH");
}

TEST(VideoPresentationRect, SixteenBitScaling) {
  struct Case {
    uint16_t x, width;
    int16_t left, right;
  } cases[] = {{100, 200, 110, 220}, {0, 720, 0, 792}, {9, 1, 9, 1}};
  for (const Case& c : cases) {
    TvVideoRect r = VideoPresentationSession::ScaledVideoRect({c.x, 5, c.width, 6});
    EXPECT_EQ(r.left, c.left) << c.x;
    EXPECT_EQ(r.right, c.right) << c.width;
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.bottom, 6);
  }
}

}  // namespace
