// Refers to every function our tier0 declarations import, so that an object file of this lists the
// import names: compiled by clang's MSVC target and by mingw's g++, the two lists must agree.
#include "tier0/dbg.h"
#include "tier0/icommandline.h"
#include "tier0/platform.h"

using AnyFunction = void (*)();

extern AnyFunction const kTier0Imports[];
AnyFunction const kTier0Imports[] = {
    reinterpret_cast<AnyFunction>(&Msg),
    reinterpret_cast<AnyFunction>(&Warning),
    reinterpret_cast<AnyFunction>(&ConMsg),
    reinterpret_cast<AnyFunction>(&ConWarning),
    reinterpret_cast<AnyFunction>(&ConColorMsg),
    reinterpret_cast<AnyFunction>(&Error),
    reinterpret_cast<AnyFunction>(&CommandLine_Tier0),
    reinterpret_cast<AnyFunction>(&SpewOutputFunc),
    reinterpret_cast<AnyFunction>(&GetSpewOutputFunc),
    reinterpret_cast<AnyFunction>(&GetSpewOutputGroup),
    reinterpret_cast<AnyFunction>(&GetSpewOutputLevel),
    reinterpret_cast<AnyFunction>(&GetSpewOutputColor),
    reinterpret_cast<AnyFunction>(&SpewActivate),
};
