#pragma once
// A page of code whose writes a test can forbid while a patch is in place, so that taking the patch out
// fails as it does when something else has locked the game's code: while locked, the page is a
// read-only view of a shared copy of its bytes, which no protection change can make writable; unlocked,
// it is a view of the same bytes that may be made writable again. Either way the page keeps its
// address and its current bytes (the patch included).
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#endif

namespace kv::test {

class LockableCodePage {
public:
    static constexpr std::size_t kSize = 4096;

    // A fresh page holding `code` (at most kSize bytes), unlocked, readable and executable.
    LockableCodePage(const std::uint8_t* code, std::size_t size)
    {
#ifdef _WIN32
        section_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_EXECUTE_READWRITE, 0, kSize, nullptr);
        if (section_ == nullptr) return;
        page_ = MapViewOfFile(section_, FILE_MAP_WRITE | FILE_MAP_EXECUTE, 0, 0, kSize);
        if (page_ == nullptr) return;
        std::memcpy(page_, code, size);
        DWORD previous = 0;
        if (!VirtualProtect(page_, kSize, PAGE_EXECUTE_READ, &previous)) page_ = nullptr;
#else
        if (OpenCopy(code, size)) page_ = MapView(nullptr, file_, 0);
#endif
    }
#ifndef _WIN32
    // Takes over the page that holds `address`, with its current bytes, for example a page of a loaded
    // library's code (unlocked; only where the process may map over its own pages).
    explicit LockableCodePage(const void* address)
    {
        void* page = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) & ~(kSize - 1));
        takenOver_ = true;
        if (OpenCopy(static_cast<const std::uint8_t*>(page), kSize)) page_ = MapView(page, file_, MAP_FIXED);
    }
#endif
    ~LockableCodePage()
    {
#ifdef _WIN32
        if (page_ != nullptr) UnmapViewOfFile(page_);
        if (section_ != nullptr) CloseHandle(section_);
#else
        // A page taken over stays mapped (it may be part of a library): it keeps the bytes as they are.
        if (page_ != nullptr && !takenOver_) munmap(page_, kSize);
        if (readOnlyFile_ >= 0) close(readOnlyFile_);
        if (file_ >= 0) close(file_);
#endif
    }
    LockableCodePage(const LockableCodePage&) = delete;
    LockableCodePage& operator=(const LockableCodePage&) = delete;

    // Null when the page could not be made.
    std::uint8_t* address() const
    {
        return static_cast<std::uint8_t*>(page_);
    }

    bool Lock()
    {
        return Remap(true);
    }
    bool Unlock()
    {
        return Remap(false);
    }

private:
    bool Remap(bool locked)
    {
        if (page_ == nullptr) return false;
#ifdef _WIN32
        // Between the two calls the address is free; the tests run nothing else that could take it.
        if (!UnmapViewOfFile(page_)) return false;
        const DWORD access = locked ? FILE_MAP_READ : FILE_MAP_WRITE | FILE_MAP_EXECUTE;
        return MapViewOfFileEx(section_, access, 0, 0, kSize, page_) == page_;
#else
        return MapView(page_, locked ? readOnlyFile_ : file_, MAP_FIXED) == page_;
#endif
    }

#ifndef _WIN32
    // The shared copy, opened for writing (file_) and for reading only (readOnlyFile_).
    bool OpenCopy(const std::uint8_t* bytes, std::size_t size)
    {
        file_ = memfd_create("lockable-code-page", 0);
        if (file_ < 0 || ftruncate(file_, kSize) != 0) return false;
        if (write(file_, bytes, size) != static_cast<ssize_t>(size)) return false;
        readOnlyFile_ = open(("/proc/self/fd/" + std::to_string(file_)).c_str(), O_RDONLY);
        return readOnlyFile_ >= 0;
    }

    static void* MapView(void* at, int file, int fixed)
    {
        void* view = mmap(at, kSize, PROT_READ | PROT_EXEC, MAP_SHARED | fixed, file, 0);
        return view == MAP_FAILED ? nullptr : view;
    }

    int file_ = -1;
    int readOnlyFile_ = -1;
    bool takenOver_ = false;
#else
    HANDLE section_ = nullptr;
#endif
    void* page_ = nullptr;
};

}  // namespace kv::test
