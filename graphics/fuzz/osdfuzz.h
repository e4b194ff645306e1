/*
 * Prepares a process for fuzzing picture drawing, hands out memory regions to draw into and builds
 * the starting PNG inputs in code. SetUp must run once before MemoryRegion, which relies on the
 * manager it stores and on the current Osd. For the seeds, Picture invents the samples, and Png
 * writes them to a file under the fuzz root, reads the bytes back and removes the file. A failed
 * setup step or seed write aborts the process.
 */
#pragma once
// The drawing process of the graphics targets: a private pool, the main
// thread, the simulated OSD device under the target's box root and the
// process's OSD manager; and the seed images, written with libpng.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/osd.h"
#include "graphics/osdregion.h"
#include "graphics/tests/pngfiles.h"
#include "platform/osddevice.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/fuzz/kelufuzz.h"

namespace osdfuzz {

inline ZelMempool* pool = nullptr;
inline ref<OsdManager> manager;

// The order matters: the pool comes first because the later steps take it, and the manager must be
// created before it is fetched.
inline void SetUp() {
  ZelLogToStdout(0);
  if (ZelMempool::CreatePrivate("osdfuzz", 64u << 20, nullptr, &pool) != 0) abort();
  ZelThread::CreateMainThread(pool, "osd_fuzz");
  if (!KeluOsdDeviceCreate(256 * 1024)) abort();
  OsdManager::Create(pool);
  manager = GetOsdManager();
  if (Osd::Create(pool) != 0) abort();
}

inline ref<OsdRegion> MemoryRegion(int32_t width, int32_t height, int32_t format) {
  ref<OsdRegion> r;
  static_cast<OsdCS22*>(Osd::Current().get())->CreateMemoryRegion(&r, manager, width, height, format);
  return r;
}

inline std::vector<uint8_t> Png(const pngfiles::Image& im) {
  std::string path = kelufuzz::Root() + "/seed.png";
  if (!pngfiles::Write(path, im)) abort();
  std::vector<uint8_t> out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    int c;
    while ((c = fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
    fclose(f);
  }
  unlink(path.c_str());
  return out;
}

inline pngfiles::Image Picture(uint32_t w, uint32_t h, int colorType, int depth, int interlace) {
  pngfiles::Image im;
  im.width = w;
  im.height = h;
  im.colorType = colorType;
  im.depth = depth;
  im.interlace = interlace;
  im.filters = PNG_ALL_FILTERS;
  im.samples.resize(static_cast<size_t>(w) * h * pngfiles::Channels(colorType));
  // One sample per byte whatever the depth, kept below 2^depth: at depth 2, sample 6 is (42 + 1) %
  // 4 = 3.
  for (size_t i = 0; i < im.samples.size(); i++) im.samples[i] = static_cast<uint8_t>((i * 7 + i / 5) % (1u << depth));
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < (1 << depth); i++)
      im.palette.push_back(png_color{static_cast<png_byte>(i), static_cast<png_byte>(255 - i), 7});
    // Index 0 is fully transparent and index 1 about half; PNG treats palette entries beyond this
    // list as opaque.
    im.trns = {0, 128};
  }
  return im;
}

// The seeds both decoders start from.
inline std::vector<kelufuzz::Seed> Seeds() {
  return {{"palette8", Png(Picture(21, 9, PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE))},
          {"palette2-adam7", Png(Picture(13, 7, PNG_COLOR_TYPE_PALETTE, 2, PNG_INTERLACE_ADAM7))},
          {"grey4", Png(Picture(17, 5, PNG_COLOR_TYPE_GRAY, 4, PNG_INTERLACE_NONE))},
          {"grey8-adam7", Png(Picture(9, 9, PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_ADAM7))},
          {"rgba", Png(Picture(6, 5, PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE))},
          {"rgb-adam7", Png(Picture(7, 6, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7))}};
}

}  // namespace osdfuzz
