// Console objects of this module and their registration with the engine's console.
#include "tier1/convar.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tier0/dbg.h"
#include "tier1/tier1.h"

// This module's console objects in construction order, and whether (and under which identifier)
// the module has registered them. Everything is constant-initialised: console objects are made
// during static initialisation, in whatever order the linker arranged the translation units.
class ConCommandList {
public:
    static void Append(ConCommandBase* object)
    {
        object->m_pNext = nullptr;
        (s_tail ? s_tail->m_pNext : s_head) = object;
        s_tail = object;
    }

    static void Remove(ConCommandBase* object)
    {
        ConCommandBase* previous = nullptr;
        for (ConCommandBase* p = s_head; p; previous = p, p = p->m_pNext) {
            if (p != object) continue;
            (previous ? previous->m_pNext : s_head) = p->m_pNext;
            if (s_tail == p) s_tail = previous;
            return;
        }
    }

    // Hands one object to the accessor, once the module is registered.
    static void Register(ConCommandBase* object)
    {
        if (!s_registered || object->m_bRegistered) return;
        object->AddFlags(s_flags);
        object->m_bRegistered = s_accessor->RegisterConCommandBase(object);
    }

    static void RegisterAll(int flags, IConCommandBaseAccessor* accessor)
    {
        if (!cvar || s_registered) return;
        s_registered = true;
        s_identifier = cvar->AllocateDLLIdentifier();
        s_flags = flags;
        s_accessor = accessor ? accessor : &s_defaultAccessor;
        for (ConCommandBase* p = s_head; p; p = p->m_pNext) Register(p);
    }

    static void UnregisterAll()
    {
        if (!s_registered) return;
        // The identifier must still answer while the engine looks for this module's objects.
        if (cvar) cvar->UnregisterConCommands(s_identifier);
        for (ConCommandBase* p = s_head; p; p = p->m_pNext) p->m_bRegistered = false;
        s_registered = false;
        s_identifier = -1;
        s_accessor = nullptr;
    }

    static void MarkUnregistered(ConCommandBase* object) { object->m_bRegistered = false; }

    static CVarDLLIdentifier_t Identifier() { return s_identifier; }

private:
    class DefaultAccessor final : public IConCommandBaseAccessor {
    public:
        bool RegisterConCommandBase(ConCommandBase* object) override
        {
            cvar->RegisterConCommand(object);
            return true;
        }
    };

    static constinit inline ConCommandBase* s_head = nullptr;
    static constinit inline ConCommandBase* s_tail = nullptr;
    static constinit inline bool s_registered = false;
    static constinit inline CVarDLLIdentifier_t s_identifier = -1;
    static constinit inline int s_flags = 0;
    static constinit inline IConCommandBaseAccessor* s_accessor = nullptr;
    static constinit inline DefaultAccessor s_defaultAccessor{};
};

void ConVar_Register(int flags, IConCommandBaseAccessor* accessor)
{
    ConCommandList::RegisterAll(flags, accessor);
}

void ConVar_Unregister()
{
    ConCommandList::UnregisterAll();
}

// ---------------------------------------------------------------------------------------------
// ConCommandBase

ConCommandBase::ConCommandBase() = default;

ConCommandBase::ConCommandBase(const char* name, const char* helpString, int flags)
{
    CreateBase(name, helpString, flags);
}

ConCommandBase::~ConCommandBase()
{
    Shutdown();
    ConCommandList::Remove(this);
}

void* ConCommandBase::ScalarDeletingDestructor(unsigned int flags)
{
    return kv::msvc::ScalarDeletingDestructor(this, flags);
}

void ConCommandBase::CreateBase(const char* name, const char* helpString, int flags)
{
    m_pszName = name;
    m_pszHelpString = helpString ? helpString : "";
    m_nFlags = flags;
    ConCommandList::Append(this);
    Init();
}

void ConCommandBase::Init()
{
    ConCommandList::Register(this);
}

void ConCommandBase::Shutdown()
{
    if (m_bRegistered && cvar) cvar->UnregisterConCommand(this);
    ConCommandList::MarkUnregistered(this);
}

bool ConCommandBase::IsCommand() const
{
    return true;
}
bool ConCommandBase::IsFlagSet(int flag) const
{
    return (m_nFlags & flag) != 0;
}
void ConCommandBase::AddFlags(int flags)
{
    m_nFlags |= flags;
}
const char* ConCommandBase::GetName() const
{
    return m_pszName;
}
const char* ConCommandBase::GetHelpText() const
{
    return m_pszHelpString;
}
bool ConCommandBase::IsRegistered() const
{
    return m_bRegistered;
}
CVarDLLIdentifier_t ConCommandBase::GetDLLIdentifier() const
{
    return ConCommandList::Identifier();
}

// ---------------------------------------------------------------------------------------------
// ConCommand

ConCommand::ConCommand(const char* name, FnCommandCallbackVoid_t callback, const char* helpString, int flags,
                       FnCommandCompletionCallback completionFunc)
    : m_fnCommandCallbackVoid(callback), m_fnCompletionCallback(completionFunc)
{
    CreateBase(name, helpString, flags);
}

ConCommand::ConCommand(const char* name, FnCommandCallback_t callback, const char* helpString, int flags,
                       FnCommandCompletionCallback completionFunc)
    : m_fnCommandCallback(callback), m_fnCompletionCallback(completionFunc)
{
    CreateBase(name, helpString, flags);
}

ConCommand::ConCommand(const char* name, ICommandCallback* callback, const char* helpString, int flags,
                       ICommandCompletionCallback* completionCallback)
    : m_pCommandCallback(callback), m_pCompletionCallback(completionCallback)
{
    CreateBase(name, helpString, flags);
}

// Unregister while this is still a ConCommand, so the engine never sees a half-destroyed command.
ConCommand::~ConCommand()
{
    Shutdown();
}

void* ConCommand::ScalarDeletingDestructor(unsigned int flags)
{
    return kv::msvc::ScalarDeletingDestructor(this, flags);
}

bool ConCommand::IsCommand() const
{
    return true;
}

void ConCommand::Dispatch(const CCommand& command)
{
    if (m_fnCommandCallback)
        m_fnCommandCallback(command);
    else if (m_pCommandCallback)
        m_pCommandCallback->CommandCallback(command);
    else if (m_fnCommandCallbackVoid)
        m_fnCommandCallbackVoid();
}

int ConCommand::AutoCompleteSuggest(const char* partial,
                                    char commands[COMMAND_COMPLETION_MAXITEMS][COMMAND_COMPLETION_ITEM_LENGTH])
{
    if (m_pCompletionCallback) return m_pCompletionCallback->CommandCompletionCallback(partial, commands);
    if (m_fnCompletionCallback) return m_fnCompletionCallback(partial, commands);
    return 0;
}

bool ConCommand::CanAutoComplete()
{
    return m_pCompletionCallback || m_fnCompletionCallback;
}

// ---------------------------------------------------------------------------------------------
// ConVar

namespace {

// The int reading of a value: truncated towards zero, saturated at the int range (NaN reads 0).
int ToInt(float value)
{
    if (std::isnan(value)) return 0;
    if (value <= static_cast<float>(INT_MIN)) return INT_MIN;
    if (value >= static_cast<float>(INT_MAX)) return INT_MAX;
    return static_cast<int>(value);
}

float ToFloat(const char* text)
{
    return text ? std::strtof(text, nullptr) : 0.0f;
}

}  // namespace

ConVar::ConVar(const char* name, const char* defaultValue, int flags)
{
    Create(name, defaultValue, flags, nullptr, false, 0.0f, false, 0.0f, nullptr);
}

ConVar::ConVar(const char* name, const char* defaultValue, int flags, const char* helpString)
{
    Create(name, defaultValue, flags, helpString, false, 0.0f, false, 0.0f, nullptr);
}

ConVar::ConVar(const char* name, const char* defaultValue, int flags, const char* helpString, bool hasMin, float min,
               bool hasMax, float max)
{
    Create(name, defaultValue, flags, helpString, hasMin, min, hasMax, max, nullptr);
}

ConVar::ConVar(const char* name, const char* defaultValue, int flags, const char* helpString,
               FnChangeCallback_t callback)
{
    Create(name, defaultValue, flags, helpString, false, 0.0f, false, 0.0f, callback);
}

ConVar::ConVar(const char* name, const char* defaultValue, int flags, const char* helpString, bool hasMin, float min,
               bool hasMax, float max, FnChangeCallback_t callback)
{
    Create(name, defaultValue, flags, helpString, hasMin, min, hasMax, max, callback);
}

ConVar::~ConVar()
{
    Shutdown();
}

void* ConVar::ScalarDeletingDestructor(unsigned int flags)
{
    return kv::msvc::ScalarDeletingDestructor(this, flags);
}

void ConVar::Create(const char* name, const char* defaultValue, int flags, const char* helpString, bool hasMin,
                    float min, bool hasMax, float max, FnChangeCallback_t callback)
{
    m_pszDefaultValue = defaultValue ? defaultValue : "";
    StoreString(m_pszDefaultValue);
    m_fValue = ToFloat(m_pszDefaultValue);
    m_nValue = ToInt(m_fValue);
    m_bHasMin = hasMin;
    m_fMinVal = min;
    m_bHasMax = hasMax;
    m_fMaxVal = max;
    m_fnChangeCallback = callback;
    // Registration (now or at ConVar_Register) comes last, when the value is in place.
    CreateBase(name, helpString, flags);
}

bool ConVar::IsFlagSet(int flag) const
{
    return ConCommandBase::IsFlagSet(flag);
}
const char* ConVar::GetName() const
{
    return ConCommandBase::GetName();
}
bool ConVar::IsCommand() const
{
    return false;
}

const char* ConVar::GetString() const
{
    if (IsFlagSet(FCVAR_NEVER_AS_STRING)) return "FCVAR_NEVER_AS_STRING";
    return m_pParent->m_pszString ? m_pParent->m_pszString.get() : "";
}

void ConVar::StoreString(const char* value)
{
    const std::size_t size = std::strlen(value) + 1;
    m_pszString = std::make_unique_for_overwrite<char[]>(size);
    std::memcpy(m_pszString.get(), value, size);
    m_StringLength = static_cast<int>(size);
}

void ConVar::SetValue(const char* value)
{
    m_pParent->InternalSetValue(value);
}
void ConVar::SetValue(float value)
{
    m_pParent->InternalSetFloatValue(value);
}
void ConVar::SetValue(int value)
{
    m_pParent->InternalSetIntValue(value);
}
void ConVar::Revert()
{
    SetValue(m_pszDefaultValue);
}

bool ConVar::GetMin(float& min) const
{
    min = m_fMinVal;
    return m_bHasMin;
}

bool ConVar::GetMax(float& max) const
{
    max = m_fMaxVal;
    return m_bHasMax;
}

void ConVar::InstallChangeCallback(FnChangeCallback_t callback)
{
    m_fnChangeCallback = callback;
}

void ConVar::InternalSetValue(const char* value)
{
    const float oldFloat = m_fValue;
    float newFloat = ToFloat(value);
    char clamped[64];
    if (ClampValue(newFloat)) {
        std::snprintf(clamped, sizeof(clamped), "%f", newFloat);
        value = clamped;
    }
    m_fValue = newFloat;
    m_nValue = ToInt(newFloat);
    ChangeStringValue(value ? value : "", oldFloat);
}

// The numeric setters leave a variable alone when its value would not change, so a change callback
// never runs for a mere reformatting of the same number.
void ConVar::InternalSetFloatValue(float value)
{
    ClampValue(value);
    if (value == m_fValue) return;
    const float oldFloat = m_fValue;
    m_fValue = value;
    m_nValue = ToInt(value);
    char text[64];
    std::snprintf(text, sizeof(text), "%f", value);
    ChangeStringValue(text, oldFloat);
}

void ConVar::InternalSetIntValue(int value)
{
    float asFloat = static_cast<float>(value);
    if (ClampValue(asFloat)) value = ToInt(asFloat);
    if (asFloat == m_fValue && value == m_nValue) return;
    const float oldFloat = m_fValue;
    m_fValue = asFloat;
    m_nValue = value;
    char text[32];
    std::snprintf(text, sizeof(text), "%d", value);
    ChangeStringValue(text, oldFloat);
}

bool ConVar::ClampValue(float& value)
{
    if (m_bHasMin && value < m_fMinVal) {
        value = m_fMinVal;
        return true;
    }
    if (m_bHasMax && value > m_fMaxVal) {
        value = m_fMaxVal;
        return true;
    }
    return false;
}

void ConVar::ChangeStringValue(const char* value, float oldFloatValue)
{
    if (m_pszString && std::strcmp(m_pszString.get(), value) == 0) return;
    const std::unique_ptr<char[]> oldValue = std::move(m_pszString);
    StoreString(value);
    const char* oldText = oldValue ? oldValue.get() : "";
    if (m_fnChangeCallback) m_fnChangeCallback(this, oldText, oldFloatValue);
    if (cvar) cvar->CallGlobalChangeCallbacks(this, oldText, oldFloatValue);
}

// ---------------------------------------------------------------------------------------------
// ConVarRef

ConVarRef::ConVarRef(const char* name)
{
    Init(name, false);
}

ConVarRef::ConVarRef(const char* name, bool ignoreMissing)
{
    Init(name, ignoreMissing);
}

ConVarRef::ConVarRef(IConVar* var) : m_pConVar(var), m_pConVarState(static_cast<ConVar*>(var)) {}

void ConVarRef::Init(const char* name, bool ignoreMissing)
{
    m_pConVarState = cvar && name ? cvar->FindVar(name) : nullptr;
    m_pConVar = m_pConVarState;
    if (!m_pConVarState && !ignoreMissing)
        Warning("ConVarRef %s doesn't point to an existing ConVar\n", name ? name : "(null)");
}

bool ConVarRef::IsFlagSet(int flag) const
{
    return IsValid() && m_pConVar->IsFlagSet(flag);
}
float ConVarRef::GetFloat() const
{
    return IsValid() ? m_pConVarState->GetFloat() : 0.0f;
}
int ConVarRef::GetInt() const
{
    return IsValid() ? m_pConVarState->GetInt() : 0;
}
const char* ConVarRef::GetString() const
{
    return IsValid() ? m_pConVarState->GetString() : "";
}
const char* ConVarRef::GetName() const
{
    return IsValid() ? m_pConVar->GetName() : "";
}
const char* ConVarRef::GetDefault() const
{
    return IsValid() ? m_pConVarState->GetDefault() : "";
}

void ConVarRef::SetValue(const char* value)
{
    if (m_pConVar) m_pConVar->SetValue(value);
}

void ConVarRef::SetValue(float value)
{
    if (m_pConVar) m_pConVar->SetValue(value);
}

void ConVarRef::SetValue(int value)
{
    if (m_pConVar) m_pConVar->SetValue(value);
}
