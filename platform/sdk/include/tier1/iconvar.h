#pragma once
// What every console variable offers through its interface, and the console flags.
#include "tier0/msvc_abi.h"

// Console object flags (bit values are the engine's, so they mean the same on both sides).
#define FCVAR_NONE 0
#define FCVAR_UNREGISTERED (1 << 0)
#define FCVAR_DEVELOPMENTONLY (1 << 1)
#define FCVAR_GAMEDLL (1 << 2)
#define FCVAR_CLIENTDLL (1 << 3)
#define FCVAR_HIDDEN (1 << 4)
#define FCVAR_PROTECTED (1 << 5)
#define FCVAR_SPONLY (1 << 6)
#define FCVAR_ARCHIVE (1 << 7)
#define FCVAR_NOTIFY (1 << 8)
#define FCVAR_USERINFO (1 << 9)
#define FCVAR_PRINTABLEONLY (1 << 10)
#define FCVAR_UNLOGGED (1 << 11)
#define FCVAR_NEVER_AS_STRING (1 << 12)
#define FCVAR_REPLICATED (1 << 13)
#define FCVAR_CHEAT (1 << 14)
#define FCVAR_DEMO (1 << 16)
#define FCVAR_DONTRECORD (1 << 17)

class IConVar;
class CCommand;

// Called after a variable's value changed, with the value before the change.
using FnChangeCallback_t = void (*)(IConVar* var, const char* oldValue, float oldFloatValue);

class IConVar {
public:
#if KV_GAME_ABI_MSVC
    // The three overloads in MSVC's slot order (the engine declares them as text, float, int).
    virtual void SetValue(int value) = 0;  // 0
    virtual void SetValue(float value) = 0;  // 1
    virtual void SetValue(const char* value) = 0;  // 2
#else
    virtual void SetValue(const char* value) = 0;
    virtual void SetValue(float value) = 0;
    virtual void SetValue(int value) = 0;
#endif
    virtual const char* GetName() const = 0;  // 3
    virtual bool IsFlagSet(int flag) const = 0;  // 4

protected:
    ~IConVar() = default;
};
