#pragma once
// What the player sees: with rendering on, every engine frame of demo playback draws one picture and
// presents it through Vulkan (the host renderer, on lavapipe), and waits for that present, as a game
// whose frame ends with its present does. The renderer starts with the first frame it is asked for,
// so its first swapchain is made while the plugins are loaded, and follows the engine's screen size.
#include <cstdint>
#include <memory>

namespace kv::host {

class Renderer;

class FramePresenter {
public:
    FramePresenter();
    ~FramePresenter();
    FramePresenter(const FramePresenter&) = delete;
    FramePresenter& operator=(const FramePresenter&) = delete;

    // Without this, frames are not drawn at all (the engine runs as a dedicated, windowless one).
    void Enable() { m_enabled = true; }
    // Draws and presents one frame at the given size. A renderer that cannot start or stops on an
    // error is reported on the console once; the engine goes on without pictures.
    void Frame(int width, int height);
    // Ends rendering and reports on the console what the Vulkan validation layer found.
    void Shutdown();

private:
    bool m_enabled = false;
    bool m_failed = false;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::unique_ptr<kv::host::Renderer> m_renderer;
};

}  // namespace kv::host
