// The editor's text form of map effects is outside data: a malformed line is skipped with a message,
// and the scanner never writes past the width it is given.
#include <cstring>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "map_data_fixture.h"
#include "world/sections/map_effects.h"

namespace {

const char* kLayer =
    "6(20):SrcUid:51 flags:8 0 0 40 - ar1 0 0 1 - ar2 0 0 2 - acc 0 0 -1 - spread 5 5 0 - angles 0 0 0 0 - "
    "burstPc 0 - emitPc 1 - #ptcls 64 #burst 0 #emit 16 - system steam - burst none - emit puff - sound -1 -1 "
    "-1 1 0 0 - damage 0 0";

}  // namespace

TEST_F(MapDataFixture, MalformedEffectLinesAreSkippedWithAMessage) {
    struct Case {
        const char* what;
        std::string text;
        int layers;  // -1: the effect is refused
        const char* message;
    } cases[] = {
        {"two good layers", std::string(kLayer) + "\n" + kLayer + "\n", 2, nullptr},
        {"a truncated layer", std::string(kLayer) + "\n" + std::string(kLayer).substr(0, 90) + "\n", 1, "malformed"},
        {"a line without its prefix", std::string("SrcUid:51\n") + kLayer, 1, "prefix"},
        {"a layer of another kind", std::string(kLayer) + "\n7(1):x", -1, "not a particle layer"},
        {"nothing usable", "garbage", -1, "prefix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Console().clear();
        const int index = ZWAddMapEffectFromText(*map, c.what, c.text.data(), c.text.size());
        if (c.layers < 0) {
            EXPECT_EQ(index, -1);
        } else {
            ASSERT_GE(index, 0);
            EXPECT_EQ(ZWGetMapEffectLayerCount(*map, index), c.layers);
            EXPECT_STREQ(ZWGetMapEffectLayer(*map, index, 0)->record.systemName, "steam");
        }
        if (c.message) EXPECT_NE(Console().find(c.message), std::string::npos) << Console();
        else EXPECT_EQ(Console(), "");
    }
}

TEST_F(MapDataFixture, DestroyEmptiesTheEffectTable) {
    const std::string text = std::string(kLayer) + "\n";
    ASSERT_EQ(ZWAddMapEffectFromText(*map, "steam", text.data(), text.size()), 0);
    map->Destroy();
    EXPECT_EQ(ZWFindMapEffect(*map, "steam"), -1);
    EXPECT_EQ(ZWGetMapEffectLayer(*map, 0, 0), nullptr);
}

TEST(MapEffects, StringFieldsStopAtTheirWidth) {
    struct {
        char field[4];
        char after[4];
    } both = {};
    void* ptrs[] = {both.field};
    ScanText("abcdefgh", "%3s", ptrs, 1);
    EXPECT_STREQ(both.field, "abc");
    EXPECT_EQ(both.after[0], 0);
    // Without a width a name field takes 31 characters.
    char name[kZWNameLength + 8];
    std::memset(name, 'z', sizeof name);
    void* nameTarget[] = {name};
    const std::string longWord(60, 'q');
    ScanText(longWord.c_str(), "%s", nameTarget, 1);
    EXPECT_EQ(std::strlen(name), size_t(kZWNameLength - 1));
    EXPECT_EQ(name[kZWNameLength], 'z');
}

// The effects section carries the map's effect groups: written and read back they are the same groups; a section
// whose counts or name run past its bytes is refused with a message and leaves the table as it was.
TEST_F(MapDataFixture, EffectGroupsRoundTripThroughTheirSectionAndABadSectionIsRefused) {
    const std::string text = std::string(kLayer) + "\n" + kLayer + "\n";
    ASSERT_EQ(ZWAddMapEffectFromText(*map, "Blast", text.data(), text.size()), 0);
    ASSERT_EQ(map->GetEffectGroupCount(), 1);
    const ZWEffectGroup written = *map->GetEffectGroup(0);
    ZWWordWriter counter;
    ZWWriteMapEffects(counter, &ZWGetMapDataStore(*map)->effects);
    std::vector<uint8_t> bytes(counter.Size());
    ZWWordWriter w(bytes.data(), bytes.size());
    ZWWriteMapEffects(w, &ZWGetMapDataStore(*map)->effects);
    ASSERT_TRUE(w.Ok());

    ZWMap other;
    ZWMapDataStore* store = ZWGetMapDataStore(other);
    ASSERT_NE(store, nullptr);
    ZWWordReader r(bytes.data(), bytes.size());
    ZWReadMapEffects(r, &store->effects);
    ASSERT_TRUE(r.Ok());
    ZWRefreshEffectGroups(other);
    ASSERT_EQ(other.FindEffectGroup("Blast"), 0);
    const ZWEffectGroup* read = other.GetEffectGroup(0);
    ASSERT_EQ(read->layers.size(), written.layers.size());
    for (size_t l = 0; l < read->layers.size(); ++l)
        EXPECT_EQ(std::memcmp(&read->layers[l], &written.layers[l], sizeof(ZWParticleSystemInstance)), 0) << l;

    const struct {
        const char* what;
        size_t word;  // the word changed
        uint32_t value;
        size_t keep;  // bytes kept (0: all)
    } bad[] = {
        {"more effects than bytes", 0, 0x10000000u, 0},
        {"a name longer than the section", 1, 0xFFFFFFF0u, 0},
        {"more layers than bytes", 2, 3, 0},
        {"cut inside a layer", 0, 1, bytes.size() - 40},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        std::vector<uint8_t> broken = bytes;
        StoreLE32(broken.data() + 4 * b.word, b.value);
        if (b.keep) broken.resize(b.keep);
        Console().clear();
        ZWWordReader br(broken.data(), broken.size());
        ZWReadMapEffects(br, &store->effects);
        EXPECT_FALSE(br.Ok());
        EXPECT_NE(Console().find("Map effects: the section is refused"), std::string::npos) << Console();
        EXPECT_EQ(store->effects.size(), 1u) << "the table read before stays";
        EXPECT_EQ(store->effects[0].layers.size(), 2u);
    }
}
