#include "recorder/cap_data.h"

#include <cstdio>
#include <cstring>

#include "cdll_int.h"
#include "icliententitylist.h"
#include "plugin/interfaces.h"

namespace {

// A line needs at most this much unless coordinates reach about 1e22, far outside any game world.
constexpr std::size_t kLineBuffer = 96;
constexpr std::size_t kReservedPerSample = 40;

const std::uint8_t* EntityBytes(int index)
{
    return reinterpret_cast<const std::uint8_t*>(g_EntityList->GetClientEntity(index));
}

int FormatLine(char* out, std::size_t size, const CapSample& sample)
{
    return std::snprintf(out, size, "%d %.2f %.2f %.2f\n", sample.tick, static_cast<double>(sample.x),
                         static_cast<double>(sample.y), static_cast<double>(sample.z));
}

void AppendLine(std::string& text, const CapSample& sample)
{
    char line[kLineBuffer];
    const int length = FormatLine(line, sizeof(line), sample);
    if (length < 0) return;
    const auto size = static_cast<std::size_t>(length);
    if (size < sizeof(line)) {
        text.append(line, size);
        return;
    }
    // Too long for the line buffer: formatted again at its full length rather than cut.
    const std::size_t at = text.size();
    text.resize(at + size + 1);
    FormatLine(text.data() + at, size + 1, sample);
    text.pop_back();
}

}  // namespace

const float* GetSpectatedOrigin()
{
    const std::uint8_t* local = EntityBytes(g_EngineClient->GetLocalPlayer());
    if (!local) return nullptr;
    std::uint32_t handle;
    std::memcpy(&handle, local + kObserverTargetOffset, sizeof(handle));
    const std::uint8_t* target = EntityBytes(static_cast<int>(handle & kEntityIndexMask));
    return target ? reinterpret_cast<const float*>(target + kEntityOriginOffset) : nullptr;
}

CapSample TakeSample()
{
    CapSample sample{g_EngineClient->GetDemoPlaybackTick(), 0.0f, 0.0f, 0.0f};
    if (const float* origin = GetSpectatedOrigin()) {
        sample.x = origin[0];
        sample.y = origin[1];
        sample.z = origin[2];
    }
    return sample;
}

std::string FormatCapData(const std::vector<CapSample>& samples)
{
    std::string text;
    text.reserve(samples.size() * kReservedPerSample);
    for (const CapSample& sample : samples) AppendLine(text, sample);
    return text;
}

bool WriteCapData(const std::string& path, const std::vector<CapSample>& samples)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const std::string text = FormatCapData(samples);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return true;
}
