#pragma once
// Disks that fill up, for tests.
#include <filesystem>
#include <string>

#ifdef _WIN32
namespace encoder_test {

// Windows has no per-process file size limit, and a test cannot mount a file system there: the tests
// that need one skip.
class SmallFileSystem {
public:
    explicit SmallFileSystem(std::size_t) {}
    bool Mounted() const { return false; }
    std::filesystem::path Path() const { return {}; }
};

}  // namespace encoder_test
#else
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace encoder_test {

// While it lives, every write of this process beyond `bytes` into a regular file fails (EFBIG, "File too
// large"), as writes to a full disk fail with ENOSPC. Only for a process that maps no growing file (a
// Vulkan driver's memory may be such files): the previous limit and the handling of SIGXFSZ (which
// would end the process) are restored when it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

// A file system of `bytes` of its own (tmpfs), mounted on a fresh folder while it lives: writes beyond
// it fail with ENOSPC, "No space left on device". Mounting needs root; Mounted() says whether it worked.
class SmallFileSystem {
public:
    explicit SmallFileSystem(std::size_t bytes)
        : folder_(std::filesystem::temp_directory_path() / ("kelvarin-full-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder_);
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    const std::filesystem::path& Path() const { return folder_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

}  // namespace encoder_test
#endif
