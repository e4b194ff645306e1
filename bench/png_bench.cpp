// Our PNG decoder drawing a screen-sized palette picture into an 8-bit
// region, beside libpng decoding the same bytes into rows, both from memory,
// alone and interleaved picture by picture ("ratio": our time over
// libpng's). Pixels per second; the images have runs of equal colours as
// the user interface's pictures do.
#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/osdregion.h"
#include "graphics/pngdecoder.h"
#include "runtime/mempool.h"
#include "runtime/zelfile.h"
#include "runtime/zelthread.h"

namespace {

// Both sides use these sizes: a picture is 640 x 480 = 307,200 pixels, and the libpng side keeps
// one byte for each.
constexpr uint32_t kWidth = 640, kHeight = 480;

// A file over bytes in memory, as the image cache hands pictures over.
class MemoryFile : public ZelFile {
 public:
  // Only the pointer is kept, so the vector must outlive the file and stay unchanged while it is
  // read.
  MemoryFile(const std::vector<uint8_t>* bytes) : ZelFile("bench.png", kOwnerOsd), pBytesM(bytes) {}
  // Rewinds to the first byte, which lets one file object serve every decode of a benchmark.
  int32_t Open() override {
    pDataM = pBytesM->data();
    nSizeM = static_cast<int32_t>(pBytesM->size());
    nPositionM = 0;
    nOpenM = 1;
    return 1;
  }
  void Close() override { nOpenM = 0; }
  uint32_t Hash() override { return 0; }
  int32_t Compare(ZelFile*) override { return 0; }

 private:
  const std::vector<uint8_t>* pBytesM;
};

// libpng hands over its output in pieces; the io pointer is the vector given to png_set_write_fn,
// and each piece goes on its end.
void Append(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

std::vector<uint8_t> Encode(int depth) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, Append, nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // 256 entries at depth 8, 16 at depth 4.
  std::vector<png_color> palette(1u << depth);
  // Green wraps at a byte (entry 100 gets 300 - 256 = 44), but red is the index itself, so no two
  // entries are the same colour.
  for (size_t i = 0; i < palette.size(); i++) palette[i] = png_color{png_byte(i), png_byte(i * 3), 40};
  png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_write_info(png, info);
  // The rows below hold one byte a pixel; at depth 4 this makes libpng pack two pixels into each
  // byte.
  png_set_packing(png);
  // The fixed seed gives the same picture on every call, so the two sides, which each encode their
  // own copy, decode equal bytes.
  std::mt19937 random(1);
  std::vector<uint8_t> row(kWidth);
  uint8_t v = 0;
  for (uint32_t y = 0; y < kHeight; y++) {
    for (uint32_t x = 0; x < kWidth; x++) {
      // A new colour is drawn for about one pixel in 24 and may repeat the old one; v also carries
      // over from row to row, so runs continue across row ends.
      if (random() % 24 == 0) v = static_cast<uint8_t>(random() % palette.size());
      row[x] = v;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct Process {
  // The pool comes first because the main thread is created from it.
  Process() {
    ZelMempool::CreatePrivate("pngbench", 32 << 20, nullptr, &pool);
    main = ZelThread::CreateMainThread(pool, "png_bench");
  }
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
};
Process& TheProcess() {
  static Process p;
  return p;
}

// The region, file and bytes of one picture, drawn by our decoder.
struct OurSide {
  explicit OurSide(int depth) : bytes(Encode(depth)) {
    ZelMempool* pool = TheProcess().pool;
    region = new (pool) OsdRegion(nullptr, Rect(0, 0, kWidth, kHeight), 2, 1, 0, 1);
    region->AboutToDraw();
    file = new (pool) MemoryFile(&bytes);
  }
  void Decode() {
    // A new decoder for each picture, as the libpng side makes new read structures, so both times
    // include set-up and teardown.
    ref<PngDecoder> d(new (TheProcess().pool) PngDecoder());
    d->SetTarget(region);
    d->Open(file);
    d->Draw(0, 0, false, true, false);
    benchmark::DoNotOptimize(region->GetPixel(1, 1));
  }
  // Declared before the file that points into it, and therefore destroyed after it.
  std::vector<uint8_t> bytes;
  ref<OsdRegion> region;
  ref<ZelFile> file;
};

void BM_OurDecoder(benchmark::State& state) {
  OurSide ours(static_cast<int>(state.range(0)));
  for (auto _ : state) ours.Decode();
  // Items are pixels, so the reported rate is pixels per second.
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_OurDecoder)->Arg(8)->Arg(4)->Unit(benchmark::kMillisecond);

struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t at;
};
void ReadFrom(png_structp png, png_bytep data, size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // png_error does not return, so the copy never runs past the end of the bytes.
  if (r->at + n > r->bytes->size()) png_error(png, "short");
  memcpy(data, r->bytes->data() + r->at, n);
  r->at += n;
}

// libpng decoding the same picture into rows of one byte a pixel.
struct LibpngSide {
  explicit LibpngSide(int depth) : bytes(Encode(depth)), image(kWidth * kHeight) {}
  void Decode() {
    Reader reader{&bytes, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &reader, ReadFrom);
    png_read_info(png, info);
    // Spreads 4-bit pixels to a byte each, so a row fills kWidth bytes at either depth; it has to
    // be set before png_read_update_info to take effect.
    png_set_packing(png);
    png_read_update_info(png, info);
    for (uint32_t y = 0; y < kHeight; y++) png_read_row(png, image.data() + y * kWidth, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(image[1]);
  }
  std::vector<uint8_t> bytes, image;
};

void BM_Libpng(benchmark::State& state) {
  LibpngSide peer(static_cast<int>(state.range(0)));
  for (auto _ : state) peer.Decode();
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_Libpng)->Arg(8)->Arg(4)->Unit(benchmark::kMillisecond);

// Picture by picture, so the machine's load falls on both alike.
void BM_OurDecoderOverLibpng(benchmark::State& state) {
  OurSide ours(static_cast<int>(state.range(0)));
  LibpngSide peer(static_cast<int>(state.range(0)));
  std::chrono::duration<double> ourTime{0}, peerTime{0};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ours.Decode();
    auto t1 = std::chrono::steady_clock::now();
    peer.Decode();
    auto t2 = std::chrono::steady_clock::now();
    ourTime += t1 - t0;
    peerTime += t2 - t1;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ourTime.count() * 1e3 / n;
  state.counters["libpng_ms"] = peerTime.count() * 1e3 / n;
  // Total over total, not a mean of per-picture ratios: 30 ms against 20 ms gives 1.5, and below 1
  // our decoder is the faster.
  state.counters["ratio"] = ourTime.count() / peerTime.count();
}
BENCHMARK(BM_OurDecoderOverLibpng)->Arg(8)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
