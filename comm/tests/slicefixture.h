#pragma once
// A guide slice for the loading tests, made by the slice format's own
// packing calls: one active icebox (type 147) under a server id.
#include <cstdint>
#include <string>
#include <vector>

#include "db/core/dbsliceformat.h"
#include "runtime/packer.h"

namespace commtest {

inline std::string IceboxSlice(int32_t id) {
  std::vector<uint8_t> block(4096);
  BlockPacker p(block.data(), static_cast<uint32_t>(block.size()));
  p.PutByte(tyPktGroup);
  uint32_t mark = DbSliceBeginItem(&p);
  p.PutByte(tyPktGeneric);
  DbSlicePackMain(&p, 147, id, 1);
  DbSlicePackAttr(&p, 17, kDbSliceInt);
  p.PackVarInt(1);
  // Active: the daily call's clean-up keeps the directory.
  DbSlicePackAttr(&p, 19, kDbSliceInt);
  p.PackVarInt(1);
  DbSlicePackEndAttrs(&p);
  DbSliceEndItem(&p, mark);
  return std::string(block.begin(), block.begin() + p.Size());
}

}  // namespace commtest
