#pragma once
// The activity records the screens post (event type 45, the record kind as
// sub-code) and the texts the usage-log policy writes for the preview-tag,
// showcase-tag and clip kinds.
#include <cstdint>
#include <string>

#include "events/evtevent.h"
#include "runtime/zelstatus.h"

class ContextManager;
class ZelMempool;

// The flag bits of the screen a clip or tag was reached from.
int32_t SourceBitsForContext(int32_t context);
// "TC", "Sh", "Pa", "WTV", "FA" of the first set bit (0x10, 0x20, 0x40,
// 0x80, 0x08), else "".
const char* SourceCodeForFlags(uint8_t flags);
// The clip-source byte of a kind-17 record: 0 "FA", 1 "Sh", 2 "Pa", 3 "WTV".
int32_t ClipSourceByteForContext(int32_t context);
// The kind-17 record of a clip reached from a screen, and its posting
// through the context manager (null: nothing is posted).
EvtEvent MakeClipSourceRecord(uint32_t clip, int32_t context);
void LogClipSource(ContextManager* contexts, uint32_t clip, int32_t context);

// What the usage log says of a clip: its name, and through its recording
// the program text and the showing's start (whole seconds).
struct ClipLogInfo {
  std::string name;
  std::string program;
  int64_t start = 0;
  int32_t offset = 0;
  int32_t duration = 0;
};
// One retried job; 0x30001 when the clip has no recording.
ZelStatus LookupClipForLog(ZelMempool* pool, uint32_t clip, ClipLogInfo* out);

// The rest of a line after the time prefix, "\n" included.
// Kinds 0, 1, 2 and 8.
std::string PreviewTagLine(ZelMempool* pool, const EvtEvent& record);
// Kinds 19 to 22; the showcase element's code and target are not read here.
std::string ShowcaseTagLine(ZelMempool* pool, const EvtEvent& record);
// Kind 17.
std::string ClipSourceLine(ZelMempool* pool, const EvtEvent& record);
// The clips inventory's item, or "" when the lookup failed (*status says).
std::string ClipInventoryLine(ZelMempool* pool, uint32_t clip, ZelStatus* status);
