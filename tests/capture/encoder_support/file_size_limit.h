#pragma once
// A disk that fills up, for one test: while it lives, every write of this process beyond `bytes` into
// a file fails (EFBIG, "File too large"), as writes to a full disk fail with ENOSPC. The previous limit
// and the handling of SIGXFSZ (which would end the process) are restored when it goes.
#include <sys/resource.h>

#include <csignal>

namespace encoder_test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

}  // namespace encoder_test
