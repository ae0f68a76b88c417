#include "plugin/module.h"

namespace kv::plugin {

ModuleList& GetModules()
{
    static ModuleList modules;
    return modules;
}

Module::Module()
{
    GetModules().push_back(this);
}

Module::~Module()
{
    // Every entry of this object goes, not only the first.
    GetModules().remove(this);
}

}  // namespace kv::plugin
