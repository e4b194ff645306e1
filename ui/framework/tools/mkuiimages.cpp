// Writes the toolkit's stand-in pictures: one square PNG per image id, all
// of the id's own colour, named "<id in hex>.png" in the folder given.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/framework/uiresources.h"

namespace {

bool WritePng(const std::string& path, uint32_t rgb, int32_t index) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  // A palette image: the box's own PNG reader draws palette and grey images.
  png_set_IHDR(png, info, kUiImageSide, kUiImageSide, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Every pixel holds the image's own index, whose entry is its colour.
  std::vector<png_color> palette(static_cast<size_t>(index) + 1, png_color{0, 0, 0});
  palette[index].red = static_cast<png_byte>(rgb >> 16);
  palette[index].green = static_cast<png_byte>(rgb >> 8);
  palette[index].blue = static_cast<png_byte>(rgb);
  png_set_PLTE(png, info, palette.data(), index + 1);
  png_write_info(png, info);
  std::vector<png_byte> row(kUiImageSide, static_cast<png_byte>(index));
  for (int32_t y = 0; y < kUiImageSide; y++) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: mkuiimages FOLDER\n");
    return 2;
  }
  int32_t n = 0;
  const RmId* ids = UiResourceImages(&n);
  for (int32_t i = 0; i < n; i++) {
    char name[32];
    snprintf(name, sizeof name, "/%06x.png", ids[i]);
    if (!WritePng(argv[1] + std::string(name), UiImageColour(ids[i]), UiImagePaletteIndex(ids[i]))) {
      fprintf(stderr, "mkuiimages: cannot write %s%s\n", argv[1], name);
      return 1;
    }
  }
  return 0;
}
