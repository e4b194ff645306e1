/*
 * Turns key text, typed directly or read from a file, into bytes, and turns bytes back into
 * lower-case hexadecimal, two digits for each byte.
 */
#include "security/tools/boxkey.h"

#include <cctype>
#include <fstream>
#include <iterator>

bool BoxKeyBytes(const char* argument, std::vector<uint8_t>* out) {
  std::string text = argument;
  if (!text.empty() && text[0] == '@') {
    std::ifstream in(text.substr(1), std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  // At most 128 digits pass, which makes 64 bytes.
  if (text.empty() || text.size() % 2 != 0 || text.size() > 128) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    // Both characters are checked first because stoi would accept a sign or a leading blank, and
    // throws when it finds no digit.
    if (!isxdigit(static_cast<unsigned char>(text[i])) || !isxdigit(static_cast<unsigned char>(text[i + 1])))
      return false;
    out->push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return true;
}

std::string BoxKeyHex(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < n; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}
