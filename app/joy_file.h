#pragma once
// The layout of a "joy:" recording, shared by the replay and the tool that writes recordings. Little-endian: u32
// magic "QJOY", u32 version 1, u32 pad count 4; then per frame u32 frame number and per pad: attached, 20 buttons,
// 8 half-axes (29 bytes).
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kJoyMagic = 0x594F4A51;
inline constexpr uint32_t kJoyVersion = 1;
inline constexpr uint32_t kJoyPads = 4;
inline constexpr size_t kJoyButtons = 20;
inline constexpr size_t kJoyHalfAxes = 8;
inline constexpr size_t kJoyPadBytes = 1 + kJoyButtons + kJoyHalfAxes;
inline constexpr size_t kJoyFrameBytes = 4 + kJoyPads * kJoyPadBytes;
