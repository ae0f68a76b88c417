#pragma once
// The host's client.dll loaded into the test, as the game has it loaded when the plugin arrives: the
// fix modules find their routines in it by pattern, and tests call those routines as the client does.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>

#include "client/client_services.h"
#include "client/particle_property.h"

class HostClientModule {
public:
    HostClientModule() : handle(dlopen(KV_HOST_CLIENT_PATH, RTLD_NOW | RTLD_LOCAL))
    {
        if (!handle) return;
        createParticle = reinterpret_cast<decltype(createParticle)>(dlsym(handle, "ParticlePropertyCreate"));
        servicesInit = reinterpret_cast<decltype(servicesInit)>(dlsym(handle, "ClientServicesInit"));
    }
    ~HostClientModule()
    {
        if (handle) dlclose(handle);
    }
    HostClientModule(const HostClientModule&) = delete;
    HostClientModule& operator=(const HostClientModule&) = delete;

    bool Loaded() const { return handle && createParticle && servicesInit; }

    // Whether the routine still begins with `bytes`, i.e. carries no patch.
    static bool BeginsWith(const void* routine, const char* bytes, std::size_t count)
    {
        return std::memcmp(routine, bytes, count) == 0;
    }

    void* handle;
    decltype(&ParticlePropertyCreate) createParticle = nullptr;
    decltype(&ClientServicesInit) servicesInit = nullptr;
};
