// Graph actions on map data. The first byte picks the input: 0 a reference text (at most 31
// characters, as a Value field holds) read and written through the game variables; 1 an element:
// type (byte 1), operation row (bytes 2-3, little-endian, 0 for the block's own selector), then its
// parameter block, run through the action dispatch and the element handlers; 2 the bytes as the graph-variable checkpoint
// section.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/core/byte_io.h"
#include "camera/sequence/graph_runner.h"
#include "script/game/graphs/graph_actions.h"
#include "script/game/graphs/graph_handlers.h"
#include "script/game_variables.h"
#include "script/script_runner.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/graphs/graph_elements.h"
#include "world/map.h"

namespace {

ZWMap& Map() {
    static ZWMap* map = [] {
        ZWMap* m = new ZWMap;
        m->SelectArea(0);
        g_ScriptRunner.map = m;
        InstallGraphHandlers();
        GSActions::InstallGraphActions();
        return m;
    }();
    return *map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ZWMap& map = Map();
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 3) {
    case 0: {
        char text[32] = {};
        std::memcpy(text, rest, n < 31 ? n : 31);
        ParseGameVariableRef(text);
        AccessGameVariable(text, kGameVariableRead, 1, 2);
        AccessGameVariable(text, 2.5f, 1, 2);
        AccessGameVariable(text, INFINITY, 1, 2);
        if (GraphVariableCount() > kGraphVariableSlots) std::abort();
        break;
    }
    case 1: {
        if (n < 3) return 0;
        // The block in a buffer of its own size, so that a read past it shows under AddressSanitizer.
        std::vector<uint8_t> block(rest + 3, rest + n);
        GSElement e = {};
        e.uid = 9;
        e.kind = int16_t(rest[0]);
        e.params = block.empty() ? nullptr : block.data();
        e.paramSize = uint32_t(block.size());
        const int row = rest[1] | (rest[2] << 8);
        const int r = GSActions::Execute(e.params, row, &map, e.kind, &e, 1);
        if (r < 0 || r > 2) std::abort();
        if (e.kind < 128) GSActions::RunFamilyRow(row, &e, &map, 1);
        RunGraphElement(true, &map, &e);
        break;
    }
    default: {
        std::vector<uint8_t> section(rest, rest + n);
        const int ok = LoadGraphVariables(section.empty() ? nullptr : section.data(), uint32_t(section.size()));
        if (ok != CheckGraphVariables(section.data(), uint32_t(section.size()))) std::abort();
        // A loaded table saves to the same bytes.
        if (ok) {
            ByteWriter w;
            SaveGraphVariables(w);
            if (w.Bytes() != section) std::abort();
        }
        break;
    }
    }
    if (GraphVariableCount() >= kGraphVariableSlots) ClearGraphVariables();
    GSActions::ClearNamedSounds();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.AddText("ref_g", std::string("\x00", 1) + "g:x:DemoObjects:vy:v");
    seeds.AddText("ref_v", std::string("\x00", 1) + "v:$owner");
    seeds.AddText("ref_t", std::string("\x00", 1) + "t:51");
    // Misc Watch "Marra Security Level" >= 3, Sound Control "Play 2D" "DemoBeep", Player Security Level.
    std::vector<uint8_t> misc = {19, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, '3'};
    misc.resize(3 + 40 + 1, 0);
    seeds.Add("misc_level", {1}, misc);
    std::vector<uint8_t> play = {74, 0, 0, 8, 0, 0, 0, 4, 0, 1, 0, '1'};
    play.resize(3 + 168 + 1, 0);
    std::memcpy(play.data() + 1 + 3 + 40 - 1, "DemoBeep", 8);
    seeds.Add("play_2d", {1}, play);
    std::vector<uint8_t> level = {78, 0, 0, '2', '.', '9'};
    level.resize(3 + 32 + 1, 0);
    seeds.Add("security_level", {1}, level);
    ClearGraphVariables();
    AccessGameVariable("v:&a", 1.0f, 0, 0);
    AccessGameVariable("v:b", 2.0f, 0, 7);
    ByteWriter w;
    SaveGraphVariables(w);
    seeds.Add("section", {2}, w.Bytes());
    ClearGraphVariables();
}
