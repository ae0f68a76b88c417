// A stand-in for the Steam API library: it starts (or refuses to, when told), and answers every
// interface version with an object of its own, except one version that tests may withhold.
#include "steam/steam_api.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

// The one user of the stand-in's session.
constexpr HSteamUser kUser = 1;

// What an interface pointer points at; nobody calls through it.
struct StandInInterface {
    std::string version;
    HSteamUser user;
};

struct State {
    std::mutex mutex;
    std::optional<bool> initOk;  // unset: read KELVARIN_STEAM_INIT at first use
    std::optional<std::string> missing;  // unset: read KELVARIN_STEAM_MISSING at first use
    bool started = false;
    std::uintptr_t initCounter = 0;  // generation of the current start; 0: never started
    std::map<std::pair<HSteamUser, std::string>, std::unique_ptr<StandInInterface>> interfaces;
    std::string requests;

    bool InitAllowed()
    {
        if (!initOk) {
            const char* value = std::getenv("KELVARIN_STEAM_INIT");
            initOk = !(value && std::string(value) == "0");
        }
        return *initOk;
    }

    const std::string& MissingVersion()
    {
        if (!missing) {
            const char* value = std::getenv("KELVARIN_STEAM_MISSING");
            missing = value ? value : "";
        }
        return *missing;
    }

    void* Request(HSteamUser user, const char* version, bool userBound)
    {
        requests += std::string(version ? version : "(null)") + "@" + (userBound ? std::to_string(user) : "-") + ";";
        if (!started || !version || MissingVersion() == version) return nullptr;
        if (userBound && user != 0 && user != kUser) return nullptr;  // not a user of this session
        auto& slot = interfaces[{user, version}];
        if (!slot) slot = std::make_unique<StandInInterface>(StandInInterface{version, user});
        return slot.get();
    }
};

State& GetState()
{
    static State state;
    return state;
}

}  // namespace

bool SteamAPI_InitSafe()
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    if (!state.InitAllowed()) return false;
    if (!state.started) {
        state.started = true;
        ++state.initCounter;
    }
    return true;
}

void SteamAPI_Shutdown()
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    state.started = false;
    state.interfaces.clear();
}

HSteamUser SteamAPI_GetHSteamUser()
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.started ? kUser : 0;
}

void* SteamInternal_CreateInterface(const char* version)
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.Request(0, version, false);
}

void* SteamInternal_FindOrCreateUserInterface(HSteamUser user, const char* version)
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.Request(user, version, true);
}

void* SteamInternal_ContextInit(void* contextInitData)
{
    auto* header = static_cast<SteamContextInitData*>(contextInitData);
    void* context = header + 1;
    std::uintptr_t current;
    {
        State& state = GetState();
        std::lock_guard lock(state.mutex);
        current = state.initCounter;
    }
    // The callback calls back into the accessors, so it runs without the lock.
    if (header->counter != current) {
        header->counter = current;
        header->initCallback(context);
    }
    return context;
}

void SteamStandIn_Configure(bool initOk, const char* missingVersion)
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    state.initOk = initOk;
    state.missing = missingVersion ? missingVersion : "";
    state.requests.clear();
}

const char* SteamStandIn_Requests()
{
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.requests.c_str();
}
