#pragma once
// The activity records the screens post (event type 45, the record kind as
// sub-code) and the texts the usage-log policy writes for the preview-tag,
// showcase-tag and clip kinds.
#include <cstdint>
#include <string>

#include "db/core/dbobjid.h"
#include "events/evtevent.h"
#include "runtime/zelstatus.h"

class ContextManager;
class DbShowing;
class ZelMempool;

// printf into a string sized to the text (a log line cut short would lose
// its line end and run into the next); "\n" on a format error.
std::string FormatLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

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

// The watch position a tag record is filled from: the watch session's mode
// and the broadcast time of the picture shown in whole seconds (live: now
// less the lag behind live; a recording: its start plus the play position).
constexpr int32_t kTagWatchLive = 2;
constexpr int32_t kTagWatchRecording = 3;
constexpr int32_t kTagWatchClip = 5;
struct TagWatch {
  int32_t mode = 0;
  int32_t seconds = 0;
};
// A preview-tag record (kinds 0, 1, 2, 8) of the program identifier and the
// caller's value B; a showcase-tag record (kinds 19 to 22) of the showcase
// element. Without a showing the offset C and the station are 0.
EvtEvent MakePreviewTagRecord(uint16_t kind, const TagWatch& watch, const DbShowing* showing, uint32_t clip,
                              int32_t context, uint64_t program, uint16_t value);
EvtEvent MakeShowcaseTagRecord(uint16_t kind, const TagWatch& watch, const DbShowing* showing, uint32_t clip,
                               int32_t context, const DbObjId& element);
// The records posted through the context manager (null: nothing is posted).
void LogPreviewTag(ContextManager* contexts, uint16_t kind, const TagWatch& watch, const DbShowing* showing,
                   uint32_t clip, int32_t context, uint64_t program, uint16_t value);
void LogShowcaseTag(ContextManager* contexts, uint16_t kind, const TagWatch& watch, const DbShowing* showing,
                    uint32_t clip, int32_t context, const DbObjId& element);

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
// Kinds 19 to 22.
std::string ShowcaseTagLine(ZelMempool* pool, const EvtEvent& record);
// Kind 18: a showcase or package item opened, with its clip list and which
// of its clips can be found.
std::string ShowcaseItemLine(ZelMempool* pool, const EvtEvent& record);
// Kind 23: an offer's name and identifier.
std::string OfferLine(ZelMempool* pool, const EvtEvent& record);
// Kind 24: a promotion; false when a reference cannot be resolved or the
// action is unknown.
bool PromotionLine(ZelMempool* pool, const EvtEvent& record, std::string* line);
// Kind 17.
std::string ClipSourceLine(ZelMempool* pool, const EvtEvent& record);
// The clips inventory's item, or "" when the lookup failed (*status says).
std::string ClipInventoryLine(ZelMempool* pool, uint32_t clip, ZelStatus* status);
