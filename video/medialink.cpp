// The guts' link to the process's media manager.
#include "video/medialink.h"

#include "media/clips/mediaclip.h"
#include "video/outputstate.h"

namespace {

// Passes the guts' calls on to the media manager and converts the arguments on the way. File ids
// become ClipFileEntry objects made in the link's pool, a recording's object id is split into its
// file and subobject words, and position reports are wrapped in TvClipPositions so that they can
// travel as plain ZelCore references. Results come back in the guts' own types, with 0 where the
// manager's call yields no status to pass on. At the end, TvVideoMediaLink keeps a small fixed
// table of key and value pairs that does not involve the manager.
uint32_t Word0(DbObjId id) { return id.idFile; }
int32_t Word1(DbObjId id) { return id.idSubobject; }

}  // namespace

TvMediaManagerLink::TvMediaManagerLink(MediaManager* media, ZelMempool* pool) : pMediaM(media), pPoolM(pool) {}

TvMediaManagerLink::~TvMediaManagerLink() = default;

// Only the first file is used: {812, 813} gives an entry for 812. An empty array gives an entry
// with id 0, not a null reference.
ref<ClipFileEntry> TvMediaManagerLink::Entry(const ZelArray& files) const {
  return new (pPoolM) ClipFileEntry(files.Count() > 0 ? files.Get(0) : 0);
}

// Unlike Entry, this converts the whole array and keeps its order.
int32_t TvMediaManagerLink::Initialize(const ZelArray& files, ZelTime window) {
  ZelCoreArray entries(pPoolM, kOwnerMom);
  for (int32_t i = 0; i < files.Count(); i++) entries.Append(new (pPoolM) ClipFileEntry(files.Get(i)));
  return pMediaM->Initialize(&entries, window);
}

// The manager takes a pointer, and this one points at the parameter, so it is valid only during
// the call.
void TvMediaManagerLink::SetWideScreen(int32_t flag) { pMediaM->SetWideScreen(&flag, 0); }
void TvMediaManagerLink::StartOutputs() { pMediaM->StartOutputs(); }

void TvMediaManagerLink::Heartbeat() {
  // Straight to the element, so its own heartbeat runs in the guts' thread.
  EvtPipeGraph::SendTo(pMediaM->Control(), pMediaM.get(), EvtEvent::Make(22));
}

void TvMediaManagerLink::SetPriorityThread(ZelThread* thread) { pMediaM->SetPriorityThread(thread); }

void TvMediaManagerLink::ActivateInput(int32_t input) { pMediaM->ActivateInput(input); }
void TvMediaManagerLink::IdleInput(int32_t input) { pMediaM->IdleInput(input); }
int32_t TvMediaManagerLink::GetSignalState(int32_t input) { return pMediaM->IsSourceLocked(input); }

// The recording's id goes over as two separate words; the file word is unsigned in DbObjId and is
// cast to the signed type passed here.
int32_t TvMediaManagerLink::StartRecording(const ZelArray& files, DbObjId recording, int32_t input) {
  return pMediaM->StartRecording(Entry(files), static_cast<int32_t>(Word0(recording)), Word1(recording), input);
}

int32_t TvMediaManagerLink::SwitchRecording(ref<ZelCore>* positions, const ZelArray& files, DbObjId recording,
                                            int32_t input) {
  // The manager fills the report inside this holder. The holder is handed out whatever the status,
  // so the caller must look at the status before relying on the positions.
  ref<TvClipPositions> report = new (pPoolM) TvClipPositions(pPoolM);
  int32_t status = pMediaM->SwitchRecordFile(&report->reportM, Entry(files), static_cast<int32_t>(Word0(recording)),
                                             Word1(recording), input);
  *positions = report.get();
  return status;
}

// The manager's result is not passed on: the caller gets 0 and the report.
int32_t TvMediaManagerLink::StopRecording(ref<ZelCore>* positions, int32_t input) {
  ref<TvClipPositions> report = new (pPoolM) TvClipPositions(pPoolM);
  pMediaM->StopRecording(&report->reportM, input);
  *positions = report.get();
  return 0;
}

int32_t TvMediaManagerLink::ConvertCacheToRecording(const ZelArray& files, DbObjId recording, int32_t input) {
  return pMediaM->ConvertCacheToRecording(Entry(files), static_cast<int32_t>(Word0(recording)), Word1(recording),
                                          input);
}

// Returns 0 in every case, so the result says nothing about the flush itself.
int32_t TvMediaManagerLink::FlushRecording(int32_t input) {
  pMediaM->FlushRecordTarget(input);
  return 0;
}

int32_t TvMediaManagerLink::AddLiveFile(int32_t fileId, int32_t input) {
  return pMediaM->AddLiveFile(new (pPoolM) ClipFileEntry(static_cast<uint32_t>(fileId)), input);
}

int32_t TvMediaManagerLink::AddRecordFile(int32_t fileId, int32_t input) {
  return pMediaM->AddRecordFile(new (pPoolM) ClipFileEntry(static_cast<uint32_t>(fileId)), input);
}

int32_t TvMediaManagerLink::RemoveWrittenLiveFile(int32_t* fileId, int32_t input) {
  // A separate unsigned variable, because the manager writes an unsigned id while the guts use
  // signed ones. It starts at 0, so the caller gets 0 if the manager writes nothing.
  uint32_t fsid = 0;
  int32_t status = pMediaM->RemoveWrittenLiveFile(&fsid, input);
  *fileId = static_cast<int32_t>(fsid);
  return status;
}

// Works like RemoveWrittenLiveFile: the id is copied out before the status is returned, whatever
// that status is.
int32_t TvMediaManagerLink::RemoveUnwrittenLiveFile(int32_t* fileId, int32_t input) {
  uint32_t fsid = 0;
  int32_t status = pMediaM->RemoveUnwrittenLiveFile(&fsid, input);
  *fileId = static_cast<int32_t>(fsid);
  return status;
}

// The report must be a TvClipPositions, such as the ones SwitchRecording and StopRecording hand
// out. The cast is not checked, so another type or null is undefined behaviour.
int32_t TvMediaManagerLink::GetLivePosition(ZelCore* report, int32_t input) {
  pMediaM->GetLiveCacheInfo(&static_cast<TvClipPositions*>(report)->reportM, input);
  return 0;
}

// Has the same precondition on the report as GetLivePosition, and likewise returns 0 in every
// case.
int32_t TvMediaManagerLink::GetRecordPosition(ZelCore* report, int32_t input) {
  pMediaM->GetRecordInfo(&static_cast<TvClipPositions*>(report)->reportM, input);
  return 0;
}

// Wraps the id in an entry and has the manager test that file; keptMs goes straight through for
// the manager to fill in.
int32_t TvMediaManagerLink::CloseOutRecordingFile(int32_t fileId, int32_t* keptMs) {
  return pMediaM->TestClipFile(new (pPoolM) ClipFileEntry(static_cast<uint32_t>(fileId)), keptMs);
}

void TvMediaManagerLink::PlayLive(int32_t jumpToLive, int32_t paused, int32_t input) {
  pMediaM->PlayLive(jumpToLive, paused, input);
}

// The caller's file list is passed on as it is. The output comes first here but last in
// PlayRecordingLooped, and both are plain integers, so the compiler does not catch a swap.
int32_t TvMediaManagerLink::PlayRecording(int32_t output, ZelCoreArray* files, DbObjId recording, int32_t sessionId,
                                          ZelTime start, int32_t value) {
  return pMediaM->PlayFiles(output, files, static_cast<int32_t>(Word0(recording)), Word1(recording), sessionId, start,
                            value);
}

int32_t TvMediaManagerLink::PlayRecordingLooped(ZelCoreArray* files, DbObjId recording, int32_t sessionId,
                                                int32_t output) {
  return pMediaM->PlayLooped(files, static_cast<int32_t>(Word0(recording)), Word1(recording), sessionId, output);
}

int32_t TvMediaManagerLink::PlayClips(ZelCoreArray* clips, ZelCoreArray* followOn, int32_t value, int32_t sessionId) {
  return pMediaM->PlayClips(clips, followOn, value, sessionId);
}

void TvMediaManagerLink::SetBlank(int32_t videoBlack, int32_t force, int32_t soundOn, int32_t output) {
  pMediaM->SetBlank(videoBlack, force, soundOn, output);
}

int32_t TvMediaManagerLink::GetPlayTimes(TvOutputPosition* out, int32_t output) {
  // Zeroed first, so fields the manager leaves alone reach the caller as 0. The output is written
  // even when the status is a failure, and its last field is 0 in every case.
  PlayTimes times{};
  int32_t status = pMediaM->GetPlayTimes(&times, output);
  *out = TvOutputPosition{DbObjId{static_cast<uint32_t>(times.nWord0M), times.nWord1M}, times.tCurrentM.Value(),
                          times.tBeginM.Value(), times.tEndM.Value(), times.fLiveM, 0};
  return status;
}

void TvMediaManagerLink::SetPlaySpeed(int32_t speed, int32_t output) { pMediaM->SetPlaySpeed(speed, output); }
int32_t TvMediaManagerLink::GetPlaySpeed(int32_t output) { return pMediaM->GetPlaySpeed(output); }
void TvMediaManagerLink::JumpToBeginning(int32_t output) { pMediaM->JumpToBeginning(output); }
void TvMediaManagerLink::JumpToLive(int32_t output) { pMediaM->JumpToLive(output); }
void TvMediaManagerLink::JumpToTime(ZelTime position, int32_t output) { pMediaM->JumpToTime(position, output); }
void TvMediaManagerLink::SkipBy(ZelTime offset, int32_t output) { pMediaM->SkipBy(offset, output); }
void TvMediaManagerLink::StepForward(int32_t output) { pMediaM->StepForward(output); }
void TvMediaManagerLink::StepBackward(int32_t output) { pMediaM->StepBackward(output); }
void TvMediaManagerLink::SetAspectMode(int32_t mode, int32_t output) { pMediaM->SetAspectMode(mode, output); }

void TvMediaManagerLink::ResetTags(int32_t output) { pMediaM->ResetTags(output); }

int32_t TvMediaManagerLink::SetWindow(int32_t a, int32_t b, int32_t output) {
  // The two values are the window's width and height.
  MMgrRect rect{0, 0, a, b};
  // The window is placed at the origin: 360 and 240 give the rectangle 0, 0, 360, 240.
  return pMediaM->SetWindow(rect, 0, output);
}

// Neither has a counterpart in the media manager; the guts keep the flag.
void TvMediaManagerLink::SetOutputSwitch(int32_t) {}
void TvMediaManagerLink::SetHook(ZelCore*) {}

void TvMediaManagerLink::SetStandby(int32_t flag) { pMediaM->SetStandby(flag); }
void TvMediaManagerLink::SetUserSource(ZelCore*) {}

int32_t TvMediaManagerLink::GetOutputStatusA(int32_t output) { return pMediaM->GetOutputStatusA(output); }
int32_t TvMediaManagerLink::GetAudioMode(int32_t selector, int32_t output) {
  return pMediaM->GetAudioMode(selector, output);
}
int32_t TvMediaManagerLink::GetOutputStatusB(int32_t output) { return pMediaM->GetOutputStatusB(output); }

void TvMediaManagerLink::SetRfChannel(int32_t channel, int32_t output) { pMediaM->SetRfChannel(channel, output); }
int32_t TvMediaManagerLink::SetAudioMode(int32_t mode, int32_t selector, int32_t output) {
  return pMediaM->SetAudioMode(mode, selector, output);
}

// What this starts on the output is the manager's caption test feed.
void TvMediaManagerLink::RequestOutputMode(int32_t output) { pMediaM->StartCaptionTestFeed(output); }

void TvMediaManagerLink::Dump(ZelDumper* dumper) { pMediaM->Dump(dumper); }

// The pointer is borrowed; the link's own reference keeps the element alive.
EvtPipeElem* TvMediaManagerLink::Element() { return pMediaM.get(); }

ZelStatus TvMediaManagerLink::PostToSourceDeferred(int32_t input, const EvtEvent& record) {
  return pMediaM->PostToSourceDeferred(input, record);
}

// Key 0 marks a free slot, so it cannot be stored. With the keys 4, 0, 9 in the table, setting 9
// overwrites the value in slot 2, while setting 5 takes slot 1.
void TvVideoMediaLink::SetMediaProperty(int32_t key, int32_t value) {
  if (key == 0) return;
  int32_t free = -1;
  for (int32_t i = 0; i < kMediaProperties; i++) {
    if (aPropertyKeysM[i] == key) {
      aPropertyValuesM[i] = value;
      return;
    }
    // Remembers the first free slot but goes on looking, because the key may sit further along;
    // stopping here could store it twice.
    if (aPropertyKeysM[i] == 0 && free < 0) free = i;
  }
  // In a full table a new key is dropped without a report, while keys already present can still be
  // changed.
  if (free < 0) return;
  aPropertyKeysM[free] = key;
  aPropertyValuesM[free] = value;
}

// An unknown key gives 0, which looks the same as a stored value of 0. Key 0 is answered first,
// since it would otherwise match a free slot.
int32_t TvVideoMediaLink::GetMediaProperty(int32_t key) const {
  if (key == 0) return 0;
  for (int32_t i = 0; i < kMediaProperties; i++)
    if (aPropertyKeysM[i] == key) return aPropertyValuesM[i];
  return 0;
}
