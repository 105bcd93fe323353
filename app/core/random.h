#pragma once
// The program's one shared random generator. Every draw replaces the state with
// (state * 464183 + 290009427) mod 2^32 rotated right by 5 bits and derives its result
// from the new state, so all users advance one sequence in call order.
#include <atomic>
#include <cstdint>

// The shared state word. Code that steps the generator inline or reseeds it reads and
// sets this directly (plain assignment and reads work); it starts at 0. Atomic because
// task threads draw from it too: concurrent draws each advance it once.
extern std::atomic<uint32_t> RandomState;

constexpr uint32_t RandomStep(uint32_t state) {
    const uint32_t x = state * 464183u + 290009427u;
    return (x >> 5) | (x << 27);
}

// The 15-bit fraction of a state in [0, 1): ((low 16 bits * 0x8000) >> 16) / 32768,
// which equals (low 16 bits >> 1) / 32768.
constexpr float RandomFraction(uint32_t state) {
    return static_cast<float>(((state & 0xFFFFu) * 0x8000u) >> 16) / 32768.0f;
}

// Steps the state. n = -1 gives the new state itself; n below 65536 gives
// (n * low 16 bits) >> 16, 0..n-1 for positive n; any other n the state modulo n.
int RandomInt(int n);

// Steps the state and returns RandomFraction of it, a value in [0, 32767/32768].
float RandomFloat();

// A generator of its own with the shared one's step: jobs on task threads draw from one of these,
// seeded when the job is queued, so that what they draw does not hang on which thread ran first.
struct RandomGenerator {
    uint32_t state = 0;
    uint32_t Next() { return state = RandomStep(state); }
    // As RandomInt on this state.
    int Int(int n) {
        const uint32_t x = Next();
        if (n == -1) return static_cast<int>(x);
        if (n >= 0 && n < 65536) return static_cast<int>((static_cast<uint32_t>(n) * (x & 0xFFFFu)) >> 16);
        if (n < 0) return static_cast<int>((static_cast<int64_t>(n) * static_cast<int64_t>(x & 0xFFFFu)) >> 16);
        return static_cast<int>(x % static_cast<uint32_t>(n));
    }
    float Float() { return RandomFraction(Next()); }
};

// A stream's seed from an owner's number (an actor's id, a team's) and a level's seed: the two mixed so that
// neighbouring owners start far apart in the sequence.
uint32_t RandomStreamSeed(uint32_t levelSeed, uint32_t owner);

// While one is open, RandomInt and RandomFloat on the thread that opened it draw from its stream instead of the
// shared state; scopes nest, the innermost's stream is drawn. An actor's update opens its own stream, so that what
// one actor draws does not hang on how many draws other actors, the renderer or the sound made before it.
class RandomStreamScope {
public:
    explicit RandomStreamScope(RandomGenerator* stream);
    ~RandomStreamScope();
    RandomStreamScope(const RandomStreamScope&) = delete;
    RandomStreamScope& operator=(const RandomStreamScope&) = delete;

private:
    RandomGenerator* m_previous;
};

// The calling thread's open stream; null when it draws from the shared state.
RandomGenerator* CurrentRandomStream();
