// Tar members of the dump: number fields, a node's header block, and the
// numbered names of the output files.
#include <cstdio>
#include <cstring>

#include "mfs/mfscheck_internal.h"

using namespace mfscheck_internal;

namespace mfscheck {

// Formats the parts of a tar dump: numeric header fields, the 512-byte header block of a node, and
// output names made from a numbered pattern. The header function writes its fields through the
// number function and does the checksum last, when the rest of the block is settled. No state is
// kept between calls.
void MfsCheckTarNumber(uint8_t* field, uint32_t width, uint64_t value) {
  uint32_t digits = 1;
  for (uint64_t v = value >> 3; v; v >>= 3) digits++;
  // Two bytes go to the closing space and NUL, so a width of 8 leaves six digits: 0666 becomes
  // three spaces, 666, a space and a NUL.
  if (digits <= width - 2) {
    memset(field, ' ', width - 2);
    uint64_t v = value;
    for (uint32_t i = width - 2; i-- > width - 2 - digits;) {
      field[i] = static_cast<uint8_t>('0' + (v & 7));
      v >>= 3;
    }
    field[width - 2] = ' ';
    field[width - 1] = 0;
    return;
  }
  // Too many digits: the base-256 form (a set top bit, then big-endian).
  field[0] = 0x80;
  uint64_t v = value;
  // Fills backwards and stops before byte 0, which holds the marker.
  for (uint32_t i = width; i-- > 1;) {
    field[i] = static_cast<uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

void MfsCheckTarHeader(const FsNode* h, uint8_t block[512]) {
  memset(block, 0, 512);
  char kind = 'u', flag = '0';
  uint64_t size = 0;
  switch (h->typeM) {
    case FsFile::tyFile: kind = 'f'; size = h->sizeM; break;
    case FsFile::tyStream: kind = 's'; size = StreamBytes(h); flag = '7'; break;
    // A directory member ('5') carries no data for tar readers: the node
    // page goes in a regular member, its name still says "d".
    case FsFile::tyDir: kind = 'd'; size = h->sizeM; break;
    case FsFile::tyDb: kind = 'b'; size = h->sizeM; break;
    // A node of unknown type still gets a header: kind u, a regular member of size 0.
    default: break;
  }
  snprintf(reinterpret_cast<char*>(block), 100, "%c%ld", kind, static_cast<long>(h->idM));
  MfsCheckTarNumber(block + 100, 8, 0666);
  MfsCheckTarNumber(block + 108, 8, 0);
  MfsCheckTarNumber(block + 116, 8, 0);
  MfsCheckTarNumber(block + 124, 12, size);
  MfsCheckTarNumber(block + 136, 12, h->dateM);
  block[156] = static_cast<uint8_t>(flag);
  // Six bytes take the NUL after the word as well.
  memcpy(block + 257, "ustar", 6);
  memcpy(block + 263, "00", 2);
  memcpy(block + 265, "qev", 3);
  memcpy(block + 297, "qev", 3);
  MfsCheckTarNumber(block + 329, 8, h->typeM == FsFile::tyStream ? h->sRecInUseM : 0);
  MfsCheckTarNumber(block + 337, 8, h->cRefM);
  // The tar checksum counts its own field as spaces, so the field is blanked before the sum.
  memset(block + 148, ' ', 8);
  uint32_t sum = 0;
  // The bytes from 500 on are still zero from the memset and would add nothing.
  for (int i = 0; i < 500; i++) sum += block[i];
  char digits[8];
  snprintf(digits, sizeof digits, "%06o", sum & 0777777);
  memcpy(block + 148, digits, 6);
  block[154] = 0;
  block[155] = ' ';
}

// Expands the first valid conversion and returns whether there was one: "dump%03d" with 7 gives
// "dump007". Without one, the pattern is handed back unchanged, doubled percent signs included.
bool MfsCheckDumpName(const std::string& pattern, int32_t number, std::string* out) {
  std::string result;
  bool numbered = false;
  for (size_t i = 0; i < pattern.size(); i++) {
    char c = pattern[i];
    if (c != '%') {
      result += c;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      result += '%';
      i++;
      continue;
    }
    if (numbered) {
      result += c;
      continue;
    }
    // %[0-][width][l](d|i|u)
    size_t j = i + 1;
    bool zero = false, left = false;
    for (; j < pattern.size() && (pattern[j] == '0' || pattern[j] == '-'); j++) {
      if (pattern[j] == '0') zero = true;
      if (pattern[j] == '-') left = true;
    }
    uint32_t width = 0;
    // Stops as soon as the width reaches 100, which the test below rejects, so a long run of
    // digits cannot overflow it.
    for (; j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && width < 100; j++)
      width = width * 10 + static_cast<uint32_t>(pattern[j] - '0');
    if (j < pattern.size() && pattern[j] == 'l') j++;
    if (j >= pattern.size() || (pattern[j] != 'd' && pattern[j] != 'i' && pattern[j] != 'u') || width >= 100) {
      result += c;
      continue;
    }
    std::string digits = std::to_string(number);
    std::string pad(digits.size() < width ? width - digits.size() : 0, zero && !left ? '0' : ' ');
    result += left ? digits + pad : pad + digits;
    numbered = true;
    // j stands on the conversion letter, and the loop's own step moves past it.
    i = j;
  }
  *out = numbered ? result : pattern;
  return numbered;
}

}  // namespace mfscheck
