/*
 * Stores a signed frame count in the shortest of seven exact forms. Encode defines each form and
 * answers length 0 where it does not apply; Choose compares those lengths, and Write encodes again
 * with the winner. Read reverses the form that the selector names.
 */
#include "media/tags/gxpackedtime.h"

// The stream carries the index, so moving an entry changes the meaning of tags already written.
const int32_t GXPackedTime::kDurations[GXPackedTime::kTableSize] = {
    30,    150,   300,   450,   600,    750,    900,    1350,   1800,   2700,   3600,
    4500,  5400,  6300,  7200,  9000,   10800,  12600,  14400,  16200,  18000,  27000,
    36000, 45000, 54000, 81000, 108000, 162000, 216000, 324000, 432000};

namespace {

// Appends n bits of v to an encoding being built.
void Add(uint32_t* bits, int32_t* length, int32_t n, uint32_t v) {
  *bits = *bits << n | (v & ((1u << n) - 1));
  *length += n;
}

}  // namespace

int32_t GXPackedTime::Encode(int32_t selector, int32_t value, uint32_t* bits) {
  // Widened to 64 bits so that negating the lowest int32_t value cannot overflow.
  int64_t v = value;
  int64_t q = v / 30;  // truncated toward zero, like the remainder
  int64_t r = v % 30;
  uint32_t sign = v < 0 ? 1 : 0;
  uint32_t av = static_cast<uint32_t>(v < 0 ? -v : v);
  uint32_t aq = static_cast<uint32_t>(q < 0 ? -q : q);
  uint32_t ar = static_cast<uint32_t>(r < 0 ? -r : r);
  int32_t length = 0;
  *bits = 0;
  Add(bits, &length, 3, static_cast<uint32_t>(selector));
  switch (selector) {
    case 0:
      if (av > 255) return 0;
      Add(bits, &length, 1, sign);
      Add(bits, &length, 8, av);
      return length;
    case 1:
    case 3:
      // Whole seconds only: 12 bits up to 255 seconds, 18 bits up to 16383.
      if (r != 0 || aq > (selector == 1 ? 255u : 16383u)) return 0;
      Add(bits, &length, 1, sign);
      Add(bits, &length, selector == 1 ? 8 : 14, aq);
      return length;
    case 2:
    case 4:
      // One sign serves both parts because truncation gives them the same sign: -100 splits into
      // -3 seconds and -10 frames, sent as 1, 10, 3. The forms take 17 and 23 bits.
      if (aq > (selector == 2 ? 255u : 16383u)) return 0;
      Add(bits, &length, 1, sign);
      Add(bits, &length, 5, ar);
      Add(bits, &length, selector == 2 ? 8 : 14, aq);
      return length;
    case 5:
      // Matches the signed value exactly, so negative times never use the table. 900 is index 6
      // and takes 8 bits.
      for (int32_t i = 0; i < kTableSize; i++) {
        if (kDurations[i] != value) continue;
        Add(bits, &length, 5, static_cast<uint32_t>(i));
        return length;
      }
      return 0;
    case 6: return value == 0 ? length : 0;
    default: return 0;
  }
}

// For 900, form 1 applies first with 12 bits and form 5 then wins with 8. For 60, forms 0 and 1
// tie at 12, so 0 stays. Beyond 16383 * 30 + 29 = 491519 frames in either direction nothing
// applies.
int32_t GXPackedTime::Choose(int32_t value) {
  int32_t best = -1, bestLength = 0;
  for (int32_t selector = 0; selector <= 6; selector++) {
    uint32_t bits = 0;
    int32_t length = Encode(selector, value, &bits);
    // A later encoding wins only when strictly shorter.
    if (length && (best < 0 || length < bestLength)) {
      best = selector;
      bestLength = length;
    }
  }
  return best;
}

int32_t GXPackedTime::Write(GXTagBuffer* buffer) {
  int32_t selector = Choose(nValueM);
  if (selector < 0) return 1;
  uint32_t bits = 0;
  int32_t length = Encode(selector, nValueM, &bits);
  // One put: the encoding goes in whole or not at all.
  return buffer->PutValue(length, bits);
}

int32_t GXPackedTime::Read(GXTagBuffer* buffer) {
  uint32_t selector = 0;
  // Peeked: a selector 7 leaves the stream where it was.
  int32_t got = buffer->GetValue(3, &selector);
  if (selector == 7) {
    buffer->Rewind(got);
    return 1;
  }
  uint32_t sign = 0, remainder = 0, quotient = 0, magnitude = 0;
  int64_t v = 0;
  switch (selector) {
    case 0:
      buffer->GetValue(1, &sign);
      buffer->GetValue(8, &magnitude);
      v = magnitude;
      break;
    case 1:
    case 3:
      buffer->GetValue(1, &sign);
      buffer->GetValue(selector == 1 ? 8 : 14, &quotient);
      v = int64_t{quotient} * 30;
      break;
    case 2:
    case 4:
      buffer->GetValue(1, &sign);
      buffer->GetValue(5, &remainder);
      buffer->GetValue(selector == 2 ? 8 : 14, &quotient);
      v = remainder + int64_t{quotient} * 30;
      break;
    case 5: {
      uint32_t index = 0;
      buffer->GetValue(5, &index);
      // Only index 31 fails here; unlike selector 7, its bits stay consumed.
      if (index >= kTableSize) return 1;
      nValueM = kDurations[index];
      return 0;
    }
    default:
      // Selector 6 alone gets here: zero is sent as the bare selector.
      nValueM = 0;
      return 0;
  }
  nValueM = static_cast<int32_t>(sign ? -v : v);
  return 0;
}
