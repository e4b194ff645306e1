// The micro formats read back by a small decoder of our own, their carrier
// codes, the full buffer, and what the shared blaster queues.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/irblaster.h"
#include "input/irencoders.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The record points into `d` without copying, so the vector must outlive it. A temporary vector
// lasts to the end of the full expression, long enough for the calls below that encode and copy at
// once. The 77 is what Fire hands back on success.
IrBlastRecord Record(const std::vector<uint16_t>& d, uint32_t carrier = 38400) {
  return {carrier, static_cast<uint32_t>(d.size()), 77, d.data()};
}
// Size() counts units, not bytes: the Asic_3_Chip calls pass 4 because its units are 32-bit words.
Bytes Encoded(ProtoDevice&& e, uint32_t unit = 1) { return Bytes(e.Data(), e.Data() + e.Size() * unit); }

// The newer micro's body, decoded as the micro reads it: 0x01 escapes a
// 16-bit duration, low byte first.
std::vector<uint16_t> DecodeNew(const Bytes& b) {
  std::vector<uint16_t> out;
  for (size_t i = 4; i < b.size();) {
    // The bounds check keeps an escape cut off at the end from reading past the buffer; its bytes
    // are then taken as plain durations.
    if (b[i] == 0x01 && i + 2 < b.size()) {
      out.push_back(static_cast<uint16_t>(b[i + 1] | b[i + 2] << 8));
      i += 3;
    } else {
      out.push_back(b[i++]);
    }
  }
  return out;
}

TEST(IrEncoders, HeadersDurationsAndCarrierCodes) {
  // The values sit around the one-byte limit. The newer micro gets 300 as 0x01, 0x2C, 0x01
  // (0x012C, low byte first). The older one gets it as a sum, 255 + 0 + 45, and 256 as 255 + 0 +
  // 1. Either way the body is 3 + 1 + 1 + 3 = 8 bytes, and 48 is 1843200 / 38400.
  std::vector<uint16_t> d = {300, 20, 255, 256};
  Bytes n = Encoded(NewAtmel(Record(d)));
  EXPECT_EQ(n, (Bytes{0x47, 48, 8, 0, 0x01, 0x2C, 0x01, 20, 255, 0x01, 0x00, 0x01}));
  Bytes o = Encoded(OldAtmel(Record(d)));
  EXPECT_EQ(o, (Bytes{0x47, 48, 8, 0, 0xFF, 0x00, 0x2D, 20, 255, 0xFF, 0x00, 0x01}));
  Bytes a = Encoded(Asic_3_Chip(Record({300, 20})), 4);
  EXPECT_EQ(a, (Bytes{0, 0, 0, 13500000 / 38400 & 0xFF, 0x30, 0, 0x01, 0x2C, 0x20, 0, 0, 20}));

  logtest::LogCollector log;
  ZelLogToStdout(0);
  // A carrier of 0 cannot be divided by, so a fixed code takes its place: 0 for the newer micro, 1
  // for the other two.
  EXPECT_EQ(Encoded(NewAtmel(Record({5}, 0)))[1], 0);
  EXPECT_EQ(Encoded(OldAtmel(Record({5}, 0)))[1], 1);
  EXPECT_EQ(Encoded(Asic_3_Chip(Record({5}, 0)), 4)[3], 1);
  EXPECT_EQ(log.Count("Carrier has to be non-zero!!!", 2, 300), 2);
}

TEST(IrEncoders, AFullBufferStopsAtTheEntryThatFilledOrDidNotFit) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  // 300 takes three bytes, and 1024 - 4 header bytes hold exactly 340 such entries, so entry 339
  // is the one that fills the buffer.
  std::vector<uint16_t> d(400, 300);
  Bytes n = Encoded(NewAtmel(Record(d)));
  ASSERT_EQ(n.size(), 1024u);
  EXPECT_EQ(n[2] | n[3] << 8, 1020);
  EXPECT_EQ(DecodeNew(n), std::vector<uint16_t>(340, 300));
  EXPECT_TRUE(log.Saw("IrBlaster:NewAtmel() 378 ; -- out of room @ 339."));

  // 1019 single bytes and then a three-byte one that no longer fits.
  std::vector<uint16_t> e(1019, 9);
  e.push_back(700);
  Bytes m = Encoded(NewAtmel(Record(e)));
  // One byte is left over: the entry that does not fit is dropped whole, not cut, and the log
  // names its index.
  EXPECT_EQ(m.size(), 1023u);
  EXPECT_TRUE(log.Saw("IrBlaster:NewAtmel() 378 ; -- out of room @ 1019."));

  Bytes o = Encoded(OldAtmel(Record(std::vector<uint16_t>(400, 300))));
  EXPECT_EQ(o.size(), 4u + 340 * 3);
  EXPECT_TRUE(log.Saw("IrBlaster:OldAtmel() 223 ; -- out of room @ 339."));
  Bytes a = Encoded(Asic_3_Chip(Record(std::vector<uint16_t>(1100, 1))), 4);
  // The limit is 1024 words here. One is the header, so 1023 durations fit and the last has index
  // 1022.
  EXPECT_EQ(a.size(), 4096u);
  EXPECT_TRUE(log.Saw("IrBlaster:Asic_3_Chip() 105 ; -- out of room @ 1022."));
}

// Records what reaches the device.
struct SinkLog : IrBlastSink {
  struct Blast {
    Bytes bytes;
    int32_t gap, commandStart, notify, value;
    uint16_t tag;
  };
  std::vector<Blast> blasts;
  int32_t cancels = 0;
  void QueueBlast(const uint8_t* data, int32_t length, int32_t gap, int32_t commandStart, int32_t notify,
                  int32_t value, uint16_t tag) override {
    blasts.push_back({Bytes(data, data + length), gap, commandStart, notify, value, tag});
  }
  void CancelPendingBlasts() override { cancels++; }
};

TEST(IrBlasterFire, QueuesTheNewerMicrosBytesAsOneCommand) {
  ZelMempool* pool = nullptr;
  ASSERT_EQ(ZelMempool::CreatePrivate("irtest", 1u << 20, nullptr, &pool), 0);
  ZelThread::SetCurrentPool(pool);
  {
    // The block makes the refs go before the pool their objects were allocated from is destroyed.
    ref<SinkLog> sink = new (pool) SinkLog();
    ref<IrBlaster> blaster, again;
    GetIrBlaster(&blaster);
    GetIrBlaster(&again);
    EXPECT_EQ(blaster.get(), again.get());
    std::vector<uint16_t> d = {300, 20};
    EXPECT_EQ(blaster->Fire(sink.get(), Record(d), IrBlaster::kNewMicro, 1, 2, 0x1234), 77);
    EXPECT_EQ(blaster->Fire(sink.get(), Record(d), IrBlaster::kOldMicro), 77);
    // A micro type that is neither of the two returns 0 and queues nothing, hence two blasts
    // below.
    EXPECT_EQ(blaster->Fire(sink.get(), Record(d), 2), 0);
    ASSERT_EQ(sink->blasts.size(), 2u);
    EXPECT_EQ(sink->blasts[0].bytes, (Bytes{0x47, 48, 4, 0, 0x01, 0x2C, 0x01, 20}));
    EXPECT_EQ(sink->blasts[0].gap, 0);
    EXPECT_EQ(sink->blasts[0].commandStart, 1);
    EXPECT_EQ(sink->blasts[0].notify, 1);
    EXPECT_EQ(sink->blasts[0].value, 2);
    EXPECT_EQ(sink->blasts[0].tag, 0x1234);
    EXPECT_EQ(sink->blasts[1].bytes[4], 0xFF);
    EXPECT_EQ(sink->blasts[1].notify, 0);

    logtest::LogCollector log;
    ZelLogToStdout(0);
    EXPECT_EQ(blaster->Fire(nullptr, Record(d), 0), 0);
    EXPECT_TRUE(log.Saw("No Device given to blast with."));
    ReleaseIrBlaster();
  }
  pool->~ZelMempool();
}

}  // namespace
