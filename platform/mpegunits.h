#pragma once
// An MPEG-2 video elementary stream cut at its start codes into the units a
// capture encoder announces: a sequence header runs up to the next GOP or
// picture (its extensions with it), a GOP header up to its first picture, a
// picture up to the next picture, GOP or sequence header (its extensions,
// user data and slices with it). A sequence end code is a unit of its own.
// Bytes before the first start code form a unit with code 0xFF.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MpegUnit {
  size_t start, end;    // [start, end) in the stream
  uint8_t code;         // 0xB3 sequence, 0xB8 GOP, 0x00 picture, 0xB7 end, 0xFF none
  uint8_t pictureType;  // pictures: 1 I, 2 P, 3 B; else 0
};

std::vector<MpegUnit> MpegCutUnits(const std::string& stream);
// The same into units, reusing its storage.
void MpegCutUnits(const std::string& stream, std::vector<MpegUnit>* units);

// The offset of the first start code 00 00 01 `code` in [from, to) of
// `bytes`, or `to`.
size_t MpegFindStartCode(const std::string& bytes, size_t from, size_t to, int code = -1);

// ffprobe's count of the video frames in the file at path (ffprobe found
// on the PATH when not a path), or -1.
int MpegFfprobeFrames(const std::string& ffprobe, const std::string& path);
