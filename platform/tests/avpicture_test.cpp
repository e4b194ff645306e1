// The decoder simulator's picture decoder on the media fixture: pictures
// fed in stream order and asked for in display order, as the simulator
// shows them.
#include "platform/avpicture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

struct Coded {
  uint64_t number;
  int type;  // 1 I, 2 P, 3 B
  std::string bytes;
};

// The fixture cut as the simulator cuts it: a picture ends at the next
// picture, sequence or GOP start code, and carries the headers before it.
std::vector<Coded> Pictures() {
  std::ifstream in(std::string(KELU_MEDIA_FIXTURES) + "/fixture.m2v", std::ios::binary);
  std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Coded> out;
  size_t from = 0;
  bool inPicture = false;
  int type = 0;
  auto close = [&](size_t end) {
    out.push_back({out.size() + 1, type, d.substr(from, end - from)});
    from = end;
    inPicture = false;
  };
  for (size_t i = 0; i + 5 < d.size(); i++) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
    auto code = static_cast<uint8_t>(d[i + 3]);
    if ((code == 0x00 || code == 0xB3 || code == 0xB8) && inPicture) close(i);
    if (code == 0x00) {
      inPicture = true;
      type = (static_cast<uint8_t>(d[i + 5]) >> 3) & 7;
    }
  }
  if (inPicture) close(d.size());
  return out;
}

// Display order: a B picture at once, a reference when the next one comes.
std::vector<uint64_t> DisplayOrder(const std::vector<Coded>& pictures) {
  std::vector<uint64_t> order;
  uint64_t held = 0;
  for (const Coded& p : pictures) {
    if (p.type == 3) {
      order.push_back(p.number);
    } else {
      if (held) order.push_back(held);
      held = p.number;
    }
  }
  if (held) order.push_back(held);
  return order;
}

TEST(KeluPictureDecoder, EveryPictureShowsEvenAfterOneThatNeverComesOut) {
  std::vector<Coded> pictures = Pictures();
  ASSERT_GT(pictures.size(), 100u);
  std::vector<uint64_t> order = DisplayOrder(pictures);
  // A B picture the decoder never gets (as one whose references a flush
  // took) is still asked for: the pictures after it must not be lost.
  uint64_t lost = 0;
  for (const Coded& p : pictures)
    if (p.type == 3 && p.number > 40 && !lost) lost = p.number;
  for (uint64_t missing : {uint64_t{0}, lost}) {
    SCOPED_TRACE(missing);
    KeluPictureDecoder decoder;
    for (const Coded& p : pictures)
      if (p.number != missing)
        decoder.Feed(reinterpret_cast<const uint8_t*>(p.bytes.data()), p.bytes.size(), p.number);
    decoder.Drain();
    std::vector<uint64_t> failed;
    for (uint64_t n : order) {
      KeluScreenPicture shown;
      if (!decoder.Take(n, &shown)) {
        failed.push_back(n);
      } else {
        EXPECT_EQ(720, shown.width);
        EXPECT_EQ(480, shown.height);
      }
    }
    std::vector<uint64_t> expected;
    if (missing) expected.push_back(missing);
    EXPECT_EQ(expected, failed);
  }
}

}  // namespace
