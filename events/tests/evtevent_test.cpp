// The event record's image, read back with a table of byte offsets.
#include "events/evtevent.h"

#include <gtest/gtest.h>

#include "runtime/zelmessageq.h"
#include "testing/kelutest.h"

namespace {

TEST(EvtEventTest, WordsLandBigEndianAtTheirOffsets) {
  EvtEvent e = EvtEvent::Make(0x0007, 0x0003);
  // Each word gets its own number in the low byte, so a word at the wrong offset or in the wrong
  // byte order shows: word 5 must read 11 22 33 05 in bytes 20 to 23.
  for (int32_t i = 1; i < EvtEvent::kWords; i++) e.SetWord(i, 0x11223300u + static_cast<uint32_t>(i));
  e.SetWord(7, 0xdeadbeef);
  static const uint8_t kImage[32] = {
      0x00, 0x03, 0x00, 0x07,  // sub-code 3 in bytes 0-1, type 7 in bytes 2-3
      0x11, 0x22, 0x33, 0x01, 0x11, 0x22, 0x33, 0x02, 0x11, 0x22, 0x33, 0x03,
      0x11, 0x22, 0x33, 0x04, 0x11, 0x22, 0x33, 0x05, 0x11, 0x22, 0x33, 0x06,
      0xde, 0xad, 0xbe, 0xef,  // word 7
  };
  uint8_t out[32];
  e.Store(out);
  EXPECT_EQ(0, memcmp(out, kImage, 32));
  EXPECT_EQ(0x00030007u, e.Word(0));
  EXPECT_EQ(7, e.Type());
  EXPECT_EQ(3, e.SubCode());
  // Byte 28 is the first byte of word 7 (7 * 4), which holds its highest part.
  EXPECT_EQ(0xde, e.Byte(28));

  EvtEvent back = EvtEvent::Load(kImage);
  EXPECT_TRUE(back == e);
  EXPECT_EQ(0x11223306u, back.Word(6));
}

TEST(EvtEventTest, TypeAndSubCodeEachKeepTheOtherHalf) {
  // Both halves start non-zero, so a setter that clears the other half is caught.
  EvtEvent e(0xabcd1234u);
  e.SetType(0x0042);
  EXPECT_EQ(0xabcd0042u, e.Word(0));
  e.SetSubCode(0x0001);
  EXPECT_EQ(0x00010042u, e.Word(0));
  e.SetByte(5, 0x7f);  // byte 5 is the second byte of word 1
  EXPECT_EQ(0x007f0000u, e.Word(1));
  EvtEvent zero;
  for (int32_t i = 0; i < EvtEvent::kBytes; i++) EXPECT_EQ(0, zero.Byte(i));
}

TEST(EvtEventTest, MailboxFormKeepsWordsZeroToSixOnly) {
  EvtEvent e = EvtEvent::Make(EVT_MCP, 0x0102);
  // The top bit is set because the message holds signed words; the values must survive the way
  // there and back.
  for (int32_t i = 1; i < EvtEvent::kWords; i++) e.SetWord(i, 0x80000000u | static_cast<uint32_t>(i));
  ZelMessage m;
  e.ToMessage(&m);
  // The queue matches on word 0 as a number.
  EXPECT_EQ(0x0102002a, m.words[0]);
  EXPECT_EQ(static_cast<int32_t>(0x80000006u), m.words[6]);
  EvtEvent back = EvtEvent::FromMessage(m);
  for (int32_t i = 0; i < 7; i++) EXPECT_EQ(e.Word(i), back.Word(i)) << i;
  // The message form has no place for word 7, so 0x80000007 comes back as zero.
  EXPECT_EQ(0u, back.Word(7));
}

}  // namespace
