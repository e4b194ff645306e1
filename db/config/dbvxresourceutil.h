#pragma once
// The looping video sets and audio backgrounds under "/Resource" that the
// user interface plays behind its menus: whether each can really play, and
// the marking of those that cannot, so that nothing picks them again.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelstatus.h"

class ZelMempool;

// 0 when the SubRecording's Recording has parts; errDbCorruptObject when
// either is missing or the list is empty; a fetch's error otherwise.
ZelStatus CheckSubRecordingHasParts(ZelMempool* pool, const DbObjId& subRecording);
// "/Resource/LoopSet/<name>" whose first State clip plays: 0 and *out its
// reference; errDbCorruptObject or a fetch's error otherwise.
ZelStatus ValidateLoopSet(ZelMempool* pool, const char* name, DbObjId* out);
// "/Resource/AudioBackground/<name>" whose Enter and Loop (at least one
// set) both play: 0 and *out its reference.
ZelStatus ValidateAudioBackground(ZelMempool* pool, const char* name, DbObjId* out);
// Sets Bits bit 0 of every audio background that does not play, and of
// every loop set that expires and does not play. Always 0.
// REQUIRES: no transaction in the calling thread.
ZelStatus MarkUnusableResources(ZelMempool* pool);
