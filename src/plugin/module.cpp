#include "plugin/module.h"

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
