#pragma once
// A committed transaction whose node record no roll-forward can apply (its
// content is longer than a node page), appended to the mounted volume's
// transaction log and forced to disk; the volume header is not written.
#include <cstdint>

#include "mfs/fsglobals.h"
#include "mfs/fslog.h"
#include "mfs/fsnodepage.h"
#include "mfs/fsvolume.h"
#include "mfs/fslogpage.h"

namespace badlog {

inline ZelStatus AppendUnreplayableCommit(uint32_t fsid) {
  FsLog* log = pVolumeG->Globals()->pTranLogM;
  TranId id = pVolumeG->NextTranId();
  uint8_t node[kFsNodeLogFixedBytes + 8] = {};
  TmLogHeader{0, id.generationM, id.tranCountM, fsid, tmLogNode, 0}.Encode(node);
  FsPut32(node + kNodeLogContentBytes, 1000);
  uint8_t commit[kTmLogHeaderBytes] = {};
  TmLogHeader{0, id.generationM, id.tranCountM, 0, tmLogCommit, 0}.Encode(commit);
  ZelStatus err = log->AppendRecord(node, sizeof node);
  if (err == kZelOk) err = log->AppendRecord(commit, sizeof commit);
  if (err == kZelOk) err = log->Sync();
  return err;
}

}  // namespace badlog
