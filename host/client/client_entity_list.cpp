#include "client/client_entity_list.h"

namespace host {

IClientEntity* ClientEntityList::GetClientEntity(int)
{
    return nullptr;
}

}  // namespace host
