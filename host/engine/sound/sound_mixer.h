#pragma once
// The engine's sound mixer. For now it holds the mixer's settings that the game exposes on the
// console; the mixing itself and its output are not modelled yet.
#include "tier1/convar.h"

namespace host {

class SoundMixer {
public:
    SoundMixer();

    bool MixesAsynchronously() const { return m_mixAsync.GetBool(); }
    bool SkipsExtraUpdates() const { return m_noExtraUpdate.GetBool(); }

private:
    ConVar m_mixAsync;
    ConVar m_noExtraUpdate;
};

}  // namespace host
