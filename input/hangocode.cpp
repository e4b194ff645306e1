// The compact format's program: four-bit operations from the outcode
// bytes, timing words of four-bit elements, bits sent least significant
// first, frames closed against a budget of carrier cycles, and at last
// every entry scaled from cycles to 57.6 kHz counts.
#include "input/hangocode.h"

#include <algorithm>

#include "input/hangoformatwave.h"
#include "runtime/zellog.h"

namespace {

// Builds one row of alternating mark and space lengths for a key code by running the format's
// outcodes as a small program. Prepare checks and narrows the values, then Generate clears the
// working state, applies the options and lets RunProgram feed Operation. Timing goes through
// writeM into the open entry, and EndFrame closes frames and records where the repeat part lies.
// Lengths stay in carrier cycles until Prepare scales the finished row, and the state left by one
// key lasts just until its row is stored.
constexpr const char* kIdent = "HanGoCode";

uint16_t Low16(int32_t v) { return static_cast<uint16_t>(v); }

}  // namespace

HanGoCode::HanGoCode()
    : ZelCore(kOwnerZel),
      repeatsM(0),
      dataWordM(0),
      dataBitsM(0),
      keyBitsM(0),
      preambleM(0),
      toggleHoldM(0),
      directM(0),
      complementM(0),
      lastOutcodeM(7),
      repeatFrameM(0),
      flashEndM(0),
      repeatStartM(0),
      repeatLengthM(0),
      frameCountM(0),
      budgetM(0),
      toggleStateM(0),
      carrierM(0),
      blockM(nullptr),
      descriptorM(nullptr),
      entriesM(nullptr),
      writeM(nullptr),
      preparedM(0),
      scaleM(1000),
      keyCodeM(0) {}

int32_t HanGoCode::Prepare(HanGoFormatWave* record, const IrFormatValues& format, const IrBlastValues& blast) {
  preparedM = 0;
  // MakeBlock reads three options without checking the count again.
  if (format.optionCount != 3) {
    ZelLog(0, priwarn, kIdent, "Option Count != 3, bailing.\n");
    return 0;
  }
  // Tested after narrowing, as the descriptor will hold it: a carrier of 0x10000 is refused too.
  if (Low16(blast.carrier) == 0) {
    ZelLog(0, priwarn, kIdent, "%s::%s(), Line %d ; Flashmode is NOT supported.\n", kIdent, "Prepare", 77);
    return 0;
  }
  if (format.outcodeCount > 8) {
    ZelLog(0, priwarn, kIdent, "Too many Outcodes in Format, bailing.\n");
    return 0;
  }
  const IrFormatBlock block = MakeBlock(format);
  const IrCodeDescriptor descriptor = MakeDescriptor(blast);

  const uint32_t period = descriptor.carrier;
  for (int32_t i = 0; i < blast.keyCodeCount && i < record->Rows(); i++) {
    uint32_t* entries = record->NewRowTable(i);
    if (!entries) return 0;
    int32_t count = Generate(static_cast<int32_t>(blast.keyCodes[i]), block, descriptor, entries);
    // With a period of 105, 100 cycles become 100 * 105 * 25 / 1736 = 151 counts. A length that
    // scales to zero is stored as 5.
    for (int32_t k = 0; k < count; k++) {
      // Cycles to counts in 32 bits, as the micro's tables were made.
      uint32_t scaled = entries[k] * period * 25u / 1736u;
      entries[k] = scaled ? scaled : 5;
      scaleM = static_cast<int32_t>(period * 1000u * 25u / 1736u);
    }
    // The repeat bounds are those EndFrame left for this key, so the row must be stored before the
    // next Generate clears them.
    record->StoreRow(i, count, repeatStartM, repeatLengthM);
  }
  record->SetCarrier(carrierM);
  preparedM = 1;
  return blast.keyCodeCount;
}

IrFormatBlock HanGoCode::MakeBlock(const IrFormatValues& format) {
  IrFormatBlock block;
  block.id = Low16(format.id);
  for (int32_t i = 0; i < 3; i++) block.option[i] = Low16(static_cast<int32_t>(format.options[i]));
  // Unused slots become 0xFF, two operations 15: the first closes an open frame and the following
  // ones do nothing.
  for (int32_t i = 0; i < 8; i++)
    block.outcode[i] = i < format.outcodeCount ? Low16(static_cast<int32_t>(format.outcodes[i])) : 0xFF;
  block.logic1 = Low16(format.logic1);
  block.logic0 = Low16(format.logic0);
  block.lead = Low16(format.lead);
  block.repeat = Low16(format.repeat);
  block.end = Low16(format.end);
  block.timedb1 = Low16(format.timedb1);
  block.timedb2 = Low16(format.timedb2);
  block.timedb3 = Low16(format.timedb3);
  block.timedw1 = Low16(format.timedw1);
  block.timedw2 = Low16(format.timedw2);
  block.word1 = Low16(format.word1);
  block.word2 = Low16(format.word2);
  return block;
}

IrCodeDescriptor HanGoCode::MakeDescriptor(const IrBlastValues& blast) {
  return {Low16(blast.format), Low16(blast.carrier), Low16(blast.syscode), Low16(blast.numRepeats)};
}

// Fills entries for one key and returns how many were closed. The entries must start at zero,
// because SendTiming adds to them.
int32_t HanGoCode::Generate(int32_t keyCode, const IrFormatBlock& block, const IrCodeDescriptor& descriptor,
                            uint32_t* entries) {
  repeatsM = 0;
  dataWordM = 0;
  dataBitsM = keyBitsM = 0;
  preambleM = toggleHoldM = directM = complementM = 0;
  lastOutcodeM = 0;
  repeatFrameM = flashEndM = 0;
  repeatStartM = repeatLengthM = 0;
  frameCountM = budgetM = toggleStateM = 0;
  blockM = &block;
  descriptorM = &descriptor;
  entriesM = writeM = entries;
  // The period in quarter microseconds to hertz of the micro's 14.7456 MHz clock.
  const uint16_t d = static_cast<uint16_t>(static_cast<uint32_t>(descriptor.carrier) * 36864u / 10000u);
  // A period of 105 gives d = 387 and a carrier of 38102 Hz. A period of 17778 gives 65536, which
  // wraps to 0 in d, hence the test before dividing.
  carrierM = d ? static_cast<uint16_t>(14745600u / d) : 0;
  lastOutcodeM = 7;
  repeatsM = descriptor.numRepeats ? descriptor.numRepeats : 3;
  // Runs after the defaults above because it may override the carrier, the repeats and the last
  // outcode.
  ApplyOptions();
  // Replaces the widths that ApplyOptions just set: key code 0x85 is sent with 15 bits, key code 5
  // with 12.
  if (block.id == 11) {
    dataBitsM = 0;
    keyBitsM = (keyCode & 0x80) ? 15 : 12;
  }
  budgetM = flashEndM ? 0x7FFF : block.word1;
  frameCountM = 0;
  RunProgram(keyCode);
  return Complete();
}

void HanGoCode::ApplyOptions() {
  const uint8_t o2 = static_cast<uint8_t>(blockM->option[2]);
  // The high half is the key width less one, the low half the data width less one, with 0 for no
  // data. 0xF3 gives 16 key bits and 4 data bits; 0x30 gives 4 and none.
  keyBitsM = (o2 >> 4) + 1;
  dataBitsM = (o2 & 0x0F) ? (o2 & 0x0F) + 1 : 0;

  const uint8_t o0 = static_cast<uint8_t>(blockM->option[0]);
  if (o0) {
    preambleM = (o0 >> 7) & 1;
    toggleHoldM = (o0 >> 4) & 1;
    directM = (o0 >> 3) & 1;
    complementM = (o0 >> 1) & 1;
    if (o0 & 0x02) lastOutcodeM = 5;  // slots 6 and 7 hold the complement timing bytes
    if ((o0 & 0x20) && keyBitsM) keyBitsM--;
    if (o0 & 0x08) carrierM = 0;
  }

  const uint8_t o1 = static_cast<uint8_t>(blockM->option[1]);
  if (o1) {
    // Top bits 100 select a separate repeat frame. Otherwise bits 5 and 6 set one or two repeats,
    // and 0 or 3 there leaves the count alone: 0x23 gives one repeat and, by its low bits, the
    // flash ending.
    if ((o1 & 0xE0) == 0x80) {
      repeatFrameM = 1;
    } else {
      const int32_t count = (o1 >> 5) & 3;
      if (count == 1) repeatsM = 1;
      if (count == 2) repeatsM = 2;
      if ((o1 & 3) == 2) repeatFrameM = 1;
    }
    if ((o1 & 3) == 3) flashEndM = 1;
  }
}

uint32_t HanGoCode::Duration(int32_t selector) const {
  // Bit 3 of an element is its level, not part of the length, so 9 and 1 both select timedb1.
  switch (selector & 7) {
    case 1: return blockM->timedb1;
    case 2: return blockM->timedb2;
    case 3: return blockM->timedb3;
    case 4: return blockM->timedw1;
    case 5: return blockM->timedw2;
    default: return 0;
  }
}

void HanGoCode::Close() {
  writeM++;
  // Stepping back at the limit keeps writeM on the row's last entry, so no later write passes its
  // end.
  if (Complete() == kRowEntries) {
    ZelLog(0, priwarn, kIdent, "%s::%s(), Line %d ; OverRun %d !!, backing off.\n", kIdent, "OverRun", 240,
           kRowEntries);
    writeM--;  // later time adds to the last entry
  }
}

void HanGoCode::AppendComplete(uint32_t value) {
  *writeM = value;
  Close();
}

// `elements` is 4 for a timing word, 2 for a timing byte.
void HanGoCode::SendTiming(uint16_t word, int32_t elements) {
  // Direct mode sends a fixed mark of 5 and a space chosen by the word's first element alone.
  if (directM) {
    AppendComplete(5);
    AppendComplete(Duration(word >> (elements == 4 ? 12 : 4)));
    return;
  }
  // Elements run from the highest down and a zero ends the word. On an empty row 0x9100 closes
  // entry 0 as a mark of timedb1, then entry 1 as a space of timedb1.
  for (int32_t k = elements - 1; k >= 0; k--) {
    const int32_t element = (word >> (4 * k)) & 0xF;
    if (element == 0) break;
    const uint32_t t = Duration(element);
    *writeM += t;
    budgetM -= static_cast<int32_t>(t);
    // Even entries are marks and odd ones spaces: a set level bit closes an even entry, a clear
    // one an odd entry.
    if (((element >> 3) & 1) != (Complete() & 1)) Close();
  }
}

void HanGoCode::SendDirectRepeat() {
  AppendComplete(5);
  AppendComplete(Duration((blockM->end & 0xFF) >> 4) + Duration(blockM->logic1 >> 12) + Duration(blockM->logic0 >> 12));
}

// Bits equal to reference go out as logic0, so reference 1 inverts the value. Value 5 in 3 bits
// with reference 0 sends logic1, logic0, logic1. toggleStateM flips on each logic1 and so carries
// their parity to operation 10.
void HanGoCode::SendBits(uint32_t value, int32_t bits, int32_t reference) {
  for (int32_t n = 0; n < bits; n++) {
    if (static_cast<int32_t>(value & 1) == reference) {
      SendTiming(blockM->logic0, 4);
      if (complementM) SendTiming(blockM->outcode[7] & 0xFF, 2);
    } else {
      SendTiming(blockM->logic1, 4);
      if (complementM) SendTiming(blockM->outcode[6] & 0xFF, 2);
      toggleStateM ^= 1;
    }
    value >>= 1;
  }
}

void HanGoCode::EndFrame() {
  if (!flashEndM) {
    const int32_t n = Complete();
    if (n & 1) {
      // A mark was last: the rest of the budget is the closing space.
      *writeM = static_cast<uint32_t>(std::max(budgetM, 5));
      Close();
    } else if (n != 0 && budgetM > 0) {
      // An overlong frame's negative remainder is sent as no extra time.
      writeM[-1] += static_cast<uint32_t>(budgetM);
    }
  } else if (blockM->end != 0) {
    SendTiming(blockM->end, 4);
  }
  // With a repeat frame, the first frame is sent once and later ones form the repeat: ends at 68
  // and 72 entries give start 68 and length 4. Otherwise the whole row repeats, and the budget
  // alternates between word2 and word1.
  if (repeatFrameM) {
    budgetM = blockM->word2;
    if (frameCountM == 0)
      repeatStartM = Complete();
    else
      repeatLengthM = Complete() - repeatStartM;
  } else {
    repeatStartM = 0;
    repeatLengthM = Complete();
    budgetM = (frameCountM % 2 == 0) ? blockM->word2 : blockM->word1;
  }
  frameCountM++;
}

void HanGoCode::Operation(int32_t op, int32_t previous) {
  switch (op) {
    case 0: SendTiming(blockM->lead, 4); break;
    case 1: SendBits(dataWordM, dataBitsM, 0); break;
    case 2: SendBits(dataWordM, dataBitsM, 1); break;
    case 3: SendBits(keyCodeM, keyBitsM, 0); break;
    case 4: SendBits(keyCodeM, keyBitsM, 1); break;
    case 5:
      if (blockM->end & 0x80) {
        if (directM)
          SendDirectRepeat();
        else
          SendTiming(blockM->end & 0xFF, 2);
      }
      break;
    case 6:
    case 7:
    case 8: SendTiming(blockM->logic0, 4); break;
    case 9: SendTiming(blockM->logic1, 4); break;
    case 10:
      if (!toggleHoldM) toggleStateM ^= 1;
      SendTiming(toggleStateM ? blockM->logic1 : blockM->logic0, 4);
      break;
    case 11: SendTiming(blockM->repeat, 4); break;
    case 14:
      // The data comes from the last outcode slots, so lastOutcodeM drops to keep RunProgram from
      // running them as operations: by one slot for up to 8 bits, by two for more.
      if (dataBitsM != 0) {
        uint32_t value;
        if (dataBitsM <= 8) {
          value = blockM->outcode[7];
          lastOutcodeM -= 1;
        } else {
          value = blockM->outcode[7] * 256u + blockM->outcode[6];
          lastOutcodeM -= 2;
        }
        SendBits(value, dataBitsM, 0);
      }
      break;
    case 15:
      // A run of 15s closes one frame, not several.
      if (previous != 15) EndFrame();
      break;
    default: break;
  }
}

void HanGoCode::RunProgram(int32_t keyCode) {
  keyCodeM = static_cast<uint16_t>(keyCode);
  const uint32_t key = keyCodeM;
  // The preamble is a frame of its own whose key bits hold the value 1: one logic1, then logic0
  // for the rest.
  if (preambleM) {
    SendTiming(blockM->lead, 4);
    SendBits(1, keyBitsM, 0);
    EndFrame();
  }
  // Sends 32 data bits although two slots supply 16, so the upper half goes out as zeros.
  if (blockM->id == 38) {
    dataBitsM = 32;
    dataWordM = (blockM->outcode[7] & 0xFFu) * 256u + (blockM->outcode[6] & 0xFFu);
  } else {
    dataWordM = descriptorM->syscode;
  }
  if (blockM->id == 122) {
    repeatFrameM = 1;
    SendTiming(blockM->lead, 4);
    SendBits(key, keyBitsM, 0);
    SendDirectRepeat();
    EndFrame();
    return;
  }
  if (blockM->id == 11) {
    SendTiming(blockM->lead, 4);
    SendBits(key, keyBitsM, 0);
    EndFrame();
    return;
  }
  // Starting at 15 makes a leading 15 do nothing. Outcodes 0x03, 0xFF then run as lead, key bits
  // and one frame end.
  int32_t previous = 15;
  // The limit is read again on every pass because operation 14 can lower it.
  for (int32_t i = 0; i <= lastOutcodeM; i++) {
    const uint16_t v = blockM->outcode[i];
    const int32_t ops[2] = {(v >> 4) & 0xFF, v & 0x0F};
    for (int32_t op : ops) {
      Operation(op, previous);
      previous = op;
    }
  }
}
