// One 1920x1080 frame to NV12: the converter on the GPU (lavapipe here), the hand-over of its result into
// an encoder frame of FFmpeg's own Vulkan device, and FFmpeg's CPU conversion (libswscale, BT.709 limited
// range) of the same RGBA picture for comparison. No validation layer: it would dominate the figures.
// The conversions report the CPU time of the whole process: the software Vulkan driver runs the GPU's work
// on threads of its own.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/hwcontext.h>
#include <libswscale/swscale.h>
}

#include "nv12_reference.h"
#include "nv12_test_rig.h"
#include "vulkan_test_device.h"

namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;

VulkanTestDeviceOptions WithoutValidation()
{
    VulkanTestDeviceOptions options;
    options.validation = false;
    return options;
}

// Copy of the presented B8G8R8A8 image, compute pass and read-back copy of one frame, up to the fence.
void GpuConversion(benchmark::State& state)
{
    VulkanTestDevice vulkan(WithoutValidation());
    if (!vulkan.SetupError().empty()) {
        state.SkipWithError(vulkan.SetupError().c_str());
        return;
    }
    Nv12TestRig rig(vulkan);
    const bool multiplane = state.range(0) != 0;
    rig.Present(RandomRgbaImage(kWidth, kHeight, 1), VK_FORMAT_B8G8R8A8_UNORM, /*waitSemaphore=*/false);
    // The first conversion builds the pipeline (the driver compiles the shader then): not a frame's cost.
    rig.ConvertPresented(multiplane);
    rig.converter.WaitForConversion();
    for (auto _ : state) {
        rig.ConvertPresented(multiplane);
        rig.converter.WaitForConversion();
    }
    state.SetLabel(multiplane ? "multi-plane" : "two images");
}
BENCHMARK(GpuConversion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The read-back pixels uploaded into an encoder frame on FFmpeg's device (av_hwframe_transfer_data).
void HandOverToEncoderFrame(benchmark::State& state)
{
    VulkanTestDevice vulkan(WithoutValidation());
    AVBufferRef* device = nullptr;
    if (!vulkan.SetupError().empty() ||
        av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VULKAN, nullptr, nullptr, 0) < 0) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    AVBufferRef* frames = av_hwframe_ctx_alloc(device);
    auto* context = reinterpret_cast<AVHWFramesContext*>(frames->data);
    context->format = AV_PIX_FMT_VULKAN;
    context->sw_format = AV_PIX_FMT_NV12;
    context->width = kWidth;
    context->height = kHeight;
    AVFrame* encoderFrame = av_frame_alloc();
    Nv12TestRig rig(vulkan);
    if (av_hwframe_ctx_init(frames) < 0 || av_hwframe_get_buffer(frames, encoderFrame, 0) < 0) {
        state.SkipWithError("no NV12 frames pool");
    } else {
        rig.Convert(RandomRgbaImage(kWidth, kHeight, 2), kv::capture::FramesAreMultiplane(frames));
        for (auto _ : state) {
            if (!rig.converter.CopyToEncoderFrame(encoderFrame).Ok()) {
                state.SkipWithError("av_hwframe_transfer_data failed");
                break;
            }
        }
    }
    av_frame_free(&encoderFrame);
    av_buffer_unref(&frames);
    av_buffer_unref(&device);
}
BENCHMARK(HandOverToEncoderFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// libswscale's RGBA to NV12 with BT.709 coefficients into limited range, on one CPU thread.
void SwscaleConversion(benchmark::State& state)
{
    const RgbaImage image = RandomRgbaImage(kWidth, kHeight, 1);
    SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGBA, kWidth, kHeight, AV_PIX_FMT_NV12, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, bt709, /*srcRange=*/1, bt709, /*dstRange=*/0, 0, 1 << 16, 1 << 16);
    AVFrame* nv12 = av_frame_alloc();
    nv12->format = AV_PIX_FMT_NV12;
    nv12->width = kWidth;
    nv12->height = kHeight;
    av_frame_get_buffer(nv12, 0);
    const std::uint8_t* source[] = {image.pixels.data()};
    const int sourceStride[] = {static_cast<int>(kWidth * 4)};
    for (auto _ : state)
        benchmark::DoNotOptimize(sws_scale(sws, source, sourceStride, 0, kHeight, nv12->data, nv12->linesize));
    av_frame_free(&nv12);
    sws_freeContext(sws);
}
BENCHMARK(SwscaleConversion)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
