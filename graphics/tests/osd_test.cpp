// The OSD device layer: choosing the device, the block chain in OSD memory,
// the header words, the wait after switching off, and the drawing process.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "graphics/tests/osdfixture.h"
#include <png.h>

#include <cstring>

#include "runtime/tests/logcapture.h"
#include "testing/kelutest.h"

namespace {

using DeviceTest = OsdFixture;

// Bytes are put together most significant first, the order in which the header words lie in OSD
// memory. The cast on the first byte matters: a byte promotes to int, and 0x80 or more shifted up
// by 24 would run into the sign bit, which header word 0 does set.
uint32_t Be32(const KeluOsdState& s, uint32_t at) {
  return static_cast<uint32_t>(s.memory[at]) << 24 | s.memory[at + 1] << 16 | s.memory[at + 2] << 8 |
         s.memory[at + 3];
}

TEST_F(DeviceTest, CreatePicksTheDeviceAndSaysWhy) {
  struct Case {
    const char* use;        // USE_OSD_HW, null for unset
    int32_t probeAnswer;    // 0: no device file
    const char* out;
    int32_t probes;         // requests 1098 seen
  } cases[] = {
      {nullptr, 1, "osd buffer size = 262144\nstatus 0\n", 1},
      {nullptr, 0, "Couldn't find any supported OSD device\nstatus 65535\n", 0},
      {"BR", 1, "Broadcom OSD device not available, using default.\nosd buffer size = 262144\nstatus 0\n", 1},
      {"SH", 1, "Shared OSD simulator not available, using default.\nosd buffer size = 262144\nstatus 0\n", 1},
      {"CSxx", 1, "osd buffer size = 262144\nstatus 0\n", 1},
      {"CS", 2,
       "CS22 OSD device not available, using default.\nCouldn't find any supported OSD device\nstatus 65535\n", 2},
      {"XY", 3, "Couldn't find any supported OSD device\nstatus 65535\n", 1},
  };
  for (const Case& c : cases) {
    // Creating the device again for each case sets its answer to the probe; 0 takes the device
    // away, so the search fails before a probe is sent.
    if (c.probeAnswer)
      ASSERT_TRUE(KeluOsdDeviceCreate(kOsdBytes, c.probeAnswer));
    else
      KeluOsdDeviceRemove();
    // Create sets up state for the whole process, so each case runs in a child. The variable is
    // set only there, before Create reads it, and the next case starts without it.
    auto r = logtest::RunChild([&] {
      ZelMempool* own = FreshProcess();
      if (c.use) setenv("USE_OSD_HW", c.use, 1);
      printf("status %d\n", Osd::Create(own));
      fflush(stdout);
      // A second Create is refused while a device exists. After a failed first one there is no
      // current device and no second line is printed.
      if (Osd::Current()) printf("second %d\n", Osd::Create(own));
    });
    std::string want = c.out;
    if (std::string(c.out).find("status 0") != std::string::npos) want += "second 65535\n";
    EXPECT_EQ(want, r.out) << (c.use ? c.use : "unset");
    if (c.probeAnswer) {
      int32_t probes = 0;
      // The child's requests are counted here in the parent, which works because the trace belongs
      // to the simulated device. "CS" with answer 2 shows two probes: the named device is tried,
      // then the default search tries again.
      for (const KeluOsdTraceEntry& e : State().trace) probes += e.request == kOsdIoProbe;
      EXPECT_EQ(c.probes, probes) << (c.use ? c.use : "unset");
    }
  }
}

// Pixmaps of 2 bits with 16-pixel rows have blocks of 16 + 4 × rows bytes.
ref<OsdPixmapCS22> Block(ZelMempool* pool, int32_t rows) {
  // Format 0 packs four pixels in a byte, so a row of 16 takes 4 bytes. The fixed 16 bytes are the
  // 8-byte header and four palette entries of 2 bytes.
  ref<OsdColorMap> map(new (pool) OsdColorMapCS22(0));
  return ref<OsdPixmapCS22>(new (pool) OsdPixmapCS22(Rect(0, 0, 16, rows), map, 1, 0));
}

TEST_F(DeviceTest, BlocksChainAtMultiplesOf32) {
  OsdCS22* device = Device();
  // The sizes are 16 + 984 = 1000, 16 + 24 = 40, and 16 + 280000 = 280016, which is more than the
  // 262144 bytes of the device.
  ref<OsdPixmapCS22> a = Block(pool, 246), b = Block(pool, 6), huge = Block(pool, 70000);
  ASSERT_EQ(1000u, a->GetBlockSize());
  ASSERT_EQ(40u, b->GetBlockSize());
  bool placed = false;
  // PlaceBlock returns the block before the new one, so null comes back both for the first block
  // and for a failure. Only the flag tells the two apart.
  EXPECT_EQ(nullptr, device->PlaceBlock(a, &placed).get());
  EXPECT_TRUE(placed);
  EXPECT_EQ(a.get(), device->PlaceBlock(b, &placed).get());
  EXPECT_EQ(0, a->GetBlockOffset());
  EXPECT_EQ(1024, b->GetBlockOffset());
  // The end of the second block, 1024 + 40 = 1064, is rounded up to 1088, so the next block can
  // start there directly.
  EXPECT_EQ(1088u, device->NextFree());

  // One that does not fit changes nothing.
  EXPECT_EQ(nullptr, device->PlaceBlock(huge, &placed).get());
  EXPECT_FALSE(placed);
  EXPECT_EQ(-1, huge->GetBlockOffset());
  EXPECT_EQ(1088u, device->NextFree());
  EXPECT_EQ(b.get(), device->ChainTail());

  // Links as written: the first names the second, the last itself.
  a->WriteHeader(0, 0);
  b->WriteHeader(0, 0);
  KeluOsdState s = State();
  // The link is the upper half of the second word and counts in units of 32 bytes, here 32. An
  // offset that is not a multiple of 32 could not be written in it.
  EXPECT_EQ(1024u / 32, Be32(s, 4) >> 16);
  EXPECT_EQ(1024u / 32, Be32(s, 1024 + 4) >> 16);

  b->Hide();  // empties the whole chain and switches off
  EXPECT_EQ(0u, device->NextFree());
  EXPECT_EQ(nullptr, device->ChainTail());
  EXPECT_EQ(-1, b->GetBlockOffset());
  // Hiding b put b's own offset back to -1, the mark of a block without a place. The test resets a
  // by hand so that it does not keep its old offset 0.
  a->SetBlockOffset(-1);
}

TEST_F(DeviceTest, HeaderWordsOfAShownPixmap) {
  OsdCS22* device = Device();
  // The origin is added to the region's place on screen: 94 + 6 gives the x of 100 checked below.
  device->SetOrigin(Point(6, 0));
  ref<OsdRegion> region = ScreenRegion(Rect(94, 51, 294, 81));  // 200 × 30 at 8 bits
  region->UpdateAll();
  KeluOsdState s = State();
  uint32_t w0 = Be32(s, 0), w1 = Be32(s, 4);
  EXPECT_EQ(50u, w0 & 0x1ff);          // x (100) / 2
  EXPECT_EQ(25u, (w0 >> 9) & 0x1ff);   // y (51) / 2
  EXPECT_EQ(1u, (w0 >> 18) & 1);       // 8 bits per pixel
  EXPECT_EQ(8u, (w0 >> 19) & 0xf);     // first mix field
  EXPECT_EQ(50u, (w0 >> 23) & 0xff);   // stride (200) / 4
  EXPECT_EQ(1u, w0 >> 31);
  EXPECT_EQ(0u, w1 & 1);
  EXPECT_EQ(8u, (w1 >> 1) & 0xf);      // second mix field
  EXPECT_EQ(15u, (w1 >> 6) & 0x1ff);   // 30 rows / 2
  EXPECT_EQ(0u, (w1 >> 15) & 1);
  EXPECT_EQ(0u, w1 >> 16);             // the only block links to itself
  EXPECT_TRUE(s.displayOn);

  ref<OsdRegion> small = ScreenRegion(Rect(10, 10, 26, 14), 0);
  // Placing a second block also changes the header of the first, whose link must stop naming
  // itself.
  small->UpdateAll();
  s = State();
  // The first block ends at 8 + 512 + 6000 = 6520, and rounding up to 32 gives 6528, so the link
  // is 204.
  uint32_t at = 8 + 512 + 200 * 30;
  at = (at + 31) & ~31u;
  w0 = Be32(s, at);
  w1 = Be32(s, at + 4);
  // The depth field is two bits wide here but one bit at 8 bits per pixel. The mix and stride
  // fields therefore start one bit higher than in the first block, at 20 and 24 instead of 19 and
  // 23.
  EXPECT_EQ(0u, (w0 >> 18) & 3);
  EXPECT_EQ(8u, (w0 >> 20) & 0xf);
  EXPECT_EQ(1u, (w0 >> 24) & 0x7f);  // 16 pixels of 2 bits: one word
  EXPECT_EQ(1u, (w1 >> 15) & 1);
  EXPECT_EQ(at / 32, Be32(s, 4) >> 16);  // the first block now names the second
  region->Hide();
  small->Hide();
}

TEST_F(DeviceTest, WritesWaitFortyMillisecondsAfterOff) {
  OsdCS22* device = Device();
  device->On();
  device->Off();
  device->Off();  // nothing: already off
  uint8_t bytes[8] = {};
  // The write follows the switch-off at once, so the whole gap in the trace is time the device
  // layer itself waited.
  device->Write(0, 8, bytes);
  KeluOsdState s = State();
  int64_t off = 0, write = 0;
  int32_t offs = 0;
  for (const KeluOsdTraceEntry& e : s.trace) {
    if (e.request == kOsdIoDisable) {
      off = e.timeNs;
      offs++;
    }
    if (e.request == kOsdIoWrite) write = e.timeNs;
  }
  EXPECT_EQ(1, offs);
  // Trace times are in nanoseconds. Only the lower bound is checked, since a busy machine can
  // stretch the wait.
  EXPECT_GE(write - off, 40000000);
}

// The base device alone, as a device without a chip of its own would be.
class PlainOsd : public Osd {};

TEST_F(DeviceTest, EveryDeviceKeepsTheConstantSlots) {
  ref<Osd> plain(new (pool) PlainOsd());
  for (Osd* device : {plain.get(), static_cast<Osd*>(Device())}) {
    SCOPED_TRACE(device == plain.get() ? "base" : "CS22");
    EXPECT_EQ(device->Slot16(), 0);
    device->Slot17(5);
    EXPECT_EQ(device->Slot16(), 0) << "slot 17 stores nothing";
    EXPECT_EQ(device->Slot18(), 1);
    EXPECT_EQ(device->Slot19(), 1);
    EXPECT_EQ(device->Slot21(), 2);
    // Mode 2 is the only one of the four that is accepted.
    for (int32_t mode : {0, 1, 2, 3}) EXPECT_EQ(device->SetDisplayMode(mode), mode == 2) << mode;
  }
  EXPECT_EQ(plain->DeviceFlag(), 0);
  EXPECT_EQ(Device()->DeviceFlag(), 1);
}

TEST_F(DeviceTest, OwnersAndTheDrawingProcess) {
  ref<Osd> device(Device());
  EXPECT_EQ(0, manager->AttachHardware());
  // Once the hardware is attached the device has its owner, and even the same manager is refused a
  // second time. A release naming an object that is not the owner is refused as well.
  EXPECT_EQ(kOsdRefused, device->AttachOwner(manager));
  EXPECT_EQ(kOsdRefused, device->ReleaseOwner(device));
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, manager->ReleaseHardware());
  EXPECT_EQ("TV_FEATURE_OSD_PERFORMANCE disabled. OsdPerfStats unavailable.\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(kOsdRefused, manager->ReleaseHardware());

  RegisterOsdAccessorPid(manager, getpid());
  ref<OsdRegion> region = MemoryRegion(8, 8, 2);
  region->FillClip(3);  // the registered process draws
  // The child inherits the parent's registration but has another process id, so both registering
  // itself and drawing run into an assertion.
  auto r = logtest::RunChild([&] { RegisterOsdAccessorPid(manager, getpid()); });
  EXPECT_NE(std::string::npos, r.err.find("RegisterOsdAccessorPid, line 112")) << r.err;
  r = logtest::RunChild([&] { region->FillClip(4); });
  EXPECT_NE(std::string::npos, r.err.find("CHECK_ACCESSOR_PID, line 141")) << r.err;
  // Clearing returns the id that was registered, then 0 once there is none.
  EXPECT_EQ(getpid(), manager->ClearAccessor());
  EXPECT_EQ(0, manager->ClearAccessor());
}

}  // namespace

namespace {

// The snapshot tool, run as its own program against this process's screen.
TEST_F(DeviceTest, SnapshotToolShowsTheScreen) {
  Device()->SetOrigin(Point(6, 0));
  ref<OsdRegion> region = ScreenRegion(Rect(100, 50, 140, 60));
  region->SetColor(1, OsdColor(255, 255, 255, 255));
  region->FillRect(Rect(0, 0, 40, 5), 1);
  // The tool is another program and sees only device memory, so the drawing must be sent out
  // before it runs.
  region->UpdateAll();
  std::string png = kelutest::Root() + "/screen.png";
  std::string command = kelutest::Program("osdsnap") + " " + png + " > " + kelutest::Root() + "/out.txt";
  ASSERT_EQ(0, system(command.c_str()));
  EXPECT_EQ("1 blocks, 720x480, display on: " + png + "\n", kelutest::ReadFile(kelutest::Root() + "/out.txt"));
  png_image read;
  // libpng wants this structure zeroed and its version set before reading begins.
  memset(&read, 0, sizeof read);
  read.version = PNG_IMAGE_VERSION;
  ASSERT_NE(0, png_image_begin_read_from_file(&read, png.c_str()));
  // The format has to be chosen before PNG_IMAGE_SIZE is used, because the buffer size depends on
  // it.
  read.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(read));
  ASSERT_NE(0, png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr));
  // Each pixel has four bytes with alpha last; (106, 50) is at (50 × 720 + 106) × 4 + 3 = 144427.
  auto alpha = [&](int x, int y) { return pixels[(static_cast<size_t>(y) * 720 + x) * 4 + 3]; };
  EXPECT_EQ(255, alpha(106, 50));   // origin (6, 0) added
  EXPECT_EQ(255, alpha(145, 54));
  EXPECT_EQ(0, alpha(106, 55));     // row 5 onward: entry 0, transparent
  EXPECT_EQ(0, alpha(105, 50));
  region->Hide();
}

}  // namespace
