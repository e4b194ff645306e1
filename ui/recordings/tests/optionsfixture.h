#pragma once
// The options screens' tests: the recording screens' box, with its log let
// go (nobody reads it here: unread, its socket would fill with the reports
// of resources these tests do not load, such as the recorder's quality
// values, and stall the writer).
#include "ui/recordings/tests/recordingsfixture.h"

namespace optionstest {

struct OptionsVolume : rectest::RecordingsVolume {
  void SetUp() override {
    RecordingsVolume::SetUp();
    log.reset();
  }
};

}  // namespace optionstest
