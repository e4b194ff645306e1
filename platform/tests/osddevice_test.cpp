// The simulated OSD device: its requests, the bounds of a write, the trace,
// and the snapshot that decodes the block chain back to a picture.
#include "platform/osddevice.h"

#include <fcntl.h>
#include <png.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/kelupath.h"
#include "testing/kelutest.h"

namespace {

void Put32(std::vector<uint8_t>* m, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*m)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void Put16(std::vector<uint8_t>* m, uint32_t at, uint16_t v) {
  (*m)[at] = static_cast<uint8_t>(v >> 8);
  (*m)[at + 1] = static_cast<uint8_t>(v);
}

TEST(OsdDevice, RequestsAndBoundedWrites) {
  EXPECT_EQ(-1, KeluOsdOpen("/dev/mpeg0v", O_RDWR));
  EXPECT_EQ(ENOENT, errno);
  ASSERT_TRUE(KeluOsdDeviceCreate(4096));
  EXPECT_EQ(-1, KeluOsdOpen("/dev/mpeg1v", O_RDWR));
  int fd = KeluOsdOpen("/dev/mpeg0v", O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(1, KeluOsdIoctl(fd, kOsdIoProbe, 0));
  int32_t size = 0;
  EXPECT_EQ(0, KeluOsdIoctl(fd, kOsdIoBufferSize, reinterpret_cast<uintptr_t>(&size)));
  EXPECT_EQ(4096, size);
  EXPECT_EQ(0, KeluOsdIoctl(fd, kOsdIoSetup, 24));

  const char bytes[] = "abcdefghij";
  KeluOsdWriteRecord ok = {100, 10, bytes};
  EXPECT_EQ(0, KeluOsdIoctl(fd, kOsdIoWrite, reinterpret_cast<uintptr_t>(&ok)));
  // Records that reach past the memory, wrap around, or have no source copy nothing.
  KeluOsdWriteRecord bad[] = {{4090, 10, bytes}, {4096, 1, bytes}, {8, 0xfffffff8u, bytes}, {0, 4, nullptr}};
  for (KeluOsdWriteRecord& r : bad) {
    errno = 0;
    EXPECT_EQ(-1, KeluOsdIoctl(fd, kOsdIoWrite, reinterpret_cast<uintptr_t>(&r))) << r.offset;
    EXPECT_EQ(EINVAL, errno);
  }
  EXPECT_EQ(-1, KeluOsdIoctl(fd, 1099, 0));
  EXPECT_EQ(-1, KeluOsdIoctl(fd + 100, kOsdIoEnable, 0));
  EXPECT_EQ(EBADF, errno);
  EXPECT_EQ(0, KeluOsdIoctl(fd, kOsdIoChainBase, 0));
  EXPECT_EQ(0, KeluOsdIoctl(fd, kOsdIoEnable, 0));

  KeluOsdState s;
  ASSERT_TRUE(KeluOsdReadState(&s));
  EXPECT_EQ(0, memcmp(&s.memory[100], bytes, 10));
  EXPECT_EQ(0, s.memory[4090]);
  EXPECT_EQ(1u, s.displayOn);
  EXPECT_EQ(24u, s.setupValue);
  std::vector<uint32_t> requests;
  for (size_t i = 0; i < s.trace.size(); i++) {
    requests.push_back(s.trace[i].request);
    if (i) {
      EXPECT_LE(s.trace[i - 1].timeNs, s.trace[i].timeNs);
    }
  }
  EXPECT_EQ((std::vector<uint32_t>{1098, 1026, 1029, 1027, 1028, 1011}), requests);
  EXPECT_EQ(100u, s.trace[3].offset);
  EXPECT_EQ(10u, s.trace[3].length);
  EXPECT_EQ(0, KeluOsdClose(fd));

  ASSERT_TRUE(KeluOsdDeviceCreate(4096, 2));
  fd = KeluOsdOpen("/dev/mpeg0v", O_RDWR);
  EXPECT_EQ(2, KeluOsdIoctl(fd, kOsdIoProbe, 0));
  KeluOsdClose(fd);
  EXPECT_FALSE(KeluOsdDeviceCreate(0));
  EXPECT_FALSE(KeluOsdDeviceCreate(kKeluOsdMaxBytes + 1));
}

TEST(OsdDevice, PaletteEntriesDecode) {
  EXPECT_EQ(0xffffffffu, KeluOsdEntryToRgba(0xFE20));  // opaque white
  EXPECT_EQ(0x000000ffu, KeluOsdEntryToRgba(0x0220));  // opaque black
  EXPECT_EQ(0u, KeluOsdEntryToRgba(0));                // transparent
  EXPECT_EQ(127u, KeluOsdEntryToRgba(0xFE22) & 0xff);  // level 2
}

// Two hand-built blocks: an 8-bit one at (20, 10) linking to a 2-bit one
// at (40, 30), which links to itself.
KeluOsdState TwoBlocks() {
  KeluOsdState s;
  s.bufferSize = 4096;
  s.displayOn = 1;
  s.memory.assign(4096, 0);
  // 8 bits: x/2 10, y/2 5, bit 18, stride/4 2 (8 bytes); 2 rows (field 1); link 1024.
  Put32(&s.memory, 0, 10 | 5 << 9 | 1u << 18 | 8u << 19 | 2u << 23 | 1u << 31);
  Put32(&s.memory, 4, 8u << 1 | 1u << 6 | (1024 / 32) << 16);
  Put16(&s.memory, 8 + 2 * 1, 0xFE20);
  std::memset(&s.memory[8 + 512], 1, 8);  // first row white, second transparent
  // 2 bits: x/2 20, y/2 15, stride/4 1 (16 pixels); 2 rows; bit 15; link to itself.
  Put32(&s.memory, 1024, 20 | 15 << 9 | 8u << 20 | 1u << 24 | 1u << 31);
  Put32(&s.memory, 1028, 8u << 1 | 1u << 6 | 1u << 15 | (1024 / 32) << 16);
  Put16(&s.memory, 1024 + 8 + 2 * 2, 0x0220);  // entry 2 black
  s.memory[1024 + 16] = 2 << 6;                 // pixel 1 (bits 6-7) is entry 2
  return s;
}

TEST(OsdDevice, SnapshotWalksTheChainAndWritesAPng) {
  KeluOsdState s = TwoBlocks();
  KeluOsdImage image;
  KeluOsdRender(s, &image);
  ASSERT_EQ(720, image.width);
  ASSERT_EQ(480, image.height);
  EXPECT_EQ(2, image.blocks);
  auto at = [&](int x, int y) { return image.rgba[static_cast<size_t>(y) * image.width + x]; };
  EXPECT_EQ(0xffffffffu, at(20, 10));
  EXPECT_EQ(0xffffffffu, at(27, 10));
  EXPECT_EQ(0u, at(28, 10));
  EXPECT_EQ(0u, at(20, 11));
  EXPECT_EQ(0u, at(40, 30));
  EXPECT_EQ(0x000000ffu, at(41, 30));

  std::string path = kelutest::Root() + "/snap.png", error;
  ASSERT_TRUE(KeluOsdWritePng(image, path, &error)) << error;
  png_image read;
  memset(&read, 0, sizeof read);
  read.version = PNG_IMAGE_VERSION;
  ASSERT_NE(0, png_image_begin_read_from_file(&read, path.c_str()));
  read.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(read));
  ASSERT_NE(0, png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(720u, read.width);
  EXPECT_EQ(480u, read.height);
  const uint8_t* white = &pixels[(10 * 720 + 20) * 4];
  EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 255}), std::vector<uint8_t>(white, white + 4));

  s.displayOn = 0;
  KeluOsdRender(s, &image);
  EXPECT_EQ(0, image.blocks);
  // A link into garbage stops the walk at the first bad block.
  s = TwoBlocks();
  Put32(&s.memory, 1028, 8u << 1 | 1u << 6 | (2048 / 32) << 16);
  KeluOsdRender(s, &image);
  EXPECT_EQ(2, image.blocks);
}

}  // namespace
