/*
 * Decodes MPEG-2 pictures on demand and passes the one on screen between processes through a
 * memory-mapped file. On the decoder side, Feed queues coded pictures by number, and nothing is
 * decoded until Take asks for one, which then runs Decode and Receive as far along the queue as
 * needed. On the screen side, the writer's Open must succeed before Show, Hide and Window have any
 * effect; each brackets its change with Begin and End. KeluScreenRead copies the file's state
 * without a lock, retrying by that bracket's counter, and KeluScreenRender lays the OSD over the
 * result.
 */
#include "platform/avpicture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "platform/avdecoder.h"
#include "platform/kelupath.h"

namespace {

constexpr uint32_t kScreenMagic = 0x4b504943;  // "KPIC"
// The file has room for the largest picture in 4:2:0: a full luma plane plus two quarter-size
// chroma planes, hence 3 / 2. Its size never varies with the picture, so a reader can check it
// exactly.
constexpr size_t kScreenBytes =
    kKeluScreenHeaderBytes + static_cast<size_t>(kKeluScreenMaxWidth) * kKeluScreenMaxHeight * 3 / 2;
// Serves both as the limit on decoded pictures held and as how far Take may run ahead, so the two
// must change together.
constexpr size_t kKeptPictures = 8;
constexpr size_t kMaxCodedBytes = 16u << 20;

// The start of the shared file, laid out the same for writer and reader; the planes follow at
// kKeluScreenHeaderBytes, not directly behind the last field.
struct ScreenHeader {
  uint32_t magic;
  // Odd while a change is under way, even when the contents are whole.
  uint32_t serial;
  uint32_t shown;
  int32_t width, height;
  int32_t left, top, right, bottom;
  // Goes up with each picture shown, and is left alone by hiding or moving the window.
  uint32_t count;
};
static_assert(sizeof(ScreenHeader) <= kKeluScreenHeaderBytes, "screen header");

std::string ScreenPath() { return KeluPath("/var/decoder/mpeg0v.screen"); }

}  // namespace

struct KeluPictureDecoder::Codec {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // Keyed by the number given to Feed; being ordered, its first entry is the earliest picture in
  // the stream, the first to be dropped.
  std::map<uint64_t, KeluScreenPicture> decoded;
  // Coded pictures not yet decoded, in stream order; an empty one ends a
  // stream. Decoding waits until a picture is shown: what the buffer holds
  // need not be kept decoded.
  std::deque<std::pair<uint64_t, std::vector<uint8_t>>> coded;
  // Sum of the sizes in coded; each push and pop has to adjust it, as Feed's limit relies on it.
  size_t codedBytes = 0;
  bool opened = false;
};

KeluPictureDecoder::KeluPictureDecoder() : codecM(std::make_unique<Codec>()) {}

bool KeluPictureDecoder::Open() {
  if (codecM->opened) return Ready();
  // Set before anything can fail, so a failed opening is not tried again for each picture; later
  // calls just report Ready.
  codecM->opened = true;
  // Pictures cut mid-GOP by a channel change or a seek lack their
  // references: the decoder conceals them, and need not say so each time.
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  if (!codec) return false;
  codecM->context = avcodec_alloc_context3(codec);
  codecM->packet = av_packet_alloc();
  codecM->frame = av_frame_alloc();
  if (!codecM->context || !codecM->packet || !codecM->frame) return false;
  // One thread: a picture comes out as soon as its references allow.
  codecM->context->thread_count = 1;
  // Freeing also nulls the context, which is what makes Ready answer false after a failed open.
  if (avcodec_open2(codecM->context, codec, nullptr) < 0) avcodec_free_context(&codecM->context);
  return Ready();
}

KeluPictureDecoder::~KeluPictureDecoder() {
  avcodec_free_context(&codecM->context);
  av_packet_free(&codecM->packet);
  av_frame_free(&codecM->frame);
}

bool KeluPictureDecoder::Ready() const { return codecM->context && codecM->packet && codecM->frame; }

// Copies the bytes, so the caller may reuse its buffer. Numbers are expected to rise in stream
// order, since Take compares them. When the queue is full the oldest pictures go first; empty or
// oversized input is ignored.
void KeluPictureDecoder::Feed(const uint8_t* bytes, size_t n, uint64_t number) {
  if (n == 0 || n > kMaxCodedBytes) return;
  // More than a decoder's buffer waits only when nobody shows it.
  while (!codecM->coded.empty() && codecM->codedBytes + n > kMaxCodedBytes) {
    codecM->codedBytes -= codecM->coded.front().second.size();
    codecM->coded.pop_front();
  }
  codecM->coded.emplace_back(number, std::vector<uint8_t>(bytes, bytes + n));
  codecM->codedBytes += n;
}

void KeluPictureDecoder::Drain() {
  // A second end marker in a row would add nothing. The marker's number 0 is never used, because
  // Take tests for the empty bytes first.
  if (!codecM->coded.empty() && codecM->coded.back().second.empty()) return;
  codecM->coded.emplace_back(0, std::vector<uint8_t>());
}

void KeluPictureDecoder::Flush() {
  codecM->coded.clear();
  codecM->codedBytes = 0;
  codecM->decoded.clear();
  if (Ready()) avcodec_flush_buffers(codecM->context);
}

void KeluPictureDecoder::Decode(const std::vector<uint8_t>& bytes, uint64_t number) {
  if (!Open()) return;
  if (bytes.empty()) {
    // A null packet makes the decoder hand out the pictures it still holds for reordering. After
    // that it accepts no more input until its buffers are flushed, so the flush has to follow
    // Receive.
    avcodec_send_packet(codecM->context, nullptr);
    Receive();
    avcodec_flush_buffers(codecM->context);
    return;
  }
  if (av_new_packet(codecM->packet, static_cast<int>(bytes.size())) < 0) return;
  memcpy(codecM->packet->data, bytes.data(), bytes.size());
  // The picture's number travels as the timestamp: frames come out in display order, and this is
  // how Receive knows which coded picture each one was.
  codecM->packet->pts = static_cast<int64_t>(number);
  avcodec_send_packet(codecM->context, codecM->packet);
  av_packet_unref(codecM->packet);
  Receive();
}

// Takes out everything that is ready, so the decoder has room for the next packet. Beyond
// kKeptPictures the lowest numbers are dropped.
void KeluPictureDecoder::Receive() {
  AVFrame* f = codecM->frame;
  while (avcodec_receive_frame(codecM->context, f) == 0) {
    const bool planar420 = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P;

    // A frame without a timestamp has a negative pts and could not be matched to a number.
    if (planar420 && f->width > 0 && f->height > 0 && f->width <= kKeluScreenMaxWidth &&
        f->height <= kKeluScreenMaxHeight && f->pts >= 0) {
      KeluScreenPicture& p = codecM->decoded[static_cast<uint64_t>(f->pts)];
      // Rounded down to even so that the chroma planes are exactly half: 719 becomes 718, with 359
      // chroma samples per row.
      p.width = f->width & ~1;
      p.height = f->height & ~1;
      auto plane = [&](int index, int w, int h, std::vector<uint8_t>* out) {
        out->resize(static_cast<size_t>(w) * h);
        // Row by row, because the decoder's rows may be padded to linesize while the stored planes
        // are packed.
        for (int row = 0; row < h; row++)
          memcpy(out->data() + static_cast<size_t>(row) * w, f->data[index] + static_cast<ptrdiff_t>(row) * f->linesize[index],
                 static_cast<size_t>(w));
      };
      plane(0, p.width, p.height, &p.y);
      plane(1, p.width / 2, p.height / 2, &p.cb);
      plane(2, p.width / 2, p.height / 2, &p.cr);
      while (codecM->decoded.size() > kKeptPictures) codecM->decoded.erase(codecM->decoded.begin());
    }
    av_frame_unref(f);
  }
}

// Moves the picture out, so the same number cannot be taken twice. On false, out is left as it
// was.
bool KeluPictureDecoder::Take(uint64_t number, KeluScreenPicture* out) {
  auto& decoded = codecM->decoded;
  // The pictures before it in the stream, and the reference after it a
  // reordered picture waits for. A picture that never comes out (a B
  // picture without its references after a flush) must not send the
  // decoder further ahead than the pictures it keeps: the ones shown next
  // would be gone before they are asked for, and every one after them.
  while (decoded.find(number) == decoded.end() && !codecM->coded.empty()) {
    auto next = std::move(codecM->coded.front());
    codecM->coded.pop_front();
    codecM->codedBytes -= next.second.size();
    Decode(next.second, next.first);
    // For number 10 the loop ends once picture 17 has been decoded: 10 to 17 are eight pictures,
    // just what decoded can hold.
    if (!next.second.empty() && next.first >= number + kKeptPictures - 1) break;
  }
  auto found = decoded.find(number);
  bool have = found != decoded.end();
  if (have) {
    *out = std::move(found->second);
    decoded.erase(found);
  }
  // A reference picture shows after the B pictures that follow it in the
  // stream: a decoder that ran ahead holds it already, so only pictures
  // well before this one are forgotten.
  decoded.erase(decoded.begin(), decoded.lower_bound(number > kKeptPictures ? number - kKeptPictures : 0));
  return have;
}

KeluScreenWriter::~KeluScreenWriter() {
  if (mapM) munmap(mapM, bytesM);
}

bool KeluScreenWriter::Open() {
  std::string path = ScreenPath();
  // Removing the old file first lets O_EXCL create a new one; a process that still maps the old
  // one keeps its old contents.
  unlink(path.c_str());
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Growing the file fills it with zeros, so it starts with an even serial and no picture shown.
  bool ok = ftruncate(fd, static_cast<off_t>(kScreenBytes)) == 0;
  void* at = ok ? mmap(nullptr, kScreenBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  close(fd);
  if (at == MAP_FAILED) return false;
  mapM = static_cast<uint8_t*>(at);
  bytesM = kScreenBytes;
  auto* h = reinterpret_cast<ScreenHeader*>(mapM);
  h->right = kKeluScreenWidth;
  h->bottom = kKeluScreenHeight;
  // Written last, with release order, so a reader that sees the magic also sees the full-screen
  // window set above.
  __atomic_store_n(&h->magic, kScreenMagic, __ATOMIC_RELEASE);
  return true;
}

// Makes serial odd, and End makes it even again: 4, 5 during the change, then 6. The two must stay
// paired, or readers would take whole contents for unfinished ones.
void KeluScreenWriter::Begin() {
  auto* h = reinterpret_cast<ScreenHeader*>(mapM);
  __atomic_fetch_add(&h->serial, 1, __ATOMIC_ACQ_REL);
}

void KeluScreenWriter::End() {
  auto* h = reinterpret_cast<ScreenHeader*>(mapM);
  __atomic_fetch_add(&h->serial, 1, __ATOMIC_ACQ_REL);
}

void KeluScreenWriter::Show(const KeluScreenPicture& picture) {
  if (!mapM) return;
  Begin();
  auto* h = reinterpret_cast<ScreenHeader*>(mapM);
  h->shown = 1;
  h->width = picture.width;
  h->height = picture.height;
  h->count++;
  // The planes are packed by the picture's own size, so a reader finds them from width and height
  // alone: for 720 x 480, cb starts 345600 bytes in and cr 86400 after it. The picture must keep
  // within the maximum size, as Receive ensures for decoded ones.
  uint8_t* at = mapM + kKeluScreenHeaderBytes;
  memcpy(at, picture.y.data(), picture.y.size());
  memcpy(at + picture.y.size(), picture.cb.data(), picture.cb.size());
  memcpy(at + picture.y.size() + picture.cb.size(), picture.cr.data(), picture.cr.size());
  End();
}

void KeluScreenWriter::Hide() {
  if (!mapM) return;
  Begin();
  // The pixels stay in the file; readers go by this flag.
  reinterpret_cast<ScreenHeader*>(mapM)->shown = 0;
  End();
}

void KeluScreenWriter::Window(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!mapM) return;
  Begin();
  auto* h = reinterpret_cast<ScreenHeader*>(mapM);
  h->left = left;
  h->top = top;
  h->right = right;
  h->bottom = bottom;
  End();
}

// Returns true for any consistent copy, even with no picture shown; on false, out is freshly
// reset.
bool KeluScreenRead(KeluScreenPicture* out) {
  *out = KeluScreenPicture();
  int fd = open(ScreenPath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The exact size is required because touching mapped pages beyond the end of a file raises
  // SIGBUS.
  void* at = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == kScreenBytes
                 ? mmap(nullptr, kScreenBytes, PROT_READ, MAP_SHARED, fd, 0)
                 : MAP_FAILED;
  close(fd);
  if (at == MAP_FAILED) return false;
  const auto* h = static_cast<const ScreenHeader*>(at);
  const auto* base = static_cast<const uint8_t*>(at);
  bool whole = false;
  // The simulator may be writing the next picture: read again until a
  // copy falls between two writes.
  for (int attempt = 0; attempt < 100 && !whole; attempt++) {
    uint32_t serial = __atomic_load_n(&h->serial, __ATOMIC_ACQUIRE);
    if (serial & 1) {
      usleep(1000);
      continue;
    }
    if (__atomic_load_n(&h->magic, __ATOMIC_ACQUIRE) != kScreenMagic) break;
    KeluScreenPicture p;
    p.shown = h->shown != 0;
    p.width = h->width;
    p.height = h->height;
    p.left = h->left;
    p.top = h->top;
    p.right = h->right;
    p.bottom = h->bottom;
    p.count = h->count;
    // These values may be caught halfway through a change, so they are checked before they size
    // any copy.
    if (p.width <= 0 || p.height <= 0 || p.width > kKeluScreenMaxWidth || p.height > kKeluScreenMaxHeight ||
        (p.width | p.height) & 1)
      p.shown = false;
    if (p.shown) {
      size_t luma = static_cast<size_t>(p.width) * p.height;
      const uint8_t* planes = base + kKeluScreenHeaderBytes;
      p.y.assign(planes, planes + luma);
      p.cb.assign(planes + luma, planes + luma + luma / 4);
      p.cr.assign(planes + luma + luma / 4, planes + luma + luma / 2);
    }
    // Keeps the copies above from being reordered after the second look at serial; a changed
    // serial discards the copy.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (__atomic_load_n(&h->serial, __ATOMIC_ACQUIRE) != serial) continue;
    *out = std::move(p);
    whole = true;
  }
  munmap(at, kScreenBytes);
  return whole;
}

namespace {

uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Studio-range BT.601, as an SD decoder's output.
uint32_t Rgba(uint8_t y, uint8_t cb, uint8_t cr) {
  // Fixed point with 8 fraction bits; adding 128 rounds. Luma 16 gives 0 and 235 gives 65390 >> 8
  // = 255 with neutral chroma. The result is packed as red, green, blue, alpha from the top byte
  // down.
  int32_t c = 298 * (y - 16), d = cb - 128, e = cr - 128;
  return static_cast<uint32_t>(Clamp((c + 409 * e + 128) >> 8)) << 24 |
         static_cast<uint32_t>(Clamp((c - 100 * d - 208 * e + 128) >> 8)) << 16 |
         static_cast<uint32_t>(Clamp((c + 516 * d + 128) >> 8)) << 8 | 0xff;
}

}  // namespace

// The output takes the OSD's size, or the full screen if it has none. out must not be the osd
// image itself, since its pixels are overwritten before the OSD's are read.
void KeluScreenCompose(const KeluScreenPicture& picture, const KeluOsdImage& osd, KeluOsdImage* out) {
  out->width = osd.width > 0 ? osd.width : kKeluScreenWidth;
  out->height = osd.height > 0 ? osd.height : kKeluScreenHeight;
  out->blocks = osd.blocks;
  out->rgba.assign(static_cast<size_t>(out->width) * out->height, 0x000000ff);
  // Only the drawn area is clipped; the scaling below still counts from the unclipped edge. A
  // 720-wide picture in a window from -40 to 320 starts at column 0 with source column 40 * 720 /
  // 360 = 80.
  const int32_t left = std::max(picture.left, 0), top = std::max(picture.top, 0);
  const int32_t right = std::min(picture.right, out->width), bottom = std::min(picture.bottom, out->height);
  const size_t luma = static_cast<size_t>(picture.width) * picture.height;
  const bool drawable = picture.shown && picture.right > picture.left && picture.bottom > picture.top &&
                        picture.y.size() == luma && picture.cb.size() == luma / 4 && picture.cr.size() == luma / 4;
  // The scaler fills the window with the whole picture.
  for (int32_t row = top; drawable && row < bottom; row++) {
    int32_t sy = static_cast<int32_t>(static_cast<int64_t>(row - picture.top) * picture.height /
                                      (picture.bottom - picture.top));
    uint32_t* dst = &out->rgba[static_cast<size_t>(row) * out->width];
    for (int32_t col = left; col < right; col++) {
      int32_t sx = static_cast<int32_t>(static_cast<int64_t>(col - picture.left) * picture.width /
                                        (picture.right - picture.left));
      // One chroma sample covers 2 x 2 luma samples: row 5, column 9 of a 720-wide picture uses 2
      // * 360 + 4 = 724.
      size_t c = static_cast<size_t>(sy / 2) * (picture.width / 2) + sx / 2;
      dst[col] = Rgba(picture.y[static_cast<size_t>(sy) * picture.width + sx], picture.cb[c], picture.cr[c]);
    }
  }
  // An OSD without a size has no pixels to match the default-sized output, so the picture stands
  // alone.
  if (osd.width != out->width || osd.height != out->height) return;
  for (size_t i = 0; i < out->rgba.size(); i++) out->rgba[i] = KeluOsdOver(out->rgba[i], osd.rgba[i]);
}

void KeluScreenRender(const KeluOsdState& state, KeluOsdImage* out) {
  KeluOsdImage osd;
  KeluOsdRender(state, &osd);
  KeluScreenPicture picture;
  KeluScreenRead(&picture);
  KeluScreenCompose(picture, osd, out);
}
