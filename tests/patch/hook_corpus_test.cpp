// Hooks real exported functions of the system's math and C libraries, one at a time: the trampoline
// and the patched function (through a detour that forwards to the trampoline) give the unpatched
// results, and Disable puts every byte back. Targets that cannot be taken are refused untouched.
#include "elf_code.h"
#include "hook_test_support.h"
#include "patch/hook.h"
#include "patch/trampoline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

using namespace kv::patch;

namespace {

using kv::test::BytesAt;

// The hook being tested; its detour forwards to its trampoline, so that anything in the process that
// calls the function meanwhile (the test framework included) still gets its real result.
Hook* g_current = nullptr;
// Counts every call to any Forwarder detour, across all corpus functions, and is never reset.
// HookEachInTurn therefore checks only that it grew across one call through the patched address.
long g_detourCalls = 0;

// Declared only. The partial specialisation below, on a function type, gives each signature its
// own Detour, so a corpus entry's detour has exactly its target's parameter and result types.
template <class Signature>
struct Forwarder;
template <class Result, class... Args>
struct Forwarder<Result(Args...)> {
    // Reads g_current on every call, so g_current must point at the enabled hook whenever a patch
    // is in place. Once the bytes are written, any caller in the process lands here, and the
    // trampoline cast to the same signature returns the unpatched result.
    static Result Detour(Args... args)
    {
        ++g_detourCalls;
        return reinterpret_cast<Result (*)(Args...)>(g_current->GetTrampoline())(args...);
    }
};

// Turns a result into text so results can be compared as strings. Floating values use the
// hexadecimal forms %a and %La, which show every bit. For example 0.75 gives "0x1.8p-1", so equal
// strings mean equal values. A float is widened to double, which changes no value; integers go
// through std::to_string.
template <class Value>
std::string Format(Value value)
{
    char text[64];
    if constexpr (std::is_same_v<Value, long double>) {
        std::snprintf(text, sizeof(text), "%La", value);
    } else if constexpr (std::is_floating_point_v<Value>) {
        std::snprintf(text, sizeof(text), "%a", static_cast<double>(value));
    } else {
        return std::to_string(value);
    }
    return text;
}

// One target, named as the library exports it. detour has the target's signature, and run gives
// all its results as one string. The same run is applied to the unpatched address, the trampoline
// and the patched address, and the three strings are compared.
struct CorpusFunction {
    std::string name;
    void* detour;
    std::function<std::string(void*)> run;  // calls the code at the address with the test arguments
};

// Each argument set's result; a pointer result as its distance from the first argument.
template <class Result, class... Args>
CorpusFunction Entry(std::string name, std::vector<std::tuple<Args...>> argumentSets)
{
    // argumentSets is captured by value, so run outlives Entry's parameter. Each set is applied
    // with std::apply and each result is followed by a space. A pointer result is written as its
    // byte distance from the first argument, or "null". For example strchr(kText, 'q') gives "4 ",
    // since 'q' is the fifth character.
    auto run = [argumentSets](void* address) {
        auto* function = reinterpret_cast<Result (*)(Args...)>(address);
        std::string results;
        for (const auto& arguments : argumentSets) {
            const Result result = std::apply(function, arguments);
            if constexpr (std::is_pointer_v<Result>) {
                const auto* base = reinterpret_cast<const char*>(std::get<0>(arguments));
                results += result ? std::to_string(reinterpret_cast<const char*>(result) - base) : "null";
            } else {
                results += Format(result);
            }
            results += ' ';
        }
        return results;
    };
    // The detour is the Forwarder of the same Result(Args...), so the detour and the call made by
    // run agree on the signature.
    return {std::move(name), reinterpret_cast<void*>(&Forwarder<Result(Args...)>::Detour), run};
}

// One entry per precision: the double function, its "f" and its "l" companions.
template <template <class> class Arguments>
void AddAllPrecisions(std::vector<CorpusFunction>& corpus, std::initializer_list<const char*> names)
{
    // For each base name, Arguments<T>::Make builds three entries: sqrt, then sqrtf for float,
    // then sqrtl for long double.
    for (const char* name : names) {
        corpus.push_back(Arguments<double>::Make(name));
        corpus.push_back(Arguments<float>::Make(std::string(name) + "f"));
        corpus.push_back(Arguments<long double>::Make(std::string(name) + "l"));
    }
}

template <class T>
struct Unary {
    // The literals are doubles and convert to T in each tuple, so one list serves all three
    // precisions.
    static CorpusFunction Make(std::string name) { return Entry<T, T>(name, {{0.25}, {0.75}, {1.5}, {3.0}, {-2.5}}); }
};
template <class T>
struct Binary {
    static CorpusFunction Make(std::string name)
    {
        return Entry<T, T, T>(name, {{0.5, 2.0}, {3.0, -1.25}, {-2.5, 0.75}});
    }
};
template <class T>
struct Ternary {
    static CorpusFunction Make(std::string name)
    {
        return Entry<T, T, T, T>(name, {{1.5, 2.0, 0.25}, {-3.0, 0.5, 1.0}});
    }
};
template <class T>
struct WithExponent {
    // The real value first, then an int. ldexp(0.75, 3), for example, gives 6.
    static CorpusFunction Make(std::string name) { return Entry<T, T, int>(name, {{0.75, 3}, {-1.5, -2}}); }
};
template <class T>
struct WithOrder {
    // The int order comes first and the real value second, as the jn and yn signatures take them.
    static CorpusFunction Make(std::string name) { return Entry<T, int, T>(name, {{2, 1.5}, {0, 0.75}}); }
};
template <class T>
struct ToInt {
    // 1e6 is exactly representable in float, so all three precisions receive the same value.
    static CorpusFunction Make(std::string name) { return Entry<int, T>(name, {{0.75}, {1.5}, {-2.5}, {1e6}}); }
};
template <class T>
struct ToLong {
    static CorpusFunction Make(std::string name) { return Entry<long, T>(name, {{0.75}, {1.5}, {-2.5}, {1e6}}); }
};
template <class T>
struct ToLongLong {
    static CorpusFunction Make(std::string name) { return Entry<long long, T>(name, {{0.75}, {1.5}, {-2.5}, {1e6}}); }
};

// A name the library does not export returns null from dlsym and is skipped in HookEachInTurn. The
// list may therefore hold names a given library lacks.
std::vector<CorpusFunction> MathCorpus()
{
    std::vector<CorpusFunction> corpus;
    AddAllPrecisions<Unary>(corpus, {"acos",  "asin",        "atan",  "cos",   "sin",       "tan",    "cosh",
                                     "sinh",  "tanh",        "acosh", "asinh", "atanh",     "exp",    "exp2",
                                     "exp10", "expm1",       "log",   "log2",  "log10",     "log1p",  "logb",
                                     "cbrt",  "sqrt",        "erf",   "erfc",  "tgamma",    "lgamma", "gamma",
                                     "ceil",  "floor",       "trunc", "round", "roundeven", "rint",   "nearbyint",
                                     "fabs",  "significand", "j0",    "j1",    "y0",        "y1"});
    AddAllPrecisions<Binary>(corpus,
                             {"atan2", "pow", "fmod", "remainder", "drem", "hypot", "fdim", "fmax", "fmin", "copysign",
                              "nextafter", "scalb"});
    AddAllPrecisions<Ternary>(corpus, {"fma"});
    AddAllPrecisions<WithExponent>(corpus, {"ldexp", "scalbn"});
    AddAllPrecisions<WithOrder>(corpus, {"jn", "yn"});
    AddAllPrecisions<ToInt>(corpus, {"ilogb"});
    AddAllPrecisions<ToLong>(corpus, {"lrint", "lround"});
    AddAllPrecisions<ToLongLong>(corpus, {"llrint", "llround"});
    return corpus;
}

// kText and kOther first differ at offset 31 ("the" against "THE") and again in the last
// character. So strncmp and memcmp over 30 bytes compare equal and over 50 do not. strncasecmp
// over 50 is equal, and over 70 it reaches '.' against '!' at offset 61.
const char kText[] = "The quick brown fox jumps over the lazy dog, 0123456789 times.";
const char kOther[] = "The quick brown fox jumps over THE LAZY DOG, 0123456789 times!";

// String and number functions that the hook's own code does not call while it writes a patch (a
// routine patched half-way would stop the writer itself).
std::vector<CorpusFunction> TextCorpus()
{
    using Text = const char*;
    // Every argument points at static or literal text, so the pointer results are distances into
    // kText or into a literal. strtol and strtoll get a null end pointer, so only their return
    // values are compared.
    return {
        Entry<std::size_t, Text>("strlen", {{kText}, {kText + 40}, {""}}),
        Entry<std::size_t, Text, std::size_t>("strnlen", {{kText, 10}, {kText, 100}}),
        Entry<const char*, Text, int>("strchr", {{kText, 'q'}, {kText, '9'}, {kText, '#'}}),
        Entry<const char*, Text, int>("strrchr", {{kText, 'o'}, {kText, '#'}}),
        Entry<const char*, Text, int>("strchrnul", {{kText, 'z'}, {kText, '#'}}),
        Entry<const char*, Text, int>("index", {{kText, 'j'}}),
        Entry<const char*, Text, int>("rindex", {{kText, 'e'}}),
        Entry<const void*, const void*, int, std::size_t>("memchr", {{kText, 'x', sizeof(kText)}, {kText, '#', 20}}),
        Entry<const void*, const void*, int, std::size_t>("memrchr", {{kText, 'o', sizeof(kText)}, {kText, '#', 20}}),
        Entry<const void*, const void*, int>("rawmemchr", {{kText, 'd'}}),
        Entry<int, Text, Text>("strcmp", {{kText, kOther}, {kText, kText}, {kOther, kText}}),
        Entry<int, Text, Text>("strcasecmp", {{kText, kOther}, {kText, "the"}}),
        Entry<int, Text, Text>("strverscmp", {{"file9", "file10"}, {kText, kOther}}),
        Entry<int, Text, Text, std::size_t>("strncmp", {{kText, kOther, 30}, {kText, kOther, 50}}),
        Entry<int, Text, Text, std::size_t>("strncasecmp", {{kText, kOther, 50}, {kText, kOther, 70}}),
        Entry<int, const void*, const void*, std::size_t>("memcmp", {{kText, kOther, 30}, {kText, kOther, 50}}),
        Entry<int, const void*, const void*, std::size_t>("bcmp", {{kText, kOther, 30}, {kText, kOther, 50}}),
        Entry<std::size_t, Text, Text>("strspn", {{kText, "The qu"}, {kText, "xyz"}}),
        Entry<std::size_t, Text, Text>("strcspn", {{kText, ",!"}, {kText, "0"}}),
        Entry<const char*, Text, Text>("strpbrk", {{kText, "xyz"}, {kText, "#"}}),
        Entry<const char*, Text, Text>("strstr", {{kText, "lazy"}, {kText, "LAZY"}}),
        Entry<const char*, Text, Text>("strcasestr", {{kText, "LAZY"}, {kText, "cat"}}),
        Entry<const void*, const void*, std::size_t, const void*, std::size_t>("memmem",
                                                                               {{kText, sizeof(kText), "fox", 3}}),
        Entry<long, Text, char**, int>("strtol", {{"  -12345xyz", nullptr, 10}, {"ff", nullptr, 16}}),
        Entry<long long, Text, char**, int>("strtoll", {{"9876543210", nullptr, 10}}),
        Entry<int, Text>("atoi", {{"  42 apples"}, {"-7"}}),
        Entry<long, Text>("atol", {{"123456789012"}}),
        Entry<int, int>("abs", {{-5}, {7}}),
        Entry<long, long>("labs", {{-5000000000L}}),
        Entry<int, int>("ffs", {{0x80}, {0}}),
        Entry<int, int>("toupper", {{'a'}, {'Z'}}),
        Entry<int, int>("tolower", {{'Q'}, {'1'}}),
    };
}

// Counts for one library. reasons counts refusals by their DescribeRefusal text, and refusedNames
// lists refused functions, each name preceded by a space.
struct Tally {
    int hooked = 0;
    int refused = 0;
    std::map<std::string, int> reasons;
    std::string refusedNames;
};

// Hooks one function at a time, since g_current holds a single hook. Before patching, it records
// 32 bytes and the expected results. A refusal must leave the bytes, enabled and trampoline
// untouched. An accepted hook must give the same results through its trampoline and through the
// patched address, must reach the detour, and after Disable must restore the bytes and the
// results.
Tally HookEachInTurn(const char* library, const std::vector<CorpusFunction>& corpus)
{
    Tally tally;
    // RTLD_NOW binds every symbol while loading, so a missing dependency fails here and not later
    // during a call.
    void* handle = dlopen(library, RTLD_NOW);
    EXPECT_NE(handle, nullptr) << dlerror();
    if (handle == nullptr) return tally;
    // seen.insert returns false in .second for an address already met, so an alias is neither
    // hooked nor counted twice.
    std::set<void*> seen;  // aliases share one address
    for (const CorpusFunction& function : corpus) {
        void* address = dlsym(handle, function.name.c_str());
        if (address == nullptr || !seen.insert(address).second) continue;
        SCOPED_TRACE(function.name);
        // Taken before the hook exists, so both the refusal path and Disable are compared with the
        // same bytes.
        const kv::test::Bytes before = BytesAt(address, 32);
        // Computed while unpatched. This is the reference for the trampoline, the detour path and
        // the restored function.
        const std::string expected = function.run(address);

        Hook hook(address, function.detour);
        // Set before EnableOrRefuse, because the first call made after the bytes are written
        // already enters Detour.
        g_current = &hook;
        if (const HookRefusal refusal = hook.EnableOrRefuse(); refusal != HookRefusal::None) {
            ++tally.refused;
            ++tally.reasons[kv::patch::DescribeRefusal(refusal)];
            tally.refusedNames += " " + function.name;
            EXPECT_EQ(BytesAt(address, 32), before);
            EXPECT_EQ(hook.enabled, 0);
            EXPECT_EQ(hook.trampoline, nullptr);
            continue;
        }
        ++tally.hooked;
        // The trampoline alone must reproduce the unpatched results.
        EXPECT_EQ(function.run(hook.GetTrampoline()), expected);
        const long detourCalls = g_detourCalls;
        // A call through the original address must give the same results, and it must raise
        // g_detourCalls to show the patch was taken.
        EXPECT_EQ(function.run(address), expected);
        EXPECT_GT(g_detourCalls, detourCalls) << "the patch did not lead to the detour";
        EXPECT_EQ(hook.Disable(), HookRefusal::None);
        EXPECT_EQ(BytesAt(address, 32), before);
        EXPECT_EQ(function.run(address), expected);
    }
    // The last Hook went out of scope with the loop body, so the pointer is cleared rather than
    // left pointing at it.
    g_current = nullptr;
    dlclose(handle);
    return tally;
}

// Only prints and records properties; the EXPECT_GT in each test is what can fail.
void Report(const char* library, const Tally& tally)
{
    std::string reasons;
    // std::map yields reasons in sorted order, so the printed line is the same from run to run.
    for (const auto& [reason, count] : tally.reasons) reasons += " " + reason + ": " + std::to_string(count) + ";";
    std::printf("[ corpus   ] %s: %d hooked, %d refused%s\n", library, tally.hooked, tally.refused, reasons.c_str());
    if (!tally.refusedNames.empty()) std::printf("[ corpus   ] refused:%s\n", tally.refusedNames.c_str());
    ::testing::Test::RecordProperty(std::string(library) + " hooked", tally.hooked);
    ::testing::Test::RecordProperty(std::string(library) + " refused", tally.refused);
}

// The system's C runtime: on Windows (Wine's) ucrtbase holds both the math and the text functions.
#ifdef _WIN32
constexpr const char* kMathLibrary = "ucrtbase.dll";
constexpr const char* kTextLibrary = "ucrtbase.dll";
#else
// Sonames, the names the dynamic loader already uses for the libraries the process links.
constexpr const char* kMathLibrary = "libm.so.6";
constexpr const char* kTextLibrary = "libc.so.6";
#endif

// Passes if at least one math function could be hooked; refusals alone do not fail the test.
TEST(HookCorpus, MathLibraryFunctions)
{
    const Tally tally = HookEachInTurn(kMathLibrary, MathCorpus());
    Report(kMathLibrary, tally);
    EXPECT_GT(tally.hooked, 0);
}

TEST(HookCorpus, CLibraryTextFunctions)
{
    const Tally tally = HookEachInTurn(kTextLibrary, TextCorpus());
    Report(kTextLibrary, tally);
    EXPECT_GT(tally.hooked, 0);
}

#ifndef _WIN32  // it reads ELF export tables (see CMakeLists.txt)
// Every exported function of a few system libraries, measured and judged as EnableOrRefuse judges them
// but not patched: how many a hook would refuse, and why. Each accepted one's trampoline, written aside
// (not run), fits the room reserved for it and maps every taken instruction.
TEST(HookCorpus, RefusalsOverExportedFunctions)
{
    // Room for the trampolines written here; none of them is ever run.
    std::uint8_t aside[kv::patch::kMaxTakenBytes * 16 + 64];
    // A library that cannot be found or loaded is skipped without failing the test.
    for (const char* library : {"libm.so.6", "libc.so.6", "libstdc++.so.6", "libvulkan.so.1"}) {
        const std::string path = kv::test::FindSystemLibrary(library);
        void* handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW);
        if (handle == nullptr) continue;
        Tally tally;
        std::set<void*> seen;
        for (const std::string& name : kv::test::ReadExportedFunctions(path)) {
            void* address = dlsym(handle, name.c_str());
            if (address == nullptr || !seen.insert(address).second) continue;
            // Never enabled: the Hook is const and serves only CheckHook.
            // Forwarder<void()>::Detour is just some valid detour address.
            const Hook hook(address, reinterpret_cast<void*>(&Forwarder<void()>::Detour));
            kv::patch::TakenCode taken;
            // CheckHook fills taken with the analysed instructions of each accepted function for
            // WriteTrampoline below.
            const kv::patch::HookRefusal refusal = kv::patch::CheckHook(hook, taken);
            if (refusal == kv::patch::HookRefusal::None) {
                ++tally.hooked;
                kv::patch::TrampolineMap map;
                // hook.savedBytes supplies the code bytes to copy, and map records where each
                // taken instruction lands in the trampoline.
                const std::size_t size = kv::patch::WriteTrampoline(taken, hook.savedBytes, aside, map);
                EXPECT_LE(size, kv::patch::TrampolineCapacity(taken)) << name;
                // Mapping each taken instruction's offset into the trampoline and back must give
                // the same offset.
                for (int i = 0; i < map.count; ++i)
                    EXPECT_EQ(map.ToTarget(map.ToTrampoline(map.takenOffset[i])), map.takenOffset[i]) << name;
                continue;
            }
            ++tally.refused;
            ++tally.reasons[kv::patch::DescribeRefusal(refusal)];
        }
        std::string reasons;
        for (const auto& [reason, count] : tally.reasons) reasons += " " + reason + ": " + std::to_string(count) + ";";
        // hooked plus refused is the number of distinct exported addresses found, not the number
        // of exported names.
        std::printf("[ census   ] %s: %d exported functions, %d refused;%s\n", library, tally.hooked + tally.refused,
                    tally.refused, reasons.c_str());
        dlclose(handle);
    }
}
#endif

}  // namespace
