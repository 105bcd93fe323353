// The collectables' document read into a map's table, then walked the way play walks it: every record collected
// and awarded along its group chain, the panels' counts, the sort, and the checkpoint section written and read back.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gameplay/collectables.h"
#include "tests/fuzz/fuzz_support.h"
#include "world/sections/demo_act.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QenCollectables& c = QenCollectables::Get();
    c.ClearMaps();
    c.SetCurrentMap(0);
    if (c.LoadMapBuffer(0, data, size, "fuzz.xml") != 1) return 0;
    const int32_t n = c.GetCount();
    for (int32_t i = 0; i < n; ++i) {
        const CollectableRecord* r = c.GetRecord(i);
        if (!r || r->memberCount < 0 || r->memberCount > CollectableRecord::kMaxMembers) std::abort();
        for (int m = 0; m < r->memberCount; ++m)
            if (!c.GetRecord(r->members[m])) std::abort();
        c.Award(r->id, i % 3);
    }
    c.ShowNextQueuedPanel();
    c.MarkKnown(0);
    c.Sort(0xFFFFFFFFu, nullptr, true);
    c.FlaggedCollected(0xFFFFFFFFu);
    std::vector<uint8_t> section;
    c.WriteSection(section);
    if (QenCollectables::CheckSection(section.data(), uint32_t(section.size())) != 1) std::abort();
    c.ReadSection(section.data(), uint32_t(section.size()));
    c.ClearMaps();
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    seeds.AddText("demo.xml", ZWDemoCollectablesXml());
    std::string full = "<collectable_group><type>MEDAL</type><id>1</id>";
    for (int i = 0; i < 34; ++i) full += "<collectable><id>" + std::to_string(10 + i) + "</id><flags>1</flags></collectable>";
    seeds.AddText("full_group.xml", full + "</collectable_group><collectable><type>EBOOK</type><author>x</author></collectable>");
}
