// client.dll: the game's client module. Its CreateInterface serves the client interfaces a plugin
// asks the client factory for; only the entity list is called through.
#include "client/client_entity_list.h"
#include "tier1/interface.h"

namespace {

// Asked for by plugins, called by nothing here; each a distinct object.
struct ClientPlaceholder {
    virtual ~ClientPlaceholder() = default;
};

host::ClientEntityList g_EntityList;
ClientPlaceholder g_Client;
ClientPlaceholder g_Prediction;
ClientPlaceholder g_LeafSystem;

void* CreateClient() { return &g_Client; }
void* CreatePrediction() { return &g_Prediction; }
void* CreateLeafSystem() { return &g_LeafSystem; }

}  // namespace

EXPOSE_SINGLE_INTERFACE_GLOBALVAR(ClientEntityList, IClientEntityList, VCLIENTENTITYLIST_INTERFACE_VERSION,
                                  g_EntityList);
EXPOSE_INTERFACE_FN(CreateClient, IBaseClientDLL, "VClient017");
EXPOSE_INTERFACE_FN(CreatePrediction, IPrediction, "VClientPrediction001");
EXPOSE_INTERFACE_FN(CreateLeafSystem, IClientLeafSystem, "ClientLeafSystem002");
