#pragma once
// The tests' one way into the converter's private state, for what its public interface does not show:
// which Vulkan objects exist after a failure or a teardown, the cached views, the planes' record and the
// read-back bytes. Every line of a test that goes through it reaches inside the converter.
#include <cstdint>
#include <optional>

#include "capture/nv12_converter.h"

namespace kv::capture {

struct Nv12TestAccess {
private:
    Nv12Converter& converter_;  // first: the references below are bound through it

public:
    using BuiltObjects = Nv12Converter::BuiltObjects;
    using IntermediateObjects = Nv12Converter::IntermediateObjects;

    explicit Nv12TestAccess(Nv12Converter& converter) : converter_(converter) {}

    // Where the converter's last conversion was read back into (Nv12Layout of the intermediate size).
    const std::uint8_t* LastReadback() const { return converter_.intermediate->readbacks[converter_.LastSlot()].data; }

    bool& ready = converter_.ready;
    CaptureStatus& failure = converter_.failure;
    Nv12CaptureLink& link = converter_.capture;
    // What Init made, and what EnsureIntermediate made; empty while none exists.
    std::optional<BuiltObjects>& built = converter_.built;
    std::optional<IntermediateObjects>& intermediate = converter_.intermediate;
};

}  // namespace kv::capture
