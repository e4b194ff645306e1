#pragma once
// The card's own small files, which it writes and reads through the box
// (0x0501, 0x0502): slots 0 to 63, kept as database objects
// "/State/NvRam/%d". PackedData holds the length, then the bytes four to a
// word, first byte most significant. Run on the card manager's thread.
#include <cstdint>

#include "runtime/zelcore.h"

class ReadFileResponse;
class ZelMempool;

constexpr uint32_t kCamNvRamSlots = 64;

// Stores a received WriteFile (REQUIRES: a receive buffer of 4096 bytes).
// An index of 64 or more, or a length past the message, stores nothing.
void CamNvRamSave(ZelMempool* pool, const uint8_t* received);
// Answers a received ReadFile with a new ReadFileResponse of n + 12 bytes:
// the slot's bytes, or 0xFF bytes for a slot that is missing or out of range.
void CamNvRamRead(ZelMempool* pool, const uint8_t* received, ref<ReadFileResponse>* out);
