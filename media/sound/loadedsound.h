#pragma once
// LoadedSound: one sound file the player has put into its mixer, and Sound,
// a counted handle on one. Several handles share a LoadedSound; the mixer
// slot lives as long as some handle holds the LoadedSound.
#include <cstdint>

#include "runtime/zelcore.h"

class TvSoundPlayer;

// The pool owner of the player's objects.
constexpr int32_t kOwnerSoundPlayer = kOwnerExecutive;

class LoadedSound : public ZelCore {
 public:
  // Make with operator new(size, pool). Loads fileId into the player's
  // mixer at the player's volume when there is a mixer; a failure is
  // logged and the object is kept all the same (it then never plays).
  // resource is -1 for a sound made from a file id. REQUIRES: the
  // player's lock held, no transaction in this thread.
  LoadedSound(TvSoundPlayer* player, int32_t resource, uint32_t fileId, int32_t format);
  // Leaves the player's list and frees the mixer's slot. REQUIRES: the
  // player's lock held.
  ~LoadedSound() override;

  int32_t nResourceM;
  uint32_t nFileIdM;
  int32_t nFormatM;
  TvSoundPlayer* pPlayerM;
};

class Sound : public ZelCore {
 public:
  // Make with operator new(size, pool): a new reference on loaded.
  explicit Sound(LoadedSound* loaded) : ZelCore(kOwnerSoundPlayer), pLoadedM(loaded) {}

  ref<LoadedSound> pLoadedM;
};
