#pragma once
// The two Huffman code books of guide text, built from the code-word rows
// of data/a65-huffman.tsv when the tree is built.
#include <cstdint>

// 128 big-endian 16-bit tree offsets (by previous character), then the trees.
extern const uint8_t kApgTitleCodeBook[];
extern const uint8_t kApgDescriptionCodeBook[];
extern const uint32_t kApgTitleCodeBookBytes;
extern const uint32_t kApgDescriptionCodeBookBytes;

// The rows themselves, for encoders: book 1 title, 2 description; code is
// the bits as sent ("0" and "1").
struct ApgCodeWord {
  uint8_t book;
  uint8_t prior;
  uint8_t symbol;
  const char* code;
};
extern const ApgCodeWord kApgCodeWords[];
extern const uint32_t kApgCodeWordCount;
