#include "engine/sound/sound_mixer.h"

namespace host {

SoundMixer::SoundMixer()
    : m_mixAsync("snd_mix_async", "1", 0, "Mix sound on a thread of its own instead of the main thread"),
      m_noExtraUpdate("snd_noextraupdate", "0", 0, "Mix sound only once per frame")
{
}

}  // namespace host
