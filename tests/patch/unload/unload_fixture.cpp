// A detour in a library of its own, so that a test can unload it as the game unloads the plugin: its
// thunk, its member and the member's data all go with the library.
#include "patch/detour_binding.h"

#ifdef _WIN32
#define FIXTURE_EXPORT extern "C" __declspec(dllexport)
#else
#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace unload_fixture {

struct Owner {
    // The target's result plus one, after `pause` when one is set.
    int OnCall(int value);

    const kv::patch::Hook* hook = nullptr;
    void (*pause)() = nullptr;
};

Owner g_owner;

}  // namespace unload_fixture

DETOUR_BINDING(Fixture, Platform, unload_fixture::Owner, int, int);

int unload_fixture::Owner::OnCall(int value)
{
    if (pause) pause();
    return FixtureDetour::Original(*hook)(value) + 1;
}

// Binds the detour to `hook` (whose trampoline the member calls) and returns the thunk's address.
FIXTURE_EXPORT void* BindFixtureDetour(const kv::patch::Hook* hook, void (*pause)())
{
    unload_fixture::g_owner.hook = hook;
    unload_fixture::g_owner.pause = pause;
    g_FixtureInstance = &unload_fixture::g_owner;
    g_FixtureCallback = &unload_fixture::Owner::OnCall;
    return reinterpret_cast<void*>(FixtureThunk);
}
