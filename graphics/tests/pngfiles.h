#pragma once
// Test images: PNG files written with libpng (the reference), decoded again
// by libpng to indices, and PNG files put together chunk by chunk for the
// damaged cases.
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace pngfiles {

struct Image {
  uint32_t width = 0, height = 0;
  int colorType = PNG_COLOR_TYPE_PALETTE;
  int depth = 8;
  int interlace = PNG_INTERLACE_NONE;
  int filters = PNG_FILTER_NONE;
  std::vector<uint8_t> samples;          // one byte per sample, rows top to bottom
  std::vector<png_color> palette;        // for palette images
  std::vector<uint8_t> trns;
};

inline int Channels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

inline bool Write(const std::string& path, const Image& im) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, im.width, im.height, im.depth, im.colorType, im.interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!im.palette.empty())
    png_set_PLTE(png, info, im.palette.data(), static_cast<int>(im.palette.size()));
  if (!im.trns.empty())
    png_set_tRNS(png, info, im.trns.data(), static_cast<int>(im.trns.size()), nullptr);
  png_set_filter(png, 0, im.filters);
  png_write_info(png, info);
  if (im.depth < 8) png_set_packing(png);
  size_t rowSamples = static_cast<size_t>(im.width) * Channels(im.colorType);
  std::vector<png_bytep> rows(im.height);
  for (uint32_t y = 0; y < im.height; y++)
    rows[y] = const_cast<png_bytep>(im.samples.data() + y * rowSamples);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

// libpng's decode of a palette or grey file to one byte per pixel. The
// analysis of uses after fclose does not follow libpng's setjmp.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
inline std::vector<uint8_t> ReadIndices(const std::string& path, uint32_t* width, uint32_t* height) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return {};
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_set_packing(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  out.resize(static_cast<size_t>(*width) * *height);
  std::vector<png_bytep> rows(*height);
  for (uint32_t y = 0; y < *height; y++) rows[y] = out.data() + static_cast<size_t>(y) * *width;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  fclose(f);
  return out;
}
#pragma GCC diagnostic pop

// A file put together chunk by chunk (CRCs correct).
class Builder {
 public:
  Builder() { bytes_.assign({137, 80, 78, 71, 13, 10, 26, 10}); }
  Builder& Chunk(const char* type, const std::vector<uint8_t>& data) {
    return Raw(static_cast<uint32_t>(data.size()), type, data);
  }
  // A chunk whose length word says `length`, whatever the data.
  Builder& Raw(uint32_t length, const char* type, const std::vector<uint8_t>& data) {
    Put32(length);
    size_t start = bytes_.size();
    bytes_.insert(bytes_.end(), type, type + 4);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    Put32(static_cast<uint32_t>(crc32(0, bytes_.data() + start, static_cast<uInt>(bytes_.size() - start))));
    return *this;
  }
  Builder& Header(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace = 0) {
    std::vector<uint8_t> d;
    for (uint32_t v : {width, height})
      for (int i = 0; i < 4; i++) d.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
    d.insert(d.end(), {depth, colorType, 0, 0, interlace});
    return Chunk("IHDR", d);
  }
  // Rows (each with its filter byte) compressed into one IDAT.
  static std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(n);
    compress(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
    out.resize(n);
    return out;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  bool Save(const std::string& path) const {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
    return fclose(f) == 0 && ok;
  }

 private:
  void Put32(uint32_t v) {
    for (int i = 0; i < 4; i++) bytes_.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
  }
  std::vector<uint8_t> bytes_;
};

// A 1×1 palette image whose second, 4096-pixel-wide header precedes image
// data for the wide rows: the first header sized the row buffers.
inline Builder SecondWiderHeader() {
  Builder b;
  std::vector<uint8_t> rows(4097, 7);
  rows[0] = 0;
  b.Header(1, 1, 8, 3).Chunk("PLTE", std::vector<uint8_t>(24, 200)).Header(4096, 1, 8, 3);
  b.Chunk("IDAT", Builder::Deflate(rows)).Chunk("IEND", {});
  return b;
}

}  // namespace pngfiles
