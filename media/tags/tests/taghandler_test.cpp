// The tag handler on payload packets that came through a real switcher from
// another client: a one-packet tag, a packet out of order, and counts and
// indexes that would carry a payload past the handler's buffer.
#include <gtest/gtest.h>

#include "media/tags/tests/tagtestkit.h"
#include "media/tags/tvtaghandler.h"

namespace {

using namespace tagtest;

struct HandlerTest : SwitcherTest {
  int client = -1;
  void TearDown() override {
    if (client >= 0) close(client);
    SwitcherTest::TearDown();
  }
  // Any client of the switcher may post event 75.
  void Connect() {
    client = Client(4344);
    ASSERT_GE(client, 0);
  }
  // Posted by the client, as the subscriber receives it.
  EvtEvent Through(const Image& sent) {
    EXPECT_EQ(32, send(client, sent.data(), sent.size(), MSG_NOSIGNAL));
    Image got = Get();
    EXPECT_EQ(sent, got);
    EvtEvent e;
    memcpy(e.Bytes(), got.data(), 32);
    return e;
  }
  static Image First(uint32_t stream, uint32_t ms, int32_t input, int32_t count, uint8_t kind, const Bytes& payload) {
    Image e{};
    ZelPutBe32(e.data(), 75);
    ZelPutBe32(e.data() + 4, stream);
    ZelPutBe32(e.data() + 8, ms);
    memcpy(e.data() + 12, payload.data(), std::min<size_t>(14, payload.size()));
    e[26] = static_cast<uint8_t>(input << 6 | count);
    e[27] = kind;
    return e;
  }
  static Image Next(int32_t index, uint8_t fill) {
    Image e{};
    ZelPutBe32(e.data(), 1u << 16 | 75);
    memset(e.data() + 4, fill, 23);
    e[27] = static_cast<uint8_t>(index);
    return e;
  }
};

TEST_F(HandlerTest, AOnePacketTagAndAPacketOutOfOrder) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ref<GXAnchorTag> anchor = new (pool) GXAnchorTag();
  anchor->SetNumber(78, 2);
  Bytes payload = Payload(pool, Frame(pool, anchor));
  ASSERT_LE(payload.size(), 14u);
  ref<TvTagHandler> h = new (pool) TvTagHandler();
  h->FirstPacket(Through(First(0xABCD0002, 12345, 2, 1, 'A', payload)));
  ASSERT_TRUE(h->RebuiltTag());
  EXPECT_EQ(h->RebuiltTag()->TypeCode(), kGXAnchorTag);
  EXPECT_EQ(static_cast<GXAnchorTag*>(h->RebuiltTag().get())->GetNumber(), 78);
  EXPECT_EQ(h->Record().nStreamIdM, 0xABCD0002u);
  EXPECT_EQ(h->Record().nTimeMsM, 12345u);
  EXPECT_EQ(h->Record().nInputM, 2);

  h->FirstPacket(Through(First(1, 2, 0, 3, 'C', payload)));
  EXPECT_FALSE(h->RebuiltTag());
  EXPECT_EQ(h->Received(), 1);
  h->NextPacket(Through(Next(2, 0x55)));
  EXPECT_EQ(h->Received(), 0) << "index 1 was expected";
  EXPECT_EQ(h->PacketCount(), 0);
}

TEST_F(HandlerTest, APayloadPastTheBufferResetsTheHandler) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ref<TvTagHandler> h = new (pool) TvTagHandler();
  // 63 packets would be 14 + 62 x 23 bytes; the buffer holds 540, so 22
  // following packets fit and the 23rd does not.
  h->FirstPacket(Through(First(1, 2, 1, 63, 'B', Bytes(14, 0x41))));
  for (int32_t index = 1; index <= 22; index++) h->NextPacket(Through(Next(index, 0x42)));
  EXPECT_EQ(h->Received(), 23);
  h->NextPacket(Through(Next(23, 0x43)));
  EXPECT_EQ(h->Received(), 0);
  EXPECT_EQ(h->PacketCount(), 0);
  EXPECT_FALSE(h->RebuiltTag());
  // A count of 0 never completes; it too stops at the buffer's end.
  h->FirstPacket(Through(First(1, 2, 1, 0, 'B', Bytes(14, 0x41))));
  for (int32_t index = 1; index <= 23; index++) h->NextPacket(Through(Next(index, 0x42)));
  EXPECT_EQ(h->Received(), 0);
}

}  // namespace
