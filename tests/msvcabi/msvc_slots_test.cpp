// Every function of every boundary class stands at the slot an MSVC-built engine uses for it. The
// MSVC tables come from clang's x86_64-pc-windows-msvc target compiling the engine's view of these
// classes (engine_view.h, via engine_probe.cpp); our slots from the member-function pointers this
// compiler makes for our own declarations.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GameUI/IGameUI.h"
#include "cdll_int.h"
#include "engine/iserverplugin.h"
#include "filesystem.h"
#include "icliententitylist.h"
#include "icvar.h"
#include "replay/ienginereplay.h"
#include "tier0/icommandline.h"
#include "tier1/convar.h"
#include "toolframework/ienginetool.h"
#include "vtable_slot.h"

namespace {

// clang's layout dump of engine_probe.cpp, embedded at build time.
constexpr const char* kMsvcLayoutDump =
#include "msvc_layouts.inc"
    ;

// table ("IConVar", "ConCommandBase in ConVar") -> function ("SetValue(int)", "GetName() const",
// "~" for the scalar deleting destructor) -> slot.
using MsvcTables = std::map<std::string, std::map<std::string, std::size_t>>;

// Reduces a dump entry to the key the cases use: the tags are cut off, then the text after the
// last :: before the first ( is kept. "const char *ConCommandBase::GetName() const" gives
// "GetName() const", and every destructor collapses to "~".
std::string FunctionKey(std::string entry)
{
    // erase(at) drops the tag and everything after it, so the key never carries a tag.
    for (const char* tag : {" [pure]", " [scalar deleting]"})
        if (const auto at = entry.find(tag); at != std::string::npos) entry.erase(at);
    const auto open = entry.find('(');
    const auto scope = entry.rfind("::", open);
    std::string key = entry.substr(scope + 2);
    return key[0] == '~' ? "~" : key;
}

// Builds one map per table from the dump. A header line opens a table named "X in Y" with the
// quotes removed, and each "slot | function" line adds a key. An empty line closes the table, so
// later entries are not filed under it.
MsvcTables ParseMsvcTables(const std::string& dump)
{
    MsvcTables tables;
    std::istringstream lines(dump);
    std::string line;
    std::map<std::string, std::size_t>* table = nullptr;
    const std::string header = "VFTable for '";
    while (std::getline(lines, line)) {
        // rfind at position 0 can only match at the start of the line, which makes this a prefix
        // test.
        if (line.rfind(header, 0) == 0) {
            // "VFTable for 'IConVar' in 'ConVar' (5 entries)." -> "IConVar in ConVar"
            std::string name = line.substr(header.size(), line.rfind(" (") - header.size());
            std::erase(name, '\'');
            // operator[] creates the table the first time its name is seen; a second header with
            // the same name adds to the same map.
            table = &tables[name];
            continue;
        }
        const auto bar = line.find(" | ");
        // A non-empty line without " | " leaves the current table open, so text between its
        // entries does not end it.
        if (line.empty() || bar == std::string::npos) {
            if (line.empty()) table = nullptr;
            continue;
        }
        // stoul skips the spaces before the slot number; a key seen twice in one table keeps the
        // last slot.
        if (table) (*table)[FunctionKey(line.substr(bar + 3))] = std::stoul(line.substr(0, bar));
    }
    return tables;
}

struct SlotCase {
    const char* function;  // as the dump names it
    // The slot VTableSlot gives for our declaration of the function.
    std::size_t ourSlot;
};

// Each function at our slot; every function of the MSVC table that is not a placeholder checked.
void ExpectTable(const MsvcTables& tables, const std::string& name, const std::vector<SlotCase>& cases)
{
    SCOPED_TRACE(name);
    const auto table = tables.find(name);
    ASSERT_NE(table, tables.end()) << "no MSVC table in the dump";
    // A copy, so each matched entry can be removed; whatever remains afterwards was not covered by
    // any case.
    std::map<std::string, std::size_t> unchecked = table->second;
    for (const SlotCase& c : cases) {
        const auto msvc = unchecked.find(c.function);
        // A case whose key is absent fails here, and so does a case listed twice, because the
        // first match was erased.
        ASSERT_NE(msvc, unchecked.end()) << c.function << " is not in the MSVC table";
        EXPECT_EQ(c.ourSlot, msvc->second) << c.function;
        unchecked.erase(msvc);
    }
    // Leftover entries pass only if their names contain Unused_, which covers both the PROBE_SLOT
    // names and the BaseUnused_ ones; any other leftover is a boundary function that no case
    // checked.
    for (const auto& [function, slot] : unchecked)
        EXPECT_TRUE(function.find("Unused_") != std::string::npos)
            << function << " (MSVC slot " << slot << ") unchecked";
}

// Reaches the protected virtual functions the engine may call.
struct ConCommandBaseAccess : ConCommandBase {
    // A derived class can name a protected member, and the resulting pointer still has
    // ConCommandBase's member type, so VTableSlot sees the base's slot.
    static constexpr auto CreateBase = &ConCommandBaseAccess::CreateBase;
    static constexpr auto Init = &ConCommandBaseAccess::Init;
};
struct ConVarAccess : ConVar {
    static constexpr auto InternalSetValue = &ConVarAccess::InternalSetValue;
    // The cast picks the one-argument overload, the one the dump lists as
    // InternalSetFloatValue(float).
    static constexpr auto InternalSetFloatValue =
        static_cast<void (ConVarAccess::*)(float)>(&ConVarAccess::InternalSetFloatValue);
    static constexpr auto Create_Vtbl = &ConVarAccess::Create_Vtbl;
    static constexpr auto InternalSetFloatValue2 = &ConVarAccess::InternalSetFloatValue2;
    static constexpr auto InternalSetIntValue = &ConVarAccess::InternalSetIntValue;
    static constexpr auto ClampValue = &ConVarAccess::ClampValue;
    static constexpr auto ChangeStringValue = &ConVarAccess::ChangeStringValue;
};

struct CvarAccess : ICvar {
    static constexpr auto FactoryInternalIterator = &CvarAccess::FactoryInternalIterator;
};

// How far MSVC puts ConVar's IConVar part from its start: the this adjustment of the functions
// that IConVar's table in ConVar shares with ConCommandBase.
std::ptrdiff_t MsvcConVarSecondBaseOffset(const std::string& dump)
{
    // Finds the header of IConVar's table in ConVar, then the first this adjustment after it; the
    // number after the minus sign is the offset of the IConVar part.
    const auto table = dump.find("VFTable for 'IConVar' in 'ConVar'");
    const std::string adjustment = "[this adjustment: -";
    const auto at = dump.find(adjustment, table);
    // Returns -1 when either text is absent; no real offset is negative, so the comparison then
    // fails.
    if (table == std::string::npos || at == std::string::npos) return -1;
    return std::stol(dump.substr(at + adjustment.size()));
}

class MsvcSlots : public testing::Test {
protected:
    // Parsed again for each test, because gtest builds a new fixture for every test.
    const MsvcTables m_tables = ParseMsvcTables(kMsvcLayoutDump);
};

// Covers the objects the plugin makes and the engine calls: ConCommandBase, ConCommand, ConVar
// with both its tables, and the three single-function callback interfaces.
TEST_F(MsvcSlots, ConsoleObjectsTheEngineCallsInto)
{
    // The ten functions of ConCommandBase's own table, and the derived tables below must begin
    // with the same slots.
    const std::vector<SlotCase> base = {
        {"~", VTableSlot(&ConCommandBase::ScalarDeletingDestructor)},
        {"IsCommand() const", VTableSlot(&ConCommandBase::IsCommand)},
        {"IsFlagSet(int) const", VTableSlot(&ConCommandBase::IsFlagSet)},
        {"AddFlags(int)", VTableSlot(&ConCommandBase::AddFlags)},
        {"GetName() const", VTableSlot(&ConCommandBase::GetName)},
        {"GetHelpText() const", VTableSlot(&ConCommandBase::GetHelpText)},
        {"IsRegistered() const", VTableSlot(&ConCommandBase::IsRegistered)},
        {"GetDLLIdentifier() const", VTableSlot(&ConCommandBase::GetDLLIdentifier)},
        {"CreateBase(const char *, const char *, int)", VTableSlot(ConCommandBaseAccess::CreateBase)},
        {"Init()", VTableSlot(ConCommandBaseAccess::Init)},
    };
    ExpectTable(m_tables, "ConCommandBase", base);

    // ConCommand's table is the base cases plus its three new functions, so any shift in the base
    // part shows in both tables.
    std::vector<SlotCase> command(base);
    command.push_back(
        {"AutoCompleteSuggest(const char *, CUtlVector<CUtlString> &)", VTableSlot(&ConCommand::AutoCompleteSuggest)});
    command.push_back({"CanAutoComplete()", VTableSlot(&ConCommand::CanAutoComplete)});
    command.push_back({"Dispatch(const CCommand &)", VTableSlot(&ConCommand::Dispatch)});
    ExpectTable(m_tables, "ConCommandBase in ConCommand", command);

    // ConVar's own functions continue ConCommandBase's table; g++'s extra slots for the IConVar
    // overrides must come after them.
    std::vector<SlotCase> var(base);
    var.push_back({"InternalSetValue(const char *)", VTableSlot(ConVarAccess::InternalSetValue)});
    var.push_back({"InternalSetFloatValue(float)", VTableSlot(ConVarAccess::InternalSetFloatValue)});
    var.push_back({"InternalSetIntValue(int)", VTableSlot(ConVarAccess::InternalSetIntValue)});
    var.push_back({"ClampValue(float &)", VTableSlot(ConVarAccess::ClampValue)});
    var.push_back({"ChangeStringValue(const char *, float)", VTableSlot(ConVarAccess::ChangeStringValue)});
    var.push_back({"Create_Vtbl(const char *, const char *, int, const char *, bool, float, bool, float, "
                   "FnChangeCallback_t)",
                   VTableSlot(ConVarAccess::Create_Vtbl)});
    var.push_back({"InternalSetFloatValue2(float, bool)", VTableSlot(ConVarAccess::InternalSetFloatValue2)});
    ExpectTable(m_tables, "ConCommandBase in ConVar", var);

    // The casts pick each SetValue overload, so each one is matched to its own MSVC slot under the
    // dump's name for it.
    const std::vector<SlotCase> conVar = {
        {"SetValue(int)", VTableSlot(static_cast<void (IConVar::*)(int)>(&IConVar::SetValue))},
        {"SetValue(float)", VTableSlot(static_cast<void (IConVar::*)(float)>(&IConVar::SetValue))},
        {"SetValue(const char *)", VTableSlot(static_cast<void (IConVar::*)(const char*)>(&IConVar::SetValue))},
        {"GetName() const", VTableSlot(&IConVar::GetName)},
        {"IsFlagSet(int) const", VTableSlot(&IConVar::IsFlagSet)},
    };
    ExpectTable(m_tables, "IConVar", conVar);
    // The same five functions must hold the same slots in ConVar's copy of IConVar's table, which
    // the engine reaches after converting a ConVar itself.
    ExpectTable(m_tables, "IConVar in ConVar", conVar);
    // The engine casts a ConVar to its IConVar itself: the second table must be where it looks.
    alignas(ConVar) static char storage[sizeof(ConVar)];
    auto* probe = reinterpret_cast<ConVar*>(storage);  // no object: only the conversion is looked at
    // The static_cast adds g++'s fixed base offset without touching the storage, and that offset
    // must equal the MSVC this adjustment read from the dump.
    EXPECT_EQ(reinterpret_cast<char*>(static_cast<IConVar*>(probe)) - storage,
              MsvcConVarSecondBaseOffset(kMsvcLayoutDump));

    // Each of these interfaces has a single pure function, which must be slot 0 on both sides.
    ExpectTable(
        m_tables, "IConCommandBaseAccessor",
        {{"RegisterConCommandBase(ConCommandBase *)", VTableSlot(&IConCommandBaseAccessor::RegisterConCommandBase)}});
    ExpectTable(m_tables, "ICommandCallback",
                {{"CommandCallback(const CCommand &)", VTableSlot(&ICommandCallback::CommandCallback)}});
    ExpectTable(m_tables, "ICommandCompletionCallback",
                {{"CommandCompletionCallback(const char *, CUtlVector<CUtlString> &)",
                  VTableSlot(&ICommandCompletionCallback::CommandCompletionCallback)}});
}

TEST_F(MsvcSlots, PluginObject)
{
    using I = IServerPluginCallbacks;
    // The twenty plugin functions; this table has no placeholders, so every MSVC entry must be
    // matched here.
    ExpectTable(m_tables, "IServerPluginCallbacks",
                {
                    {"Load(CreateInterfaceFn, CreateInterfaceFn)", VTableSlot(&I::Load)},
                    {"Unload()", VTableSlot(&I::Unload)},
                    {"Pause()", VTableSlot(&I::Pause)},
                    {"UnPause()", VTableSlot(&I::UnPause)},
                    {"GetPluginDescription()", VTableSlot(&I::GetPluginDescription)},
                    {"LevelInit(const char *)", VTableSlot(&I::LevelInit)},
                    {"ServerActivate(edict_t *, int, int)", VTableSlot(&I::ServerActivate)},
                    {"GameFrame(bool)", VTableSlot(&I::GameFrame)},
                    {"LevelShutdown()", VTableSlot(&I::LevelShutdown)},
                    {"ClientActive(edict_t *)", VTableSlot(&I::ClientActive)},
                    {"ClientDisconnect(edict_t *)", VTableSlot(&I::ClientDisconnect)},
                    {"ClientPutInServer(edict_t *, const char *)", VTableSlot(&I::ClientPutInServer)},
                    {"SetCommandClient(int)", VTableSlot(&I::SetCommandClient)},
                    {"ClientSettingsChanged(edict_t *)", VTableSlot(&I::ClientSettingsChanged)},
                    {"ClientConnect(bool *, edict_t *, const char *, const char *, char *, int)",
                     VTableSlot(&I::ClientConnect)},
                    {"ClientCommand(edict_t *, const CCommand &)", VTableSlot(&I::ClientCommand)},
                    {"NetworkIDValidated(const char *, const char *)", VTableSlot(&I::NetworkIDValidated)},
                    {"OnQueryCvarValueFinished(int, edict_t *, EQueryCvarValueStatus, const char *, const char *)",
                     VTableSlot(&I::OnQueryCvarValueFinished)},
                    {"OnEdictAllocated(edict_t *)", VTableSlot(&I::OnEdictAllocated)},
                    {"OnEdictFreed(const edict_t *)", VTableSlot(&I::OnEdictFreed)},
                });
}

TEST_F(MsvcSlots, EngineConsoleAndCommandLine)
{
    // IAppSystem's five functions, checked on their own and again as the start of ICvar's table.
    const std::vector<SlotCase> appSystem = {
        {"Connect(CreateInterfaceFn)", VTableSlot(&IAppSystem::Connect)},
        {"Disconnect()", VTableSlot(&IAppSystem::Disconnect)},
        {"QueryInterface(const char *)", VTableSlot(&IAppSystem::QueryInterface)},
        {"Init()", VTableSlot(&IAppSystem::Init)},
        {"Shutdown()", VTableSlot(&IAppSystem::Shutdown)},
    };
    ExpectTable(m_tables, "IAppSystem", appSystem);
    std::vector<SlotCase> cvarCases(appSystem);
    // ICvar's own functions continue the table that the dump names after its first base, and that
    // includes the const overloads and the protected FactoryInternalIterator.
    cvarCases.insert(
        cvarCases.end(),
        {
            {"AllocateDLLIdentifier()", VTableSlot(&ICvar::AllocateDLLIdentifier)},
            {"RegisterConCommand(ConCommandBase *)", VTableSlot(&ICvar::RegisterConCommand)},
            {"UnregisterConCommand(ConCommandBase *)", VTableSlot(&ICvar::UnregisterConCommand)},
            {"UnregisterConCommands(CVarDLLIdentifier_t)", VTableSlot(&ICvar::UnregisterConCommands)},
            {"GetCommandLineValue(const char *)", VTableSlot(&ICvar::GetCommandLineValue)},
            {"FindCommandBase(const char *)",
             VTableSlot(static_cast<ConCommandBase* (ICvar::*)(const char*)>(&ICvar::FindCommandBase))},
            {"FindCommandBase(const char *) const",
             VTableSlot(static_cast<const ConCommandBase* (ICvar::*)(const char*) const>(&ICvar::FindCommandBase))},
            {"FindVar(const char *)", VTableSlot(static_cast<ConVar* (ICvar::*)(const char*)>(&ICvar::FindVar))},
            {"FindVar(const char *) const",
             VTableSlot(static_cast<const ConVar* (ICvar::*)(const char*) const>(&ICvar::FindVar))},
            {"FindCommand(const char *)",
             VTableSlot(static_cast<ConCommand* (ICvar::*)(const char*)>(&ICvar::FindCommand))},
            {"FindCommand(const char *) const",
             VTableSlot(static_cast<const ConCommand* (ICvar::*)(const char*) const>(&ICvar::FindCommand))},
            {"GetCommands()", VTableSlot(static_cast<ConCommandBase* (ICvar::*)()>(&ICvar::GetCommands))},
            {"GetCommands() const",
             VTableSlot(static_cast<const ConCommandBase* (ICvar::*)() const>(&ICvar::GetCommands))},
            {"InstallGlobalChangeCallback(FnChangeCallback_t)", VTableSlot(&ICvar::InstallGlobalChangeCallback)},
            {"RemoveGlobalChangeCallback(FnChangeCallback_t)", VTableSlot(&ICvar::RemoveGlobalChangeCallback)},
            {"CallGlobalChangeCallbacks(ConVar *, const char *, float)", VTableSlot(&ICvar::CallGlobalChangeCallbacks)},
            {"InstallConsoleDisplayFunc(class IConsoleDisplayFunc *)", VTableSlot(&ICvar::InstallConsoleDisplayFunc)},
            {"RemoveConsoleDisplayFunc(class IConsoleDisplayFunc *)", VTableSlot(&ICvar::RemoveConsoleDisplayFunc)},
            {"ConsoleColorPrintf(const class Color &, const char *, ...) const",
             VTableSlot(&ICvar::ConsoleColorPrintf)},
            {"ConsolePrintf(const char *, ...) const", VTableSlot(&ICvar::ConsolePrintf)},
            {"ConsoleDPrintf(const char *, ...) const", VTableSlot(&ICvar::ConsoleDPrintf)},
            {"RevertFlaggedConVars(int)", VTableSlot(&ICvar::RevertFlaggedConVars)},
            {"InstallCVarQuery(class ICvarQuery *)", VTableSlot(&ICvar::InstallCVarQuery)},
            {"IsMaterialThreadSetAllowed() const", VTableSlot(&ICvar::IsMaterialThreadSetAllowed)},
            {"QueueMaterialThreadSetValue(ConVar *, const char *)",
             VTableSlot(static_cast<void (ICvar::*)(ConVar*, const char*)>(&ICvar::QueueMaterialThreadSetValue))},
            {"QueueMaterialThreadSetValue(ConVar *, int)",
             VTableSlot(static_cast<void (ICvar::*)(ConVar*, int)>(&ICvar::QueueMaterialThreadSetValue))},
            {"QueueMaterialThreadSetValue(ConVar *, float)",
             VTableSlot(static_cast<void (ICvar::*)(ConVar*, float)>(&ICvar::QueueMaterialThreadSetValue))},
            {"HasQueuedMaterialThreadConVarSets() const", VTableSlot(&ICvar::HasQueuedMaterialThreadConVarSets)},
            {"ProcessQueuedMaterialThreadConVarSets()", VTableSlot(&ICvar::ProcessQueuedMaterialThreadConVarSets)},
            {"FactoryInternalIterator()", VTableSlot(CvarAccess::FactoryInternalIterator)},
        });
    ExpectTable(m_tables, "IAppSystem in ICvar", cvarCases);

    using C = ICommandLine;
    // Each overload of CreateCmdLine, ParmValue and CreateCmdLine1 is cast to its own signature,
    // so its slot is matched separately.
    ExpectTable(
        m_tables, "ICommandLine",
        {
            {"CreateCmdLine(const char *)", VTableSlot(static_cast<void (C::*)(const char*)>(&C::CreateCmdLine))},
            {"CreateCmdLine(int, char **)", VTableSlot(static_cast<void (C::*)(int, char**)>(&C::CreateCmdLine))},
            {"GetCmdLine() const", VTableSlot(&C::GetCmdLine)},
            {"CheckParm(const char *, const char **) const", VTableSlot(&C::CheckParm)},
            {"RemoveParm(const char *)", VTableSlot(&C::RemoveParm)},
            {"AppendParm(const char *, const char *)", VTableSlot(&C::AppendParm)},
            {"ParmValue(const char *, const char *) const",
             VTableSlot(static_cast<const char* (C::*)(const char*, const char*) const>(&C::ParmValue))},
            {"ParmValue(const char *, int) const",
             VTableSlot(static_cast<int (C::*)(const char*, int) const>(&C::ParmValue))},
            {"ParmValue(const char *, float) const",
             VTableSlot(static_cast<float (C::*)(const char*, float) const>(&C::ParmValue))},
            {"ParmCount() const", VTableSlot(&C::ParmCount)},
            {"FindParm(const char *) const", VTableSlot(&C::FindParm)},
            {"GetParm(int) const", VTableSlot(&C::GetParm)},
            {"SetParm(int, const char *)", VTableSlot(&C::SetParm)},
            {"ParmValueByIndex(int, const char *) const", VTableSlot(&C::ParmValueByIndex)},
            {"HasParm(const char *) const", VTableSlot(&C::HasParm)},
            {"GetParms() const", VTableSlot(&C::GetParms)},
            {"CreateCmdLine1(const char *, bool)",
             VTableSlot(static_cast<void (C::*)(const char*, bool)>(&C::CreateCmdLine1))},
            {"CreateCmdLine1(int, char **, bool)",
             VTableSlot(static_cast<void (C::*)(int, char**, bool)>(&C::CreateCmdLine1))},
        });
}

TEST_F(MsvcSlots, EngineClientAndGameInterfaces)
{
    using E = IVEngineClient;
    // Only these seven are real functions; the rest of the MSVC table is placeholders, which
    // ExpectTable accepts by name.
    ExpectTable(m_tables, "IVEngineClient",
                {
                    {"GetScreenSize(int &, int &)", VTableSlot(&E::GetScreenSize)},
                    {"GetLocalPlayer()", VTableSlot(&E::GetLocalPlayer)},
                    {"IsPlayingDemo()", VTableSlot(&E::IsPlayingDemo)},
                    {"GetDemoPlaybackTick()", VTableSlot(&E::GetDemoPlaybackTick)},
                    {"GetVideoModes(int &, vmode_t *&)", VTableSlot(&E::GetVideoModes)},
                    {"ClientCmd_Unrestricted(const char *)", VTableSlot(&E::ClientCmd_Unrestricted)},
                    {"IsDemoSkipping()", VTableSlot(&E::IsDemoSkipping)},
                });
    ExpectTable(m_tables, "IEngineTool",
                {{"GetClientFactory(CreateInterfaceFn &)", VTableSlot(&IEngineTool::GetClientFactory)}});
    ExpectTable(m_tables, "IEngineReplay",
                {{"ReadDemoHeader(const char *, demoheader_t &)", VTableSlot(&IEngineReplay::ReadDemoHeader)}});
    ExpectTable(m_tables, "IClientEntityList",
                {{"GetClientEntity(int)", VTableSlot(&IClientEntityList::GetClientEntity)}});
    ExpectTable(m_tables, "IGameUI", {{"OnMenuOpened()", VTableSlot(&IGameUI::OnMenuOpened)}});
}

// MSVC passes the hidden result pointer of a member function after `this`, g++ before it: no
// function at the boundary may return a class by value. Every return type in the MSVC tables is a
// pointer, a reference or one of the scalar types below (the dump does not say which names are
// classes, so a new by-value type fails here until it is known not to be one).
TEST_F(MsvcSlots, NoBoundaryFunctionReturnsAClassByValue)
{
    // Return types allowed by value; a pointer or reference return is accepted from the character
    // that starts the name instead. Typedef names such as CVarDLLIdentifier_t and FileHandle_t are
    // listed because the dump keeps them as written.
    const std::set<std::string> scalars = {
        "void", "bool", "int", "float", "InitReturnVal_t", "PLUGIN_RESULT", "CVarDLLIdentifier_t", "FileHandle_t"};
    std::istringstream lines(kMsvcLayoutDump);
    std::string line;
    int functions = 0;
    while (std::getline(lines, line)) {
        const auto bar = line.find(" | ");
        // Only entry lines carry " | ", so headers and blank lines are skipped.
        if (bar == std::string::npos) continue;
        const std::string entry = line.substr(bar + 3);
        if (entry.starts_with('[')) continue;  // a thunk's this adjustment
        // "const char *ConCommandBase::GetName() const": the pointer marks lead the qualified name.
        const auto open = entry.find('(');
        // The last space before ( divides the return type from the qualified name: "const char
        // *ConCommandBase::GetName() const" gives the return type "const char" and a name that
        // starts with *.
        const auto space = entry.rfind(' ', open);
        if (space == std::string::npos) continue;  // a destructor
        const std::string returnType = entry.substr(0, space);
        const char nameStart = entry[space + 1];
        ++functions;
        // A name starting with * or & means a pointer or reference return, whatever the type name;
        // any other return must be in the set.
        EXPECT_TRUE(nameStart == '*' || nameStart == '&' || scalars.contains(returnType)) << entry;
    }
    // Fails when the dump yields no entries at all, since the loop would otherwise pass without
    // checking anything.
    EXPECT_GT(functions, 0);
}

TEST_F(MsvcSlots, FileSystemAndItsSecondBase)
{
    using B = IBaseFileSystem;
    // The five real functions of IBaseFileSystem; its six BaseUnused_ slots are accepted as
    // placeholders.
    const std::vector<SlotCase> base = {
        {"Read(void *, int, FileHandle_t)", VTableSlot(&B::Read)},
        {"Write(const void *, int, FileHandle_t)", VTableSlot(&B::Write)},
        {"Open(const char *, const char *, const char *)", VTableSlot(&B::Open)},
        {"Close(FileHandle_t)", VTableSlot(&B::Close)},
        {"FileExists(const char *, const char *)", VTableSlot(&B::FileExists)},
    };
    ExpectTable(m_tables, "IBaseFileSystem", base);
    // The same slots inside IFileSystem's second table, which the boundary test's Open, Write,
    // Close and FileExists calls use.
    ExpectTable(m_tables, "IBaseFileSystem in IFileSystem", base);

    // IFileSystem's primary table: IAppSystem's five functions, then the two file functions
    // appended after placeholders.
    const std::vector<SlotCase> primary = {
        {"Connect(CreateInterfaceFn)", VTableSlot(&IFileSystem::Connect)},
        {"Disconnect()", VTableSlot(&IFileSystem::Disconnect)},
        {"QueryInterface(const char *)", VTableSlot(&IFileSystem::QueryInterface)},
        {"Init()", VTableSlot(&IFileSystem::Init)},
        {"Shutdown()", VTableSlot(&IFileSystem::Shutdown)},
        {"RelativePathToFullPath(const char *, const char *, char *, int, int, unsigned int *)",
         VTableSlot(&IFileSystem::RelativePathToFullPath)},
        {"RemoveFile(const char *, const char *)", VTableSlot(&IFileSystem::RemoveFile)},
    };
    ExpectTable(m_tables, "IAppSystem in IFileSystem", primary);
}

}  // namespace
