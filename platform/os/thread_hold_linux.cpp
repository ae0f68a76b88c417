// Holding threads on Linux: each other thread of the process gets a signal whose handler parks it, with
// its saved context published for the holder, until the holder lets it go.
//
// While threads are parked the holder calls the kernel directly (syscall): the C library's wrappers and
// sanitizer runtimes' interceptors of open, read and the like may allocate or lock.
#include "os/thread_hold.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/futex.h>
#include <mutex>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace kv::os {
namespace {

// SIGSYS, because sanitizer runtimes run the handler of a synchronous signal at once, with the real
// saved context; they put off an asynchronous one (a real-time signal, say) until the thread next calls
// into the C library, which a thread spinning in patched code may never do. No thread sends it to
// another otherwise; a SIGSYS that is not ours goes on to the handler that was there before.
constexpr int kHoldSignal = SIGSYS;
constexpr std::size_t kMaxThreads = 1024;
// How long the holder waits for a signalled thread to park: each wait is 1 ms at most, so this is 5 s
// and more. A thread that takes longer (stopped, or blocking the signal since it was listed) makes the
// hold fail rather than wait forever.
constexpr int kParkWaits = 5000;

enum SlotState : std::uint32_t {
    kSignalled,  // sent the signal, not parked yet
    kParked,  // in the handler, context published, waiting for the holder
    kReleased,  // let go by the holder
    kPassedOver,  // blocks the signal: cannot be held
    kGone,  // exited before it parked
};

struct Slot {
    std::atomic<pid_t> thread{0};
    std::atomic<std::uint32_t> state{kGone};
    std::atomic<ucontext_t*> context{nullptr};
};

// Static storage: a late signal may reach a handler after the hold that sent it is over, and the handler
// must still find memory here.
struct HoldState {
    std::atomic<bool> active{false};
    std::atomic<std::size_t> count{0};
    std::atomic<int> inHandler{0};
    Slot slots[kMaxThreads];
};
HoldState g_hold;

// Every thread that has entered the handler, by thread id (ids stay below 2^22 on Linux). A thread
// still finishing the handler of a hold that just ended blocks the signal until it returns, like a
// thread that blocks it for good; only one never seen in the handler is taken for the latter.
constexpr std::size_t kThreadIds = std::size_t{1} << 22;
std::atomic<std::uint64_t> g_enteredHandler[kThreadIds / 64];

void NoteEnteredHandler(pid_t thread)
{
    const auto id = static_cast<std::size_t>(thread) % kThreadIds;
    g_enteredHandler[id / 64].fetch_or(std::uint64_t{1} << (id % 64));
}

bool HasEnteredHandler(pid_t thread)
{
    const auto id = static_cast<std::size_t>(thread) % kThreadIds;
    return (g_enteredHandler[id / 64].load() >> (id % 64) & 1) != 0;
}
std::mutex g_holder;  // one hold at a time
struct sigaction g_previousAction;

long Futex(std::atomic<std::uint32_t>& word, int operation, std::uint32_t value, const timespec* timeout = nullptr)
{
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), operation, value, timeout, nullptr, 0);
}

void Wake(std::atomic<std::uint32_t>& word)
{
    Futex(word, FUTEX_WAKE_PRIVATE, 1);
}

pid_t CurrentThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

pid_t Process()
{
    return static_cast<pid_t>(syscall(SYS_getpid));
}

long SendSignal(pid_t thread, int signal)
{
    return syscall(SYS_tgkill, Process(), thread, signal);
}

Slot* FindSlot(pid_t thread)
{
    const std::size_t count = g_hold.count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        if (g_hold.slots[i].thread.load(std::memory_order_relaxed) == thread) return &g_hold.slots[i];
    }
    return nullptr;
}

void WakeAll(std::atomic<std::uint32_t>& word)
{
    Futex(word, FUTEX_WAKE_PRIVATE, INT32_MAX);
}

// Waits until the holder lets the thread go. A thread slow to see that may find its slot already given
// to another thread by the next hold: it leaves then too, and the next hold's signal, pending since,
// parks it again at once.
void Park(Slot& slot, pid_t self, void* context)
{
    slot.context.store(static_cast<ucontext_t*>(context), std::memory_order_relaxed);
    std::uint32_t expected = kSignalled;
    if (!slot.state.compare_exchange_strong(expected, kParked)) return;
    Wake(slot.state);
    while (slot.state.load() == kParked && slot.thread.load() == self) Futex(slot.state, FUTEX_WAIT_PRIVATE, kParked);
}

void ForwardToPrevious(int signal, siginfo_t* info, void* context)
{
    if (g_previousAction.sa_flags & SA_SIGINFO) {
        if (g_previousAction.sa_sigaction != nullptr) g_previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previousAction.sa_handler == SIG_IGN) return;
    if (g_previousAction.sa_handler != SIG_DFL) {
        g_previousAction.sa_handler(signal);
        return;
    }
    // The default action ends the process; the signal is blocked until this handler returns.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void OnHoldSignal(int signal, siginfo_t* info, void* context)
{
    if (info->si_code != SI_TKILL || info->si_pid != Process()) {
        ForwardToPrevious(signal, info, context);
        return;
    }
    const int savedErrno = errno;
    g_hold.inHandler.fetch_add(1);
    const pid_t self = CurrentThread();
    NoteEnteredHandler(self);
    if (g_hold.active.load()) {
        if (Slot* slot = FindSlot(self)) Park(*slot, self, context);
    }
    errno = savedErrno;
    g_hold.inHandler.fetch_sub(1);
}

bool g_installed = false;  // under g_holder

// Installed at the first hold and kept while this library is loaded: a signal still pending when a
// hold ends must find this handler, not the default action, which would end the process.
void InstallHandler()
{
    if (g_installed) return;
    struct sigaction action {};
    action.sa_sigaction = OnHoldSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    g_installed = sigaction(kHoldSignal, &action, &g_previousAction) == 0;
}

// The threads of the process, read from /proc/self/task into `threads`; -1 when it cannot be read.
int ListThreads(pid_t* threads, std::size_t capacity)
{
    static char buffer[8192];
    const int folder =
        static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder < 0) return -1;
    int count = 0;
    for (;;) {
        const long size = syscall(SYS_getdents64, folder, buffer, sizeof(buffer));
        if (size <= 0) {
            syscall(SYS_close, folder);
            return size < 0 ? -1 : count;
        }
        for (long at = 0; at < size;) {
            const auto recordLength = static_cast<std::uint16_t>(static_cast<unsigned char>(buffer[at + 16]) |
                                                                 static_cast<unsigned char>(buffer[at + 17]) << 8);
            const char* name = buffer + at + 19;  // after inode, offset, length and type
            at += recordLength;
            if (name[0] < '0' || name[0] > '9') continue;
            if (static_cast<std::size_t>(count) == capacity) {
                syscall(SYS_close, folder);
                return -1;
            }
            pid_t thread = 0;
            for (const char* digit = name; *digit != '\0'; ++digit) thread = thread * 10 + (*digit - '0');
            threads[count++] = thread;
        }
    }
}

// The first character after `prefix` in `text`, or null.
const char* After(const char* text, const char* prefix)
{
    for (; *text != '\0'; ++text) {
        int i = 0;
        while (prefix[i] != '\0' && text[i] == prefix[i]) ++i;
        if (prefix[i] == '\0') return text + i;
    }
    return nullptr;
}

// Whether the thread blocks the hold signal, from the SigBlk line of its status file.
bool BlocksHoldSignal(pid_t thread)
{
    static char text[8192];
    char path[40] = "/proc/self/task/";
    int at = 16;
    char digits[12];
    int length = 0;
    for (pid_t rest = thread; rest > 0; rest /= 10) digits[length++] = static_cast<char>('0' + rest % 10);
    while (length > 0) path[at++] = digits[--length];
    for (const char* suffix = "/status"; *suffix != '\0';) path[at++] = *suffix++;
    path[at] = '\0';

    const int file = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
    if (file < 0) return false;
    long size = 0;
    for (long read; size < static_cast<long>(sizeof(text)) - 1 &&
         (read = syscall(SYS_read, file, text + size, sizeof(text) - 1 - static_cast<std::size_t>(size))) > 0;)
        size += read;
    syscall(SYS_close, file);
    text[size] = '\0';
    const char* digit = After(text, "SigBlk:");
    if (digit == nullptr) return false;
    std::uint64_t mask = 0;
    for (; *digit != '\n' && *digit != '\0'; ++digit) {
        if (*digit >= '0' && *digit <= '9') mask = mask << 4 | static_cast<std::uint64_t>(*digit - '0');
        if (*digit >= 'a' && *digit <= 'f') mask = mask << 4 | static_cast<std::uint64_t>(*digit - 'a' + 10);
    }
    return (mask >> (kHoldSignal - 1) & 1) != 0;
}

// The hexadecimal number at `text`, which moves past it.
std::uintptr_t ReadHex(const char*& text)
{
    std::uintptr_t value = 0;
    for (;; ++text) {
        const char digit = *text;
        if (digit >= '0' && digit <= '9') {
            value = value << 4 | static_cast<std::uintptr_t>(digit - '0');
        } else if (digit >= 'a' && digit <= 'f') {
            value = value << 4 | static_cast<std::uintptr_t>(digit - 'a' + 10);
        } else {
            return value;
        }
    }
}

// The end of the readable mapping that holds `address` ("start-end rwxp ..." lines of /proc/self/maps,
// read with system calls alone, a whole line at a time); 0 when none holds it.
std::uintptr_t ReadableMappingEnd(std::uintptr_t address)
{
    static char text[16384];
    const int file = static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/proc/self/maps", O_RDONLY | O_CLOEXEC));
    if (file < 0) return 0;
    std::uintptr_t found = 0;
    bool matched = false;
    long kept = 0;
    while (!matched) {
        const long read = syscall(SYS_read, file, text + kept, sizeof(text) - 1 - static_cast<std::size_t>(kept));
        if (read <= 0) break;
        const long size = kept + read;
        long line = 0;
        for (long at = 0; at < size && !matched; ++at) {
            if (text[at] != '\n') continue;
            text[at] = '\0';
            const char* field = text + line;
            const std::uintptr_t start = ReadHex(field);
            ++field;
            const std::uintptr_t end = ReadHex(field);
            matched = address >= start && address < end;
            if (matched && field[1] == 'r') found = end;
            line = at + 1;
        }
        kept = size - line;
        if (kept == static_cast<long>(sizeof(text)) - 1) break;  // a line longer than the buffer
        for (long i = 0; i < kept; ++i) text[i] = text[line + i];
    }
    syscall(SYS_close, file);
    return found;
}

// Waits until the slot's thread has parked or is known gone; false when it takes too long.
bool WaitUntilParked(Slot& slot)
{
    constexpr timespec kOneMillisecond{0, 1000000};
    for (int wait = 0; slot.state.load() == kSignalled; ++wait) {
        if (wait == kParkWaits) return false;
        Futex(slot.state, FUTEX_WAIT_PRIVATE, kSignalled, &kOneMillisecond);
        if (SendSignal(slot.thread.load(), 0) != 0 && errno == ESRCH) {
            std::uint32_t expected = kSignalled;
            slot.state.compare_exchange_strong(expected, kGone);
        }
    }
    return true;
}

void Signal(Slot& slot)
{
    slot.state.store(kSignalled);
    if (SendSignal(slot.thread.load(), kHoldSignal) != 0) slot.state.store(kGone);
}

// Adds the threads not seen yet, signalling those that can be held; true when it signalled any.
bool SignalNewThreads(const pid_t* threads, int listed)
{
    const pid_t self = CurrentThread();
    bool signalled = false;
    for (int i = 0; i < listed; ++i) {
        if (threads[i] == self || FindSlot(threads[i]) != nullptr) continue;
        const std::size_t index = g_hold.count.load();
        if (index == kMaxThreads) return false;
        Slot& slot = g_hold.slots[index];
        slot.thread.store(threads[i]);
        slot.context.store(nullptr);
        slot.state.store(kPassedOver);
        g_hold.count.store(index + 1, std::memory_order_release);
        if (!HasEnteredHandler(threads[i]) && BlocksHoldSignal(threads[i])) continue;
        Signal(slot);
        signalled = true;
    }
    return signalled;
}

// A thread that blocked the signal for a moment (around starting a thread, say) when first seen.
bool SignalUnblockedThreads()
{
    bool signalled = false;
    for (std::size_t i = 0; i < g_hold.count.load(); ++i) {
        Slot& slot = g_hold.slots[i];
        if (slot.state.load() != kPassedOver || BlocksHoldSignal(slot.thread.load())) continue;
        Signal(slot);
        signalled = true;
    }
    return signalled;
}

// Signals every thread not seen yet, then waits for them; threads they started meanwhile, or that
// stopped blocking the signal, are seen by the next pass, until a pass finds none. A thread that
// blocks the signal through the last pass is not held (the limit of holding by signal).
bool HoldAll()
{
    static pid_t threads[kMaxThreads];
    for (bool signalled = true; signalled;) {
        const int listed = ListThreads(threads, kMaxThreads);
        if (listed < 0 || g_hold.count.load() == kMaxThreads) return false;
        signalled = SignalNewThreads(threads, listed);
        signalled = SignalUnblockedThreads() || signalled;
        for (std::size_t i = 0; i < g_hold.count.load(); ++i) {
            if (!WaitUntilParked(g_hold.slots[i])) return false;
        }
    }
    return true;
}

// Lets every parked thread go. After a hold that failed, a thread signalled but not yet parked may
// still park: wait until no thread is in the handler, letting go each one that parks meanwhile.
void ReleaseAll(bool afterFailure)
{
    g_hold.active.store(false);
    for (;;) {
        const std::size_t count = g_hold.count.load();
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t expected = kParked;
            if (g_hold.slots[i].state.compare_exchange_strong(expected, kReleased)) WakeAll(g_hold.slots[i].state);
        }
        if (!afterFailure || g_hold.inHandler.load() == 0) break;
        syscall(SYS_sched_yield);
    }
}

// When this library is unloaded (or the process ends), the handler goes and no thread may still be
// running its last instructions. A released thread leaves the handler when the scheduler next runs it;
// until it has returned, the signal stays blocked for it. So every thread that ever entered the handler
// is waited for until its status no longer shows the signal blocked, for 2 s at most (a thread may
// block the signal itself later on).
struct HandlerRemoval {
    ~HandlerRemoval()
    {
        const std::lock_guard guard(g_holder);
        if (!g_installed) return;
        sigaction(kHoldSignal, &g_previousAction, nullptr);
        g_installed = false;
        static pid_t threads[kMaxThreads];
        const int listed = ListThreads(threads, kMaxThreads);
        constexpr timespec kOneMillisecond{0, 1000000};
        int waits = 0;
        for (int i = 0; i < listed; ++i) {
            if (!HasEnteredHandler(threads[i])) continue;
            while (BlocksHoldSignal(threads[i]) && waits < 2000) {
                nanosleep(&kOneMillisecond, nullptr);
                ++waits;
            }
        }
    }
};
HandlerRemoval g_handlerRemoval;

}  // namespace

ThreadHold::ThreadHold()
{
    g_holder.lock();
    InstallHandler();
    g_hold.count.store(0);
    g_hold.active.store(true);
    held_ = HoldAll();
    if (!held_) ReleaseAll(true);
}

ThreadHold::~ThreadHold()
{
    if (held_) ReleaseAll(false);
    g_holder.unlock();
}

std::size_t ThreadHold::Count() const
{
    return held_ ? g_hold.count.load() : 0;
}

std::uintptr_t ThreadHold::InstructionPointer(std::size_t thread) const
{
    const Slot& slot = g_hold.slots[thread];
    if (slot.state.load() != kParked) return 0;
    return static_cast<std::uintptr_t>(slot.context.load()->uc_mcontext.gregs[REG_RIP]);
}

std::uint64_t ThreadHold::ThreadId(std::size_t thread) const
{
    return static_cast<std::uint64_t>(g_hold.slots[thread].thread.load());
}

std::uintptr_t ThreadHold::StackPointer(std::size_t thread) const
{
    const Slot& slot = g_hold.slots[thread];
    if (slot.state.load() != kParked) return 0;
    return static_cast<std::uintptr_t>(slot.context.load()->uc_mcontext.gregs[REG_RSP]);
}

std::uintptr_t ThreadHold::StackEnd(std::size_t thread) const
{
    const std::uintptr_t stack = StackPointer(thread);
    return stack == 0 ? 0 : ReadableMappingEnd(stack);
}

void ThreadHold::MoveInstructionPointer(std::size_t thread, std::uintptr_t address)
{
    Slot& slot = g_hold.slots[thread];
    if (slot.state.load() != kParked) return;
    slot.context.load()->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(address);
}

}  // namespace kv::os
