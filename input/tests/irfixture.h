#pragma once
// Made-up IR codes for the tests: a small pulse-distance protocol family in
// the compact format (lead mark 160 and space 80 cycles, bits of a 10-cycle
// mark and a 10- or 30-cycle space, key bits only) and its values as the
// compiler reads them.
#include <cstdint>
#include <vector>

#include "input/hangocode.h"

namespace irtest {

// Timing words: mark b1 then space b1 / b2; the lead mark w1, space w2.
constexpr int32_t kLogic0 = 0x9100, kLogic1 = 0x9200, kLead = 0xC500;

struct Format {
  int32_t id = 1;
  std::vector<uint32_t> options = {0, 0, 0x30};  // 4 key bits, no data bits
  std::vector<uint32_t> outcodes = {0x03, 0xFF};  // lead, key; end the frame
  int32_t logic1 = kLogic1, logic0 = kLogic0, lead = kLead, repeat = 0, end = 0;
  int32_t word1 = 1000, word2 = 2000;

  IrFormatValues Values() const {
    IrFormatValues v;
    v.id = id;
    v.options = options.data();
    v.optionCount = static_cast<int32_t>(options.size());
    v.outcodes = outcodes.data();
    v.outcodeCount = static_cast<int32_t>(outcodes.size());
    v.logic1 = logic1;
    v.logic0 = logic0;
    v.lead = lead;
    v.repeat = repeat;
    v.end = end;
    v.timedb1 = 10;
    v.timedb2 = 30;
    v.timedb3 = 50;
    v.timedw1 = 160;
    v.timedw2 = 80;
    v.word1 = word1;
    v.word2 = word2;
    return v;
  }
};

struct Blast {
  int32_t carrier = 105;  // 38102 Hz
  int32_t syscode = 0, numRepeats = 0;
  std::vector<uint32_t> keyCodes = {5};

  IrBlastValues Values() const {
    IrBlastValues v;
    v.format = 7;
    v.carrier = carrier;
    v.syscode = syscode;
    v.numRepeats = numRepeats;
    v.keyCodes = keyCodes.data();
    v.keyCodeCount = static_cast<int32_t>(keyCodes.size());
    return v;
  }
};

}  // namespace irtest
