// The chain of the recording screens' text tables.
#include "ui/recordings/recordingtexts.h"

namespace {

const RecordingTexts*& Head() {
  static const RecordingTexts* head = nullptr;
  return head;
}

}  // namespace

RecordingTexts::RecordingTexts(const UiResourceText* table, int32_t count)
    : pTableM(table), nCountM(count), pNextM(Head()) {
  Head() = this;
}

const RecordingTexts* RecordingTexts::First() { return Head(); }
