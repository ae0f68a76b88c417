// client.dll: the game's client module. Its CreateInterface serves the client interfaces a plugin
// asks the client factory for, and the host-only simulation and frame work the engine drives; only the
// entity list is called through by plugins.
#include "client/client_entity_list.h"
#include "client/host_client.h"
#include "tier1/interface.h"

namespace kv::host {

namespace {

// Asked for by plugins, called by nothing here; each a distinct object.
struct ClientPlaceholder {
    virtual ~ClientPlaceholder() = default;
};

ClientEntityList g_EntityList;
HostClient g_HostClient;
ClientPlaceholder g_Client;
ClientPlaceholder g_Prediction;
ClientPlaceholder g_LeafSystem;

void* CreateClient()
{
    return &g_Client;
}
void* CreatePrediction()
{
    return &g_Prediction;
}
void* CreateLeafSystem()
{
    return &g_LeafSystem;
}
void* CreateSimulation()
{
    return static_cast<IHostClientSimulation*>(&g_EntityList);
}

}  // namespace

EXPOSE_SINGLE_INTERFACE_GLOBALVAR(ClientEntityList, IClientEntityList, VCLIENTENTITYLIST_INTERFACE_VERSION,
                                  g_EntityList);
EXPOSE_INTERFACE_FN(CreateClient, IBaseClientDLL, "VClient017");
EXPOSE_INTERFACE_FN(CreatePrediction, IPrediction, "VClientPrediction001");
EXPOSE_INTERFACE_FN(CreateLeafSystem, IClientLeafSystem, "ClientLeafSystem002");
EXPOSE_INTERFACE_FN(CreateSimulation, IHostClientSimulation, HOST_CLIENT_SIMULATION_VERSION);
EXPOSE_SINGLE_INTERFACE_GLOBALVAR(HostClient, IHostClient, HOST_CLIENT_INTERFACE_VERSION, g_HostClient);

}  // namespace kv::host
