/*
 * Presents one picture per engine frame. The renderer is created at the first size given and
 * resized when the size changes, and each present is waited for. A failed start or a reported
 * failure sets m_failed, so later frames return at once and the warning prints once. Shutdown
 * destroys the renderer, then reports validation errors.
 */
#include "engine/view/frame_presenter.h"

#include <string>

#include "renderer/renderer.h"
#include "tier0/dbg.h"

namespace kv::host {

FramePresenter::FramePresenter() = default;

FramePresenter::~FramePresenter() = default;

void FramePresenter::Frame(int width, int height)
{
    if (!m_enabled || m_failed || width <= 0 || height <= 0) return;
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    if (!m_renderer) {
        kv::host::RendererOptions options;
        options.width = w;
        options.height = h;
        std::string error;
        m_renderer = kv::host::Renderer::Create(options, &error);
        if (!m_renderer) {
            m_failed = true;
            Warning("Renderer: cannot start: %s\n", error.c_str());
            return;
        }
        m_width = w;
        m_height = h;
    } else if (w != m_width || h != m_height) {
        m_renderer->Resize(w, h);
        m_width = w;
        m_height = h;
    }
    m_renderer->PresentFrames(1);
    m_renderer->WaitForFrames();
    const std::string failure = m_renderer->Failure();
    if (!failure.empty()) {
        m_failed = true;
        Warning("Renderer: stopped: %s\n", failure.c_str());
    }
}

void FramePresenter::Shutdown()
{
    if (!m_renderer) return;
    // Fetched before the renderer is destroyed and read after it.
    const auto validation = m_renderer->Validation();
    m_renderer.reset();
    for (const std::string& error : validation->Errors())
        Warning("Renderer: Vulkan validation error: %s\n", error.c_str());
}

}  // namespace kv::host
