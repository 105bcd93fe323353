#include "app/core/random.h"

std::atomic<uint32_t> RandomState{0};

namespace {

thread_local RandomGenerator* t_stream = nullptr;

uint32_t NextState() {
    if (t_stream) return t_stream->Next();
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

uint32_t RandomStreamSeed(uint32_t levelSeed, uint32_t owner) {
    // A 32-bit finaliser over both words: owners 101 and 102 give unrelated seeds.
    uint32_t x = levelSeed * 0x9E3779B1u ^ (owner + 0x7F4A7C15u);
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

RandomStreamScope::RandomStreamScope(RandomGenerator* stream) : m_previous(t_stream) { t_stream = stream; }

RandomStreamScope::~RandomStreamScope() { t_stream = m_previous; }

RandomGenerator* CurrentRandomStream() { return t_stream; }
