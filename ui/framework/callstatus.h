#pragma once
// The call status texts the screens show and the front panel's connection
// light.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

constexpr uint32_t kCallStatusMessageBase = 0x200011;
constexpr uint32_t kCallStateInProgress = 0x100147;
constexpr uint32_t kCallStateIdle = 0x100148;

// The text of status message number, or of the general message 0x200011
// when the number is negative or has no resource of its own.
ref<ZelString> GetCallStatusMessage(int32_t number);
// The text of the call's state from the graphics globals' flag.
ref<ZelString> GetCallStateText();
// Replaces the graphics globals' call status line; null clears it.
void SetCallStatusText(ZelString* text);
// Light 2 of the remote input device on (non-zero) or off.
void SetConnectionLight(int32_t on);
// The number of a status of the form two letters, "|", digits; -1 otherwise.
int32_t ParseCallStatusNumber(const char* text, int32_t length);
