/*
 * Builds and takes down a video manager over recording media and tuner links. SetUp makes the
 * globals, the control and the target but no guts; a test calls Make for those. What the target
 * receives is read through Codes, and log lines through Logged. TearDown drops the references
 * before the globals and the volume go.
 */
#include "video/tests/videofixture.h"

#include <cstdlib>

#include "runtime/zelthread.h"

namespace videotest {

std::vector<EvtEvent>& Received() {
  static std::vector<EvtEvent> events;
  return events;
}

void VideoTest::SetUp() {
  GuideVolume::SetUp();
  if (listen) Listen();
  Received().clear();
  if (!ZelThread::Current()) {
    // The registry hangs on the thread group; the cache manager moves with it.
    mainThread = ZelThread::CreateMainThread(pool, "video_test");
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
  }
  ASSERT_EQ(CreateMediaGlobals(), 0);
  control = new (pool) EvtPipeControl();
  target = new (pool) Target(control);
}

void VideoTest::TearDown() {
  // Make handed the guts to the globals, so they are detached there before the reference is
  // dropped. Without Make there is nothing to detach.
  if (guts) {
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    if (globals) globals->SetVideoManager(nullptr);
    guts = nullptr;
  }
  tuner.start = nullptr;
  tuner.fallback = nullptr;
  target = nullptr;
  control = nullptr;
  DestroyMediaGlobals();
  if (mainThread) ZelCore::Unref(mainThread);
  mainThread = nullptr;
  unsetenv("INPUT_COUNT");
  log.reset();
  GuideVolume::TearDown();
}

void VideoTest::Make(int32_t inputs, bool withMedia) {
  setenv("INPUT_COUNT", std::to_string(inputs).c_str(), 1);
  guts = new (pool) TvVideoGuts(pool, control, 0);
  guts->SetLinks(withMedia ? &media : nullptr, &tuner);
  guts->SetSettleWaitMs(0);
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  globals->SetVideoManager(guts);
  guts->CreateInputs();
  // The inputs are enabled with the guts locked; the locker holds until Make returns.
  TvVideoLocker hold(guts);
  for (int32_t id = 0; id < inputs; id++)
    if (In(id)->GetState() == kInputDisabled) In(id)->EnableTuner();
}

ref<DbChannelListItem> VideoTest::Channel(uint32_t number, uint32_t channelFile, bool inGuide) {
  uint32_t words[kDbEntryWords] = {};
  words[kDbEntryFlags] = inGuide ? static_cast<uint32_t>(kDbEntryInGuide) : 0u;
  words[kDbEntryNumber] = number;
  words[kDbEntryChannelFile] = channelFile;
  words[kDbEntryStation] = stationM.idFile;
  return new (pool) DbChannelListItem(0, 0, words, nullptr);
}

std::vector<int> VideoTest::Codes(int32_t session) {
  std::vector<int> out;
  for (const EvtEvent& e : Received())
    if (e.Type() == kEvtVideoSession && static_cast<int32_t>(e.Word(1)) == session) out.push_back(e.SubCode());
  return out;
}

void VideoTest::Listen() {
  if (!log) log = std::make_unique<logtest::BoundSocket>("/dev/log");
}

bool VideoTest::Logged(const std::string& text) {
  if (!log) return false;
  // Drained records are kept in lines, so a later call still finds text that an earlier one read.
  for (const std::string& r : log->Drain(100)) lines.push_back(r);
  for (const std::string& r : lines)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace videotest
