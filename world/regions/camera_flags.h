#pragma once
#include <cstdint>

// Bits of a camera's flags word (its requested view's), which the map's camera table reads.
struct ZWCameraFlags {
    static constexpr uint32_t AlwaysUpdate = 0x01;     // updated even with no camera id bound to its slot
    static constexpr uint32_t MatrixDriven = 0x02;     // position, target and up come from the view matrix
    static constexpr uint32_t DeleteRequested = 0x04;  // destroyed at the map's next camera update
    static constexpr uint32_t KeepMatrices = 0x08;     // matrices rebuilt after every change and update
    static constexpr uint32_t InheritViewOnActivate = 0x20;
    static constexpr uint32_t Frozen = 0x40;
    static constexpr uint32_t UpdatedThisFrame = 0x80;
};
