// "qentara-map control OUT": the control fixture act. The demo act with a sequence, "GuardControl", that takes room
// 2's guard under its control a second into play: it waits until his character is loaded, takes control, turns him to
// face east (away from the door and the player in room 1) over a second, moves him 50 east over two, holds him a
// second and lets go. A graph "GuardControl" starts it: Start -> Timer 1 s -> Sequence Control "Play" -> Debug.
#include "tools/qentara-map/control_act.h"

#include <cstring>
#include <memory>
#include <new>

#include "app/core/byte_io.h"
#include "world/game_map.h"
#include "world/graphs/graph_types.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/sections/map_data.h"
#include "world/sections/word_stream.h"

namespace {

constexpr uint32_t kGuardUid = 9101, kControlSequenceUid = 8021;
constexpr int kSequenceControlKind = 64, kTimerKind = 5, kStartKind = 129, kDebugKind = 128;
constexpr uint32_t kOnce = 0x100;
constexpr float kEastward = 50.0f;

// The guard's start point in the area's "Initial" list (words 1 to 3).
bool GuardStart(QenMap& map, float& x, float& y, float& z) {
    KLTArrayOf<ZWListSet>& sets = map.m_stateBlocks[map.GetCurrentArea()];
    for (int i = 0; i < sets.Count(); ++i) {
        ZWListSet* s = sets.At(i);
        if (std::strncmp(s->name, "Initial", sizeof s->name) != 0) continue;
        for (int j = 0; j < s->values[0].Count() && j < s->entries[1].Count(); ++j) {
            if (*s->values[0].At(j) != kGuardUid) continue;
            const ZWListSetEntry* e = s->entries[1].At(j);
            x = WordAsFloat(e->words[1]), y = WordAsFloat(e->words[2]), z = WordAsFloat(e->words[3]);
            return true;
        }
    }
    return false;
}

bool AddStartGraph(QenMap& map) {
    const char* name = "GuardControl";
    const int playField = GSParamOffset(kSequenceControlKind, 0), modeField = GSParamOffset(kSequenceControlKind, 1);
    const uint32_t playSize = GSKindMaxBlockSize(kSequenceControlKind);
    if (playField < 0 || modeField < 0 || uint32_t(playField) + 4 > playSize || uint32_t(modeField) + 4 > playSize)
        return false;
    uint8_t* start = ZWAddAreaGraphElement(map, name, 2230, kStartKind, kOnce, 4, 2231);
    uint8_t* timer = ZWAddAreaGraphElement(map, name, 2231, kTimerKind, kOnce, 36, 2232);
    uint8_t* play = ZWAddAreaGraphElement(map, name, 2232, kSequenceControlKind, kOnce, playSize, 2233);
    uint8_t* debug = ZWAddAreaGraphElement(map, name, 2233, kDebugKind, kOnce, 128, 0);
    if (!start || !timer || !play || !debug) return false;
    std::memcpy(timer, "1", 1);
    StoreLE32(play + playField, kControlSequenceUid);
    StoreLE32(play + modeField, 0);  // "Play"
    const char* line = "GuardControl: the guard's control sequence starts";
    std::memcpy(debug, line, std::strlen(line));
    return true;
}

}  // namespace

std::vector<uint8_t> MakeControlActFile() {
    std::unique_ptr<QenMap> map(new (std::nothrow) QenMap);
    if (!map || !ZWBuildDemoAct(*map)) return {};
    map->SelectAreaQuiet(0);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (!GuardStart(*map, x, y, z)) return {};
    // A Set Orientation key's pair (x, y) is the heading atan2(y, x), 0 facing +y: (0, -1) faces +x.
    const ZWCharacterKeySpec keys[] = {
        {10, 0.0f, 0.0f, {}},                                                                   // "Wait until loaded"
        {4, 0.1f, 0.1f, {}},                                                                    // "Start Control"
        {2, 0.1f, 1.1f, {FloatAsWord(0.0f), FloatAsWord(-1.0f), 0}},                            // "Set Orientation"
        {1, 1.5f, 3.5f, {FloatAsWord(x + kEastward), FloatAsWord(y), FloatAsWord(z)}},          // "Set Position"
        {5, 4.5f, 4.5f, {}},                                                                    // "Stop Control"
    };
    if (!ZWAddCharacterSequence(*map, kControlSequenceUid, "GuardControl", kGuardUid, keys, 5) || !AddStartGraph(*map))
        return {};
    std::vector<uint8_t> bytes = ZWSaveActData(*map);
    map->ClearContents();
    return bytes;
}
