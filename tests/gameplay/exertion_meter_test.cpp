// The exertion meter's tap rate: the share of the last 10 updates that had a tap, a press and a release each
// counting; the first touch after idle only arms the button; a tap after a pause adds nothing.
#include <gtest/gtest.h>

#include <string>

#include "app/input.h"
#include "script/classes/exertion.h"

namespace {

constexpr int32_t kKey = 0x39;

struct Meter {
    ExertionState s;
    Meter() {
        ResetExertionState(s);
        s.inputSource = SourceForKey(kKey);
    }
    ~Meter() { KeyboardState[kKey] = 0; }
    // One update per letter: 'x' held down, '.' up.
    void Play(const std::string& pattern) {
        for (char c : pattern) {
            KeyboardState[kKey] = c == 'x' ? 0x80 : 0;
            UpdateExertion(s, 1.0f);
        }
    }
};

TEST(ExertionMeter, TapRateIsTheShareOfTheLastTenUpdatesWithATap) {
    const struct {
        const char* pattern;
        float rate;
    } cases[] = {
        {"x", 0.0f},                   // the first touch after idle arms the button: no tap
        {"xx", 0.1f},                  // held at the press level: one tap
        {"x.x", 0.1f},                 // armed, released (no tap: it was up already), pressed
        {"xx.x.x.x.x.", 1.0f},         // every update a press or a release
        {"xx..xx..xx..xx", 0.5f},      // a tap every other update
        {"xx.x.x.x.x...........", 0.0f},  // the release, then ten updates without a tap
    };
    for (const auto& c : cases) {
        Meter m;
        m.Play(c.pattern);
        EXPECT_NEAR(m.s.rhythm, c.rate, 1e-6f) << c.pattern;
    }
}

TEST(ExertionMeter, TheGainGrowsWithTheTappingSpeed) {
    Meter slow, fast;
    slow.Play("x" + std::string(30, '.') + "x");  // one tap after a long pause: rate 0, nothing gained
    EXPECT_EQ(slow.s.rawExertion, 0.0f);
    fast.Play("x.x.x.");  // armed, then four taps
    const float before = fast.s.rawExertion, rate = fast.s.rhythm;
    EXPECT_NEAR(rate, 0.4f, 1e-6f);
    fast.Play("x");
    // A tap gains the previous update's tap rate times the reward, and clears the drain.
    EXPECT_NEAR(fast.s.rawExertion - before, rate * fast.s.reward, 1e-6f);
    EXPECT_EQ(fast.s.drainAccumulator, 0.0f);
}

}  // namespace
