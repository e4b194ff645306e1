#pragma once
// A recorded guide stream read into a runlet as the guide manager reads the
// receiver's: the same sorter, reader and condition evaluator, so that
// objects wrapped in a condition are kept or dropped as on the box.
#include <cstdint>
#include <cstdio>

class ApgRunletQueue;
class ZelMempool;

struct ApgFileReadOptions {
  uint32_t bytesPerSecond = 102400;  // 0: no throttle
  uint32_t scid = 0x100;
  uint32_t network = 1;
  const uint32_t* types = nullptr;  // none: every class
  int32_t typeCount = 0;
  bool plainSorter = false;  // the plain sorter instead of the smart one
  // When set: the objects the smart sorter let go because its budget was
  // full (refused on arrival or squeezed out), which a file never brings
  // again. The plain sorter drops none.
  uint32_t* sorterDropped = nullptr;
};

// Reads file (kept open; the caller closes it) to its end into runlet; the
// number of objects the reader handled, embedded ones included.
uint32_t ApgReadGuideFile(ZelMempool* pool, FILE* file, ApgRunletQueue* runlet, const ApgFileReadOptions& options);
