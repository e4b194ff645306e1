#pragma once
// The factories through which the media manager makes an input's capture
// source and an output's decoder sink without naming their classes. Each
// class fills its slot from a static initialiser; the board kind and
// "USE_CS22" choose the slot.
#include <cstdint>

#include "events/evtpipe.h"
#include "runtime/zelcore.h"

class ZelMempool;

// Stores a new reference to the created element in *out (null on failure).
using MediaSourceFactory = void (*)(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph,
                                    int32_t sourceArgument, const char* name);
using AvSinkFactory = void (*)(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph);

// Capture-board source: every board kind but 4.
void SetMediaSwitchSourceFactory(MediaSourceFactory factory);
// Satellite-board source: board kind 4.
void SetStelvixSourceFactory(MediaSourceFactory factory);
// Kept for the DVB source; nothing chooses it.
void SetDvbSourceFactory(MediaSourceFactory factory);
// Satellite-board sink: board kind 4 unless "USE_CS22" is "true".
void Set5505SinkFactory(AvSinkFactory factory);
// Every other case.
void SetCs22SinkFactory(AvSinkFactory factory);

// The source of one input, from the slot of the board kind; all arguments
// are passed on. An empty slot is an assertion failure named
// CreateMediaSwitchSource.
void CreateMediaSwitchSource(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph,
                             int32_t sourceArgument, const char* name);
// The decoder sink of one output. An empty slot is an assertion failure
// named CreateAvSink.
void CreateAvSink(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph);
