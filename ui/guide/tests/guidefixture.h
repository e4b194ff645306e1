#pragma once
// The guide options and filter choice tests: the recording screens' box
// (its log let go) with the test genre tree, and a sub-screen run by the
// real context manager with keys queued.
#include <vector>

#include "pvr/recorder/pvrglobals.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/guide/tests/guidegenres.h"
#include "ui/recordings/tests/optionsfixture.h"

namespace guidetest {

struct GuideVolume : optionstest::OptionsVolume {
  void SetUp() override {
    OptionsVolume::SetUp();
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    PVRGlobals::Create();
    PVRGlobals::SetGenreMapper(new (pool) TreeMapper(StandardTree()));
    manager = contexts.get();
  }
  void TearDown() override {
    PVRGlobals::SetGenreMapper(nullptr);
    manager = nullptr;
    RemoveVismoraGlobals();
    OptionsVolume::TearDown();
  }
  // Runs screen id over object with the keys queued; STANDBY ends a run the
  // keys leave open.
  ref<ZelCore> Run(int32_t id, ZelCore* object, std::vector<int32_t> keys, int32_t seconds = 60) {
    for (int32_t k : keys) manager->Enqueue(Key(k));
    manager->Enqueue(Key(kKeyStandby));
    ref<ZelCore> result = manager->GosubContext(id, 0, object, seconds);
    manager->FlushQueue();
    return result;
  }

  ContextManager* manager = nullptr;
};

}  // namespace guidetest
