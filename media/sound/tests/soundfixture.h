/*
 * A test stores a file with PutSound and sends the sink an event with Play; the sink's mixer
 * thread then writes into PoolMixer. The test waits with AwaitState or AwaitRecorded and checks
 * Samples and Trace. PoolMixer's methods take its spin lock, because the two processes work on the
 * same counters. SetUp builds the pool before the objects placed in it, and TearDown stops the
 * thread before it lets go of them.
 */
#pragma once
// The mixing sink on a mounted volume and a shared pool, driving a mixer
// that lives in the pool so the forked mixer thread and the test see the
// same device: it takes samples while it has room, keeps every byte
// written and a trace of the requests, and plays (empties) only when the
// test says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/evtpipe.h"
#include "media/sound/mixauddevice.h"
#include "media/sound/zelsinkmixaud.h"
#include "mfs/tests/fsfilefixture.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace soundtest {

class PoolMixer : public MixAudDevice {
 public:
  static constexpr int32_t kRecordBytes = 1 << 20;
  static constexpr int32_t kTraceLength = 256;

  // The record comes from the pool too, so bytes written in the forked process are there for the
  // test to read.
  explicit PoolMixer(ZelMempool* pool, int32_t capacitySamples)
      : capacity(capacitySamples), record(static_cast<uint8_t*>(pool->AllocZero(kRecordBytes, kOwnerMom))) {}

  int Open(const char*, int) override {
    Note('O');
    return openAnswer;
  }
  int32_t Ioctl(int, uint32_t request, uintptr_t argument) override {
    ZelSpinGuard guard(&lock);
    switch (request) {
      case kStart:
        started = 1;
        NoteLocked('S');
        return 0;
      case kStop:
        started = 0;
        NoteLocked('T');
        return 0;
      case kFlush:
        // The room comes back at once, but the record keeps the flushed samples, so Samples still
        // returns them.
        queued = 0;
        NoteLocked('F');
        return 0;
      case kStatus: {
        auto* s = reinterpret_cast<Status*>(argument);
        // A stop leaves queued as it was: the mixer then reports that nothing plays while the
        // samples still take up room.
        s->playing = started && queued > 0;
        s->freeSamples = capacity - queued;
        return 0;
      }
      default:
        return -1;
    }
  }
  ssize_t Write(int, const void* bytes, size_t count) override {
    ZelSpinGuard guard(&lock);
    int32_t n = static_cast<int32_t>(count);
    // Room is counted in samples and n in bytes. With a capacity of 16384 and 16000 queued, a
    // write of 1000 bytes is cut to 768; a full mixer accepts 0.
    if (n > 2 * (capacity - queued)) n = 2 * (capacity - queued);
    if (n > kRecordBytes - recorded) n = kRecordBytes - recorded;
    memcpy(record + recorded, bytes, static_cast<size_t>(n));
    recorded += n;
    queued += n / 2;
    NoteLocked('W');
    return n;
  }
  int Close(int) override {
    Note('C');
    return 0;
  }

  // The samples written so far, as host values.
  std::vector<int16_t> Samples() {
    ZelSpinGuard guard(&lock);
    std::vector<int16_t> out(static_cast<size_t>(recorded / 2));
    for (size_t i = 0; i < out.size(); i++) out[i] = static_cast<int16_t>(record[2 * i] << 8 | record[2 * i + 1]);
    return out;
  }
  int32_t Recorded() {
    ZelSpinGuard guard(&lock);
    return recorded;
  }
  // The requests in order: O open, S start, T stop, F flush, C close; runs
  // of writes as one W.
  std::string Trace() {
    ZelSpinGuard guard(&lock);
    return std::string(trace, static_cast<size_t>(traced));
  }
  // Everything written has played.
  void Play() {
    ZelSpinGuard guard(&lock);
    queued = 0;
  }
  // Clears what was observed, not the device: queued and started stay, so the room left is
  // unchanged.
  void Forget() {
    ZelSpinGuard guard(&lock);
    recorded = 0;
    traced = 0;
  }

  // What Open returns: 0 is a valid descriptor, and a test can set -1 to make the open fail.
  int openAnswer = 0;
  int32_t capacity;
  // Samples accepted and not yet played, from 0 to capacity; recorded, in contrast, counts bytes.
  int32_t queued = 0;
  int32_t started = 0;
  uint8_t* record;
  int32_t recorded = 0;
  char trace[kTraceLength] = {};
  int32_t traced = 0;
  volatile int32_t lock = 0;

 private:
  // For Open and Close, which do not hold the lock. Ioctl and Write already hold it and call
  // NoteLocked directly.
  void Note(char c) {
    ZelSpinGuard guard(&lock);
    NoteLocked(c);
  }
  void NoteLocked(char c) {
    if (c == 'W' && traced > 0 && trace[traced - 1] == 'W') return;
    // Once 256 letters are stored, later requests go unrecorded until Forget.
    if (traced < kTraceLength) trace[traced++] = c;
  }
};

class SoundTest : public fsfiletest::MountedVolume {
 protected:
  static constexpr uint32_t kPoolBytes = 16 * 1024 * 1024;
  static constexpr int32_t kSlots = 18;
  static constexpr int32_t kLimit = 128000;

  void SetUp() override {
    MountedVolume::SetUp();
    setenv("ZEL_RTPRI", "none", 1);
    ZelLogToStdout(0);
    ASSERT_EQ(0, ZelMempool::CreateShared("soundtest", kPoolBytes, reinterpret_cast<void*>(0x50000000), &pool));
    main = ZelThread::CreateMainThread(pool, "sound_test");
    ZelThread::SetCurrentPool(pool);
    control = new (pool) EvtPipeControl();
    // Placed in zeroed pool memory, with room for 16384 samples, which is 32768 bytes before
    // writes are cut short.
    mixer = new (pool->AllocZero(sizeof(PoolMixer), kOwnerMom)) PoolMixer(pool, 0x4000);
    sink = new (pool) ZelSinkMixAud(pool, control);
    sink->SetDevice(mixer);
  }
  void TearDown() override {
    // The mixer thread uses the sink and the device in the pool, so it has to end before they go.
    if (sink) sink->StopThread();
    sink = nullptr;
    control->Shutdown();
    control = nullptr;
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    // Comes after the references are dropped, since the sink, the control and the mixer live in
    // this memory.
    pool->~ZelMempool();
    MountedVolume::TearDown();
  }

  // A sound file: frames of (left, right) samples, big-endian.
  static uint32_t PutSound(const std::vector<int16_t>& left, int16_t right = 0x1111) {
    // A left sample of 0x1234 with the default right gives bytes 12 34 11 11, so a sink keeping
    // the wrong channel would show up as 0x1111.
    std::vector<uint8_t> bytes;
    for (int16_t s : left)
      for (int16_t v : {s, right}) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        bytes.push_back(static_cast<uint8_t>(v));
      }
    return PutCommitted(bytes);
  }
  static std::vector<int16_t> Ramp(int32_t n, int32_t step = 97) {
    std::vector<int16_t> v(static_cast<size_t>(n));
    // Climbs from -10000 and wraps below 10000: at step 97, sample 206 is 9982 and sample 207 is
    // -9921.
    for (int32_t i = 0; i < n; i++) v[static_cast<size_t>(i)] = static_cast<int16_t>((i * step) % 20000 - 10000);
    return v;
  }
  void Play(int32_t fsid, int32_t mode) {
    EvtEvent e = EvtEvent::Make(ZelSinkMixAud::kEvtPlay);
    e.SetWord(1, static_cast<uint32_t>(fsid));
    e.SetWord(2, static_cast<uint32_t>(mode));
    sink->SendToSelf(e);
  }
  bool AwaitState(int32_t state) {
    // The state changes in another process, so it is polled; false means it was not seen in time.
    return kelutest::Eventually([&] { return sink->PlayState() == state; });
  }
  bool AwaitRecorded(int32_t bytes) {
    // At least this many bytes, two a sample, as the thread may write more between two polls.
    return kelutest::Eventually([&] { return mixer->Recorded() >= bytes; });
  }

  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<EvtPipeControl> control;
  PoolMixer* mixer = nullptr;
  ref<ZelSinkMixAud> sink;
};

}  // namespace soundtest
