// The player of the interface's sounds: effects loaded once, named sounds
// cached, both played by event through the mixing sink.
#include "media/sound/tvsoundplayer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/config/dbsetupavconfig.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "events/evtpipe.h"
#include "graphics/resourcemanager.h"
#include "media/clips/mediaglobals.h"
#include "media/sound/zelsinkmixaud.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"

namespace {

constexpr const char* kIdent = "TvSoundPlayer";
constexpr const char* kPlayIdent = "TvSoundPlayer::PlaySound";
constexpr int32_t kNoHandle = -1;

// The effects' sounds in the order they are loaded, with their handles.
struct EffectLoad {
  RmId resource;
  int32_t handle;
};
constexpr EffectLoad kEffectLoads[] = {
    {kRmSoundError, 0}, {kRmSoundUpDown, 1}, {0x70019, 2},       {0x7001A, 3},      {kRmSoundThumbsDown, 5},
    {kRmSoundThumbsUp, 4}, {kRmSoundSelect, 6}, {0x7001C, 7},    {kRmSoundRight, 8}, {kRmSoundLeft, 9},
    {kRmSoundKelu, 10}, {kRmSoundDialog, 11}, {0x7001D, 13},     {0x7001F, 14},     {0x70020, 15},
    {0x70021, 16},      {0x7001E, 17},       {0x70023, 18},      {0x70024, 19},
};

// The handle of effect 1..21 (13 and 14 share the tone's), or kNoHandle.
int32_t HandleOf(int32_t effect) {
  if (effect < 1 || effect > 21) return kNoHandle;
  if (effect <= 12) return effect - 1;
  if (effect <= 14) return TvSoundPlayer::kToneHandle;
  return effect - 2;
}

// A sound name another process may send: one path component of bounded
// length, so that it cannot reach outside "/Resource/Sound".
bool PlainName(const char* name) {
  if (!name) return false;
  const size_t n = strnlen(name, TvSoundPlayer::kMaxNameLength + 1);
  if (n == 0 || n > static_cast<size_t>(TvSoundPlayer::kMaxNameLength)) return false;
  if (memchr(name, '/', n)) return false;
  return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

}  // namespace

TvSoundPlayer::TvSoundPlayer(ZelMempool* pool, EvtPipeControl* graph)
    : ZelCore(kOwnerSoundPlayer),
      cacheM(pool, kOwnerZel),
      pGraphM(graph),
      nVolumeM(100),
      loadedM(pool, kOwnerZel),
      nSoundModeM(0),
      nMutedM(0),
      lockM(0) {
  ZelSpinGuard guard(&lockM, true);
  if (!getenv("_NO_SFX")) StartMixer();
  LoadEffects();
}

void TvSoundPlayer::StartMixer() {
  ref<ZelSinkMixAud> mixer = new (Pool()) ZelSinkMixAud(Pool(), pGraphM.get());
  ZelLog(0, prinotice, kIdent, "OLD ZelSinkMixAud Facility");
  if (mixer->Start(kMixerSlots, kMixerSizeLimit) != kZelOk) {
    ZelLog(0, prierr, kIdent, "Error creating SoundFxPlayer");
    return;
  }
  pMixerM = mixer;
  EvtPipeGraph::SendTo(pGraphM.get(), pMixerM.get(), EvtEvent::Make(ZelSinkMixAud::kEvtAccepted));
}

void TvSoundPlayer::LoadEffects() {
  const int32_t volume = GetSoundVolume();
  ZelLog(0, prinotice, kIdent, "loading sounds with volume %d", static_cast<int>(volume));
  SetVolume(volume);
  for (const EffectLoad& e : kEffectLoads) effectsM[e.handle] = GetSound(e.resource, ZelSinkMixAud::kAdpcm);
}

TvSoundPlayer::~TvSoundPlayer() {
  {
    ZelSpinGuard guard(&lockM, true);
    for (ref<Sound>& h : effectsM) h = nullptr;
    cacheM.SetCount(0);
    if (pMixerM) {
      pMixerM->StopThread();
      pMixerM = nullptr;
    }
  }
  pGraphM = nullptr;
}

uint32_t TvSoundPlayer::CachedFileId(int32_t i) const {
  return static_cast<Sound*>(cacheM.Get(i).get())->pLoadedM->nFileIdM;
}

LoadedSound* TvSoundPlayer::Loaded(int32_t i) const {
  return reinterpret_cast<LoadedSound*>(static_cast<uintptr_t>(loadedM.Get(i)));
}

ref<Sound> TvSoundPlayer::GetSound(RmId r, int32_t format) {
  const uint32_t fileId = RmGetFileId(r);
  for (int32_t i = 0; i < loadedM.Count(); i++) {
    LoadedSound* loaded = Loaded(i);
    if (RmGetFileId(static_cast<RmId>(loaded->nResourceM)) == fileId) return new (Pool()) Sound(loaded);
  }
  ref<LoadedSound> loaded = new (Pool()) LoadedSound(this, static_cast<int32_t>(r), fileId, format);
  loadedM.Append(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(loaded.get())));
  return new (Pool()) Sound(loaded.get());
}

void TvSoundPlayer::Play(const Sound* handle, int32_t mode) {
  if (!handle || !handle->pLoadedM || !pMixerM) return;
  const int32_t fileId = static_cast<int32_t>(handle->pLoadedM->nFileIdM);
  if (!pMixerM->HasSound(fileId)) return;
  EvtEvent e = EvtEvent::Make(ZelSinkMixAud::kEvtPlay);
  e.SetWord(1, static_cast<uint32_t>(fileId));
  e.SetWord(2, static_cast<uint32_t>(mode));
  EvtPipeGraph::SendTo(pGraphM.get(), pMixerM.get(), e);
}

void TvSoundPlayer::PlayEffect(int32_t effect) {
  if (nMutedM) return;
  const int32_t handle = HandleOf(effect);
  if (handle == kNoHandle) return;
  int32_t mode = ZelSinkMixAud::kModeOnce;
  if (effect == 13) mode = ZelSinkMixAud::kModeLoop;
  if (effect == 14) mode = ZelSinkMixAud::kModeStop;
  Play(effectsM[handle].get(), mode);
}

ZelStatus TvSoundPlayer::FindNamed(const char* name, uint32_t* fileId) {
  char path[64];
  snprintf(path, sizeof path, kSoundPath, name);
  ZelMempool* pool = Pool();
  return DbRetryJob(pool, [&]() -> ZelStatus {
    *fileId = 0;
    DbReadOnlyTxnGuard guard;
    ref<DbObject> o;
    if (ZelStatus s = DbDatabase::OpenObject(pool, path, &o)) return s;
    if (o->GetCount(kAttrFormat) == 1 && o->GetInt(kAttrFormat) != ZelSinkMixAud::kAdpcm) return kBadFormat;
    if (o->GetCount(kAttrSound) == 1) *fileId = o->GetFile(kAttrSound);
    return kZelOk;
  });
}

void TvSoundPlayer::PlaySound(const char* name) {
  uint32_t fileId = 0;
  ZelStatus s = kBadFormat;
  char shown[kMaxNameLength + 1] = {};
  if (name) snprintf(shown, sizeof shown, "%s", name);
  if (PlainName(name)) s = FindNamed(name, &fileId);
  ZelLog(0, prinotice, kPlayIdent, "name=%s, fsid=%d", shown, static_cast<int>(fileId));
  if (s == kZelOk && fileId != 0) {
    PlaySound(fileId);
  } else {
    ZelLog(0, prinotice, kPlayIdent, "file not found");
  }
}

void TvSoundPlayer::RemoveCacheEntry(int32_t i) {
  cacheM.Remove(i, 1);
  for (int32_t j = i; j + 1 < kCacheEntries; j++) lastPlayM[j] = lastPlayM[j + 1];
  lastPlayM[kCacheEntries - 1] = ZelTime();
}

void TvSoundPlayer::PlaySound(uint32_t fileId) {
  ZelSpinGuard guard(&lockM, true);
  ZelLog(0, prinotice, kPlayIdent, "Alt Sound count=%d", static_cast<int>(cacheM.Count()));
  for (int32_t i = 0; i < cacheM.Count(); i++) {
    const Sound* entry = static_cast<Sound*>(cacheM.Get(i).get());
    if (entry->pLoadedM->nFileIdM != fileId) continue;
    ZelLog(0, prinotice, kPlayIdent, "Sound present (fsid=%d)", static_cast<int>(fileId));
    Play(entry, ZelSinkMixAud::kModeOnce);
    lastPlayM[i].SetNow();
    return;
  }
  if (cacheM.Count() > kCacheEntries - 1) {
    ZelLog(0, prinotice, kPlayIdent, "Search for sound to delete");
    ZelTime now;
    now.SetNow();
    int32_t oldest = 0;
    for (int32_t i = 1; i < cacheM.Count(); i++)
      if ((now - lastPlayM[i]).Value() > (now - lastPlayM[oldest]).Value()) oldest = i;
    ZelLog(0, prinotice, kPlayIdent, "Oldest sound is index %d", static_cast<int>(oldest));
    RemoveCacheEntry(oldest);
  }
  ZelLog(0, prinotice, kPlayIdent, "Adding sound: before cnt=%d", static_cast<int>(cacheM.Count()));
  ref<LoadedSound> loaded = new (Pool()) LoadedSound(this, -1, fileId, ZelSinkMixAud::kAdpcm);
  ref<Sound> handle = new (Pool()) Sound(loaded.get());
  cacheM.Append(handle.get());
  ZelLog(0, prinotice, kPlayIdent, "Adding sound: after cnt=%d", static_cast<int>(cacheM.Count()));
  Play(handle.get(), ZelSinkMixAud::kModeOnce);
  lastPlayM[cacheM.Count() - 1].SetNow();
  ZelLog(0, prinotice, kPlayIdent, "playing new sound");
}

void TvSoundPlayer::EnableTone(int32_t flag) {
  ZelSpinGuard guard(&lockM, true);
  effectsM[kToneHandle] = flag ? GetSound(kRmSoundTone, ZelSinkMixAud::kCyclic) : nullptr;
}

void TvSoundPlayer::SetToneStep(int32_t step) {
  ZelSpinGuard guard(&lockM, true);
  if (pMixerM) pMixerM->SetLoopStep(step);
}

void TvSoundPlayer::UpdateVolume() {
  const int32_t volume = GetSoundVolume();
  ZelSpinGuard guard(&lockM, true);
  SetVolume(volume);
}

void TvSoundPlayer::SetVolume(int32_t volume) {
  if (volume < 0) volume = 0;
  if (volume > 100) volume = 100;
  if (volume == nVolumeM) return;
  nVolumeM = volume;
  if (!pMixerM) return;
  for (int32_t i = 0; i < loadedM.Count(); i++) {
    const LoadedSound* loaded = Loaded(i);
    const int32_t fileId = static_cast<int32_t>(loaded->nFileIdM);
    pMixerM->UnloadSound(fileId);
    ZelStatus s = pMixerM->LoadSound(fileId, nVolumeM, loaded->nFormatM);
    if (s != kZelOk) ZelLog(0, prierr, "Vismora", "LoadedSound constructor failed: %s", ZelErrorName(s));
  }
}

void TvSoundPlayer::SetEffectsMuted(int32_t flag) {
  ZelSpinGuard guard(&lockM, true);
  nMutedM = flag;
}

void TvSoundPlayer::SetSoundMode(int32_t mode) {
  ZelSpinGuard guard(&lockM, true);
  nSoundModeM = mode;
}

void GetSoundPlayer(ref<TvSoundPlayer>* out) {
  *out = nullptr;
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  if (!globals) return;
  ref<ZelCore> player;
  globals->GetSoundPlayer(&player);
  *out = static_cast<TvSoundPlayer*>(player.get());
}

void PlaySoundEffect(int32_t effect) {
  ref<TvSoundPlayer> player;
  GetSoundPlayer(&player);
  if (!player) return;
  ZelSpinGuard guard(player->Lock(), true);
  player->PlayEffect(effect);
}

void HoldToneSound(int32_t on) {
  ref<TvSoundPlayer> player;
  GetSoundPlayer(&player);
  if (player) player->EnableTone(on);
}
