#pragma once
// What the encoder stand-in read from the last Vulkan encoder context it opened: the rate control that
// encoder would have settled on (see standin_encoder.cpp), for tests to compare with the real
// encoder's reading of the same context.
#include <cstdint>

namespace standin {

struct RateControl {
    bool constantQp = false;
    int qp = 0;  // QP, or AV1's q index
    std::int64_t bitRate = 0;  // without constant QP
};

RateControl LastOpenedRateControl();

}  // namespace standin
