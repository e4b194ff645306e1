#pragma once
// The television picture behind the OSD. The decoder simulator decodes the
// pictures it is given (libavcodec) and keeps the one on screen in a shared
// file, KeluPath("/var/decoder/mpeg0v.screen"), with the window it is shown
// in; a snapshot composes the OSD over it. Where nothing is shown (no
// picture yet, blanked, standby) the screen is black, as a television's.
//
// File layout (host order, it never leaves this host):
//     0: magic "KPIC"          4: serial (odd while the picture is written)
//     8: shown (0/1)          12: width     16: height (of the picture)
//    20: window left, top, right, bottom (int32, right/bottom exclusive)
//    36: pictures shown so far
//    kKeluScreenHeaderBytes: Y plane (width x height), then Cb and Cr
//    (width/2 x height/2 each), at most kKeluScreenMaxWidth x kKeluScreenMaxHeight.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/osddevice.h"

constexpr uint32_t kKeluScreenHeaderBytes = 64;
constexpr int32_t kKeluScreenMaxWidth = 1920;
constexpr int32_t kKeluScreenMaxHeight = 1088;

// One decoded picture, 4:2:0, and where it shows.
struct KeluScreenPicture {
  bool shown = false;
  int32_t width = 0, height = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uint32_t count = 0;
  std::vector<uint8_t> y, cb, cr;
};

// The simulator's side: an MPEG-2 video decoder fed whole coded pictures in
// stream order, each with the number it is known by; it answers the decoded
// picture of a number once it is out (display order).
class KeluPictureDecoder {
 public:
  KeluPictureDecoder();
  ~KeluPictureDecoder();
  KeluPictureDecoder(const KeluPictureDecoder&) = delete;
  KeluPictureDecoder& operator=(const KeluPictureDecoder&) = delete;

  // False until the first picture opens the decoder, and when libavcodec
  // has no MPEG-2 decoder (nothing is ever decoded).
  bool Ready() const;
  // One coded picture with the headers before it (copied; decoded when
  // asked for). A damaged one decodes as far as it goes or not at all; it
  // never stops the decoder.
  void Feed(const uint8_t* bytes, size_t n, uint64_t number);
  // The end of a stream: the pictures held back for reordering come out;
  // the next one starts afresh.
  void Drain();
  // A flushed buffer: pictures fed but not out are forgotten.
  void Flush();
  // Decodes up to the picture `number` and moves it into *out (older ones
  // are forgotten). False when it did not decode.
  bool Take(uint64_t number, KeluScreenPicture* out);

 private:
  struct Codec;
  bool Open();
  void Decode(const std::vector<uint8_t>& bytes, uint64_t number);
  void Receive();
  std::unique_ptr<Codec> codecM;
};

// The shared screen file. Open() makes it afresh (the simulator's start).
class KeluScreenWriter {
 public:
  ~KeluScreenWriter();
  bool Open();
  // The picture on screen now, in its window (copied in whole).
  void Show(const KeluScreenPicture& picture);
  // Nothing to see (blank, standby): black.
  void Hide();
  // Where the picture shows from now on.
  void Window(int32_t left, int32_t top, int32_t right, int32_t bottom);

 private:
  void Begin();
  void End();
  uint8_t* mapM = nullptr;
  size_t bytesM = 0;
};

// Reads the picture on screen; false when the file is missing or damaged
// (a box without a decoder: black).
bool KeluScreenRead(KeluScreenPicture* out);

// The screen a viewer sees: black, the picture in its window, the OSD
// over it. Opaque, the OSD's size.
void KeluScreenCompose(const KeluScreenPicture& picture, const KeluOsdImage& osd, KeluOsdImage* out);
// The same from the OSD device's state and the decoder's screen file.
void KeluScreenRender(const KeluOsdState& state, KeluOsdImage* out);
