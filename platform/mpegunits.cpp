#include "platform/mpegunits.h"

namespace {

bool StartCode(const std::string& v, size_t k) {
  return k + 3 < v.size() && v[k] == 0 && v[k + 1] == 0 && v[k + 2] == 1;
}

}  // namespace

size_t MpegFindStartCode(const std::string& bytes, size_t from, size_t to, int code) {
  if (to > bytes.size()) to = bytes.size();
  for (size_t k = from; k + 3 < to; k++)
    if (StartCode(bytes, k) && (code < 0 || static_cast<uint8_t>(bytes[k + 3]) == code)) return k;
  return to;
}

std::vector<MpegUnit> MpegCutUnits(const std::string& v) {
  std::vector<size_t> starts;
  for (size_t k = 0; k + 3 < v.size(); k++)
    if (StartCode(v, k)) {
      uint8_t code = static_cast<uint8_t>(v[k + 3]);
      if (code == 0x00 || code == 0xB3 || code == 0xB8 || code == 0xB7) starts.push_back(k);
      k += 3;
    }
  if (starts.empty() || starts[0] != 0) starts.insert(starts.begin(), 0);
  std::vector<MpegUnit> units;
  for (size_t i = 0; i < starts.size(); i++) {
    MpegUnit u{starts[i], i + 1 < starts.size() ? starts[i + 1] : v.size(), 0xFF, 0};
    if (StartCode(v, u.start)) u.code = static_cast<uint8_t>(v[u.start + 3]);
    if (u.code == 0x00 && u.start + 5 < v.size()) u.pictureType = (static_cast<uint8_t>(v[u.start + 5]) >> 3) & 7;
    units.push_back(u);
  }
  return units;
}
