// The media side the guts make on the box: the "mom" pool, the process's
// media records, the media manager with its link, and the sound player.
// Unit tests leave it off and install links of their own.
#include <cstdint>

#include "media/clips/mediaglobals.h"
#include "media/clips/momglobals.h"
#include "media/manager/mediamanager.h"
#include "media/manager/mediamanagerguts.h"
#include "media/sound/tvsoundplayer.h"
#include "mfs/fsstream.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "video/medialink.h"
#include "video/videomanager.h"

namespace {

constexpr uint32_t kMediaPoolBytes = 0x200000;
int32_t boxMediaG = 0;

}  // namespace

void TvVideoGuts::EnableBoxMedia(int32_t on) { boxMediaG = on; }
int32_t TvVideoGuts::FBoxMedia() { return boxMediaG; }

void TvVideoGuts::CreateBoxMedia() {
  // Shared, as the pipeline's forked threads read it, below the main pool.
  uintptr_t at = (ZelMempool::NextAddress() - kMediaPoolBytes - 0x8000) & ~static_cast<uintptr_t>(0x3fff);
  ZelMempool* mom = nullptr;
  ZelStatus status = ZelMempool::CreateShared("mom", kMediaPoolBytes, reinterpret_cast<void*>(at), &mom);
  ZelRtAssert(status == kZelOk && mom != nullptr, "TvVideoGuts: media pool");
  ZelMempool::SetNextAddress(at);
  pMediaPoolM = mom;
  ZelRtAssert(FsMpStream::Start() == kZelOk && InitMOMGlobals() == kZelOk, "TvVideoGuts: media globals");
  // The clip caches' thread pool is the media manager's to start, once it
  // has mapped the board's memory windows: its workers are forked
  // processes and see only what was mapped before they were forked.
  ref<ZelHwCap> hw = new (pPoolM) ZelHwCap();
  int32_t apg = hw->UsesApg();
  ZelRtAssert(SetupMultipleBuf(pPoolM, apg ? 4 : 2, apg ? 0 : 1) == kZelOk, "TvVideoGuts: record cache");
  // The pipeline itself takes the process's pool: its capture rings alone
  // outgrow the media pool's 2 MB.
  ref<MediaManager> media;
  CreateMediaManager(&media, pPoolM, pGraphM, this);
  pGraphM->SetMaster(media.get());
  pOwnMediaLinkM = new (pPoolM) TvMediaManagerLink(media.get(), pPoolM);
  pMediaManagerM = pOwnMediaLinkM;
  ref<TvSoundPlayer> sound = new (pPoolM) TvSoundPlayer(pPoolM, pGraphM);
  pSoundPlayerM = sound.get();
  ref<MediaGlobals> media_globals;
  GetMediaGlobals(&media_globals);
  if (media_globals) media_globals->SetSoundPlayer(sound.get());
}

void TvVideoGuts::DestroyBoxMedia() {
  if (!pOwnMediaLinkM) return;
  ref<MediaGlobals> media_globals;
  GetMediaGlobals(&media_globals);
  if (media_globals) media_globals->SetSoundPlayer(nullptr);
  pSoundPlayerM = nullptr;
  auto* link = static_cast<TvMediaManagerLink*>(pOwnMediaLinkM);
  static_cast<MediaManagerGuts*>(link->Media())->Shutdown();
  pGraphM->SetMaster(nullptr);
  if (pMediaManagerM == pOwnMediaLinkM) pMediaManagerM = nullptr;
  pOwnMediaLinkM = nullptr;
  link->~TvMediaManagerLink();
  operator delete(link, pPoolM);
  ref<MOMGlobals> globals;
  GetMOMGlobals(&globals);
  if (globals) globals->StopThreadPool();
  globals = nullptr;
  ReleaseMOMGlobals();
  FsMpStream::Finish();
  if (pMediaPoolM) pMediaPoolM->~ZelMempool();
  pMediaPoolM = nullptr;
}
