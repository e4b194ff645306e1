#pragma once
// FsStreamTrack: chosen streams with their size in KB and a tag, in a chain
// of small hash tables in the shared heap, so groups of streams sum quickly.
#include <cstdint>

#include "mfs/fsnodetable.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class FsStreamTrack : public ZelSeed {
 public:
  struct Slot {
    uint32_t fsidM;
    uint32_t sizeKbM;
    uint32_t tagM;
  };
  FsStreamTrack(uint32_t modulus, uint32_t slots, Slot* array);
  ~FsStreamTrack() override;

  static uint32_t MakeTag(uint16_t group, uint16_t item) {
    return (static_cast<uint32_t>(group) << 16) | item;
  }
  static void SplitTag(uint32_t tag, uint16_t* group, uint16_t* item) {
    *group = static_cast<uint16_t>(tag >> 16);
    *item = static_cast<uint16_t>(tag & 0xFFFF);
  }
  static bool Matches(uint32_t filter, uint32_t tag);

  // Makes (created) or finds the first table in the volume's globals.
  static ZelStatus Init(bool created);
  static ZelStatus Track(uint32_t fsid, uint32_t tag);
  static ZelStatus Untrack(uint32_t fsid);
  static ZelStatus Get(uint32_t fsid, uint32_t* sizeKb, uint32_t* tag);
  static uint32_t Sum(uint32_t filter);
  typedef void (*Visit)(uint32_t fsid, uint32_t sizeKb, uint32_t tag, void* user);
  static ZelStatus ForEach(uint32_t filter, Visit fn, void* user);
  static void NodeWritten(const FsNode& node);
  // For tests: the slot an fsid sits in within the first table, or -1.
  static int32_t SlotOf(uint32_t fsid);

  FsStreamTrack* pNextM;
  uint32_t modulusM;
  uint32_t cSlotM;
  uint32_t cEntryM;
  bool fFullM;
  Slot* pSlotM;

 // One table's slot work (public for the table's own checks).
  int32_t Find(uint32_t fsid) const;
  uint32_t InsertionPoint(uint32_t fsid, bool* collided) const;
  void Place(const Slot& s);
  void RemoveAt(uint32_t slot);
};
extern volatile bool fsStreamTrackWalkG;
