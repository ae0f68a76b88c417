#pragma once
// Started with "-nosteam", the game has no Steam to talk to, yet one run-once routine of the client
// sets up its Steam services all the same. With that launch option this module turns the routine into
// one that does nothing; without it the module does nothing at all.
#include "patch/hook.h"
#include "plugin/module.h"

namespace kv::modules {

class NoSteam : public plugin::Module {
public:
    bool Load() override;
    void Unload() override;
    const char* GetName() override { return "NoSteam"; }

    // In place of the run-once routine: returns at once, so none of its code runs and the object's
    // "done" byte stays unset.
    void OnClientInit(void* client);

private:
    // Zero-filled: a valid never-enabled hook, which Unload may disable when nothing was hooked.
    kv::patch::Hook clientInitHook{};
};

}  // namespace kv::modules
