// Preview tags as the stream brings them, through the preview tag widget:
// each step of the input is a 24-byte tag record, an answer of the tag's
// look-up, a reference look-up's result or a heartbeat, chosen by its
// first byte. Whatever arrives, the picture stays inside the screen, the
// state is one of the four, and the heartbeats offer a failing reference
// again five times at most.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbshowing.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zeltask.h"
#include "testing/fuzz/kelufuzz.h"
#include "ui/watch/glimrawidget.h"

namespace {

ZelMempool* poolG = nullptr;

class FuzzQuery : public ZelTask {
 public:
  explicit FuzzQuery(uint32_t serial) : ZelTask(0, 0) { nSerialM = serial; }
  int32_t Run() override { return 0; }
};

class FuzzGlimra : public GlimraWidget {
 public:
  FuzzGlimra() : GlimraWidget(nullptr) {}
  uint32_t serial = 0;
  int32_t found = 0, x = -1, y = -1, style = 1;
  PreviewQueryResult result;

 protected:
  ref<ZelTask> StartPreviewQuery(const PreviewTag&, int32_t, ZelCore*) override {
    return new (Pool()) FuzzQuery(++serial);
  }
  ZelStatus ReadPreviewResult(PreviewQueryResult* out) override {
    *out = result;
    return kZelOk;
  }
  int32_t FindPreviewRef(int32_t, ref<ZelCore>* out, int32_t* rx, int32_t* ry, int32_t* rstyle,
                         uint64_t*) override {
    if (!found) return 0;
    *out = new (Pool()) FuzzQuery(0);
    *rx = x;
    *ry = y;
    *rstyle = style;
    return 1;
  }
  void PostPreviewEvent(int32_t) override {}
  int32_t ReadInteger(RmId id) override { return id == kWidthResource ? 64 : id == kHeightResource ? 48 : 100; }
  void Bonk() override {}
  void ShowBusyIndicator() override {}
  int32_t FPreviewDebug() override { return 0; }
  void ClearPreviewDebug() override {}
};

void Check(const FuzzGlimra& g) {
  const Rect& r = g.GetRequestedRect();
  if (g.GetState() < kGlimraIdle || g.GetState() > kGlimraHidden) abort();
  if (r.left < 0 || r.top < 0 || r.right > 720 || r.bottom > 480) abort();
}

}  // namespace

void KeluFuzzSetUp() {
  if (ZelMempool::CreatePrivate("tagfuzz", 4u << 20, nullptr, &poolG) != 0) abort();
  ZelSetLogMin(-1);  // short tags are logged by design
}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  auto tag = [](std::vector<uint8_t>* in, int16_t x, int16_t y, uint16_t duration, uint16_t kind, uint8_t ref1,
                uint8_t ref2, uint8_t show) {
    PreviewTag t{};
    t.id = 77;
    t.x = x;
    t.y = y;
    t.duration = duration;
    t.kind = kind;
    t.letters[0] = 'E';
    t.letters[1] = 'P';
    t.sequence = 1;
    t.show = show;
    t.ref1 = ref1;
    t.ref2 = ref2;
    uint8_t bytes[kPreviewTagBytes];
    EncodePreviewTag(t, bytes);
    in->push_back(0);
    in->insert(in->end(), bytes, bytes + kPreviewTagBytes);
  };
  std::vector<uint8_t> program, reference, clip;
  tag(&program, 511, 255, 300, 1, 0, 0, 1);
  program.insert(program.end(), {1, 1, 1, 0, 2, 4, 1});
  tag(&program, 10, 10, 300, 1, 0, 0, 0);
  tag(&reference, -1, 0, 300, 1, 40, 40, 1);
  reference.insert(reference.end(), {3, 3, 3, 3, 3, 3, 3});
  tag(&clip, 0, 0, 15, 4094, 0, 0, 1);
  clip.insert(clip.end(), {1, 3, 1, 1, 4, 1, 1, 2});
  return {{"program", program}, {"reference", reference}, {"clip", clip}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ref<FuzzGlimra> g = new (poolG) FuzzGlimra();
  size_t i = 0;
  while (i < size) {
    uint8_t op = data[i++];
    switch (op % 5) {
      case 0:
        if (size - i < kPreviewTagBytes) return 0;
        g->OnStreamTag(DecodePreviewTag(data + i));
        i += kPreviewTagBytes;
        break;
      case 1: {
        uint8_t arg = i < size ? data[i++] : 0;
        g->result = PreviewQueryResult{};
        g->result.kind = arg & 7;
        g->result.found = (arg >> 3) & 1;
        g->result.status = (arg >> 4) & 3;
        g->result.showcaseShowing = DbObjId{static_cast<uint32_t>(arg >> 6), 0};
        g->OnQuery((arg >> 5) & 2, static_cast<int32_t>(g->serial));
        break;
      }
      case 2: {
        uint8_t arg = i < size ? data[i++] : 0;
        g->found = arg & 1;
        g->x = arg & 2 ? -1 : arg * 2;
        g->y = arg & 4 ? -1 : arg;
        g->style = arg >> 5;
        break;
      }
      case 3:
        g->OnHeartbeat(i < size ? data[i++] * 20 : 100);
        // A tag from the stream counts a look-up each time; the heartbeats
        // add five at most and then give up.
        if (g->GetRetryCount() > GlimraWidget::kMaxRetries) abort();
        break;
      default: g->HandleRemoteKeyEvent(i < size ? data[i++] % 40 : 4); break;
    }
    Check(*g);
  }
  return 0;
}
