#pragma once
// mediabox's effect 1: the least of the box the sound player needs on the
// tool's fresh volume. The database there, one sound file, the error
// sound's item (0x70011) in resource group 7 of an active software system,
// the resource manager's state of that group, and SoundVolume as the
// database holds it (its default unless set). The player is registered
// where the interface finds it and effect 1 goes through PlaySoundEffect
// as a key press's does; the mixer writes to the decoder simulator's
// "/dev/mixaud2", whose raw record shows what it received.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "db/cache/dbcachemanager.h"
#include "db/config/dbsetupavconfig.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbresourcegroup.h"
#include "db/schema/dbswsystem.h"
#include "events/evtpipe.h"
#include "graphics/resourcefile.h"
#include "graphics/resourcemanager.h"
#include "graphics/src/data/resource/resources.h"
#include "media/clips/mediaglobals.h"
#include "media/sound/tvsoundplayer.h"
#include "mfs/fsfile.h"
#include "mfs/tmtrans.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelstatus.h"

// The sound file: a quarter second of 880 Hz at the mixer's rate, as the
// box stores sounds (big-endian frames of two channels, the first kept).
inline std::string MediaBoxSoundFrames() {
  constexpr int32_t kFrames = 8000;
  std::string out;
  for (int32_t i = 0; i < kFrames; i++) {
    const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 880.0 * i / 32000.0));
    for (int16_t s : {v, int16_t{0}}) {
      out += static_cast<char>(static_cast<uint16_t>(s) >> 8);
      out += static_cast<char>(s & 0xff);
    }
  }
  return out;
}

// A SoundFile's Name (its Format and Sound are the player's).
constexpr uint32_t kMediaBoxSoundName = 0x310010;

// The file and the objects naming it, in one transaction.
inline ZelStatus MediaBoxStoreEffect(ZelMempool* pool) {
  const std::string frames = MediaBoxSoundFrames();
  return DbRetriedTransaction([&](TmTransaction* t) -> ZelStatus {
    uint32_t file = 0;
    ZelStatus s = FsFile::Put(t, frames.data(), static_cast<uint32_t>(frames.size()), &file);
    if (!s) s = FsFile::Ref(t, file);
    ref<DbObject> sound, group, item, system;
    if (!s) s = DbDatabase::CreateObject(pool, kRmSoundFileType, &sound);
    if (s) return s;
    sound->SetStringUtf8(kMediaBoxSoundName, "error");
    sound->SetInt(TvSoundPlayer::kAttrFormat, 1);
    sound->SetFile(kRmSoundFile, file);
    if ((s = DbDatabase::CreateObject(pool, DbResourceGroupBaseData::kTypeCode, &group)) != 0) return s;
    group->SetInt(DbResourceGroupBaseData::kAttrId, static_cast<int32_t>(kRmSoundError & 0xFFFF0000));
    if ((s = DbDatabase::CreateSubobject(pool, kRmItemTypeCode, group, &item)) != 0) return s;
    item->SetInt(kRmItemId, static_cast<int32_t>(kRmSoundError));
    item->SetObject(kRmItemObject, sound);
    group->AddObject(kRmGroupItem, item);
    if ((s = DbDatabase::CreateObject(pool, DbSwSystemBaseData::kTypeCode, &system)) != 0) return s;
    system->SetStringUtf8(DbSwSystemBaseData::kAttrName, "mediabox");
    system->SetInt(DbSwSystemBaseData::kAttrActive, 1);
    system->SetStringUtf8(DbSwSystemBaseData::kAttrResourceChecksum, kRmBuiltInChecksum);
    system->AddObject(DbSwSystemBaseData::kAttrResourceGroup, group);
    return kZelOk;
  });
}

// The largest magnitude among the raw record's big-endian samples from byte
// `from` on.
inline int32_t MediaBoxMixerPeak(long from) {
  FILE* f = fopen(KeluPath("/var/decoder/mixaud2.raw").c_str(), "rb");
  if (!f) return 0;
  int32_t peak = 0;
  if (fseek(f, from, SEEK_SET) == 0) {
    int hi = 0, lo = 0;
    while ((hi = fgetc(f)) != EOF && (lo = fgetc(f)) != EOF) {
      const int32_t v = static_cast<int16_t>(static_cast<uint16_t>(hi << 8 | lo));
      peak = std::max(peak, v < 0 ? -v : v);
    }
  }
  fclose(f);
  return peak;
}

inline long MediaBoxMixerBytes() {
  struct stat st {};
  return stat(KeluPath("/var/decoder/mixaud2.raw").c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// Plays effect 1 with the decoder simulator running; the samples the mixer
// device received for it (0 when none came within five seconds), or -1 when
// the box's part could not be made. *peak: their largest magnitude.
inline long MediaBoxEffectOne(ZelMempool* pool, EvtPipeControl* control, int32_t* peak) {
  *peak = 0;
  DbInitThreadDatabase(pool);
  ref<DbCacheManager> cache;
  DbCacheManager::Create(pool, 0, 0, 0, &cache);
  long samples = -1;
  const RmId groups[] = {kRmSoundError};
  ZelStatus status = cache ? MediaBoxStoreEffect(pool) : 0x40001;
  if (status == 0) status = CreateResourceManagerStateLight(pool, groups, 1);
  if (status == 0 && RmGetFileId(kRmSoundError) == 0) status = 0x4000f;
  const bool globals = status == 0 && CreateMediaGlobals() == 0;
  if (status) {
    fprintf(stderr, "mediabox: the sound player's database: 0x%x\n", static_cast<unsigned>(status));
  } else if (!globals) {
    fprintf(stderr, "mediabox: no media globals\n");
  } else {
    ref<TvSoundPlayer> player = new (pool) TvSoundPlayer(pool, control);
    ref<MediaGlobals> registry;
    GetMediaGlobals(&registry);
    registry->SetSoundPlayer(player.get());
    printf("mediabox: sound player at volume %d, mixer %s\n", static_cast<int>(player->Volume()),
           player->Mixer() ? "started" : "missing");
    const long before = MediaBoxMixerBytes();
    PlaySoundEffect(1);
    // A quarter second at the mixer's rate; the loaded sound is the file's
    // frames, so all of them reach the device once it has played.
    constexpr long kWanted = 8000;
    samples = 0;
    for (int tenth = 0; tenth < 50 && samples < kWanted; tenth++) {
      usleep(100000);
      samples = (MediaBoxMixerBytes() - before) / 2;
    }
    *peak = MediaBoxMixerPeak(before);
    registry->SetSoundPlayer(nullptr);
    registry = nullptr;
    player = nullptr;
  }
  if (globals) DestroyMediaGlobals();
  DestroyResourceManagerState();
  cache = nullptr;
  DbCacheManager::Destroy();
  DbReleaseThreadDatabaseState();
  return samples;
}
