#pragma once
#include <list>

namespace kv::plugin {

// A feature of the plugin. Each one is a static object that joins the registry when it is constructed,
// so adding a feature needs no list to edit: the plugin loads whatever the registry holds, in order.
class Module {
public:
    Module();
    virtual ~Module();

    // False after a console line saying why (see plugin/log.h); the plugin then reports the module
    // as removed and still unloads it. Unload takes off what Load put in place, also when Load failed
    // half-way, and returns only once no game thread can still be in the module's detours.
    virtual bool Load() = 0;
    virtual void Unload() = 0;
    virtual const char* GetName() = 0;

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
};

// The registry: construction order is load order and unload order. It holds plain pointers to
// static objects and owns none of them.
using ModuleList = std::list<Module*>;

// Created at its first call, which happens inside the first module's constructor, so it outlives
// every module at exit.
ModuleList& GetModules();

}  // namespace kv::plugin
