// Console objects of this module and their registration with the engine's console.
#include "tier1/convar.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "tier0/dbg.h"
#include "tier1/tier1.h"

namespace kv::sdk {

// This module's console objects in construction order, and whether (and under which identifier)
// the module has registered them. The list is kept apart from the objects' m_pNext, which belongs
// to the engine's console once an object is registered: the console links the object into its own
// list through it, nulls it when it already had the name, and nulls it again when it lets the
// object go. A list through m_pNext would end at the first object registered, and be empty after
// an unload.
class ConCommandList {
public:
    // Called for every console object this module constructs; the list order is the order
    // RegisterAll offers them in.
    static void Append(ConCommandBase* object)
    {
        // The link is cleared here because the engine's console owns it once the object is
        // registered.
        object->m_pNext = nullptr;
        Objects().push_back(object);
    }

    // Called from the base destructor, so a destroyed object leaves the list and RegisterAll never
    // reaches it.
    static void Remove(ConCommandBase* object) { std::erase(Objects(), object); }

    // Hands one object to the accessor, once the module is registered.
    static void Register(ConCommandBase* object)
    {
        // Before ConVar_Register an object only waits in the list for RegisterAll, and an object
        // already registered is not offered again.
        if (!s_registered || object->m_bRegistered) return;
        // The module-wide flags given to ConVar_Register are OR-ed into each object registered,
        // including objects constructed afterwards.
        object->AddFlags(s_flags);
        // m_bRegistered records the accessor's answer, which decides whether Shutdown later asks
        // the console to let the object go.
        object->m_bRegistered = s_accessor->RegisterConCommandBase(object);
    }

    static void RegisterAll(int flags, IConCommandBaseAccessor* accessor)
    {
        // The console must be connected through ConnectTier1Libraries; while registered, a second
        // call does nothing and the first call's flags and accessor stay.
        if (!cvar || s_registered) return;
        s_registered = true;
        // One identifier for the whole module, taken from the console at each registration; every
        // object reports it through GetDLLIdentifier.
        s_identifier = cvar->AllocateDLLIdentifier();
        s_flags = flags;
        // Null selects the built-in accessor.
        s_accessor = accessor ? accessor : &s_defaultAccessor;
        // A copy: an accessor may make or destroy console objects.
        const std::vector<ConCommandBase*> objects = Objects();
        for (ConCommandBase* object : objects) Register(object);
    }

    static void UnregisterAll()
    {
        if (!s_registered) return;
        // The identifier must still answer while the engine looks for this module's objects.
        if (cvar) cvar->UnregisterConCommands(s_identifier);
        // Objects the console did not link (their name was taken) are not in its list: they are
        // let go here all the same.
        for (ConCommandBase* object : Objects()) object->m_bRegistered = false;
        // Resetting these lets a later ConVar_Register start over with a new identifier, flags and
        // accessor.
        s_registered = false;
        s_identifier = -1;
        s_accessor = nullptr;
    }

    // Used by Shutdown so that IsRegistered answers false afterwards and a second Shutdown asks
    // nothing of the console.
    static void MarkUnregistered(ConCommandBase* object) { object->m_bRegistered = false; }

    static CVarDLLIdentifier_t Identifier() { return s_identifier; }

private:
    class DefaultAccessor final : public IConCommandBaseAccessor {
    public:
        // Hands the object to the console and counts it registered without any other check.
        bool RegisterConCommandBase(ConCommandBase* object) override
        {
            cvar->RegisterConCommand(object);
            return true;
        }
    };

    // Made by the first object that joins it, so it outlives every console object with static
    // storage.
    static std::vector<ConCommandBase*>& Objects()
    {
        static std::vector<ConCommandBase*> objects;
        return objects;
    }

    static constinit inline bool s_registered = false;
    static constinit inline CVarDLLIdentifier_t s_identifier = -1;
    static constinit inline int s_flags = 0;
    static constinit inline IConCommandBaseAccessor* s_accessor = nullptr;
    // constinit sets this state before any dynamic initialisation, so an object constructed during
    // another file's static initialisation finds the state settled, including the -1 identifier.
    static constinit inline DefaultAccessor s_defaultAccessor{};
};

}  // namespace kv::sdk

using kv::sdk::ConCommandList;

// Registers every console object of the module, and from then on each new object as it is
// constructed.
void ConVar_Register(int flags, IConCommandBaseAccessor* accessor)
{
    ConCommandList::RegisterAll(flags, accessor);
}

// Unregisters the module's objects; a later ConVar_Register may register them again.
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
    // A ConCommand or ConVar destructor has already called Shutdown, which cleared m_bRegistered,
    // so this second call asks nothing of the console.
    Shutdown();
    ConCommandList::Remove(this);
}

#if KV_GAME_ABI_MSVC
// Under the MSVC game ABI the engine calls this slot with the flags of MSVC's scalar deleting
// destructor, and kv::msvc::ScalarDeletingDestructor acts on them.
void* ConCommandBase::ScalarDeletingDestructor(unsigned int flags)
{
    return kv::msvc::ScalarDeletingDestructor(this, flags);
}
#endif

void ConCommandBase::CreateBase(const char* name, const char* helpString, int flags)
{
    m_pszName = name;
    // A null help text is stored as empty, so GetHelpText never answers null.
    m_pszHelpString = helpString ? helpString : "";
    m_nFlags = flags;
    // The object joins the list before any registration attempt, so RegisterAll can reach it
    // whether or not the module is already registered.
    ConCommandList::Append(this);
    // Called from the derived constructor, so a ConVar reaches its own Init, which registers
    // through the base.
    Init();
}

void ConCommandBase::Init()
{
    ConCommandList::Register(this);
}

void ConCommandBase::Shutdown()
{
    // Only an object the console accepted is handed back; the cvar check covers a console that is
    // already disconnected.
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
    // Every object of the module shares the module's identifier, which is -1 while the module is
    // unregistered.
    return ConCommandList::Identifier();
}

// ---------------------------------------------------------------------------------------------
// ConCommand

ConCommand::ConCommand(const char* name, FnCommandCallbackVoid_t callback, const char* helpString, int flags,
                       FnCommandCompletionCallback completionFunc)
    : m_fnCommandCallbackV1(callback), m_fnCompletionCallback(completionFunc),
      m_bHasCompletionCallback(completionFunc != nullptr), m_bUsingNewCommandCallback(false),
      m_bUsingCommandCallbackInterface(false)
{
    // The callback fields are set in the initialiser list, so the command is complete before
    // CreateBase may register it.
    CreateBase(name, helpString, flags);
}

ConCommand::ConCommand(const char* name, FnCommandCallback_t callback, const char* helpString, int flags,
                       FnCommandCompletionCallback completionFunc)
    : m_fnCommandCallback(callback), m_fnCompletionCallback(completionFunc),
      m_bHasCompletionCallback(completionFunc != nullptr), m_bUsingNewCommandCallback(true),
      m_bUsingCommandCallbackInterface(false)
{
    CreateBase(name, helpString, flags);
}

ConCommand::ConCommand(const char* name, ICommandCallback* callback, const char* helpString, int flags,
                       ICommandCompletionCallback* completionCallback)
    : m_pCommandCallback(callback), m_pCommandCompletionCallback(completionCallback),
      m_bHasCompletionCallback(completionCallback != nullptr), m_bUsingNewCommandCallback(false),
      m_bUsingCommandCallbackInterface(true)
{
    CreateBase(name, helpString, flags);
}

// Unregister while this is still a ConCommand, so the engine never sees a half-destroyed command.
ConCommand::~ConCommand()
{
    Shutdown();
}

bool ConCommand::IsCommand() const
{
    return true;
}

void ConCommand::Dispatch(const CCommand& command)
{
    // The interface flag is checked first. Otherwise the new-callback flag passes the command's
    // arguments, and without either flag the callback with no arguments runs; a null callback does
    // nothing.
    if (m_bUsingCommandCallbackInterface) {
        if (m_pCommandCallback) m_pCommandCallback->CommandCallback(command);
    } else if (m_bUsingNewCommandCallback) {
        if (m_fnCommandCallback) m_fnCommandCallback(command);
    } else if (m_fnCommandCallbackV1) {
        m_fnCommandCallbackV1();
    }
}

int ConCommand::AutoCompleteSuggest(const char* partial, CommandCompletions& commands)
{
    // Suggestions come only from a completion interface; otherwise the answer is 0.
    if (m_bUsingCommandCallbackInterface && m_pCommandCompletionCallback)
        return m_pCommandCompletionCallback->CommandCompletionCallback(partial, commands);
    return 0;
}

bool ConCommand::CanAutoComplete()
{
    // Set in every constructor from whether a completion callback was given.
    return m_bHasCompletionCallback;
}

// ---------------------------------------------------------------------------------------------
// ConVar

namespace {

// The int reading of a value: truncated towards zero, saturated at the int range (NaN reads 0).
int ToInt(float value)
{
    // An out-of-range float cannot be cast to int, so such values are pinned first: 3e9f reads
    // INT_MAX, while -2.7f truncates to -2.
    if (std::isnan(value)) return 0;
    if (value <= static_cast<float>(INT_MIN)) return INT_MIN;
    if (value >= static_cast<float>(INT_MAX)) return INT_MAX;
    return static_cast<int>(value);
}

float ToFloat(const char* text)
{
    // Reads the leading number, so "1.5x" gives 1.5, while "abc" and null give 0.
    return text ? std::strtof(text, nullptr) : 0.0f;
}

}  // namespace

ConVar::ConVar(const char* name, const char* defaultValue, int flags)
{
    // Every constructor funnels into Create, passing false and 0.0f for the ranges it lacks.
    Create(name, defaultValue, flags, nullptr, false, 0.0f, false, 0.0f, false, 0.0f, false, 0.0f, nullptr);
}

ConVar::ConVar(const char* name, const char* defaultValue, int flags, const char* helpString)
{
    Create(name, defaultValue, flags, helpString, false, 0.0f, false, 0.0f, false, 0.0f, false, 0.0f, nullptr);
}

ConVar::ConVar(const char* name, const char* defaultValue, int flags, const char* helpString, bool hasMin, float min,
               bool hasMax, float max)
{
    Create(name, defaultValue, flags, helpString, hasMin, min, hasMax, max, false, 0.0f, false, 0.0f, nullptr);
}

ConVar::ConVar(const char* name, const char* defaultValue, int flags, const char* helpString,
               FnChangeCallback_t callback)
{
    Create(name, defaultValue, flags, helpString, false, 0.0f, false, 0.0f, false, 0.0f, false, 0.0f, callback);
}

ConVar::ConVar(const char* name, const char* defaultValue, int flags, const char* helpString, bool hasMin, float min,
               bool hasMax, float max, FnChangeCallback_t callback)
{
    Create(name, defaultValue, flags, helpString, hasMin, min, hasMax, max, false, 0.0f, false, 0.0f, callback);
}

ConVar::ConVar(const char* name, const char* defaultValue, int flags, const char* helpString, bool hasMin, float min,
               bool hasMax, float max, bool hasCompMin, float compMin, bool hasCompMax, float compMax,
               FnChangeCallback_t callback)
{
    // Only this constructor takes the competitive range.
    Create(name, defaultValue, flags, helpString, hasMin, min, hasMax, max, hasCompMin, compMin, hasCompMax, compMax,
           callback);
}

ConVar::~ConVar()
{
    Shutdown();
    // m_pszString is this variable's own copy from StoreString; the default text is not owned here
    // and is not freed.
    delete[] m_pszString;
}

void ConVar::Create(const char* name, const char* defaultValue, int flags, const char* helpString, bool hasMin,
                    float min, bool hasMax, float max, bool hasCompMin, float compMin, bool hasCompMax, float compMax,
                    FnChangeCallback_t callback)
{
    // A variable built here is its own parent, so every accessor below that goes through m_pParent
    // reads this object.
    m_pParent = this;
    m_pszDefaultValue = defaultValue ? defaultValue : "";
    // The default is stored as given, without ClampValue, and both numbers are read from it: "1.9"
    // gives 1.9f and 1.
    StoreString(m_pszDefaultValue);
    m_fValue = ToFloat(m_pszDefaultValue);
    m_nValue = ToInt(m_fValue);
    m_bHasMin = hasMin;
    m_fMinVal = min;
    m_bHasMax = hasMax;
    m_fMaxVal = max;
    m_bHasCompMin = hasCompMin;
    m_fCompMinVal = compMin;
    m_bHasCompMax = hasCompMax;
    m_fCompMaxVal = compMax;
    m_bCompetitiveRestrictions = false;
    m_fnChangeCallback = callback;
    // Registration (now or at ConVar_Register) comes last, when the value is in place.
    CreateBase(name, helpString, flags);
}

// The form with only the plain range; the competitive bounds stay unset.
void ConVar::Create_Vtbl(const char* name, const char* defaultValue, int flags, const char* helpString, bool hasMin,
                         float min, bool hasMax, float max, FnChangeCallback_t callback)
{
    Create(name, defaultValue, flags, helpString, hasMin, min, hasMax, max, false, 0.0f, false, 0.0f, callback);
}

void ConVar::Init()
{
    ConCommandBase::Init();
}

bool ConVar::IsFlagSet(int flag) const
{
    // Reads the parent's flags through the qualified base method, so no override is reached.
    return (m_pParent->ConCommandBase::GetFlags() & flag) != 0;
}
const char* ConVar::GetHelpText() const
{
    return m_pParent->ConCommandBase::GetHelpText();
}
bool ConVar::IsRegistered() const
{
    return m_pParent->ConCommandBase::IsRegistered();
}
const char* ConVar::GetName() const
{
    return m_pParent->ConCommandBase::GetName();
}
void ConVar::AddFlags(int flags)
{
    m_pParent->ConCommandBase::AddFlags(flags);
}
bool ConVar::IsCommand() const
{
    // This is what sets a variable apart from a command for callers of IsCommand.
    return false;
}

const char* ConVar::GetString() const
{
    // The text of such a variable is never handed out; callers get the flag's name instead.
    if (IsFlagSet(FCVAR_NEVER_AS_STRING)) return "FCVAR_NEVER_AS_STRING";
    return m_pParent->m_pszString ? m_pParent->m_pszString : "";
}

bool ConVar::StoreString(const char* value)
{
    // m_StringLength counts the terminating zero, so "ab" stores 3.
    const std::size_t size = std::strlen(value) + 1;
    char* const copy = new (std::nothrow) char[size];
    // If allocation fails, the old text and length stay as they were and the caller learns of it
    // from false.
    if (!copy) return false;
    std::memcpy(copy, value, size);
    delete[] std::exchange(m_pszString, copy);
    m_StringLength = static_cast<int>(size);
    return true;
}

void ConVar::SetValue(const char* value)
{
    // Every setter acts on the parent, which holds the value.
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
    // Goes through the text setter, so the default is clamped and callbacks run as they would for
    // any typed value.
    SetValue(m_pParent->m_pszDefaultValue);
}

void ConVar::SetDefault(const char* defaultValue)
{
    // Only the pointer is kept, so the text must outlive the variable; the current value does not
    // change.
    m_pParent->m_pszDefaultValue = defaultValue ? defaultValue : "";
}

bool ConVar::GetMin(float& min) const
{
    min = m_pParent->m_fMinVal;
    // The bound is written even when unset; the return value says whether it applies.
    return m_pParent->m_bHasMin;
}

bool ConVar::GetMax(float& max) const
{
    max = m_pParent->m_fMaxVal;
    return m_pParent->m_bHasMax;
}

bool ConVar::GetCompMin(float& min) const
{
    min = m_pParent->m_fCompMinVal;
    return m_pParent->m_bHasCompMin;
}

bool ConVar::GetCompMax(float& max) const
{
    max = m_pParent->m_fCompMaxVal;
    return m_pParent->m_bHasCompMax;
}

bool ConVar::SetCompetitiveMode(bool competitive)
{
    ConVar* const var = m_pParent;
    // Restrictions hold only when they are asked for and at least one competitive bound exists.
    var->m_bCompetitiveRestrictions = competitive && (var->m_bHasCompMin || var->m_bHasCompMax);
    float value = var->m_fValue;
    // Returns false when restrictions are off or the value already fits. Otherwise the clamped
    // value is written with force, which rebuilds the text and runs the callbacks.
    if (!var->m_bCompetitiveRestrictions || !var->ClampValue(value)) return false;
    var->InternalSetFloatValue(value, true);
    return true;
}

// Replaces any earlier callback; null removes it.
void ConVar::InstallChangeCallback(FnChangeCallback_t callback)
{
    m_pParent->m_fnChangeCallback = callback;
}

void ConVar::InternalSetValue(const char* value)
{
    const float oldFloat = m_fValue;
    // The number is read from the text, and a clamp replaces the text with the clamped number in
    // "%f" form: "10" with a max of 5 becomes "5.000000".
    float newFloat = ToFloat(value);
    char clamped[64];
    if (ClampValue(newFloat)) {
        std::snprintf(clamped, sizeof(clamped), "%f", newFloat);
        value = clamped;
    }
    m_fValue = newFloat;
    m_nValue = ToInt(newFloat);
    // An unclamped text is kept as typed, so "1.50" stays "1.50" while the float is 1.5.
    ChangeStringValue(value ? value : "", oldFloat);
}

// The numeric setters leave a variable alone when its value would not change, so a change callback
// never runs for a mere reformatting of the same number.
void ConVar::InternalSetFloatValue(float value)
{
    InternalSetFloatValue(value, false);
}

void ConVar::InternalSetFloatValue(float value, bool force)
{
    ClampValue(value);
    // force skips the equality test, so the text is rebuilt even for the same number.
    if (!force && value == m_fValue) return;
    const float oldFloat = m_fValue;
    m_fValue = value;
    m_nValue = ToInt(value);
    char text[64];
    // %f writes six decimals, so 0.5 becomes "0.500000".
    std::snprintf(text, sizeof(text), "%f", value);
    ChangeStringValue(text, oldFloat);
}

void ConVar::InternalSetFloatValue2(float value, bool force)
{
    InternalSetFloatValue(value, force);
}

void ConVar::InternalSetIntValue(int value)
{
    float asFloat = static_cast<float>(value);
    // After a clamp the int is truncated from the bound: with a max of 2.5, setting 7 stores 2.5,
    // 2 and the text "2".
    if (ClampValue(asFloat)) value = ToInt(asFloat);
    // Both readings must match for the call to change nothing.
    if (asFloat == m_fValue && value == m_nValue) return;
    const float oldFloat = m_fValue;
    m_fValue = asFloat;
    m_nValue = value;
    char text[32];
    std::snprintf(text, sizeof(text), "%d", value);
    ChangeStringValue(text, oldFloat);
}

// In competitive mode the competitive range holds too.
bool ConVar::ClampValue(float& value)
{
    // The competitive bounds are checked first, and only the first bound that applies acts: in
    // competitive mode with a competitive min of 10 and a min of 0, 5 becomes 10.
    const bool competitive = m_bCompetitiveRestrictions;
    if (competitive && m_bHasCompMin && value < m_fCompMinVal) {
        value = m_fCompMinVal;
        return true;
    }
    if (competitive && m_bHasCompMax && value > m_fCompMaxVal) {
        value = m_fCompMaxVal;
        return true;
    }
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
    // If the text is the same, nothing is stored and no callback runs.
    if (m_pszString && std::strcmp(m_pszString, value) == 0) return;
    // The old text is handed to the callbacks, so StoreString must not free it.
    char* const previous = std::exchange(m_pszString, nullptr);
    // If the copy cannot be made, the old text is put back and no callback runs, though the
    // numbers the caller already set stay.
    if (!StoreString(value)) {
        m_pszString = previous;
        return;
    }
    const std::unique_ptr<char[]> oldValue(previous);
    // previous is null only before the first store, and the callbacks then see an empty old text.
    const char* oldText = oldValue ? oldValue.get() : "";
    // The variable's own callback runs before the console's global ones, and both run after the
    // new text is in place.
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

// m_pConVarState is obtained by a static_cast from var to ConVar.
ConVarRef::ConVarRef(IConVar* var) : m_pConVar(var), m_pConVarState(static_cast<ConVar*>(var)) {}

void ConVarRef::Init(const char* name, bool ignoreMissing)
{
    // Looks the name up in the engine's console; with no console or no name the reference stays
    // empty.
    m_pConVarState = cvar && name ? cvar->FindVar(name) : nullptr;
    m_pConVar = m_pConVarState;
    if (!m_pConVarState && !ignoreMissing)
        Warning("ConVarRef %s doesn't point to an existing ConVar\n", name ? name : "(null)");
}

bool ConVarRef::IsFlagSet(int flag) const
{
    // Each getter answers a neutral value (false, 0 or an empty text) when IsValid answers false.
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
    // The setters test only the pointer and do nothing for an empty reference.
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
