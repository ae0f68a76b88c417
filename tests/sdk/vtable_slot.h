#pragma once
// Where a virtual function stands in its class's function table, read from a pointer to it.
// Itanium C++ ABI (GCC, Clang on Linux): a pointer to a virtual member function holds 1 + the
// byte offset of its entry in the table, and an adjustment of `this` that names the base
// subobject whose table it is.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

struct MemberFunctionPointerParts {
    std::uintptr_t pointer;  // 1 + table offset for a virtual function
    std::ptrdiff_t thisAdjustment;
};

template <class Class, class Function>
MemberFunctionPointerParts SplitMemberFunctionPointer(Function Class::*member)
{
    static_assert(std::is_member_function_pointer_v<decltype(member)>);
    static_assert(sizeof(member) == sizeof(MemberFunctionPointerParts));
    MemberFunctionPointerParts parts;
    std::memcpy(&parts, &member, sizeof(parts));
    return parts;
}

// The slot (counted from 0) of a virtual function in the table of the class that declares it.
template <class Class, class Function>
std::size_t VTableSlot(Function Class::*member)
{
    const MemberFunctionPointerParts parts = SplitMemberFunctionPointer(member);
    if ((parts.pointer & 1) == 0) throw std::logic_error("not a virtual function");
    return (parts.pointer - 1) / sizeof(void*);
}
