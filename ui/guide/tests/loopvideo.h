#pragma once
// A video manager without media or tuners for the screens' background
// loops, and a loopset of two states on the test volume: for the tests of
// which state a screen leaves its loop in.
#include <gtest/gtest.h>

#include "media/clips/mediaglobals.h"
#include "ui/recordings/tests/loopsetfixture.h"
#include "video/tests/videofixture.h"
#include "video/videomanager.h"

namespace loopvideo {

struct LoopVideo {
  videotest::MediaCalls media;
  videotest::TunerCalls tuner;
  ref<EvtPipeControl> control;
  ref<TvVideoGuts> guts;

  explicit LoopVideo(ZelMempool* pool) {
    control = new (pool) EvtPipeControl();
    EXPECT_EQ(CreateMediaGlobals(), 0);
    guts = new (pool) TvVideoGuts(pool, control.get(), 0);
    guts->SetLinks(&media, &tuner);
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    globals->SetVideoManager(guts.get());
  }
  // REQUIRES: no screen holds a proxy of this manager any more.
  ~LoopVideo() {
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    if (globals) globals->SetVideoManager(nullptr);
    guts = nullptr;
    DestroyMediaGlobals();
    control = nullptr;
  }
};

// States 0 and 1, entered from port 5 and left to port 0, with a way
// between them each way.
inline DbObjId TwoStates() {
  const uint32_t in = looptest::Stream(), out = looptest::Stream();
  const uint32_t zero = looptest::Stream(), one = looptest::Stream();
  const uint32_t up = looptest::Stream(), down = looptest::Stream();
  return looptest::Loops({5, 0}, {{30, 35, zero}, {40, 45, one}},
                         {{5, 30, in}, {35, 0, out}, {35, 40, up}, {45, 30, down}});
}

}  // namespace loopvideo
