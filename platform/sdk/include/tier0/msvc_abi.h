#pragma once
// The game's engine, tier0 and vstdlib are built with Microsoft's compiler, so everything that
// crosses into or out of them follows MSVC's C++ ABI, whichever compiler builds this code. These
// declarations are written so that g++ (Linux and mingw) lays them out as MSVC does:
//
// - A virtual destructor takes one table slot under MSVC (the scalar deleting destructor) and two
//   under g++. Classes the engine calls through therefore declare no virtual destructor; where MSVC
//   has one they declare one explicit slot, ScalarDeletingDestructor, that does what MSVC's does.
// - MSVC groups overloaded virtual functions at the place of the first one and gives them slots in
//   reverse order of declaration. Such overloads are declared here in MSVC's slot order, each with
//   a comment saying so; the engine's own headers declare them the other way round.
// - g++ also gives a function that overrides a second base's function a slot of its own in the
//   first base's table; MSVC does not. Such overrides are declared after the class's new virtual
//   functions, so that the extra slots come after every slot MSVC has.
// - A member function that returns a class by value passes the hidden result pointer after `this`
//   under MSVC and before it under g++: no function at the boundary returns a class by value.
// - tier0's C++ functions leave tier0.dll under MSVC's decorated names (KV_MSVC_NAME below); the
//   C-linkage ones keep their plain names.

// Binds a declaration to the name an MSVC-built DLL exports it under. Only a Windows build by
// another compiler needs it (MSVC and clang's MSVC target decorate by themselves, and on Linux
// both sides are built by g++). GNU as takes such a name only in quotes, which it cannot combine
// with dllimport or dllexport: the import library resolves the name (a call goes through its jump
// stub), and our stand-in tier0.dll exports it through its .def file.
#if defined(_WIN32) && !defined(_MSC_VER)
#define KV_MSVC_NAME(decorated) __asm__("\"" decorated "\"")
#else
#define KV_MSVC_NAME(decorated)
#endif

// The game's binaries for Windows are MSVC-built and lay their tables out as described above; its
// Linux binaries are g++-built and lay out the engine's own declarations as g++ does (two
// destructor slots, overloads in declaration order). Declarations at the boundary follow the one
// of the target being built.
// (A test of the MSVC layout may ask for it on Linux too: g++ lays tables out the same there.)
#ifndef KV_GAME_ABI_MSVC
#ifdef _WIN32
#define KV_GAME_ABI_MSVC 1
#else
#define KV_GAME_ABI_MSVC 0
#endif
#endif

// In a class whose base declares the table destructor (ConCommandBase): the override that makes
// MSVC's scalar deleting destructor destroy this complete type. Under g++ the destructor is an
// ordinary virtual one and needs nothing.
#if KV_GAME_ABI_MSVC
#define KV_TABLE_DESTRUCTOR_OVERRIDE                                                                                   \
    void* ScalarDeletingDestructor(unsigned int flags) override                                                        \
    {                                                                                                                  \
        return kv::msvc::ScalarDeletingDestructor(this, flags);                                                        \
    }
#else
#define KV_TABLE_DESTRUCTOR_OVERRIDE
#endif

namespace kv::msvc {

// Bit 0 of the argument of MSVC's scalar deleting destructor: free the memory after destroying.
inline constexpr unsigned int kDeleteMemory = 1;

// What MSVC's scalar deleting destructor does for `object`, whose type is its complete type.
template <class T>
void* ScalarDeletingDestructor(T* object, unsigned int flags)
{
    object->~T();
    if (flags & kDeleteMemory) ::operator delete(object);
    return object;
}

}  // namespace kv::msvc
