#pragma once
// Console commands and variables as a module defines them. Each module that compiles this code in
// keeps its own list of console objects; ConVar_Register hands them to the engine's console (the
// ICvar that ConnectTier1Libraries found) under one identifier of the module, ConVar_Unregister
// takes them all back. The engine reaches the objects only through their virtual functions and the
// layout declared here, so a module's objects work with an engine built from another copy of it.
#include <memory>

#include "tier0/msvc_abi.h"
#include "tier1/characterset.h"
#include "tier1/iconvar.h"

class ConVar;
class ConCommand;
class ConCommandBase;

namespace kv::sdk {
class ConCommandList;
}

using CVarDLLIdentifier_t = int;

// Decides how a module's console objects reach the engine. The default one registers each with the
// engine's console; returns whether the object is now registered.
class IConCommandBaseAccessor {
public:
    virtual bool RegisterConCommandBase(ConCommandBase* object) = 0;

protected:
    ~IConCommandBaseAccessor() = default;
};

// Registers every console object of this module that is not registered yet (those made during
// static initialisation wait on a pending list until now), adding `flags` to each, under a new
// identifier from ICvar::AllocateDLLIdentifier. Objects made later register at once. Does nothing
// without a connected console or when already registered. A null accessor means the default one.
void ConVar_Register(int flags = 0, IConCommandBaseAccessor* accessor = nullptr);
// Takes every console object of this module out of the engine's console; a later ConVar_Register
// registers them again.
void ConVar_Unregister();

// A console line split into arguments. The whole line, as typed, is kept too. Laid out as the
// engine's: a command the engine dispatches reads its arguments in place.
class CCommand {
public:
    enum { COMMAND_MAX_ARGC = 64, COMMAND_MAX_LENGTH = 512 };

    CCommand();
    // The arguments given, joined by blanks (each quoted when it holds a blank) into the line.
    CCommand(int argc, const char** argv);
    CCommand(const CCommand& other);
    CCommand& operator=(const CCommand& other);

    // Splits `command`: white space separates arguments; a run in double quotes is one argument
    // without its quotes (a missing closing quote ends it at the end of the line); every character
    // of the break set is an argument of its own. A null break set means the default, "{}()':".
    // Returns false, leaving no arguments, for a null line or one longer than MaxCommandLength()
    // (with a warning); arguments past COMMAND_MAX_ARGC, or past what the argument buffer holds,
    // are dropped with a warning.
    bool Tokenize(const char* command, const characterset_t* breakSet = nullptr);
    void Reset();

    int ArgC() const { return m_nArgc; }
    const char** ArgV() const { return m_nArgc ? const_cast<const char**>(m_ppArgv) : nullptr; }
    // Everything after the first argument, as typed (white space right after it skipped).
    const char* ArgS() const { return m_nArgv0Size ? &m_pArgSBuffer[m_nArgv0Size] : ""; }
    // The whole line as given to Tokenize; empty when it held no argument.
    const char* GetCommandString() const { return m_nArgc ? m_pArgSBuffer : ""; }
    const char* operator[](int i) const { return Arg(i); }
    // Argument i, or an empty text when i is out of range.
    const char* Arg(int i) const { return (i >= 0 && i < m_nArgc) ? m_ppArgv[i] : ""; }
    // The argument after the one equal to `name` (case ignored), or null.
    const char* FindArg(const char* name) const;
    int FindArgInt(const char* name, int defaultValue) const;

    static int MaxCommandLength() { return COMMAND_MAX_LENGTH - 1; }
    static const characterset_t* DefaultBreakSet();

private:
    int m_nArgc;
    int m_nArgv0Size;
    char m_pArgSBuffer[COMMAND_MAX_LENGTH];
    char m_pArgvBuffer[COMMAND_MAX_LENGTH];  // the arguments' characters, each followed by a zero
    const char* m_ppArgv[COMMAND_MAX_ARGC];
};

// What console commands and variables share. The engine calls these objects through their
// tables. Under MSVC slot 0 is the scalar deleting destructor, declared here as an explicit slot
// so that mingw's g++ gives it one slot as MSVC does (tier0/msvc_abi.h); objects are destroyed
// through their complete type, and a class that adds members overrides it
// (KV_TABLE_DESTRUCTOR_OVERRIDE). Under g++ for Linux the destructor is virtual, as the engine's.
class ConCommandBase {
public:
    ConCommandBase();
    ConCommandBase(const char* name, const char* helpString = nullptr, int flags = 0);
#if KV_GAME_ABI_MSVC
    ~ConCommandBase();
    ConCommandBase(const ConCommandBase&) = delete;
    ConCommandBase& operator=(const ConCommandBase&) = delete;

    virtual void* ScalarDeletingDestructor(unsigned int flags);  // 0
#else
    virtual ~ConCommandBase();
    ConCommandBase(const ConCommandBase&) = delete;
    ConCommandBase& operator=(const ConCommandBase&) = delete;
#endif
    virtual bool IsCommand() const;
    virtual bool IsFlagSet(int flag) const;
    virtual void AddFlags(int flags);
    virtual const char* GetName() const;
    virtual const char* GetHelpText() const;
    // The engine's list of registered objects runs through here; this module never follows it.
    const ConCommandBase* GetNext() const
    {
        return m_pNext;
    }
    ConCommandBase* GetNext()
    {
        return m_pNext;
    }
    virtual bool IsRegistered() const;
    // The identifier under which the module that made this object registered it.
    virtual CVarDLLIdentifier_t GetDLLIdentifier() const;

    int GetFlags() const
    {
        return m_nFlags;
    }

protected:
    virtual void CreateBase(const char* name, const char* helpString = nullptr, int flags = 0);
    // Hands the object to the accessor once the module has registered; before that the object
    // stays pending.
    virtual void Init();

public:
    // Takes the object out of the engine's console if it is registered and the console is still
    // connected.
    void Shutdown();

private:
    friend class kv::sdk::ConCommandList;  // this module's registration bookkeeping (convar.cpp)

    // Written by the engine's console: it links registered objects through it, and nulls it for an
    // object whose name it already had and when it lets an object go.
    ConCommandBase* m_pNext = nullptr;
    bool m_bRegistered = false;
    const char* m_pszName = nullptr;
    const char* m_pszHelpString = nullptr;
    int m_nFlags = 0;
};

// The engine's list of texts, which it hands a command to fill with completions. This module
// never completes a command, so it needs the names only.
class CUtlString;
template <class T, class I>
class CUtlMemory;
template <class T, class A = CUtlMemory<T, int>>
class CUtlVector;
using CommandCompletions = CUtlVector<CUtlString>;

using FnCommandCallbackVoid_t = void (*)();
using FnCommandCallback_t = void (*)(const CCommand& command);

#define COMMAND_COMPLETION_MAXITEMS 64
#define COMMAND_COMPLETION_ITEM_LENGTH 64
using FnCommandCompletionCallback = int (*)(const char* partial,
                                            char commands[COMMAND_COMPLETION_MAXITEMS][COMMAND_COMPLETION_ITEM_LENGTH]);

class ICommandCallback {
public:
    virtual void CommandCallback(const CCommand& command) = 0;

protected:
    ~ICommandCallback() = default;
};

class ICommandCompletionCallback {
public:
    virtual int CommandCompletionCallback(const char* partial, CUtlVector<CUtlString>& commands) = 0;

protected:
    ~ICommandCompletionCallback() = default;
};

// A console command. The engine runs it through Dispatch with the split line.
class ConCommand : public ConCommandBase {
public:
    ConCommand(const char* name, FnCommandCallbackVoid_t callback, const char* helpString = nullptr, int flags = 0,
               FnCommandCompletionCallback completionFunc = nullptr);
    ConCommand(const char* name, FnCommandCallback_t callback, const char* helpString = nullptr, int flags = 0,
               FnCommandCompletionCallback completionFunc = nullptr);
    ConCommand(const char* name, ICommandCallback* callback, const char* helpString = nullptr, int flags = 0,
               ICommandCompletionCallback* completionCallback = nullptr);
    ~ConCommand();

    KV_TABLE_DESTRUCTOR_OVERRIDE
    bool IsCommand() const override;
    // Completions for a partial line, added to the engine's list; returns how many. No command of
    // this module completes (a text completion callback could not add to the engine's list).
    virtual int AutoCompleteSuggest(const char* partial, CUtlVector<CUtlString>& commands);
    virtual bool CanAutoComplete();
    virtual void Dispatch(const CCommand& command);

private:
    union {
        FnCommandCallbackVoid_t m_fnCommandCallbackV1;
        FnCommandCallback_t m_fnCommandCallback;
        ICommandCallback* m_pCommandCallback;
    };
    union {
        FnCommandCompletionCallback m_fnCompletionCallback;
        ICommandCompletionCallback* m_pCommandCompletionCallback;
    };
    bool m_bHasCompletionCallback : 1;
    bool m_bUsingNewCommandCallback : 1;
    bool m_bUsingCommandCallbackInterface : 1;
};

// A console variable: a text with its float and int readings, optionally clamped, and optionally
// held to a narrower range while the game runs in competitive mode.
class ConVar : public ConCommandBase, public IConVar {
public:
    ConVar(const char* name, const char* defaultValue, int flags = 0);
    ConVar(const char* name, const char* defaultValue, int flags, const char* helpString);
    ConVar(const char* name, const char* defaultValue, int flags, const char* helpString, bool hasMin, float min,
           bool hasMax, float max);
    ConVar(const char* name, const char* defaultValue, int flags, const char* helpString, FnChangeCallback_t callback);
    ConVar(const char* name, const char* defaultValue, int flags, const char* helpString, bool hasMin, float min,
           bool hasMax, float max, FnChangeCallback_t callback);
    ConVar(const char* name, const char* defaultValue, int flags, const char* helpString, bool hasMin, float min,
           bool hasMax, float max, bool hasCompMin, float compMin, bool hasCompMax, float compMax,
           FnChangeCallback_t callback);
    ~ConVar();

    KV_TABLE_DESTRUCTOR_OVERRIDE
    // ConCommandBase's and IConVar's; one definition answers for both. A variable linked to
    // another of the same name (the engine does so when it already had the name) answers with
    // the other's flags and texts.
    bool IsFlagSet(int flag) const override;
    const char* GetHelpText() const override;
    bool IsRegistered() const override;
    const char* GetName() const override;
    void AddFlags(int flags) override;
    bool IsCommand() const override;

    void InstallChangeCallback(FnChangeCallback_t callback);

    float GetFloat() const { return m_pParent->m_fValue; }
    int GetInt() const { return m_pParent->m_nValue; }
    bool GetBool() const { return GetInt() != 0; }
    // The text value; a variable flagged FCVAR_NEVER_AS_STRING answers "FCVAR_NEVER_AS_STRING".
    const char* GetString() const;

#if !KV_GAME_ABI_MSVC
    // IConVar's, in the engine's place: g++ gives each a slot in this class's first table too.
    void SetValue(const char* value) override;
    void SetValue(float value) override;
    void SetValue(int value) override;
#endif

    void Revert();
    bool GetMin(float& min) const;
    bool GetMax(float& max) const;
    const char* GetDefault() const
    {
        return m_pParent->m_pszDefaultValue;
    }
    void SetDefault(const char* defaultValue);
    bool GetCompMin(float& min) const;
    bool GetCompMax(float& max) const;
    bool IsCompetitiveRestricted() const
    {
        return m_pParent->m_bCompetitiveRestrictions;
    }
    // Enters or leaves competitive mode: entering holds the value inside the competitive range.
    // Returns whether the value had to move.
    bool SetCompetitiveMode(bool competitive);

protected:
    virtual void InternalSetValue(const char* value);
    virtual void InternalSetFloatValue(float value);
    void InternalSetFloatValue(float value, bool force);
    virtual void InternalSetIntValue(int value);
    virtual bool ClampValue(float& value);
    // Stores the new text and, when it differs, runs the change callbacks with the old value.
    virtual void ChangeStringValue(const char* value, float oldFloatValue);
    // Create, by the table, for the engine's code that builds variables through it.
    virtual void Create_Vtbl(const char* name, const char* defaultValue, int flags, const char* helpString, bool hasMin,
                             float min, bool hasMax, float max, FnChangeCallback_t callback);
    void Create(const char* name, const char* defaultValue, int flags, const char* helpString, bool hasMin, float min,
                bool hasMax, float max, bool hasCompMin, float compMin, bool hasCompMax, float compMax,
                FnChangeCallback_t callback);
    void Init() override;
    int GetFlags()
    {
        return m_pParent->ConCommandBase::GetFlags();
    }
    virtual void InternalSetFloatValue2(float value, bool force);

#if KV_GAME_ABI_MSVC
public:
    // IConVar's, overridden after the new virtual functions on purpose: mingw's g++ gives each a
    // slot of its own in the first table too, which must come after every slot MSVC has there.
    void SetValue(int value) override;
    void SetValue(float value) override;
    void SetValue(const char* value) override;
#endif

private:
    // Replaces the text with a copy of `value`; false, the text unchanged, without memory for the copy
    // (the engine sets variables through here, and no exception may reach it).
    bool StoreString(const char* value);

    ConVar* m_pParent = this;  // the variable whose value this one shares (itself unless the engine links it)
    const char* m_pszDefaultValue = "";
    // The engine reads these fields in place (its inline GetString, GetFloat, GetInt), so they keep
    // the SDK's order and sizes: the text as one pointer to its buffer (this variable's own, made
    // and freed by StoreString and the destructor), and the buffer's size.
    char* m_pszString = nullptr;
    int m_StringLength = 0;
    float m_fValue = 0.0f;
    int m_nValue = 0;
    bool m_bHasMin = false;
    float m_fMinVal = 0.0f;
    bool m_bHasMax = false;
    float m_fMaxVal = 0.0f;
    FnChangeCallback_t m_fnChangeCallback = nullptr;
    // The engine walks every registered variable to apply these when it enters competitive mode.
    bool m_bHasCompMin = false;
    float m_fCompMinVal = 0.0f;
    bool m_bHasCompMax = false;
    float m_fCompMaxVal = 0.0f;
    bool m_bCompetitiveRestrictions = false;
};

static_assert(sizeof(CCommand) == 1544, "the engine's CCommand");
static_assert(sizeof(ConCommand) == 72, "the engine's ConCommand");
static_assert(sizeof(ConVar) == 144, "the engine's ConVar");

// A variable looked up by name in the engine's console at construction. A name the console does
// not know gives an invalid reference (with a warning): it reads as 0 / "" and ignores SetValue.
class ConVarRef {
public:
    explicit ConVarRef(const char* name);
    ConVarRef(const char* name, bool ignoreMissing);
    explicit ConVarRef(IConVar* var);

    void Init(const char* name, bool ignoreMissing);
    bool IsValid() const { return m_pConVarState != nullptr; }
    bool IsFlagSet(int flag) const;
    IConVar* GetLinkedConVar() { return m_pConVar; }

    float GetFloat() const;
    int GetInt() const;
    bool GetBool() const { return GetInt() != 0; }
    const char* GetString() const;
    const char* GetName() const;
    const char* GetDefault() const;

    void SetValue(const char* value);
    void SetValue(float value);
    void SetValue(int value);

private:
    IConVar* m_pConVar = nullptr;
    ConVar* m_pConVarState = nullptr;
};

// A console command that calls a member function of its owner: at once the ConCommand and its
// callback object. Destruction takes the command out of the engine's console first.
template <class T>
class CConCommandMemberAccessor : public ConCommand, public ICommandCallback, public ICommandCompletionCallback {
public:
    using FnMemberCommandCallback_t = void (T::*)(const CCommand& command);
    using FnMemberCommandCompletionCallback_t = int (T::*)(const char* partial, CommandCompletions& commands);

    CConCommandMemberAccessor(T* owner, const char* name, FnMemberCommandCallback_t callback,
                              const char* helpString = nullptr, int flags = 0,
                              FnMemberCommandCompletionCallback_t completionFunc = nullptr)
        : ConCommand(name, static_cast<ICommandCallback*>(this), helpString, flags,
                     completionFunc ? static_cast<ICommandCompletionCallback*>(this) : nullptr),
          m_pOwner(owner), m_Func(callback), m_CompletionFunc(completionFunc)
    {}

    ~CConCommandMemberAccessor() { Shutdown(); }

    KV_TABLE_DESTRUCTOR_OVERRIDE

    void SetOwner(T* owner) { m_pOwner = owner; }

    void CommandCallback(const CCommand& command) override { (m_pOwner->*m_Func)(command); }

    int CommandCompletionCallback(const char* partial, CommandCompletions& commands) override
    {
        return m_CompletionFunc ? (m_pOwner->*m_CompletionFunc)(partial, commands) : 0;
    }

private:
    T* m_pOwner;
    FnMemberCommandCallback_t m_Func;
    FnMemberCommandCompletionCallback_t m_CompletionFunc;
};
