#pragma once
// The box's suggestions engine: the prioritizer made in the program's pool
// over this box's database, registered with master control and kept in
// PVRGlobals; the recorder core starts it after the scheduler and stops it
// before.
#include <cstdint>
#include <memory>

#include "pvr/suggestions/prioritizer.h"

class EvtPipeControl;
class ZelMempool;

// The engine's services over the box's database, guide and recorder: the
// virtual clock and the setup's zone, the setup and channel-list checks,
// the guide's showings, the showing's program facts and its evaluation
// (audio-only channels passed over, the rating stored as the series', the
// list offered or cleared), the re-rating, the series ratings, the removal
// walks' fetches and tests, what a rated program teaches, and the pending
// recordings under "/Recording/Pending" (loaded at start-up, created,
// scored, read, deleted with cancel reason 7) with the explicitly recorded
// programs. pool: where the jobs work; it must outlive the prioritizer.
PrioritizerServices MakeBoxPrioritizerServices(ZelMempool* pool);

// Rebuilds list from the suggestions under "/Recording/Pending" (State 1,
// SelectionType 6) with their series' ratings; with fDeleteRejected, the
// recordings the list rejects are deleted (cancel reason 7). An entry that
// cannot be read is logged and passed over. REQUIRES: the list's lock, no
// transaction.
void LoadPendingSuggestions(ZelMempool* pool, Top100* list, bool fDeleteRejected);
// The suggestions as the engine last stored them, for a reader in another
// process (the engine's list lives in the engine's process alone): a list
// over the box's ratings loaded as at start-up, in the engine's order (best
// rating first, the earlier end first at a tie), deleting nothing.
// REQUIRES: no transaction.
std::unique_ptr<Top100> ReadPendingSuggestions(ZelMempool* pool);

// The thumbs-log interval (days, string resource 0x180035 read as a
// decimal number, 0 when missing) and key (the ArmConfig's
// ThumbsLogMagicNumber, 0 when unset).
int32_t ThumbsLogInterval();
int32_t ThumbsLogKey();

// Makes the prioritizer in pool (a shared pool: its thread is a process of
// its own), stores it in PVRGlobals, starts its thread and sends the
// client's registration to master control. Does nothing when one runs.
// REQUIRES: a PVRGlobals registry.
void StartPrioritizer(ZelMempool* pool, EvtPipeControl* control, int32_t interval, int32_t key);
// An edge from the prioritizer to this process's scheduler controller, when
// one runs: the engine's news (event 23/0 on its flush) goes along its
// out-edges, and the switcher hands no process back what it sent, so the
// master element's edge alone reaches only the other processes.
void LinkPrioritizerToScheduler(Prioritizer* prioritizer);
// Disconnects the prioritizer from master control, stops its thread and
// clears its PVRGlobals entry. Its list and profile are the engine's own
// (not ZelCore objects), so they have no entries to clear.
void StopPrioritizer();
// The prioritizer of PVRGlobals, or null.
ref<Prioritizer> GetPrioritizer();
