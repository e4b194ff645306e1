// Image files from outside (a channel logo, a downloaded picture) through
// the system's own PNG reader, drawn into a small region at an offset, with
// and without the palette, header only and whole, and decoded to the
// samples a kept picture holds.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "graphics/fuzz/osdfuzz.h"
#include "graphics/pngdecoder.h"
#include "runtime/zelfile.h"

namespace {

std::string pathG;

}  // namespace

void KeluFuzzSetUp() {
  osdfuzz::SetUp();
  pathG = kelufuzz::Root() + "/input.png";
}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() { return osdfuzz::Seeds(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 16) return 0;
  int fd = open(pathG.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) abort();
  close(fd);
  ref<OsdRegion> region = osdfuzz::MemoryRegion(40, 24, 2);
  for (int pass = 0; pass < 2; pass++) {
    ref<PngDecoder> d(new (osdfuzz::pool) PngDecoder());
    d->SetTarget(region);
    ref<ZelFile> file(new (osdfuzz::pool) UnixFile(pathG.c_str()));
    if (!d->Open(file)) break;
    d->Draw(pass ? -3 : 2, pass ? 5 : -1, pass == 1, pass == 0, false);
    d->Draw(0, 0, false, true, true);
  }
  // Decoded into no region, as the kept pictures are (bounded as they are).
  ref<PngDecoder> d(new (osdfuzz::pool) PngDecoder());
  ref<ZelFile> file(new (osdfuzz::pool) UnixFile(pathG.c_str()));
  if (d->Open(file) && d->SamplesDecodable()) {
    uint64_t bytes = static_cast<uint64_t>(d->Width()) * d->Height();
    if (bytes <= 1u << 16) {
      std::vector<uint8_t> samples(bytes);
      d->DecodeSamples(samples.data());
    }
  }
  return 0;
}
