#pragma once
// Editing of PES buffers in place before the decoder sees them, after a
// jump or in a frame-by-frame trick mode: segments are marked dropped
// (never moved), kind 14 segments are never touched.
#include <cstdint>

#include "runtime/zeltime.h"

class ZelXfrmBufPes;

// The recovery count is the caller's state across buffers: 3 right after a
// change of position, then counting down reference pictures; 0 is done.
// Window times below 0 mean no limit. Answers -1 (nothing to show), 0, or
// the stream id whose picture goes on in the next buffer.
int32_t FilterFrames(ZelXfrmBufPes* buffer, int32_t* recovery, int32_t oneFrameOnly,
                     uint32_t streamToContinue, int32_t* keepContinuation, ZelTime windowStart,
                     ZelTime windowEnd);
// One picture spread over buffer `a` and the spare buffer `b` after it.
// Answers -1, 0 or the stream id whose picture goes on beyond `b`.
int32_t JoinFramePair(ZelXfrmBufPes* a, ZelXfrmBufPes* b);
