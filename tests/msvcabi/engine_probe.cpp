// engine_probe.dll: a small engine compiled as the game's is, with MSVC's C++ ABI (clang's
// x86_64-pc-windows-msvc target, freestanding: no C run time, no headers). It serves engine
// interfaces that the g++-built plugin code calls through their tables, and calls the plugin's
// objects through theirs.
#define PROBE_BUILDING_ENGINE
#include "engine_view.h"
#include "probe_api.h"

// ---- the little a freestanding DLL needs ----

extern "C" int _fltused = 0;
// Runs if a call lands on a pure virtual slot of a table, and stops the process at once instead of
// going on.
extern "C" void _purecall()
{
    __builtin_trap();
}
extern "C" void* memset(void* destination, int value, decltype(sizeof 0) size)
{
    // Volatile stores keep the compiler from turning this loop back into a call to memset, which
    // is the function being defined; memcpy below does the same.
    auto* bytes = static_cast<volatile unsigned char*>(destination);
    for (decltype(size) i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(value);
    return destination;
}
extern "C" void* memcpy(void* destination, const void* source, decltype(sizeof 0) size)
{
    auto* to = static_cast<volatile unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    for (decltype(size) i = 0; i < size; ++i) to[i] = from[i];
    return destination;
}
// The deleting destructors reference it; the probe never allocates.
void operator delete(void*, decltype(sizeof 0)) noexcept {}

namespace {

// Two nulls compare equal and a null never equals text; otherwise bytes are compared up to the
// first difference or the end of both strings.
bool SameText(const char* a, const char* b)
{
    if (!a || !b) return a == b;
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

int Length(const char* text)
{
    // Takes no null, unlike SameText and CopyText.
    int length = 0;
    while (text[length]) ++length;
    return length;
}

void CopyText(char* destination, int size, const char* source)
{
    // Copies at most size - 1 bytes and always ends with a terminator, so size must be at least 1;
    // for example, size 4 with "abcdef" gives "abc", and a null source gives an empty string.
    int i = 0;
    for (; source && source[i] && i + 1 < size; ++i) destination[i] = source[i];
    destination[i] = '\0';
}

// An engine system with nothing to connect or initialise.
template <class Interface>
class ProbeAppSystem : public Interface {
public:
    bool Connect(CreateInterfaceFn) override { return true; }
    void Disconnect() override {}
    void* QueryInterface(const char*) override { return nullptr; }
    InitReturnVal_t Init() override { return INIT_OK; }
    void Shutdown() override {}
};

// ---- the engine's console ----

class ProbeCvar final : public ProbeAppSystem<ICvar> {
public:
    // Identifiers start at 40 and each call hands out the next one, so each caller gets a
    // different identifier.
    CVarDLLIdentifier_t AllocateDLLIdentifier() override { return m_nextIdentifier++; }
    void RegisterConCommand(ConCommandBase* object) override
    {
        // A name already present, or a 65th object, is dropped without notice, so the first
        // registration of a name stays.
        if (m_count < kCapacity && !FindCommandBase(object->GetName())) m_objects[m_count++] = object;
    }
    void UnregisterConCommand(ConCommandBase* object) override
    {
        for (int i = 0; i < m_count; ++i)
            if (m_objects[i] == object) RemoveAt(i--);
    }
    void UnregisterConCommands(CVarDLLIdentifier_t id) override
    {
        for (int i = 0; i < m_count; ++i)
            if (m_objects[i]->GetDLLIdentifier() == id) RemoveAt(i--);
    }
    ConCommandBase* FindCommandBase(const char* name) override
    {
        for (int i = 0; i < m_count; ++i)
            if (SameText(m_objects[i]->GetName(), name)) return m_objects[i];
        return nullptr;
    }
    ConVar* FindVar(const char* name) override
    {
        ConCommandBase* object = FindCommandBase(name);
        // A name lookup that finds a command gives null here, and FindCommand gives null for a
        // variable, so the two kinds never stand in for each other.
        return object && !object->IsCommand() ? static_cast<ConVar*>(object) : nullptr;
    }
    ConCommand* FindCommand(const char* name) override
    {
        ConCommandBase* object = FindCommandBase(name);
        return object && object->IsCommand() ? static_cast<ConCommand*>(object) : nullptr;
    }
    int Count() const { return m_count; }
    // Gives only the first registered object, or null when nothing is registered.
    ConCommandBase* GetCommands() override { return m_count ? m_objects[0] : nullptr; }
    void InstallGlobalChangeCallback(FnChangeCallback_t) override {}
    void RemoveGlobalChangeCallback(FnChangeCallback_t) override {}
    void CallGlobalChangeCallbacks(ConVar*, const char*, float) override {}

private:
    void RemoveAt(int index)
    {
        // Shifts later entries down one place, which keeps registration order.
        for (int i = index; i + 1 < m_count; ++i) m_objects[i] = m_objects[i + 1];
        --m_count;
    }

    static constexpr int kCapacity = 64;
    ConCommandBase* m_objects[kCapacity] = {};
    int m_count = 0;
    CVarDLLIdentifier_t m_nextIdentifier = 40;
};

// ---- the engine's other interfaces, answering fixed values the plugin side checks ----

class ProbeEngineClient final : public IVEngineClient {
public:
    // Fixed answers (1280x720, local player 7, tick 1234, two modes) are what the plugin side
    // expects to read back through these tables.
    void GetScreenSize(int& width, int& height) override { width = 1280, height = 720; }
    int GetLocalPlayer() override { return 7; }
    bool IsPlayingDemo() override { return true; }
    int GetDemoPlaybackTick() override { return 1234; }
    void GetVideoModes(int& count, vmode_t*& modes) override { count = 2, modes = m_modes; }
    // Keeps only the last line, cut to 255 characters, for Probe_LastCommandLine to return.
    void ClientCmd_Unrestricted(const char* commandLine) override { CopyText(m_lastLine, kLine, commandLine); }
    bool IsDemoSkipping() override { return false; }

    static constexpr int kLine = 256;
    char m_lastLine[kLine] = {};

private:
    vmode_t m_modes[2] = {{640, 480, 32, 60}, {1920, 1080, 32, 144}};
};

// Declared ahead because the engine tool hands out its address before it is defined below.
void* ClientFactory(const char* name, int* returnCode);

class ProbeEngineTool final : public IEngineTool {
public:
    void GetClientFactory(CreateInterfaceFn& factory) override { factory = &ClientFactory; }
};

class ProbeEngineReplay final : public IEngineReplay {
public:
    bool ReadDemoHeader(const char* fileName, demoheader_t& header) override
    {
        // Only "probe.dem" has a header; any other name gives false and leaves the header
        // unchanged.
        if (!SameText(fileName, "probe.dem")) return false;
        CopyText(header.demofilestamp, sizeof header.demofilestamp, "HL2DEMO");
        CopyText(header.mapname, sizeof header.mapname, "probe_map");
        header.playback_ticks = 4321;
        return true;
    }
};

class ProbeEntityList final : public IClientEntityList {
public:
    IClientEntity* GetClientEntity(int entityIndex) override
    {
        // Answers only for index 7, the same number GetLocalPlayer gives, and gives null for every
        // other index.
        return entityIndex == 7 ? reinterpret_cast<IClientEntity*>(&m_localPlayer) : nullptr;
    }

private:
    int m_localPlayer = 0;
};

class ProbeGameUI final : public IGameUI {
public:
    void OnMenuOpened() override { ++m_menuOpened; }
    int m_menuOpened = 0;
};

// One file, "probe.txt" in the "MOD" path, written through IBaseFileSystem.
class ProbeFileSystem final : public ProbeAppSystem<IFileSystem> {
public:
    const char* RelativePathToFullPath(const char* fileName, const char*, char* dest, int maxLength, int,
                                       unsigned int* pathType) override
    {
        // Any other name gives null and an empty dest, so a caller never reads text left from an
        // earlier call.
        if (!SameText(fileName, "probe.txt")) {
            CopyText(dest, maxLength, "");
            return nullptr;
        }
        CopyText(dest, maxLength, "C:\\game\\mod\\probe.txt");
        if (pathType) *pathType = 0;
        return dest;
    }
    void RemoveFile(const char* relativePath, const char*) override
    {
        // Records every path removed, but only "probe.txt" stops existing.
        CopyText(m_lastRemoved, sizeof m_lastRemoved, relativePath);
        if (SameText(relativePath, "probe.txt")) m_exists = false;
    }

    int Read(void*, int, FileHandle_t) override { return 0; }
    int Write(const void* input, int size, FileHandle_t file) override
    {
        // The only valid handle is the content buffer's address; writes through any other handle
        // take nothing.
        if (file != Handle()) return 0;
        const auto* bytes = static_cast<const char*>(input);
        int written = 0;
        // Content is capped at 63 bytes plus a terminator, and the count returned is what was
        // taken; for example, 70 bytes written to an empty file give 63.
        for (; written < size && m_size + 1 < kCapacity; ++written) m_contents[m_size++] = bytes[written];
        m_contents[m_size] = '\0';
        return written;
    }
    FileHandle_t Open(const char* fileName, const char* options, const char* pathID) override
    {
        // Opens only "probe.txt" in mode "wb" on path "MOD"; each open empties the file and marks
        // it as existing.
        if (!SameText(fileName, "probe.txt") || !SameText(options, "wb") || !SameText(pathID, "MOD")) return nullptr;
        m_exists = true;
        m_size = 0;
        m_contents[0] = '\0';
        return Handle();
    }
    void Close(FileHandle_t) override {}
    bool FileExists(const char* fileName, const char*) override { return m_exists && SameText(fileName, "probe.txt"); }

    char m_lastRemoved[64] = {};

private:
    // The buffer's address serves as the handle: it is never null and no other object has it.
    FileHandle_t Handle() { return m_contents; }

    static constexpr int kCapacity = 64;
    char m_contents[kCapacity] = {};
    int m_size = 0;
    bool m_exists = false;
};

class ProbeCommandLine final : public ICommandLine {
public:
    // Each overload leaves its own mark, so a call that lands in the other one shows.
    void CreateCmdLine(const char* commandLine) override { CopyText(m_text, kText, commandLine); }
    void CreateCmdLine(int argc, char** argv) override
    {
        // For argv {"x"} the text becomes "x (from argv)", which a test can tell apart from the
        // text passed to the string overload.
        CopyText(m_text, kText, argc > 0 ? argv[0] : "");
        CopyText(m_text + Length(m_text), kText - Length(m_text), " (from argv)");
    }
    const char* GetCmdLine() const override { return m_text; }
    const char* CheckParm(const char* parameter, const char** value) const override
    {
        // The value is cleared first, so a caller never keeps an old pointer when the parameter is
        // absent.
        if (value) *value = nullptr;
        if (!SameText(parameter, "-probe")) return nullptr;
        if (value) *value = "7";
        return "-probe";
    }
    void RemoveParm(const char*) override {}
    void AppendParm(const char*, const char*) override {}
    const char* ParmValue(const char* parameter, const char* defaultValue) const override
    {
        return SameText(parameter, "-probe") ? "7" : defaultValue;
    }
    int ParmValue(const char* parameter, int defaultValue) const override
    {
        return SameText(parameter, "-probe") ? 7 : defaultValue;
    }
    int ParmCount() const override { return 3; }
    int FindParm(const char* parameter) const override { return SameText(parameter, "-probe") ? 1 : 0; }
    const char* GetParm(int index) const override
    {
        // The same three arguments as the initial command line text, so every query gives a
        // matching answer.
        const char* const parms[] = {"game.exe", "-probe", "7"};
        return index >= 0 && index < 3 ? parms[index] : "";
    }

private:
    static constexpr int kText = 64;
    char m_text[kText] = "game.exe -probe 7";
};

// constinit forces constant initialisation, so these objects and their table pointers are ready
// without any start-up code having to run.
constinit ProbeCvar g_Cvar;
constinit ProbeEngineClient g_EngineClient;
constinit ProbeEngineTool g_EngineTool;
constinit ProbeEngineReplay g_EngineReplay;
constinit ProbeEntityList g_EntityList;
constinit ProbeGameUI g_GameUI;
constinit ProbeFileSystem g_FileSystem;
constinit ProbeCommandLine g_CommandLine;

void* Answer(void* object, int* returnCode)
{
    // 0 when an object is found and 1 when none is, matching the null or non-null return.
    if (returnCode) *returnCode = object ? 0 : 1;
    return object;
}

void* ClientFactory(const char* name, int* returnCode)
{
    // The client side serves one interface only; any other name gives null with code 1.
    return Answer(SameText(name, "VClientEntityList003") ? static_cast<IClientEntityList*>(&g_EntityList) : nullptr,
                  returnCode);
}

// A console line split on blanks, as the engine hands it to a command.
void Tokenize(CCommand& command, const char* line)
{
    // Splits on plain spaces only, with no quote handling, and resets the count and the
    // first-argument size so an object can be reused.
    command.m_nArgc = 0;
    command.m_nArgv0Size = 0;
    CopyText(command.m_pArgSBuffer, sizeof command.m_pArgSBuffer, line);
    int out = 0;
    for (const char* p = line; *p;) {
        while (*p == ' ') ++p;
        if (!*p) break;
        command.m_ppArgv[command.m_nArgc++] = &command.m_pArgvBuffer[out];
        while (*p && *p != ' ') command.m_pArgvBuffer[out++] = *p++;
        // Each argument ends with its own terminator in the shared buffer, and argv points at its
        // start.
        command.m_pArgvBuffer[out++] = '\0';
        if (command.m_nArgc == 1) {
            const char* rest = p;
            while (*rest == ' ') ++rest;
            // The first argument's size includes the blanks that follow it; for "command15 arg" it
            // is 9 + 1 = 10, so the rest of the line starts at "arg".
            command.m_nArgv0Size = static_cast<int>(rest - line);
        }
    }
}

}  // namespace

void* Probe_EngineFactory(const char* name, int* returnCode)
{
    void* object = nullptr;
    if (SameText(name, "VEngineCvar004"))
        object = static_cast<ICvar*>(&g_Cvar);
    else if (SameText(name, "VEngineClient014"))
        object = static_cast<IVEngineClient*>(&g_EngineClient);
    else if (SameText(name, "VENGINETOOL003"))
        object = static_cast<IEngineTool*>(&g_EngineTool);
    else if (SameText(name, "EngineReplay001"))
        object = static_cast<IEngineReplay*>(&g_EngineReplay);
    else if (SameText(name, "VFileSystem022"))
        object = static_cast<IFileSystem*>(&g_FileSystem);
    else if (SameText(name, "GameUI011"))
        object = static_cast<IGameUI*>(&g_GameUI);
    else
        return ClientFactory(name, returnCode);
    // Unknown engine names fall through to ClientFactory, so this single factory also serves the
    // client interface.
    return Answer(object, returnCode);
}

void* Probe_CommandLine()
{
    return static_cast<ICommandLine*>(&g_CommandLine);
}

const char* Probe_LastCommandLine()
{
    return g_EngineClient.m_lastLine;
}

int Probe_RegisteredCount()
{
    return g_Cvar.Count();
}

const char* Probe_LastRemovedFile()
{
    return g_FileSystem.m_lastRemoved;
}

int Probe_ViewObject(const char* name, int flag, ProbeObjectView* view)
{
    ConCommandBase* object = g_Cvar.FindCommandBase(name);
    // Gives 0 for an unknown name and leaves view untouched.
    if (!object) return 0;
    view->name = object->GetName();
    view->helpText = object->GetHelpText();
    view->isCommand = object->IsCommand();
    view->isRegistered = object->IsRegistered();
    view->dllIdentifier = object->GetDLLIdentifier();
    view->hasFlag = object->IsFlagSet(flag);
    return 1;
}

int Probe_SetVariable(const char* name, ProbeValueKind kind, int intValue, float floatValue, const char* textValue)
{
    ConVar* var = g_Cvar.FindVar(name);
    if (!var) return 0;
    // The conversion to IConVar moves to the other base's table, so SetValue is called through the
    // slots the engine itself uses.
    IConVar* value = var;
    if (kind == kProbeValueInt)
        value->SetValue(intValue);
    else if (kind == kProbeValueFloat)
        value->SetValue(floatValue);
    else
        value->SetValue(textValue);
    // The engine also reads variables through IConVar: the same object must answer there.
    return SameText(value->GetName(), name) ? 1 : -1;
}

int Probe_ReadVariable(const char* name, ProbeVariableValue* value)
{
    const ConVar* var = g_Cvar.FindVar(name);
    if (!var) return 0;
    // Values are read from the parent object rather than the one found, so fields are read where
    // the variable keeps its values.
    const ConVar* parent = var->m_pParent;
    value->text = parent->m_pszString;
    value->floatValue = parent->m_fValue;
    value->intValue = parent->m_nValue;
    value->defaultValue = parent->m_pszDefaultValue;
    value->textBufferSize = parent->m_StringLength;
    value->hasMax = parent->m_bHasMax;
    value->maxValue = parent->m_fMaxVal;
    return 1;
}

int Probe_AddFlags(const char* name, int flags)
{
    ConCommandBase* object = g_Cvar.FindCommandBase(name);
    if (!object) return 0;
    object->AddFlags(flags);
    return 1;
}

int Probe_RunCommand(const char* name, const char* line)
{
    ConCommand* command = g_Cvar.FindCommand(name);
    if (!command) return 0;
    CCommand args;
    Tokenize(args, line);
    command->Dispatch(args);
    // Gives 2 when the command can auto-complete, 1 when it cannot, and 0 when there is no command
    // of that name.
    return 1 + command->CanAutoComplete();
}

void Probe_DeleteObject(void* object)
{
    // Deleting through the base runs the deleting destructor from the object's table; the operator
    // delete defined above frees nothing.
    delete static_cast<ConCommandBase*>(object);
}

const char* Probe_DrivePlugin(void* pluginObject, ProbeFactoryFn factory, int* loadResult)
{
    auto* plugin = static_cast<IServerPluginCallbacks*>(pluginObject);
    // Each call gets its own edict pointer built from its number, for example edict(6) is 0x1006;
    // the pointers are only passed on, never read here.
    const auto edict = [](long long slot) { return reinterpret_cast<edict_t*>(0x1000 + slot); };
    *loadResult = plugin->Load(factory, factory);
    plugin->Unload();
    plugin->Pause();
    plugin->UnPause();
    const char* description = plugin->GetPluginDescription();
    plugin->LevelInit("map5");
    plugin->ServerActivate(edict(6), 60, 600);
    plugin->GameFrame(true);
    plugin->LevelShutdown();
    plugin->ClientActive(edict(9));
    plugin->ClientDisconnect(edict(10));
    plugin->ClientPutInServer(edict(11), "player11");
    plugin->SetCommandClient(12);
    plugin->ClientSettingsChanged(edict(13));
    bool allow = false;
    // Sixteen bytes, of which 14 are offered to the plugin, so the reply text and its terminator
    // fit.
    char reject[16] = {};
    const PLUGIN_RESULT connect = plugin->ClientConnect(&allow, edict(14), "name14", "address14", reject, 14);
    CCommand args;
    Tokenize(args, "command15 arg");
    const PLUGIN_RESULT command = plugin->ClientCommand(edict(15), args);
    const PLUGIN_RESULT validated = plugin->NetworkIDValidated("user16", "id16");
    plugin->OnQueryCvarValueFinished(17, edict(17), eQueryCvarValueStatus_ValueIntact, "cvar17", "value17");
    plugin->OnEdictAllocated(edict(18));
    plugin->OnEdictFreed(edict(19));
    // The plugin side answers these calls with fixed values; any other answer shows as -1.
    if (!allow || !SameText(reject, "reject14") || connect != PLUGIN_OVERRIDE || command != PLUGIN_STOP ||
        validated != PLUGIN_CONTINUE)
        *loadResult = -1;
    // The description pointer is returned as the plugin gave it; the checked answers are reported
    // through loadResult.
    return description;
}

// Calls one function of each boundary class the probe has no other call for, so that the layout
// dump of this file (read by the Linux-side slot test) holds every table.
void ProbeLayouts(ConVar* var, IConCommandBaseAccessor* accessor, ICommandCallback* callback,
                  ICommandCompletionCallback* completion)
{
    // Calls made only so that each class's table appears in this file's layout dump; ProbeLayouts
    // itself is not one of the probe functions defined above.
    var->IsFlagSet(0);
    accessor->RegisterConCommandBase(var);
    callback->CommandCallback(CCommand{});
    completion->CommandCompletionCallback("", *static_cast<CUtlVector<CUtlString>*>(nullptr));
}
