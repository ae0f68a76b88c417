#include "capture/ffmpeg_log.h"

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/version.h>
}

namespace kv::capture {
namespace {

constexpr std::size_t kNoSlot = ~std::size_t{0};
// Threads that call FFmpeg at the same time: the game's main thread, its presenting threads and the
// encoder's thread. A log opened while all are taken gives only av_strerror's text.
constexpr std::size_t kSlots = 16;
constexpr std::size_t kLineSize = 256;

struct Slot {
    std::thread::id owner;  // none: free
    char line[kLineSize];
    bool lineOpen;  // the last part logged did not end its line: the next part continues it
};

std::mutex g_slotsMutex;
std::array<Slot, kSlots> g_slots{};

std::mutex g_installMutex;
std::atomic<bool> g_installed{false};
// Threads inside the callback: the library may not unload while one is.
std::atomic<int> g_inCallback{0};

// A log context of our own, through which RemoveFfmpegLog asks whether the callback in place is ours:
// only ours takes note of it. Anyone else's gets an empty line at the most verbose level.
const AVClass kProbeClass = {
    .class_name = "kelvarin",
    .item_name = av_default_item_name,
    .option = nullptr,
    .version = LIBAVUTIL_VERSION_INT,
};
struct ProbeContext {
    const AVClass* avClass;
} g_probe{&kProbeClass};
std::atomic<bool> g_probeArrived{false};

void Append(Slot& slot, const char* text)
{
    std::strncat(slot.line, text, sizeof(slot.line) - std::strlen(slot.line) - 1);
}

// Keeps the line for each open log of the logging thread. FFmpeg explains some errors with a list: a
// heading that ends in a colon after the error's line, then the items, indented ("Specified pixel
// format vulkan is not supported by the mpeg4 encoder.", "Supported pixel formats:", "  yuv420p").
// The heading and its items join the error's line, so that the line kept still says what went wrong.
void KeepErrorLine(const char* format, va_list args)
{
    char text[kLineSize];
    if (std::vsnprintf(text, sizeof(text), format, args) < 0) return;
    std::size_t length = std::strlen(text);
    const bool endsLine = length > 0 && text[length - 1] == '\n';
    if (endsLine) text[--length] = '\0';
    const bool item = text[0] == ' ' || text[0] == '\t';
    const bool detail = item || (length > 0 && text[length - 1] == ':');
    const char* start = text;
    while (item && (*start == ' ' || *start == '\t')) ++start;
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard lock(g_slotsMutex);
    for (Slot& slot : g_slots) {
        if (slot.owner != self) continue;
        if (slot.lineOpen) {
            Append(slot, text);
        } else if (detail && slot.line[0] != '\0') {
            Append(slot, " ");
            Append(slot, start);
        } else {
            slot.line[0] = '\0';
            Append(slot, text);
        }
        slot.lineOpen = !endsLine;
    }
}

// Called by FFmpeg from any thread, its own included. Nothing may escape into FFmpeg's C code.
void LogCallback(void* context, int level, const char* format, va_list args) noexcept
{
    g_inCallback.fetch_add(1);
    if (context == &g_probe) {
        g_probeArrived = true;
    } else {
        if (level <= AV_LOG_ERROR && format) {
            va_list copy;
            va_copy(copy, args);
            try {
                KeepErrorLine(format, copy);
            } catch (...) {
                // Without its line the failure is still reported, with av_strerror's text.
            }
            va_end(copy);
        }
        av_log_default_callback(context, level, format, args);
    }
    g_inCallback.fetch_sub(1);
}

void EnsureInstalled()
{
    if (g_installed.load(std::memory_order_acquire)) return;
    std::lock_guard lock(g_installMutex);
    if (g_installed.load(std::memory_order_relaxed)) return;
    av_log_set_callback(&LogCallback);
    g_installed.store(true, std::memory_order_release);
}

}  // namespace

FfmpegCallLog::FfmpegCallLog() : slot_(kNoSlot)
{
    EnsureInstalled();
    std::lock_guard lock(g_slotsMutex);
    for (std::size_t i = 0; i < g_slots.size(); ++i) {
        if (g_slots[i].owner != std::thread::id{}) continue;
        g_slots[i].owner = std::this_thread::get_id();
        g_slots[i].line[0] = '\0';
        g_slots[i].lineOpen = false;
        slot_ = i;
        break;
    }
}

FfmpegCallLog::~FfmpegCallLog()
{
    if (slot_ == kNoSlot) return;
    std::lock_guard lock(g_slotsMutex);
    g_slots[slot_].owner = std::thread::id{};
}

std::string FfmpegCallLog::Reason(int error) const
{
    std::string reason = FfmpegErrorText(error);
    if (slot_ == kNoSlot) return reason;
    std::string line;
    {
        std::lock_guard lock(g_slotsMutex);
        line = g_slots[slot_].line;
    }
    // The console line has its own end.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) reason += " (" + line + ")";
    return reason;
}

std::string FfmpegErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return text;
}

void RemoveFfmpegLog()
{
    {
        std::lock_guard lock(g_installMutex);
        if (!g_installed.load(std::memory_order_relaxed)) return;
        g_probeArrived = false;
        av_log(&g_probe, AV_LOG_TRACE, "%s", "");
        if (g_probeArrived) av_log_set_callback(av_log_default_callback);
        g_installed.store(false, std::memory_order_release);
    }
    // A thread that took the callback from FFmpeg just before it was replaced may still be inside.
    while (g_inCallback.load() != 0) std::this_thread::yield();
}

}  // namespace kv::capture
