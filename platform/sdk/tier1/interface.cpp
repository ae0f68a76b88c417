// This module's interface registry and the factory the module exports over it.
#include "tier1/interface.h"

#include <cstring>

// constinit makes the list head null before any static registration object is constructed, so none
// is lost whatever the order.
constinit InterfaceReg* InterfaceReg::s_pInterfaceRegs = nullptr;

InterfaceReg::InterfaceReg(InstantiateInterfaceFn createFn, const char* name)
    : m_CreateFn(createFn), m_pName(name), m_pNext(s_pInterfaceRegs)
{
    // New entries go at the head, so a later registration of a duplicate name shadows earlier
    // ones.
    s_pInterfaceRegs = this;
}

void* CreateInterface(const char* name, int* returnCode)
{
    for (InterfaceReg* reg = InterfaceReg::s_pInterfaceRegs; reg; reg = reg->m_pNext) {
        if (std::strcmp(reg->m_pName, name) == 0) {
            if (returnCode) *returnCode = IFACE_OK;
            return reg->m_CreateFn();
        }
    }
    if (returnCode) *returnCode = IFACE_FAILED;
    return nullptr;
}

CreateInterfaceFn Sys_GetFactoryThis()
{
    return &CreateInterface;
}
