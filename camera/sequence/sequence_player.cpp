#include "camera/sequence/sequence_player.h"

#include <cmath>
#include <cstring>

#include "app/core/console.h"
#include "camera/sequence/sequence_services.h"
#include "world/map.h"

SequenceServicesTable g_SequenceServices = {};

namespace {

SequenceKeyHandler s_handlers[kZWSequenceCategories * kZWMaxKeyKinds] = {};
TrackSetupHook s_trackSetup[kZWSequenceCategories] = {};
SequencePreloadHook s_preload = nullptr;

// Steps nested through handlers that start, stop or apply sequences; map data that chains more
// sequences than this into one step is cut off there.
constexpr int kMaxNestedSteps = 16;
int s_depth = 0;

constexpr uint32_t kMutedTrack = kZWTrackMuted | kZWTrackMutedToo;

// A reference text of a key payload (need not be terminated), read no further than its 32 bytes.
float ReadVariable(const char* reference, uint32_t object) {
    if (!reference || !g_SequenceServices.accessGameVariable) return 0.0f;
    char text[kSequenceWaitTextBytes + 1];
    const size_t n = strnlen(reference, kSequenceWaitTextBytes);
    std::memcpy(text, reference, n);
    text[n] = 0;
    return g_SequenceServices.accessGameVariable(text, kStopPassTime, 0, object);
}

void Send(bool reverse, uint32_t event, ZWSequenceKey* key, ZWSequence* sequence, ZWMap* map,
          ZWSequenceTrack* track, float time) {
    SequenceKeyDispatch(track, key->kind, event | (reverse ? kReverseStep : 0u), map, sequence, key, time);
}

}  // namespace

float GSActions::ApplyOperation(int operation, float a, float b) {
    switch (operation) {
    case 1: return a + b;
    case 2: return a - b;
    case 3: return a * b;
    case 4: return a / b;
    default: return b;
    }
}

float WrapTrackTime(const ZWSequenceTrack& track, float t) {
    if (track.loopLength == 0.0f) return t;
    if (track.flags & kZWTrackLoopBroken) return track.timeOffset + t;
    return track.loopStart + std::fmod(t - track.loopStart, track.loopLength);
}

SequenceKeyFilter g_SequenceKeyFilter;

int MatchKeyFilter(uint32_t filter, int sequenceIndex, int track, int category, int key, int kind) {
    const int32_t sequence = int32_t(filter << 4) >> 20;
    const int first = int8_t(filter >> 8), second = int8_t(filter);
    if (sequence != -1 && sequence != sequenceIndex) return 0;
    switch (filter >> 28) {
    case 1: return (first == -1 || first == track) && (second == -1 || second == key);
    case 2: return (first == -1 || first == category) && (second == -1 || second == kind);
    default: return 0;
    }
}

int IsSequenceKeyEnabledFor(const ZWSequence* sequence, ZWMap* map, int track, int key) {
    const SequenceKeyFilter& f = g_SequenceKeyFilter;
    if (f.off) return 1;
    int index = -1;
    const int area = map ? map->GetCurrentArea() : -1;
    if (area >= 0 && area < kZWMaxAreas) {
        const KLTCompactArray& list = map->m_sequences[area];
        for (int i = 0; i < list.Count(); ++i)
            if (list.At(i, sizeof(ZWSequence)) == sequence) index = i;
    }
    const ZWSequenceTrack* t = track >= 0 && track < sequence->tracks.Count() ? sequence->tracks.At(track) : nullptr;
    const ZWSequenceKey* k = t && key >= 0 && key < t->keys.Count() ? t->keys.At(key) : nullptr;
    if (!k) return 0;
    const int n = f.count < 0 ? 0 : f.count < f.kWords ? f.count : f.kWords;
    for (int i = 0; i < n; ++i)
        if (MatchKeyFilter(f.words[i], index, track, int(t->type), key, int(k->kind))) return 1;
    return 0;
}

void BreakTrackLoops(ZWSequence* sequence) {
    const float now = sequence->state.time;
    for (ZWSequenceTrack& t : sequence->tracks) {
        if (t.flags & kZWTrackLoopBroken) continue;
        t.timeOffset = t.loopLength + t.loopStart - now;
        t.flags |= kZWTrackLoopBroken;
    }
}

void HoldSequenceAtKey(ZWSequence* sequence, const ZWSequenceKey* key) {
    sequence->state.time = key->start - kSequenceStep;
    sequence->state.stepCameraFlags |= kStepHeldAtKey;
}

void SetSequenceWaitCondition(ZWSequence* sequence, const char* reference, const char* value, int comparison) {
    ZWSequenceState& st = sequence->state;
    st.waitOperandA = reference;
    st.waitOperandB = value;
    st.waitCondition = comparison;
}

bool CheckSequenceStartCondition(ZWSequence* sequence) {
    ZWSequenceState& st = sequence->state;
    if (st.waitCondition == -1) return false;
    const float a = ReadVariable(st.waitOperandA, sequence->valueA);
    const float b = ReadVariable(st.waitOperandB, sequence->valueA);
    if (!EvaluateComparison(st.waitCondition, a, b)) return true;
    st.waitCondition = -1;
    return false;
}

int GetSequenceReferencePosition(const ZWSequence* sequence, Vec3& out) {
    for (int t = 0; t < sequence->tracks.Count(); ++t) {
        const ZWSequenceTrack* track = sequence->tracks.At(t);
        for (int k = 0; track && k < track->keys.Count(); ++k) {
            const ZWSequenceKey* key = track->keys.At(k);
            const uint32_t which = (track->type << 16) + key->kind;
            int at = -1;
            switch (which) {
            case 0x10005: case 0x10006: case 0x20001: case 0x30001: case 0x70001:
            case 0x70003: case 0xA0001: case 0xA0024: case 0xB000C: case 0xB000D: at = 0; break;
            case 0x20000: case 0x20012: case 0xA0003: at = 16; break;
            default: break;
            }
            if (at < 0 || !key->data || key->size < uint32_t(at + 16)) continue;
            std::memcpy(&out, key->data + at, sizeof(Vec3));
            return (t << 16) + k;
        }
    }
    return -1;
}

void RegisterSequenceKeyHandler(int category, SequenceKeyHandler handler, int kind) {
    s_handlers[category * kZWMaxKeyKinds + kind] = handler;
}

SequenceKeyHandler GetSequenceKeyHandler(int category, int kind) {
    if (category < 0 || category >= kZWSequenceCategories || kind < 0 || kind >= kZWMaxKeyKinds) return nullptr;
    return s_handlers[category * kZWMaxKeyKinds + kind];
}

void SetTrackSetupHook(TrackSetupHook hook, int category) {
    if (category >= 0 && category < kZWSequenceCategories) s_trackSetup[category] = hook;
}

bool RunTrackSetupHook(int category, ZWMap* map, ZWSequence* sequence, ZWSequenceTrack* track) {
    if (category < 0 || category >= kZWSequenceCategories || !s_trackSetup[category]) return false;
    s_trackSetup[category](map, sequence, track);
    return true;
}

void SetSequencePreloadHook(SequencePreloadHook hook) { s_preload = hook; }
SequencePreloadHook GetSequencePreloadHook() { return s_preload; }

void ClearSequenceHandlerTables() {
    std::memset(s_handlers, 0, sizeof s_handlers);
    std::memset(s_trackSetup, 0, sizeof s_trackSetup);
    s_preload = nullptr;
}

int GetKeyKindPayloadSize(int category, int kind) { return int(ZWSequenceKeySize(category, kind)); }

bool SequenceKeyDispatch(ZWSequenceTrack* track, int kind, uint32_t event, ZWMap* map, ZWSequence* sequence,
                         ZWSequenceKey* key, float time) {
    const int category = int(track->type);
    const SequenceKeyDescriptor* d = ZWSequenceKindDescriptor(category, kind);
    if (!d) {
        DebugHook("sequence key of no kind");
        return false;
    }
    // Handlers read the payload up to the kind's size, so a key whose payload is shorter has none.
    if (d->payloadSize && (!key->data || key->size < d->payloadSize)) {
        DebugHook("sequence key without its payload");
        return false;
    }
    SequenceKeyHandler handler = s_handlers[category * kZWMaxKeyKinds + kind];
    if (!handler) return false;
    handler(event, map, sequence, track, key, time);
    return true;
}

void SequenceSendKeyStart(bool reverse, ZWSequenceKey* key, ZWSequence* sequence, ZWMap* map,
                          ZWSequenceTrack* track, float time) {
    Send(reverse, kKeyStart, key, sequence, map, track, time);
    Send(reverse, kKeyUpdate, key, sequence, map, track, time);
}

void SequenceSendKeyUpdate(bool reverse, ZWSequenceKey* key, ZWSequence* sequence, ZWMap* map,
                           ZWSequenceTrack* track, float time) {
    Send(reverse, kKeyUpdate, key, sequence, map, track, time);
}

void SequenceSendKeyEnd(bool reverse, ZWSequenceKey* key, ZWSequence* sequence, ZWMap* map, ZWSequenceTrack* track,
                        float time) {
    Send(reverse, kKeyEnd, key, sequence, map, track, time);
}

void SequenceSendKeyEvent(ZWSequence* sequence) {
    const KLTArrayOf<int32_t>& order = sequence->state.keyOrder;
    for (int i = 0; i < order.Count(); ++i) {
        const uint32_t word = uint32_t(*order.At(i));
        ZWSequenceTrack* track = sequence->tracks.At(int((word >> 10) & 0xFFu));
        ZWSequenceKey* key = track ? track->keys.At(int(word & 0x3FFu)) : nullptr;
        if (!key || (track->flags & kMutedTrack) || (key->flags & kZWKeyDisabled)) continue;
        SequenceKeyDispatch(track, key->kind, kKeyReset, nullptr, sequence, key, 0.0f);
    }
}

void AdvanceSequence(ZWSequence* sequence, ZWMap* map, float dt) {
    ZWSequenceState& st = sequence->state;
    if (st.rate == 0.0f || s_depth >= kMaxNestedSteps) return;
    if (CheckSequenceStartCondition(sequence)) return;
    ++s_depth;
    st.stepCameraFlags = 0;
    if (st.stepCallback) st.stepCallback(st.time);
    const bool reverse = dt < 0.0f;
    dt = std::fabs(dt);
    // The interval (previousTime, time] as it stood before the call; handlers may move the clock.
    const float previous = st.previousTime, current = st.time;
    bool anyLive = false;
    const int32_t* order = st.keyOrder.begin();
    const int count = order ? st.keyOrder.Count() : 0;
    ZWSequenceTrack* tracks = sequence->tracks.begin();
    const uint32_t trackCount = tracks ? uint32_t(sequence->tracks.Count()) : 0u;
    for (int i = 0; i < count; ++i) {
        const uint32_t word = uint32_t(order[i]), t = (word >> 10) & 0xFFu, k = word & 0x3FFu;
        if (t >= trackCount) continue;
        ZWSequenceTrack* track = tracks + t;
        ZWSequenceKey* key = k < uint32_t(track->keys.Count()) ? track->keys.begin() + k : nullptr;
        if (!key || (track->flags & kMutedTrack)) continue;
        const float p = WrapTrackTime(*track, previous), c = WrapTrackTime(*track, current);
        const float s = key->start, e = key->end;
        if (e >= p) anyLive = true;
        if (key->flags & kZWKeyDisabled) continue;
        if (!g_SequenceKeyFilter.off && !IsSequenceKeyEnabledFor(sequence, map, int(t), int(k))) continue;
        if (s >= p && c > s) SequenceSendKeyStart(reverse, key, sequence, map, track, c - s);
        else if (s < p && c > s && e >= c) SequenceSendKeyUpdate(reverse, key, sequence, map, track, c - s);
        else if (e >= p && c > e) SequenceSendKeyEnd(reverse, key, sequence, map, track, c - e);
    }
    if (!anyLive) {
        st.rate = 0.0f;
        st.heldRate = 0.0f;
        st.skipTarget = 0.0f;
    }
    st.previousTime = st.time;
    st.time += dt * st.rate;
    --s_depth;
}

void SequencePlay(ZWSequence* sequence, ZWMap* map, float startTime, float rate) {
    for (ZWSequenceTrack& t : sequence->tracks) t.flags &= ~kZWTrackLoopBroken;
    SequenceSendKeyEvent(sequence);
    ZWSequenceState& st = sequence->state;
    st.skipProgress = 0.0f;
    st.skipTarget = 0.0f;
    st.waitCondition = -1;
    st.skipChecked = 0;
    st.origin = {0.0f, 0.0f, 0.0f, 0.0f};
    st.flags &= ~1u;
    st.previousTime = 0.0f;
    st.time = startTime;
    st.rate = rate;
    AdvanceSequence(sequence, map, 1.0f);
}

void SequenceStop(ZWSequence* sequence, ZWMap* map) {
    ZWSequenceState& st = sequence->state;
    const float kept = st.time;
    st.rate = kSequenceStep;
    st.time = kStopPassTime;
    AdvanceSequence(sequence, map, 1.0f);
    st.time = kept;
    st.rate = 0.0f;
    st.heldRate = 0.0f;
    st.skipTarget = 0.0f;
}

void SequenceApplyAtTime(ZWSequence* sequence, ZWMap* map) {
    ZWSequenceState& st = sequence->state;
    if (st.rate != 0.0f) return;
    st.rate = kSequenceStep;
    AdvanceSequence(sequence, map, 1.0f);
    st.skipProgress = 0.0f;
    st.skipChecked = 0;
    SequenceStop(sequence, map);
}
