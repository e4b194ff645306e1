// The mixer's ADPCM decoder beside libavcodec's IMA ADPCM (WAV) decoder on
// ten seconds of sound at the mixer's 32000 samples a second, alone and
// interleaved pass by pass ("speed": ours in samples a second over
// libavcodec's). The two bit streams differ (nibble order, block headers,
// the reconstruction step), so only the work is compared, not the output.
// Ours writes the device's big-endian samples, libavcodec its planar ones.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "media/sound/imaadpcm.h"

namespace {

constexpr int32_t kSamples = 320000;
constexpr int kBlockAlign = 2048;
constexpr int kBlockSamples = 1 + (kBlockAlign - 4) * 2;

std::vector<int16_t> Sound() {
  std::vector<int16_t> v(kSamples);
  for (int32_t i = 0; i < kSamples; i++)
    v[i] = static_cast<int16_t>(12000 * std::sin(i * 0.09) + 6000 * std::sin(i * 0.013));
  return v;
}

std::vector<uint8_t> OurCodes() {
  std::vector<int16_t> pcm = Sound();
  std::vector<uint8_t> codes(static_cast<size_t>(ImaAdpcmBytes(kSamples)));
  ImaAdpcmState s{0, 0};
  ImaAdpcmEncode(&s, pcm.data(), kSamples, codes.data());
  return codes;
}

struct Ours {
  std::vector<uint8_t> codes = OurCodes();
  std::vector<uint8_t> out = std::vector<uint8_t>(2 * kSamples);
  void Pass() {
    ImaAdpcmState s{0, 0};
    ImaAdpcmDecode(&s, codes.data(), kSamples, out.data());
    benchmark::DoNotOptimize(out.data());
  }
};

// WAV blocks: the 4-byte header (first sample, index) and the same codes
// with the nibbles swapped into that format's low-first order.
struct Peer {
  AVCodecContext* context = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<std::vector<uint8_t>> blocks;
  int64_t samples = 0;

  Peer() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_WAV);
    context = avcodec_alloc_context3(codec);
    context->sample_rate = 32000;
    av_channel_layout_default(&context->ch_layout, 1);
    context->block_align = kBlockAlign;
    context->bits_per_coded_sample = 4;
    avcodec_open2(context, codec, nullptr);
    std::vector<uint8_t> codes = OurCodes();
    for (size_t at = 0; at + (kBlockAlign - 4) <= codes.size(); at += kBlockAlign - 4) {
      std::vector<uint8_t> b(kBlockAlign);
      b[0] = 0, b[1] = 0, b[2] = 0, b[3] = 0;
      for (int i = 0; i < kBlockAlign - 4; i++) {
        uint8_t c = codes[at + static_cast<size_t>(i)];
        b[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(c << 4 | c >> 4);
      }
      blocks.push_back(b);
    }
  }
  ~Peer() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
  void Pass() {
    samples = 0;
    for (std::vector<uint8_t>& b : blocks) {
      packet->data = b.data();
      packet->size = static_cast<int>(b.size());
      if (avcodec_send_packet(context, packet) < 0) continue;
      while (avcodec_receive_frame(context, frame) == 0) {
        samples += frame->nb_samples;
        benchmark::DoNotOptimize(frame->data[0]);
      }
    }
  }
};

void BM_OurDecoder(benchmark::State& state) {
  Ours ours;
  for (auto _ : state) ours.Pass();
  state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BM_OurDecoder)->Unit(benchmark::kMicrosecond);

void BM_Libavcodec(benchmark::State& state) {
  Peer peer;
  for (auto _ : state) peer.Pass();
  state.SetItemsProcessed(int64_t(state.iterations()) * peer.samples);
}
BENCHMARK(BM_Libavcodec)->Unit(benchmark::kMicrosecond);

void BM_OurDecoderBesideLibavcodec(benchmark::State& state) {
  Ours ours;
  Peer peer;
  std::chrono::duration<double> ourTime{0}, peerTime{0};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ours.Pass();
    auto t1 = std::chrono::steady_clock::now();
    peer.Pass();
    auto t2 = std::chrono::steady_clock::now();
    ourTime += t1 - t0;
    peerTime += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = ourTime.count() * 1e6 / n;
  state.counters["libavcodec_us"] = peerTime.count() * 1e6 / n;
  // Samples a second, ours over the peer's (the peer decodes a few fewer).
  state.counters["speed"] = (kSamples / ourTime.count()) / (static_cast<double>(peer.samples) / peerTime.count());
}
BENCHMARK(BM_OurDecoderBesideLibavcodec)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
