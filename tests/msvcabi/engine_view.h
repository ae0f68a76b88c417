/*
 * Declares the classes whose virtual tables and fields cross between the g++-built plugin and the
 * engine, in three groups: console objects the plugin makes and the engine calls, the plugin
 * callback object, and engine interfaces the plugin calls. Where a table holds functions that are
 * not called across the boundary, PROBE_SLOT placeholders fill the gap. Each placeholder is an
 * empty non-pure virtual whose three-digit suffix is its own slot index, so the real function
 * after them lands at the engine's index. The order of virtual declarations is the whole contract:
 * MSVC derives every slot from it, and the slot test reads those slots from clang's layout dump
 * and compares them with the g++ ones.
 */
#pragma once
// The boundary as an MSVC-built engine sees it: compiled only by clang's x86_64-pc-windows-msvc
// target, never by g++. Declared the way the engine's own headers declare them (real virtual
// destructors, overloads in their natural order), with no Microsoft or standard header, so that
// the compiler alone decides the MSVC layout that our g++-built declarations must match.

using CreateInterfaceFn = void* (*)(const char* name, int* returnCode);
using CVarDLLIdentifier_t = int;

// Placeholders: the engine's real functions in these slots are not called across the boundary.
#define PROBE_SLOT(n)                                                                                                  \
    virtual void Unused_##n() {}
// Ten placeholders whose suffixes run tens##0 to tens##9, so PROBE_SLOTS_10(02) declares
// Unused_020 through Unused_029; the tens argument keeps its leading zero to give three-digit
// names that match the slot numbers.
#define PROBE_SLOTS_10(tens)                                                                                           \
    PROBE_SLOT(tens##0)                                                                                                \
    PROBE_SLOT(tens##1)                                                                                                \
    PROBE_SLOT(tens##2)                                                                                                \
    PROBE_SLOT(tens##3)                                                                                                \
    PROBE_SLOT(tens##4)                                                                                                \
    PROBE_SLOT(tens##5) PROBE_SLOT(tens##6) PROBE_SLOT(tens##7) PROBE_SLOT(tens##8) PROBE_SLOT(tens##9)
// Rows of placeholders are kept out of clang-format, which would run them into the declarations.

// ---- tier1 console objects: made by the plugin, called by the engine ----

class CUtlString;
// CUtlString and CUtlVector stay incomplete because they only appear in reference parameters,
// which need no definition to fix a slot.
template <class T>
class CUtlVector;

// Plain fields with no virtual functions, passed by reference to Dispatch and ClientCommand, so
// only the field offsets must agree: 4 + 4 + 512 + 512 bytes put m_ppArgv at offset 1032, with
// room for 64 argument pointers and a total of 1544 bytes.
class CCommand {
public:
    int m_nArgc;
    int m_nArgv0Size;
    char m_pArgSBuffer[512];
    char m_pArgvBuffer[512];
    const char* m_ppArgv[64];
};

// No destructor, so SetValue starts at slot 0 in IConVar's own table; MSVC gathers a name's
// overloads into neighbouring slots in an order of its own, so the three SetValue slots are read
// from the dump rather than assumed from this order.
class IConVar {
public:
    virtual void SetValue(const char* value) = 0;
    virtual void SetValue(float value) = 0;
    virtual void SetValue(int value) = 0;
    virtual const char* GetName() const = 0;
    virtual bool IsFlagSet(int flag) const = 0;
};

using FnChangeCallback_t = void (*)(IConVar* var, const char* oldValue, float oldFloatValue);

class ConCommandBase {
public:
    // In the MSVC layout this one declaration fills slot 0 with the scalar deleting destructor,
    // which the engine's delete calls to destroy and free the object; the slot test looks for it
    // under the key ~.
    virtual ~ConCommandBase();
    virtual bool IsCommand() const;
    virtual bool IsFlagSet(int flag) const;
    virtual void AddFlags(int flags);
    virtual const char* GetName() const;
    virtual const char* GetHelpText() const;
    virtual bool IsRegistered() const;
    virtual CVarDLLIdentifier_t GetDLLIdentifier() const;

protected:
    // Being protected does not change placement: CreateBase and Init follow GetDLLIdentifier in
    // the table, and the engine can still call them through it.
    virtual void CreateBase(const char* name, const char* helpString, int flags);
    virtual void Init();

public:
    // Fields follow the table pointer in declaration order; the bool m_bRegistered is followed by
    // a pointer, so both compilers pad it out to the pointer's eight-byte alignment.
    ConCommandBase* m_pNext;
    bool m_bRegistered;
    const char* m_pszName;
    const char* m_pszHelpString;
    int m_nFlags;
};

// Overrides reuse the base's slots, and the three new virtual functions are appended after Init;
// the slot test builds this table as the base cases plus these three.
class ConCommand : public ConCommandBase {
public:
    ~ConCommand() override;
    bool IsCommand() const override;
    virtual int AutoCompleteSuggest(const char* partial, CUtlVector<CUtlString>& commands);
    virtual bool CanAutoComplete();
    virtual void Dispatch(const CCommand& command);
};

// ConCommandBase comes first, so its table is the primary one and ConVar's own virtual functions
// continue it, while IConVar sits at an offset inside the object with a table of its own. The
// overrides of GetName, IsFlagSet and SetValue serve both tables; IConVar's table reaches them
// through a this adjustment equal to that offset, which the slot test compares with g++'s.
class ConVar : public ConCommandBase, public IConVar {
public:
    ~ConVar() override;
    bool IsFlagSet(int flag) const override;
    const char* GetHelpText() const override;
    bool IsRegistered() const override;
    const char* GetName() const override;
    void AddFlags(int flags) override;
    bool IsCommand() const override;
    void SetValue(const char* value) override;
    void SetValue(float value) override;
    void SetValue(int value) override;

protected:
    virtual void InternalSetValue(const char* value);
    virtual void InternalSetFloatValue(float value);
    // Non-virtual, so it takes no slot; only the one-argument InternalSetFloatValue above has an
    // entry in the table.
    void InternalSetFloatValue(float value, bool force);
    virtual void InternalSetIntValue(int value);
    virtual bool ClampValue(float& value);
    virtual void ChangeStringValue(const char* value, float oldFloatValue);
    virtual void Create_Vtbl(const char* name, const char* defaultValue, int flags, const char* helpString, bool hasMin,
                             float min, bool hasMax, float max, FnChangeCallback_t callback);
    void Init() override;
    // A new virtual declared after Init's override, so it is appended as the last slot of the
    // primary table.
    virtual void InternalSetFloatValue2(float value, bool force);

public:
    // Read in place by the engine's inline accessors.
    ConVar* m_pParent;
    const char* m_pszDefaultValue;
    char* m_pszString;
    // With m_pszString holding "12.5", the boundary test expects 5 here, the text's length plus
    // its terminator.
    int m_StringLength;
    float m_fValue;
    int m_nValue;
    // Each bool below is followed by a float, so both compilers pad it to four bytes and the
    // offsets follow from declaration order alone.
    bool m_bHasMin;
    float m_fMinVal;
    bool m_bHasMax;
    float m_fMaxVal;
    // A pointer on this 64-bit target, aligned to eight bytes, so both compilers may insert the
    // same padding before it.
    FnChangeCallback_t m_fnChangeCallback;
    bool m_bHasCompMin;
    float m_fCompMinVal;
    bool m_bHasCompMax;
    float m_fCompMaxVal;
    bool m_bCompetitiveRestrictions;
};

// One pure virtual and no destructor, so the function is slot 0; the same holds for the two
// callback interfaces below.
class IConCommandBaseAccessor {
public:
    virtual bool RegisterConCommandBase(ConCommandBase* object) = 0;
};

class ICommandCallback {
public:
    virtual void CommandCallback(const CCommand& command) = 0;
};

class ICommandCompletionCallback {
public:
    virtual int CommandCompletionCallback(const char* partial, CUtlVector<CUtlString>& commands) = 0;
};

// ---- the plugin object ----

struct edict_t;
// Returned by three plugin functions, and the probe compares the value that comes back, so the
// numbering must match on both sides.
enum PLUGIN_RESULT { PLUGIN_CONTINUE = 0, PLUGIN_OVERRIDE, PLUGIN_STOP };
// Only the value 0 is named, and the boundary test expects status 0 to arrive in
// OnQueryCvarValueFinished.
enum EQueryCvarValueStatus { eQueryCvarValueStatus_ValueIntact = 0 };

// No destructor, so Load is slot 0 and each function's slot is its position in this list, 0
// through 19; the boundary test has the probe call them in this order and tag each argument with
// the slot number.
class IServerPluginCallbacks {
public:
    virtual bool Load(CreateInterfaceFn interfaceFactory, CreateInterfaceFn gameServerFactory) = 0;
    virtual void Unload() = 0;
    virtual void Pause() = 0;
    virtual void UnPause() = 0;
    virtual const char* GetPluginDescription() = 0;
    virtual void LevelInit(const char* mapName) = 0;
    virtual void ServerActivate(edict_t* edictList, int edictCount, int clientMax) = 0;
    virtual void GameFrame(bool simulating) = 0;
    virtual void LevelShutdown() = 0;
    virtual void ClientActive(edict_t* entity) = 0;
    virtual void ClientDisconnect(edict_t* entity) = 0;
    virtual void ClientPutInServer(edict_t* entity, const char* playerName) = 0;
    virtual void SetCommandClient(int index) = 0;
    virtual void ClientSettingsChanged(edict_t* entity) = 0;
    virtual PLUGIN_RESULT ClientConnect(bool* allowConnect, edict_t* entity, const char* name, const char* address,
                                        char* reject, int maxRejectLength) = 0;
    virtual PLUGIN_RESULT ClientCommand(edict_t* entity, const CCommand& args) = 0;
    virtual PLUGIN_RESULT NetworkIDValidated(const char* userName, const char* networkId) = 0;
    virtual void OnQueryCvarValueFinished(int cookie, edict_t* playerEntity, EQueryCvarValueStatus status,
                                          const char* cvarName, const char* cvarValue) = 0;
    virtual void OnEdictAllocated(edict_t* edict) = 0;
    virtual void OnEdictFreed(const edict_t* edict) = 0;
};

// ---- the engine's interfaces: made by the engine, called by the plugin ----

enum InitReturnVal_t { INIT_FAILED = 0, INIT_OK = 1 };

// Five slots, 0 to 4; ICvar and IFileSystem put their own functions after them in the same table.
class IAppSystem {
public:
    virtual bool Connect(CreateInterfaceFn factory) = 0;
    virtual void Disconnect() = 0;
    virtual void* QueryInterface(const char* name) = 0;
    virtual InitReturnVal_t Init() = 0;
    virtual void Shutdown() = 0;
};

// Functions given bodies here still take a slot each, so none can be removed or reordered without
// moving every slot after it. The const and non-const overloads of FindCommandBase, FindVar,
// FindCommand and GetCommands each get their own slot, placed by MSVC's grouping of overloads.
class ICvar : public IAppSystem {
public:
    virtual CVarDLLIdentifier_t AllocateDLLIdentifier() = 0;
    virtual void RegisterConCommand(ConCommandBase* object) = 0;
    virtual void UnregisterConCommand(ConCommandBase* object) = 0;
    virtual void UnregisterConCommands(CVarDLLIdentifier_t id) = 0;
    virtual const char* GetCommandLineValue(const char*) { return nullptr; }
    virtual ConCommandBase* FindCommandBase(const char* name) = 0;
    virtual const ConCommandBase* FindCommandBase(const char* name) const { return nullptr; }
    virtual ConVar* FindVar(const char* name) = 0;
    virtual const ConVar* FindVar(const char* name) const { return nullptr; }
    virtual ConCommand* FindCommand(const char* name) = 0;
    virtual const ConCommand* FindCommand(const char* name) const { return nullptr; }
    virtual ConCommandBase* GetCommands() = 0;
    virtual const ConCommandBase* GetCommands() const { return nullptr; }
    virtual void InstallGlobalChangeCallback(FnChangeCallback_t callback) = 0;
    virtual void RemoveGlobalChangeCallback(FnChangeCallback_t callback) = 0;
    virtual void CallGlobalChangeCallbacks(ConVar* var, const char* oldString, float oldValue) = 0;
    virtual void InstallConsoleDisplayFunc(class IConsoleDisplayFunc*) {}
    virtual void RemoveConsoleDisplayFunc(class IConsoleDisplayFunc*) {}
    virtual void ConsoleColorPrintf(const class Color&, const char*, ...) const {}
    virtual void ConsolePrintf(const char*, ...) const {}
    virtual void ConsoleDPrintf(const char*, ...) const {}
    virtual void RevertFlaggedConVars(int) {}
    virtual void InstallCVarQuery(class ICvarQuery*) {}
    virtual bool IsMaterialThreadSetAllowed() const { return false; }
    virtual void QueueMaterialThreadSetValue(ConVar*, const char*) {}
    virtual void QueueMaterialThreadSetValue(ConVar*, int) {}
    virtual void QueueMaterialThreadSetValue(ConVar*, float) {}
    virtual bool HasQueuedMaterialThreadConVarSets() const { return false; }
    virtual int ProcessQueuedMaterialThreadConVarSets() { return 0; }

protected:
    // Protected and declared last; the slot test reaches it through a derived class and checks its
    // slot like the rest.
    class ICVarIteratorInternal;
    virtual ICVarIteratorInternal* FactoryInternalIterator() { return nullptr; }
};

// Four ints, sixteen bytes; GetVideoModes hands back a pointer to an array of these, and the
// boundary test reads modes[1], so the stride must be the same on both sides.
struct vmode_t {
    int width;
    int height;
    int bpp;
    int refreshRate;
};

// clang-format off
class IVEngineClient {
public:
    // Each placeholder's suffix is its slot, so GetScreenSize follows Unused_004 at slot 5 and
    // GetLocalPlayer follows Unused_011 at slot 12.
    PROBE_SLOT(000) PROBE_SLOT(001) PROBE_SLOT(002) PROBE_SLOT(003) PROBE_SLOT(004)
    virtual void GetScreenSize(int& width, int& height) = 0;
    PROBE_SLOT(006) PROBE_SLOT(007) PROBE_SLOT(008) PROBE_SLOT(009) PROBE_SLOT(010) PROBE_SLOT(011)
    virtual int GetLocalPlayer() = 0;
    // These rows hold Unused_013 through Unused_075, which puts IsPlayingDemo at slot 76; the same
    // counting gives slots 80, 89, 106 and 128 for the real functions below.
    PROBE_SLOT(013) PROBE_SLOT(014) PROBE_SLOT(015) PROBE_SLOT(016) PROBE_SLOT(017) PROBE_SLOT(018) PROBE_SLOT(019)
    PROBE_SLOTS_10(02) PROBE_SLOTS_10(03) PROBE_SLOTS_10(04) PROBE_SLOTS_10(05) PROBE_SLOTS_10(06)
    PROBE_SLOT(070) PROBE_SLOT(071) PROBE_SLOT(072) PROBE_SLOT(073) PROBE_SLOT(074) PROBE_SLOT(075)
    virtual bool IsPlayingDemo() = 0;
    PROBE_SLOT(077) PROBE_SLOT(078) PROBE_SLOT(079)
    virtual int GetDemoPlaybackTick() = 0;
    PROBE_SLOT(081) PROBE_SLOT(082) PROBE_SLOT(083) PROBE_SLOT(084) PROBE_SLOT(085) PROBE_SLOT(086) PROBE_SLOT(087)
    PROBE_SLOT(088)
    virtual void GetVideoModes(int& count, vmode_t*& modes) = 0;
    PROBE_SLOTS_10(09)
    PROBE_SLOT(100) PROBE_SLOT(101) PROBE_SLOT(102) PROBE_SLOT(103) PROBE_SLOT(104) PROBE_SLOT(105)
    virtual void ClientCmd_Unrestricted(const char* commandLine) = 0;
    PROBE_SLOT(107) PROBE_SLOT(108) PROBE_SLOT(109)
    PROBE_SLOTS_10(11)
    PROBE_SLOT(120) PROBE_SLOT(121) PROBE_SLOT(122) PROBE_SLOT(123) PROBE_SLOT(124) PROBE_SLOT(125) PROBE_SLOT(126)
    PROBE_SLOT(127)
    virtual bool IsDemoSkipping() = 0;
};
// clang-format on

// clang-format off
class IEngineTool {
public:
    // Ten placeholders, 000 to 009, put GetClientFactory at slot 10.
    PROBE_SLOT(000) PROBE_SLOT(001) PROBE_SLOT(002) PROBE_SLOT(003) PROBE_SLOT(004) PROBE_SLOT(005) PROBE_SLOT(006)
    PROBE_SLOT(007) PROBE_SLOT(008) PROBE_SLOT(009)
    virtual void GetClientFactory(CreateInterfaceFn& factory) = 0;
};
// clang-format on

struct demoheader_t {
    char demofilestamp[8];
    int demoprotocol;
    int networkprotocol;
    // Four 260-byte buffers after 16 bytes of stamp and protocols place playback_time at offset
    // 1056 and make the struct 1072 bytes, with no padding on either compiler.
    char servername[260];
    char clientname[260];
    char mapname[260];
    char gamedirectory[260];
    float playback_time;
    int playback_ticks;
    int playback_frames;
    int signonlength;
};

// clang-format off
class IEngineReplay {
public:
    // ReadDemoHeader is slot 6; IClientEntityList and IGameUI below likewise expose one real
    // function after their placeholders, at slots 3 and 6.
    PROBE_SLOT(000) PROBE_SLOT(001) PROBE_SLOT(002) PROBE_SLOT(003) PROBE_SLOT(004) PROBE_SLOT(005)
    virtual bool ReadDemoHeader(const char* fileName, demoheader_t& header) = 0;
};
// clang-format on

class IClientEntity;

// clang-format off
class IClientEntityList {
public:
    PROBE_SLOT(000) PROBE_SLOT(001) PROBE_SLOT(002)
    virtual IClientEntity* GetClientEntity(int entityIndex) = 0;
};
// clang-format on

// clang-format off
class IGameUI {
public:
    PROBE_SLOT(000) PROBE_SLOT(001) PROBE_SLOT(002) PROBE_SLOT(003) PROBE_SLOT(004) PROBE_SLOT(005)
    virtual void OnMenuOpened() = 0;
};
// clang-format on

using FileHandle_t = void*;

class IBaseFileSystem {
public:
    virtual int Read(void* output, int size, FileHandle_t file) = 0;
    virtual int Write(const void* input, int size, FileHandle_t file) = 0;
    virtual FileHandle_t Open(const char* fileName, const char* options, const char* pathID) = 0;
    virtual void Close(FileHandle_t file) = 0;
    // Named BaseUnused_ rather than made by PROBE_SLOT, but the slot test accepts any leftover
    // whose name contains Unused_, so these count as placeholders and FileExists lands at slot 10.
    virtual void BaseUnused_004() {}
    virtual void BaseUnused_005() {}
    virtual void BaseUnused_006() {}
    virtual void BaseUnused_007() {}
    virtual void BaseUnused_008() {}
    virtual void BaseUnused_009() {}
    virtual bool FileExists(const char* fileName, const char* pathID) = 0;
};

// clang-format off
class IFileSystem : public IAppSystem, public IBaseFileSystem {
public:
    // IAppSystem is the first base, so this table continues its five slots: RelativePathToFullPath
    // is slot 12 and RemoveFile is slot 15, while IBaseFileSystem keeps its own table at an offset
    // in the object.
    PROBE_SLOT(005) PROBE_SLOT(006) PROBE_SLOT(007) PROBE_SLOT(008) PROBE_SLOT(009) PROBE_SLOT(010) PROBE_SLOT(011)
    virtual const char* RelativePathToFullPath(const char* fileName, const char* pathID, char* dest, int maxLength,
                                               int filter, unsigned int* pathType) = 0;
    PROBE_SLOT(013) PROBE_SLOT(014)
    virtual void RemoveFile(const char* relativePath, const char* pathID) = 0;
};
// clang-format on

class ICommandLine {
public:
    // MSVC's grouping of overloads places the pairs of CreateCmdLine, ParmValue and
    // CreateCmdLine1, and the slot test checks each overload on its own.
    virtual void CreateCmdLine(const char* commandLine) = 0;
    virtual void CreateCmdLine(int argc, char** argv) = 0;
    virtual const char* GetCmdLine() const = 0;
    virtual const char* CheckParm(const char* parameter, const char** value) const = 0;
    virtual void RemoveParm(const char* parameter) = 0;
    virtual void AppendParm(const char* parameter, const char* value) = 0;
    virtual const char* ParmValue(const char* parameter, const char* defaultValue) const = 0;
    virtual int ParmValue(const char* parameter, int defaultValue) const = 0;
    virtual float ParmValue(const char* parameter, float defaultValue) const { return defaultValue; }
    virtual int ParmCount() const = 0;
    virtual int FindParm(const char* parameter) const = 0;
    virtual const char* GetParm(int index) const = 0;
    virtual void SetParm(int, const char*) {}
    virtual const char* ParmValueByIndex(int, const char* defaultValue) const { return defaultValue; }
    // Its body calls CheckParm through the table, so it depends on CheckParm's slot as well as its
    // own.
    virtual bool HasParm(const char* parameter) const { return CheckParm(parameter, nullptr) != nullptr; }
    virtual const char** GetParms() const { return nullptr; }
    virtual void CreateCmdLine1(const char*, bool) {}
    virtual void CreateCmdLine1(int, char**, bool) {}
};
