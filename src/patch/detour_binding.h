#pragma once
// The binding of one detour: an owner global, a member-function global, and a static thunk with the
// target's exact signature and calling convention that forwards each call to the member on the owner.
//
// One line declares a detour's binding, at namespace scope:
//
//     DETOUR_BINDING(SoundUpdate, Game, AudioCapture, bool, void* self, float frameTime);
//
// which gives g_SoundUpdateInstance (AudioCapture*), g_SoundUpdateCallback (the member pointer),
// SoundUpdateThunk (the thunk's address) and SoundUpdateDetour (the binding type). `Game` is the game's
// routines' convention (GAME_CALL); `Platform` is the platform's own C convention, which is the
// Vulkan entry points' (VKAPI_CALL adds nothing on x86-64). The owner installs and reaches the target:
//
//     InstallHook<SoundUpdateDetour>(soundUpdateHook, target, &AudioCapture::OnSoundUpdate, this);
//     SoundUpdateDetour::Original(soundUpdateHook)(self, frameTime);   // the target's own code
#include "os/windows_api.h"
#include "patch/hook.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace kv::patch {

// What every binding has, whatever its convention: the two globals, and the target's own code through
// the hook's trampoline, typed like the thunk.
template <class Binding, auto& Instance, auto& Callback, class OwnerType>
struct DetourGlobals {
    using Owner = OwnerType;
    using Member = std::remove_cvref_t<decltype(Callback)>;
    static constexpr auto& instance = Instance;
    static constexpr auto& callback = Callback;

    static auto Original(const Hook& hook) { return reinterpret_cast<decltype(&Binding::Thunk)>(hook.GetTrampoline()); }
};

// Runs `call` and comes back to the thunk before returning: the thunk calls its member and never jumps to
// it, so the thunk's return address stays on the stack for as long as the member runs (what
// WaitForDetourCallsToLeave reads). Always inlined into the thunk, and the empty statement after the
// call keeps the call from being the thunk's last act.
template <class Result, class Call>
[[gnu::always_inline]] inline Result CallAndReturnHere(Call&& call)
{
    if constexpr (std::is_void_v<Result>) {
        call();
        __asm__ volatile("" ::: "memory");
    } else {
        Result result = call();
        __asm__ volatile("" ::: "memory");
        return result;
    }
}

// Thunks differ only in their calling convention, which cannot be a template argument; each convention
// has its own template. Arguments pass on unchanged, records by value as records by value.
template <auto& Instance, auto& Callback, class Member = std::remove_cvref_t<decltype(Callback)>>
struct GameDetour;
template <auto& Instance, auto& Callback, class Owner, class Result, class... Args>
struct GameDetour<Instance, Callback, Result (Owner::*)(Args...)>
    : DetourGlobals<GameDetour<Instance, Callback>, Instance, Callback, Owner> {
    static Result GAME_CALL Thunk(Args... args)
    {
        return CallAndReturnHere<Result>([&] { return (Instance->*Callback)(std::forward<Args>(args)...); });
    }
};

template <auto& Instance, auto& Callback, class Member = std::remove_cvref_t<decltype(Callback)>>
struct PlatformDetour;
template <auto& Instance, auto& Callback, class Owner, class Result, class... Args>
struct PlatformDetour<Instance, Callback, Result (Owner::*)(Args...)>
    : DetourGlobals<PlatformDetour<Instance, Callback>, Instance, Callback, Owner> {
    static Result Thunk(Args... args)
    {
        return CallAndReturnHere<Result>([&] { return (Instance->*Callback)(std::forward<Args>(args)...); });
    }
};

// The install step of one detour: None when the patch is in place, else why not (a null target, the
// routine's search having found nothing, is TargetNotFound), for the caller to report. Both globals
// are stored before anything is tested, so they hold the new owner and member also when the target is
// null; the globals are written before the patch, so a thread that reaches the thunk through it finds
// them set.
template <class Detour>
HookRefusal InstallHook(Hook& hook, void* target, typename Detour::Member member, typename Detour::Owner* owner)
{
    Detour::instance = owner;
    Detour::callback = member;
    if (target == nullptr) return HookRefusal::TargetNotFound;
    hook = Hook(target, reinterpret_cast<void*>(&Detour::Thunk));
    return hook.EnableOrRefuse();
}

}  // namespace kv::patch

#define DETOUR_BINDING(Name, Convention, Owner, Result, ...)                                                           \
    inline Owner* g_##Name##Instance = nullptr;                                                                        \
    inline Result (Owner::*g_##Name##Callback)(__VA_ARGS__) = nullptr;                                                 \
    using Name##Detour = ::kv::patch::Convention##Detour<g_##Name##Instance, g_##Name##Callback>;                      \
    inline constexpr auto Name##Thunk = &Name##Detour::Thunk
