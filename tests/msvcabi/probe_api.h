#pragma once
// The C-linkage entry points of the engine probe (engine_probe.dll, built with clang's MSVC
// target). Plain C types only: the MSVC C ABI and mingw's agree on them, so these calls cross
// without depending on what is being tested.

// What the engine read from a console object through its tables.
struct ProbeObjectView {
    const char* name;
    const char* helpText;
    int isCommand;
    int isRegistered;
    int dllIdentifier;
    int hasFlag;  // IsFlagSet of the flag asked for
};

// A variable's value as the engine reads it: in place, like the SDK's inline accessors.
struct ProbeVariableValue {
    const char* text;
    float floatValue;
    int intValue;
    const char* defaultValue;
    int textBufferSize;
    int hasMax;
    float maxValue;
};

// How one SetValue reached a variable: through which of IConVar's three overloads.
enum ProbeValueKind { kProbeValueInt = 0, kProbeValueFloat = 1, kProbeValueText = 2 };

#ifdef PROBE_BUILDING_ENGINE
#define PROBE_API extern "C" __declspec(dllexport)
#else
#define PROBE_API extern "C" __declspec(dllimport)
#endif

using ProbeFactoryFn = void* (*)(const char* name, int* returnCode);

// The engine's factory: "VEngineCvar004", "VEngineClient014", "VENGINETOOL003", "EngineReplay001",
// "VFileSystem022", "VClientEntityList003", "GameUI011" (one factory serves the client's and
// GameUI's objects too).
PROBE_API void* Probe_EngineFactory(const char* name, int* returnCode);
// tier0's command line: "game.exe -probe 7" until CreateCmdLine replaces it.
PROBE_API void* Probe_CommandLine();

// What the engine recorded of the plugin's calls: the last line run through
// ClientCmd_Unrestricted, the objects registered with its console, the last file removed.
PROBE_API const char* Probe_LastCommandLine();
PROBE_API int Probe_RegisteredCount();
PROBE_API const char* Probe_LastRemovedFile();

// Engine to plugin: looks the object up in the console by name and reads it through its tables.
PROBE_API int Probe_ViewObject(const char* name, int flag, ProbeObjectView* view);
// Sets a registered variable through IConVar (the engine's own cast from its ConVar).
PROBE_API int Probe_SetVariable(const char* name, ProbeValueKind kind, int intValue, float floatValue,
                                const char* textValue);
// Reads a registered variable's fields in place, through the variable it shares its value with.
PROBE_API int Probe_ReadVariable(const char* name, ProbeVariableValue* value);
// Adds flags through ConCommandBase::AddFlags.
PROBE_API int Probe_AddFlags(const char* name, int flags);
// Runs a registered command through ConCommand::Dispatch with the line split on blanks; returns
// 1 + CanAutoComplete() when dispatched, 0 when no such command.
PROBE_API int Probe_RunCommand(const char* name, const char* line);
// Destroys a console object as the engine's `delete` does: through its virtual destructor.
PROBE_API void Probe_DeleteObject(void* object);
// Calls every function of the plugin object in table order, with arguments derived from the slot;
// returns what GetPluginDescription answered and stores what Load returned.
PROBE_API const char* Probe_DrivePlugin(void* plugin, ProbeFactoryFn factory, int* loadResult);
