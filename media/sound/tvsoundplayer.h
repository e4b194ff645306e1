#pragma once
// TvSoundPlayer: the user interface's sounds. Twenty-one numbered effects
// (key clicks, the error sound, a tone whose pitch follows a signal level)
// loaded once at start, and sounds named in the database, played through a
// five-entry cache, all through the mixing sink at the viewer's volume.
// Without a mixer ("_NO_SFX", or the device did not open) every operation
// keeps the player's own records and nothing plays.
//
// Every public operation takes the player's lock but PlayEffect,
// SetVolume and GetSound, which expect it held, and PlaySound by name,
// which does its database lookup before taking it.
#include <cstdint>

#include "graphics/src/data/resource/resources.h"
#include "media/sound/loadedsound.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class EvtPipeControl;
class ZelSinkMixAud;

// The effects' sounds: type-2 resource items in group 7.
constexpr RmId kRmSoundError = 0x70011;
constexpr RmId kRmSoundUpDown = 0x70012;
constexpr RmId kRmSoundThumbsUp = 0x70013;
constexpr RmId kRmSoundThumbsDown = 0x70014;
constexpr RmId kRmSoundSelect = 0x70015;
constexpr RmId kRmSoundRight = 0x70016;
constexpr RmId kRmSoundLeft = 0x70017;
constexpr RmId kRmSoundKelu = 0x70018;
constexpr RmId kRmSoundDialog = 0x7001B;
constexpr RmId kRmSoundTone = 0x70022;

class TvSoundPlayer : public ZelCore {
 public:
  static constexpr int32_t kHandles = 21;
  static constexpr int32_t kToneHandle = 12;  // effects 13 and 14
  static constexpr int32_t kCacheEntries = 5;
  static constexpr int32_t kMixerSlots = 18;
  static constexpr int32_t kMixerSizeLimit = 128000;
  // The longest sound name a lookup accepts.
  static constexpr int32_t kMaxNameLength = 31;
  static constexpr const char* kSoundPath = "/Resource/Sound/%s";
  static constexpr uint32_t kAttrFormat = 0x310011;
  static constexpr uint32_t kAttrSound = 0x310012;
  static constexpr ZelStatus kBadFormat = 0xffff;

  // Make with operator new(size, pool): the mixer on graph (unless
  // "_NO_SFX" is set), the volume from the database and the effects
  // loaded. REQUIRES: no transaction in this thread.
  TvSoundPlayer(ZelMempool* pool, EvtPipeControl* graph);
  // Empties every handle, then stops the mixer's thread.
  ~TvSoundPlayer() override;

  // Effect 1 to 21 in its mode; nothing when muted, for 13 or 14 without
  // the tone, or for another number. REQUIRES: the lock held.
  void PlayEffect(int32_t effect);
  // The database sound "/Resource/Sound/<name>" through PlaySound(file
  // id); "file not found" when it is missing, its single Format is not 1,
  // it has not exactly one Sound, or the name is no plain name of at most
  // 31 characters (then nothing is looked up). REQUIRES: the lock free.
  void PlaySound(const char* name);
  // Plays the file once through the cache, which keeps the five played
  // most recently. REQUIRES: the lock free, no transaction.
  void PlaySound(uint32_t fileId);
  // Nonzero loads the tone (looped format) into its handle; 0 empties it.
  void EnableTone(int32_t flag);
  // The tone's pitch; nothing without a mixer.
  void SetToneStep(int32_t step);
  // SetVolume with the database's SoundVolume.
  void UpdateVolume();
  // Clamped to 0..100; a change reloads every listed sound at the new
  // volume. REQUIRES: the lock held.
  void SetVolume(int32_t volume);
  void SetEffectsMuted(int32_t flag);
  // Kept for the user interface; nothing here reads it.
  void SetSoundMode(int32_t mode);
  // A new handle on the listed sound of r's file, else on a new one made
  // from r in format, appended to the list. REQUIRES: the lock held.
  ref<Sound> GetSound(RmId r, int32_t format);

  volatile int32_t* Lock() { return &lockM; }
  // For tests and dumps. REQUIRES: the lock held.
  ZelSinkMixAud* Mixer() const { return pMixerM.get(); }
  int32_t Volume() const { return nVolumeM; }
  int32_t SoundMode() const { return nSoundModeM; }
  int32_t CacheCount() const { return cacheM.Count(); }
  uint32_t CachedFileId(int32_t i) const;
  int32_t LoadedCount() const { return loadedM.Count(); }
  LoadedSound* Loaded(int32_t i) const;
  const Sound* Handle(int32_t i) const { return effectsM[i].get(); }

  // Fields in order.
  ref<Sound> effectsM[kHandles];
  ZelCoreArray cacheM;  // of Sound
  ZelTime lastPlayM[kCacheEntries];
  ref<ZelSinkMixAud> pMixerM;
  ref<EvtPipeControl> pGraphM;
  int32_t nVolumeM;
  ZelArray loadedM;  // plain LoadedSound pointers
  int32_t nSoundModeM;
  int32_t nMutedM;
  volatile int32_t lockM;

 private:
  void StartMixer();
  void LoadEffects();
  // Mode: ZelSinkMixAud::Mode.
  void Play(const Sound* handle, int32_t mode);
  // The lookup of the named sound: 0 with *fileId, or why not.
  ZelStatus FindNamed(const char* name, uint32_t* fileId);
  void RemoveCacheEntry(int32_t i);
};

// Under the registered player's lock, PlayEffect; nothing without one.
void PlaySoundEffect(int32_t effect);
// The registered player's EnableTone: effects 13 and 14 play the tone only
// while it is held. Nothing without a player.
void HoldToneSound(int32_t on);
// A new reference to the registered player, or null.
void GetSoundPlayer(ref<TvSoundPlayer>* out);
