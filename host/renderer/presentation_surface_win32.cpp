/*
 * Gives the renderer Vulkan presentation surfaces on Win32 windows, each window created and
 * serviced by its own message-pumping thread. CreatePresentationSurface builds a PumpedWindow,
 * makes a surface on its handle and records the window in g_windows under that surface handle.
 * FitPresentationSurface looks the window up there to resize its client area.
 * DestroyPresentationSurface destroys the surface, then drops the window, which stops and joins
 * its thread. g_windowsMutex guards the map because these calls may come from different threads.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#define VK_USE_PLATFORM_WIN32_KHR
#include <vulkan/vulkan.h>

#include "renderer/presentation_surface.h"

namespace kv::host {
namespace {

constexpr const char* kWindowClass = "KelvarinHostWindow";

// A window owned by a thread that does nothing but pump its messages, as a game's main thread would;
// the window system needs them answered while the renderer resizes and presents from its own thread.
class PumpedWindow {
public:
    // The thread starts in the initialiser list, but thread_ is declared last, so the mutex,
    // condition variable and fields it touches are already constructed when it runs.
    PumpedWindow() : thread_([this] { Pump(); })
    {
        std::unique_lock lock(mutex_);
        // Blocks until Pump has published the handle, or null if creation failed, so Handle() is
        // settled once construction returns.
        ready_.wait(lock, [this] { return started_; });
    }
    ~PumpedWindow()
    {
        // WM_CLOSE makes OnMessage destroy the window, whose WM_DESTROY posts WM_QUIT and ends
        // Pump's loop. With no window there is nothing to close, so WM_QUIT goes straight to the
        // thread.
        if (window_)
            PostMessageA(window_, WM_CLOSE, 0, 0);
        else
            PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    PumpedWindow(const PumpedWindow&) = delete;
    PumpedWindow& operator=(const PumpedWindow&) = delete;

    HWND Handle() const { return window_; }

    void FitClientArea(std::uint32_t width, std::uint32_t height)
    {
        RECT frame{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        // Turns the wanted client size into the outer window size for kStyle without a menu, so
        // the client area the surface covers is exactly width by height.
        AdjustWindowRect(&frame, kStyle, FALSE);
        SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

private:
    static constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;

    static LRESULT CALLBACK OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_CLOSE) {
            DestroyWindow(window);
            return 0;
        }
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    void Pump()
    {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &OnMessage;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kWindowClass;
        RegisterClassA(&windowClass);  // a second registration fails harmlessly
        HWND window = CreateWindowExA(0, kWindowClass, "kelvarin host", kStyle, 0, 0, 640, 480, nullptr, nullptr,
                                      windowClass.hInstance, nullptr);
        if (window) ShowWindow(window, SW_SHOWNOACTIVATE);
        {
            std::lock_guard lock(mutex_);
            window_ = window;
            threadId_ = GetCurrentThreadId();
            started_ = true;
        }
        ready_.notify_all();
        MSG message;
        // GetMessageA returns 0 on WM_QUIT and -1 on error; either ends the loop and with it the
        // thread.
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    std::thread thread_;
};

std::mutex g_windowsMutex;
// Each window is keyed by the surface made on it; every access holds g_windowsMutex.
std::map<VkSurfaceKHR, std::unique_ptr<PumpedWindow>> g_windows;

}  // namespace

const char* PresentationSurfaceExtension()
{
    return VK_KHR_WIN32_SURFACE_EXTENSION_NAME;
}

bool CreatePresentationSurface(VkInstance instance, OwnedPresentationSurface* surface, std::string* error)
{
    surface->reset();
    auto window = std::make_unique<PumpedWindow>();
    // Null when CreateWindowExA failed; the window's destructor then stops its thread through
    // WM_QUIT.
    if (!window->Handle()) {
        if (error) *error = "cannot create the host's window";
        return false;
    }
    // Looked up at run time; this is null when the instance was made without the Win32 surface
    // extension.
    const auto create =
        reinterpret_cast<PFN_vkCreateWin32SurfaceKHR>(vkGetInstanceProcAddr(instance, "vkCreateWin32SurfaceKHR"));
    VkWin32SurfaceCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR;
    info.hinstance = GetModuleHandleA(nullptr);
    info.hwnd = window->Handle();
    // On failure `window` is destroyed on return, closing it and joining its thread, and nothing
    // is added to g_windows.
    if (!create || create(instance, &info, nullptr, surface->Put(instance)) != VK_SUCCESS) {
        surface->Forget();
        if (error) *error = "vkCreateWin32SurfaceKHR failed";
        return false;
    }
    std::lock_guard lock(g_windowsMutex);
    g_windows[surface->get()] = std::move(window);
    return true;
}

void FitPresentationSurface(VkSurfaceKHR surface, std::uint32_t width, std::uint32_t height)
{
    std::lock_guard lock(g_windowsMutex);
    // A surface with no recorded window is ignored.
    if (auto found = g_windows.find(surface); found != g_windows.end()) found->second->FitClientArea(width, height);
}

void DestroyPresentationSurface(VkInstance instance, VkSurfaceKHR surface, const VkAllocationCallbacks* allocator)
{
    // The surface goes first, while the window it was made on still exists.
    vkDestroySurfaceKHR(instance, surface, allocator);
    // The window is moved out under the lock but destroyed only when the function ends, after the
    // lock is released, so joining its thread never holds up other users of the map.
    std::unique_ptr<PumpedWindow> window;
    {
        std::lock_guard lock(g_windowsMutex);
        if (auto found = g_windows.find(surface); found != g_windows.end()) {
            window = std::move(found->second);
            g_windows.erase(found);
        }
    }
}

}  // namespace kv::host
