#include "app/core/random.h"

std::atomic<uint32_t> RandomState{0};

namespace {

uint32_t NextState() {
    uint32_t old = RandomState.load(std::memory_order_relaxed);
    while (!RandomState.compare_exchange_weak(old, RandomStep(old), std::memory_order_relaxed)) {
    }
    return RandomStep(old);
}

}  // namespace

int RandomInt(int n) {
    const uint32_t x = NextState();
    if (n == -1) return static_cast<int>(x);
    if (n >= 0 && n < 65536) return static_cast<int>((static_cast<uint32_t>(n) * (x & 0xFFFFu)) >> 16);
    // A negative range scales the same way; 64 bits keep the product from overflowing.
    if (n < 0) return static_cast<int>((static_cast<int64_t>(n) * static_cast<int64_t>(x & 0xFFFFu)) >> 16);
    return static_cast<int>(x % static_cast<uint32_t>(n));
}

float RandomFloat() { return RandomFraction(NextState()); }
