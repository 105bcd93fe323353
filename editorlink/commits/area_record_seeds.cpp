// One commit of every kind of the graph-script element, sequence, decal, note, icon and lightmap families and of
// every damage-preset operation, each on a record of the demo act and as long as its longest form.
#include <cstdio>
#include <cstring>
#include <string>

#include "editorlink/commits/commit_builder.h"

std::vector<std::pair<std::string, ZWMessage>> AreaRecordSeedCommits() {
    std::vector<std::pair<std::string, ZWMessage>> out;
    auto add = [&](const std::string& name, ZWMessage m) { out.emplace_back(name, std::move(m)); };
    auto hex = [](uint32_t kind) {
        char text[8];
        std::snprintf(text, sizeof text, "%03x", kind & 0xFFFu);
        return std::string(text);
    };
    // Graph-script elements: the demo's Timer 2050 and Light Control 2051.
    add("gs-add", CommitWords(0x40000327u, 0, {2690, 0, 0, 0x8002u, 0x10000u | 5u, 1}));
    add("gs-update", CommitWords(0x40000328u, 0, {2050, 0, 0, 0x2u, 0x21u, 2}));
    add("gs-delete", CommitWords(0x40000329u, 0, {2051}));
    add("gs-description", CommitNamed(0x4000032au, 0, {2050}, "Flicker timer", 64));
    add("gs-labels", CommitWords(0x40000371u, 0, {2050, 1, 2}));
    {
        ZWMessageWriter plain(CommitId(0x4000032du, 0));
        plain.U32(2050);
        for (int k = 0; k < 16; ++k) plain.U32(uint32_t(k));
        add("gs-data", plain.Frame());
        ZWMessageWriter marked(CommitId(0x4000032du, 0));
        marked.U32(2050).U32(0x78115038u).U32(2).U32(16);
        for (int k = 0; k < 4; ++k) marked.U32(0x3f800000u);
        add("gs-data-marked", marked.Frame());
    }
    add("gs-link-add", CommitWords(0x4000032bu, 0, {2050, 2051, 0x01000000u}));
    add("gs-link-update", CommitWords(0x4000032eu, 0, {2050, 2051, 0x02000000u}));
    add("gs-link-delete", CommitWords(0x4000032cu, 0, {2050, 0}));
    // Sequences: the demo's "FigureWalk" 8010.
    add("sequence-add", CommitNamed(0x40000276u, 0, {}, "Alarm", 64, {2691}));
    add("sequence-rename", CommitNamed(0x40000277u, 0, {8010}, "FigureWalk2", 64));
    add("sequence-delete", CommitWords(0x40000278u, 0, {8010}));
    add("sequence-clear", CommitWords(0x400002ebu, 0, {8010}));
    add("sequence-region", CommitWords(0x40000376u, 0, {8010, 2}));
    add("track-add", CommitNamed(0x40000279u, 0, {8010}, "C", 8));
    add("track-edit", CommitNamed(0x4000027au, 0, {8010, 0}, "C", 64, {1, 2, 3, 4, 1, 0x3f000000u, 0x40000000u}));
    add("track-delete", CommitWords(0x4000027bu, 0, {8010, 0}));
    add("track-swap", CommitWords(0x40000285u, 0, {8010, 0, 1}));
    add("key-add", CommitWords(0x4000027cu, 0, {8010, 0, 0x3f800000u}));
    {
        ZWMessageWriter w(CommitId(0x4000027du, 0));
        w.U32(8010).U32(0).U32(0).U32(0).F32(1).F32(2);
        std::vector<uint8_t> data(240, 7);
        add("key-edit", w.Bytes(data.data(), data.size()).U32(2).Frame());
    }
    add("key-time", CommitWords(0x40000284u, 0, {8010, 0, 0, 0, 0x40000000u, 0x40400000u}));
    add("key-delete", CommitWords(0x4000027eu, 0, {8010, 0, 0}));
    // Decal templates (map material 1) and placed decals.
    {
        ZWMessageWriter w(CommitId(0x4000030cu, -1));
        w.U32(2692);
        Name32(w, "scorch").U32(0).U32(0xFFFFFFFFu).U32(0xFFFFFFFFu).U32(0).F32(0.1f).U32(5);
        for (uint32_t k = 0; k < 5; ++k) w.F32(0).F32(1).F32(0).F32(1).F32(25).F32(25).F32(5).U32(10 + k);
        add("decal-template-add", w.Frame());
    }
    for (uint32_t kind : {0x4000030eu, 0x40000310u, 0x40000311u, 0x40000312u, 0x40000306u, 0x400003cbu, 0x40000378u,
                          0x40000307u, 0x40000313u, 0x40000314u})
        add("decal-template-" + hex(kind), CommitWords(kind, -1, {1, 0x3f000000u}));
    add("decal-template-name", CommitNamed(0x4000030fu, -1, {1}, "rust", 32));
    for (uint32_t kind = 0x40000315u; kind <= 0x4000031bu; ++kind)
        add("decal-template-" + hex(kind), CommitWords(kind, -1, {1, 0, 0x3f000000u}));
    {
        ZWMessageWriter added(CommitId(0x4000031cu, 0)), changed(CommitId(0x4000031eu, 0));
        added.U32(0);
        changed.U32(0).U32(0);
        for (uint32_t k = 0; k < 18; ++k) added.U32(k == 3 ? 2001 : k), changed.U32(k == 3 ? 2001 : k + 1);
        add("decal-added", added.Frame());
        add("decal-changed", changed.Frame());
    }
    add("decal-deleted", CommitWords(0x4000031du, 0, {0}));
    // Notes, icons and lightmap entries.
    for (uint32_t kind : {0x40000252u, 0x40000253u}) {
        ZWMessageWriter w(CommitId(kind, 0));
        w.F32(100).F32(200).F32(-50).F32(0).U32(1);
        for (uint32_t k = 0; k < 6; ++k) w.U32(k);
        add("note-" + hex(kind), w.U32(2693).Bytes("Check the hatch", 16).Frame());
    }
    for (uint32_t op : {1u, 2u, 3u}) {
        ZWMessageWriter w(CommitId(0x40000404u, 0));
        w.U32(op == 1 ? 0 : 2694).U32(op).U32(3).F32(100).F32(200).F32(-50).U32(1);
        add("icon-" + std::to_string(op), w.Bytes("Hatch", 6).Frame());
    }
    for (uint32_t op : {0u, 1u})
        add("lightmap-" + std::to_string(op),
            CommitWords(0x40000405u, 0, {1, op, 2, 0x3f800000u, 3, 4, 5, 6, 7, 0, 0x3f800000u}));
    // Damage presets: preset 0 of the demo (stages 0 and 1, a two-slot template).
    {
        ZWMessageWriter name(CommitId(0x40000407u, -1));
        add("preset-add", name.U32(1).U32(0).U32(5).Bytes("Glass", 5).Frame());
    }
    add("preset-delete", CommitWords(0x40000407u, -1, {0, 1}));
    add("preset-template", CommitWords(0x40000407u, -1, {0, 2, 3, 5, 2001, 7, 3001, 8, 4001}));
    add("preset-stage", CommitWords(0x40000407u, -1, {0, 3, 0x00000001u, 2, 0x42200000u}));
    add("preset-stage-delete", CommitWords(0x40000407u, -1, {0, 4, 0x00000001u}));
    add("preset-event", CommitWords(0x40000407u, -1, {0, 5, 0, 1, 2, 3}));
    add("preset-trigger", CommitWords(0x40000407u, -1, {0, 6, 0, 2, 0x42480000u}));
    add("preset-rescan", CommitWords(0x40000407u, -1, {0, 7, 2, 5, 2001, 7, 3001}));
    add("preset-trigger2", CommitWords(0x40000407u, -1, {0, 8, 0x00010000u, 2, 0x42480000u, 3, 4}));
    add("preset-stage2", CommitWords(0x40000407u, -1, {0, 9, 0x00020000u, 2, 0x42480000u, 3, 4}));
    add("preset-event2", CommitWords(0x40000407u, -1, {0, 10, 0x00010000u, 1, 2, 3, 4}));
    return out;
}
