// A sound file in the player's mixer for as long as a handle holds it.
#include "media/sound/loadedsound.h"

#include "media/sound/tvsoundplayer.h"
#include "media/sound/zelsinkmixaud.h"
#include "runtime/zellog.h"

// The constructor loads the sound file into the player's mixer, and the destructor takes the
// object off the player's loadedM and then unloads the file, with the file id as the key both
// times. Without a mixer the slot work is skipped at both ends.
LoadedSound::LoadedSound(TvSoundPlayer* player, int32_t resource, uint32_t fileId, int32_t format)
    : ZelCore(kOwnerSoundPlayer), nResourceM(resource), nFileIdM(fileId), nFormatM(format), pPlayerM(player) {
  ZelSinkMixAud* mixer = player->Mixer();
  if (!mixer) return;
  ZelStatus s = mixer->LoadSound(static_cast<int32_t>(fileId), player->Volume(), format);
  if (s != kZelOk) ZelLog(0, prierr, "Vismora", "LoadedSound constructor failed: %s", ZelErrorName(s));
}

LoadedSound::~LoadedSound() {
  ZelArray& list = pPlayerM->loadedM;
  const uint32_t self = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
  // The constructor does not add the object to this list, so a sound that was not listed finds no
  // match and removes nothing.
  for (int32_t i = 0; i < list.Count(); i++)
    if (list[i] == self) {
      list.Remove(i, 1);
      break;
    }
  ZelSinkMixAud* mixer = pPlayerM->Mixer();
  if (!mixer) return;
  ZelStatus s = mixer->UnloadSound(static_cast<int32_t>(nFileIdM));
  if (s != kZelOk) ZelLog(0, prierr, "Vismora", "LoadedSound destructor failed: %s", ZelErrorName(s));
}
