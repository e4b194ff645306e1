// Call status texts and the connection light.
#include "ui/framework/callstatus.h"

#include <cctype>

#include "graphics/resourcemanager.h"
#include "graphics/uilibglobals.h"
#include "input/irdevice.h"

ref<ZelString> GetCallStatusMessage(int32_t number) {
  // The texts are the rest of their resource group: a larger number would
  // name a text of the next group.
  constexpr int32_t kLastNumber = 0xffff - static_cast<int32_t>(kCallStatusMessageBase & 0xffff);
  if (number >= 0 && number <= kLastNumber && RmHasString(kCallStatusMessageBase + static_cast<uint32_t>(number)))
    return RmGetString(kCallStatusMessageBase + static_cast<uint32_t>(number));
  return RmGetString(kCallStatusMessageBase);
}

ref<ZelString> GetCallStateText() {
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  return RmGetString(globals && globals->GetEventFlag() ? kCallStateInProgress : kCallStateIdle);
}

void SetCallStatusText(ZelString* text) {
  // The slot references the new text before dropping the old, so storing
  // the text already held keeps it.
  if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetServiceCallStatus(text);
}

void SetConnectionLight(int32_t on) {
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  if (!globals) return;
  ref<ZelCore> device = globals->GetIrDevice();
  if (!device) return;
  auto* ir = static_cast<IrDevice*>(device.get());
  if (on)
    ir->SetLed(2);
  else
    ir->ClearLed(2);
}

int32_t ParseCallStatusNumber(const char* text, int32_t length) {
  if (!text || length < 4) return -1;
  if (!isalpha(static_cast<unsigned char>(text[0])) || !isalpha(static_cast<unsigned char>(text[1])) ||
      text[2] != '|')
    return -1;
  int32_t number = 0;
  for (int32_t i = 3; i < length && text[i]; i++) {
    if (!isdigit(static_cast<unsigned char>(text[i])) || number > 0xffff) return -1;
    number = number * 10 + (text[i] - '0');
  }
  return isdigit(static_cast<unsigned char>(text[3])) ? number : -1;
}
