/*
 * Looks up a factory version, checking withheld versions before served ones, so withholding wins
 * even for a served version.
 */
#include "engine/interfaces/interface_table.h"

#include "tier1/interface.h"

namespace kv::host {

void* InterfaceTable::Create(const char* version, int* returnCode) const
{
    void* object = nullptr;
    if (version && !m_withheld.contains(version)) {
        auto it = m_served.find(version);
        if (it != m_served.end()) object = it->second;
    }
    // A version served as null still reports failure.
    if (returnCode) *returnCode = object ? IFACE_OK : IFACE_FAILED;
    return object;
}

}  // namespace kv::host
