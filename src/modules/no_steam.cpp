#include "modules/no_steam.h"

#include "patch/detour_binding.h"
#include "patch/pattern_scanner.h"
#include "tier0/icommandline.h"

namespace kv::modules {

using kv::patch::FindPattern;

namespace {

// push rbx; sub rsp, 20h; cmp byte [rcx+118h], 0; mov rbx, rcx; jnz <rest>; mov byte [rcx+118h], 1.
// The jump distance varies between client builds. The hook takes the first 16 bytes (2+4+7+3), and
// none of them addresses memory relative to the instruction pointer.
constexpr const char* kClientInitPattern = "40 53 48 83 EC 20 80 B9 18 01 00 00 00 48 8B D9 75 ?? C6 81 18 01 00 00 01";

}  // namespace

DETOUR_BINDING(ClientInit, Game, NoSteam, void, void* client);

bool NoSteam::Load()
{
    if (CommandLine_Tier0()->CheckParm("-nosteam", nullptr) == nullptr) return true;
    void* target = FindPattern("client.dll", kClientInitPattern, 0, 0);
    return InstallHook<ClientInitDetour>(clientInitHook, target, &NoSteam::OnClientInit, this) != 0;
}

void NoSteam::Unload()
{
    clientInitHook.Disable();
}

void NoSteam::OnClientInit(void*) {}

}  // namespace kv::modules
