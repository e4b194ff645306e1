#pragma once
// Formatting a fresh volume and the layout it receives; the bodies of
// FsVolume::Make, FsVolume::CountPartitions and FsVolume::AddDisk live in
// fsautodisk.cpp.
#include <cstdint>

#include "runtime/zelstatus.h"

struct FsInitParams;

// The smallest power of two at least (nodes wanted with the top bit
// cleared); 2^31 when that exceeds 2^30; 0 when the low 31 bits are 0.
uint32_t FsNodeTableSlots(uint32_t nodesWanted);

// Formats the partitions named in `deviceNames` (blank-separated, the first
// is the first partition; box paths, mapped by the disk seam) with the
// given parameters, in a process that has no file system yet: creates the
// shared heap, builds the volume with the format flag, and tears the
// module down again. Answers the format's status.
ZelStatus FsFormatVolume(const char* deviceNames, const FsInitParams& params);
