#pragma once
// Sequences built in memory for the player's tests, and a handler that records what it is told.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera/sequence/sequence_keys.h"
#include "camera/sequence/sequence_player.h"
#include "world/map.h"

struct KeyCall {
    uint32_t event;
    int key;  // the key's start time x 10, which names it in the tests
    float time;
};
inline std::vector<KeyCall>& KeyCalls() {
    static std::vector<KeyCall> calls;
    return calls;
}
inline void RecordKey(uint32_t event, ZWMap*, ZWSequence*, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    KeyCalls().push_back({event, int(key->start * 10.0f + 0.5f), time});
}
// The recorder stands on a Script kind without payload ("Start Profiling").
constexpr int kRecordedKind = 8;

struct TestSequence {
    ZWSequence s = {};
    TestSequence() { s.state.waitCondition = -1; }
    ~TestSequence() { s.FreeTracks(); }
    ZWSequenceTrack* Track(uint32_t type = kTrackScript, uint32_t flags = 0) {
        ZWSequenceTrack* t = s.tracks.PushBack();
        t->type = type;
        t->flags = flags;
        t->target = -1;
        return t;
    }
    static ZWSequenceKey* Key(ZWSequenceTrack* t, float start, float end, int kind = kRecordedKind, uint8_t flags = 0) {
        ZWSequenceKey* k = t->keys.PushBack();
        k->kind = uint8_t(kind);
        k->flags = flags;
        k->start = start;
        k->end = end;
        k->SetData(int(t->type), nullptr, 0);
        return k;
    }
};

// A plain map of area 0 and a clean handler table with the recorder.
class SequenceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        map->SelectAreaQuiet(0);
        ClearSequenceHandlerTables();
        RegisterSequenceKeyHandler(kTrackScript, RecordKey, kRecordedKind);
        KeyCalls().clear();
    }
    void TearDown() override { ClearSequenceHandlerTables(); }
    std::unique_ptr<ZWMap> map;
};
