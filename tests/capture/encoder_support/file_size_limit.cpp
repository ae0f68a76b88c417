/*
 * Ignores SIGXFSZ and lowers the soft RLIMIT_FSIZE to bytes, keeping the old handler and limit.
 * The destructor restores the limit first, then the handler.
 */
#include "file_size_limit.h"

namespace encoder_test {

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
}

}  // namespace encoder_test
