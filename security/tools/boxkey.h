#pragma once
// Keys as the box's tools pass them: hexadecimal text, given on the line
// or, as "@<file>", read from a file so that a secret stays off command
// lines.
#include <cstdint>
#include <string>
#include <vector>

// The bytes of the key argument; false when it is not even-length hex
// (or the file cannot be read).
bool BoxKeyBytes(const char* argument, std::vector<uint8_t>* out);
std::string BoxKeyHex(const uint8_t* bytes, size_t n);
