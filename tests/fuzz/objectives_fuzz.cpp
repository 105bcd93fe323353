// The objectives' document read into a map's table, then walked the way play walks it: every record started and
// completed along its parents, made current, sorted with its sub-objectives, its waypoint read and the marker's
// target followed.
#include <cstdlib>
#include <string>

#include "gameplay/objectives.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/sections/demo_act.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QenObjectives& o = QenObjectives::Get();
    o.ClearMaps();
    o.SetCurrentMap(0);
    if (o.LoadMapBuffer(0, data, size, "fuzz.xml") != 1) return 0;
    const int32_t n = o.GetCount();
    for (int32_t i = 0; i < n; ++i) {
        const ObjectiveRecord* r = o.GetRecord(i);
        if (!r || r->subCount < 0 || r->subCount > ObjectiveRecord::kMaxSubs) std::abort();
        if (r->depth >= QenObjectives::kMaxDepth || (r->parent >= 0 && !o.GetRecord(r->parent))) std::abort();
        for (int s = 0; s < r->subCount; ++s)
            if (!o.GetRecord(r->subs[s]) || o.GetRecord(r->subs[s])->parent != i) std::abort();
        o.Start(r->name);
        o.SetCurrent(r->name);
        o.IsWaypointEnabled(r->name);
    }
    o.SortActive();
    for (int32_t p = 0; p < o.SortedCount(); ++p)
        for (int32_t s = 0; s < 4; ++s) o.GetSortedSub(p, s);
    Vec3 at{};
    for (int32_t i = 0; i < n; ++i) {
        o.MarkerTarget(MakeVec3(0.0f, 0.0f, 0.0f), at);
        o.Complete(o.GetRecord(i)->name);
        o.SetOrder(i, n - 1 - i);
    }
    o.Reset();
    o.ClearMaps();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.AddText("demo.xml", ZWDemoObjectivesXml());
    seeds.AddText("nested.xml",
                  "<objectives><objective><id>a</id><objective><id>b</id><type>partial</type>"
                  "<waypoint><content>1f</content></waypoint></objective><objective><id>c</id><type>partial</type>"
                  "<waypoint><npc>2a</npc></waypoint></objective></objective>"
                  "<objective id=\"d\"><waypoint x=\"1\" y=\"2\" z=\"3\"/></objective></objectives>");
    std::string deep = "<objectives>";
    for (int i = 0; i < 12; ++i) deep += "<objective><id>d" + std::to_string(i) + "</id>";
    for (int i = 0; i < 12; ++i) deep += "</objective>";
    seeds.AddText("deep.xml", deep + "</objectives>");
}
