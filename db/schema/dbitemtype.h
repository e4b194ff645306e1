#pragma once
// What selecting a showcase or package entry leads to, as GetItemType
// answers it; the screens switch on these numbers.
#include <cstdint>

enum DbItemType : int32_t {
  kDbItemNone = 0,
  kDbItemPackage = 1,
  kDbItemProgram = 2,
  kDbItemClipPlayList = 3,
  kDbItemLeadGeneration = 4,
};
