#include "modules/no_steam.h"

#include "patch/detour_binding.h"
#include "patch/detour_exit.h"
#include "patch/pattern_scanner.h"
#include "plugin/detour_report.h"
#include "tier0/icommandline.h"

namespace kv::modules {

using kv::patch::FindPattern;

namespace {

// push rbx; sub rsp, 20h; cmp byte [rcx+118h], 0; mov rbx, rcx; jnz <rest>; mov byte [rcx+118h], 1.
// The jump distance varies between client builds. The hook takes the first 16 bytes (2+4+7+3), and
// none of them addresses memory relative to the instruction pointer.
constexpr const char* kClientInitPattern = "40 53 48 83 EC 20 80 B9 18 01 00 00 00 48 8B D9 75 ?? C6 81 18 01 00 00 01";
constexpr const char* kClientInitRoutine = "the client's Steam start-up";

}  // namespace

DETOUR_BINDING(ClientInit, Game, NoSteam, void, void* client);

bool NoSteam::Load()
{
    if (CommandLine_Tier0()->CheckParm("-nosteam", nullptr) == nullptr) return true;
    void* target = FindPattern("client.dll", kClientInitPattern, 0, 0);
    return kv::plugin::DetourInPlace(
        GetName(), kClientInitRoutine,
        InstallHook<ClientInitDetour>(clientInitHook, target, &NoSteam::OnClientInit, this));
}

void NoSteam::Unload()
{
    // A client thread still in the detour must be out of it before the library can unload.
    kv::plugin::ReportDetourRemoval(GetName(), kClientInitRoutine, clientInitHook.Disable());
    kv::patch::WaitForDetourCallsToLeave({&clientInitHook});
}

void NoSteam::OnClientInit(void*) {}

}  // namespace kv::modules
