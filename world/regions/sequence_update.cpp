// The map's per-frame sequence update: the playing sequences of the current area step through the
// sequence player's hook.
#include "world/map.h"
#include "world/regions/sequence_hooks.h"

ZWSequenceHooksTable g_ZWSequenceHooks = {};

namespace {

// A skip ends when a step no longer moves the sequence on (it finished, or a key holds it) or
// after this many steps: a held or stopped sequence would otherwise never reach its target.
constexpr int kMaxSkipSteps = 1 << 16;

}  // namespace

void ZWMap::UpdateSequences(float dt) {
    if (m_sequencesBackwards) dt = -dt;
    const int area = m_currentArea;
    bool playing = false, skipChecked = false;
    if (area >= 0 && area < kZWMaxAreas && g_ZWSequenceHooks.advance) {
        KLTCompactArray& list = m_sequences[area];
        for (int i = 0; i < list.Count(); ++i) {
            ZWSequence* s = static_cast<ZWSequence*>(list.At(i, sizeof(ZWSequence)));
            if (!s) continue;
            if (ZWReadSkipTarget(*s) != 0.0f) {
                for (int step = 0; step < kMaxSkipSteps && s->state.skipTarget > s->state.time; ++step) {
                    const float before = s->state.time;
                    g_ZWSequenceHooks.advance(s, this, dt);
                    if (!(s->state.time > before)) break;
                }
                s->state.skipTarget = 0.0f;
            } else if (s->state.rate != 0.0f) {
                g_ZWSequenceHooks.advance(s, this, dt);
            }
            if (s->state.rate != 0.0f) {
                playing = true;
                skipChecked |= s->state.skipChecked != 0;
            }
        }
    }
    ++m_sequenceFrames;
    if (area >= 0 && area < kZWMaxAreas) {
        m_areaSequencePlaying[area] = playing ? 1 : 0;
        m_areaSequenceSkipChecked[area] = skipChecked ? 1 : 0;
    }
}
