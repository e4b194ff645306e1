// The subscriber number text from the card's answer, and the decision
// whether the card processes an input while the locks are off or held.
#include "ui/satellite/stelvixutils.h"

#include <cstring>
#include <string>

#include "events/evtpipe.h"
#include "media/clips/mediaglobals.h"
#include "satellite/card/cammsgcard.h"
#include "ui/framework/tests/uifixture.h"
#include "video/videomanager.h"

namespace {

// The card's answer as it arrives, filled field by field.
struct Answer : GetSubscriberInfoResponse {
  using CamMsg::Set8;
  using CamMsg::WriteBytes;
};

struct StelvixUtilsTest : uitest::UiVolume {
  void TearDown() override {
    if (guts) {
      ref<MediaGlobals> globals;
      GetMediaGlobals(&globals);
      globals->SetVideoManager(nullptr);
      guts = nullptr;
      control->Shutdown();
      control = nullptr;
      DestroyMediaGlobals();
    }
    UiVolume::TearDown();
  }
  // The process's video manager, registered as the start registers it.
  TvVideoGuts* Video() {
    EXPECT_EQ(CreateMediaGlobals(), 0);
    control = new (pool) EvtPipeControl();
    guts = new (pool) TvVideoGuts(pool, control.get(), 0);
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    globals->SetVideoManager(guts.get());
    return guts.get();
  }
  ref<EvtPipeControl> control;
  ref<TvVideoGuts> guts;
  std::string Text(const GetSubscriberInfoResponse* response) {
    ref<ZelString> out;
    GetSubscriberInfoText(&out, pool, response);
    return Str(out);
  }
};

TEST_F(StelvixUtilsTest, TheSubscriberNumberIsTwelveDigitsInGroupsOfFour) {
  struct Case {
    const char* number;
    uint8_t flag;
    uint16_t length;
    const char* expected;  // null: the text of the resource below
    RmId resource;
  } cases[] = {
      {"12345", 0, 36, "0000-0001-2345", 0},
      {"12345678901", 0, 36, "0123-4567-8901", 0},
      {"7", 0, 36, "0000-0000-0007", 0},
      {"12345", 1, 36, nullptr, kRmSubscriberInfoFlagged},  // the flag wins over the number
      {"", 0, 36, nullptr, kRmNoSubscriberInfo},
      {"12345", 0, 30, nullptr, kRmNoSubscriberInfo},  // a short answer
  };
  for (const Case& c : cases) {
    ref<Answer> response = new (pool) Answer();
    response->Set8(12, c.flag);
    response->WriteBytes(23, 11, c.number, static_cast<uint32_t>(strlen(c.number)));
    response->SetLength(c.length);
    EXPECT_EQ(Text(response.get()), c.expected ? c.expected : Res(c.resource)) << c.number;
  }
  // No card in the process: nothing to ask.
  EXPECT_EQ(Text(nullptr), Res(kRmNoSubscriberInfo));
}

TEST_F(StelvixUtilsTest, TheInputFlagAndTheLocksOffProcessUnlessTheVideoManagerHolds) {
  int32_t decision = -1;
  EXPECT_EQ(DecideAvProcessing(pool, nullptr, nullptr, 1, &decision), 0);
  EXPECT_EQ(decision, 1);
  decision = -1;
  EXPECT_EQ(DecideAvProcessing(pool, nullptr, nullptr, 0, &decision), 0);
  EXPECT_EQ(decision, 1);  // no broker: the locks are off
  // A video manager that does not hold changes nothing; one that holds does.
  TvVideoGuts* video = Video();
  EXPECT_EQ(video->GetAvProcessingHold(), 0);
  EXPECT_EQ(DecideAvProcessing(pool, nullptr, nullptr, 0, &decision), 0);
  EXPECT_EQ(decision, 1);
  video->SetAvProcessingHold(1);
  EXPECT_EQ(DecideAvProcessing(pool, nullptr, nullptr, 0, &decision), 0);
  EXPECT_EQ(decision, 0);
  // The input's own flag goes before the hold.
  EXPECT_EQ(DecideAvProcessing(pool, nullptr, nullptr, 1, &decision), 0);
  EXPECT_EQ(decision, 1);
  // Under the locks without a source there is nothing pay-per-view to keep back.
  EXPECT_EQ(DecideAvProcessingNoRetry(nullptr, nullptr, &decision), 0);
  EXPECT_EQ(decision, 0);
}

}  // namespace
