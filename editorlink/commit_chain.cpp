#include "editorlink/commit_chain.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "editorlink/game_data_commits.h"
#include "editorlink/library_commits.h"
#include "editorlink/logic_commits.h"
#include "editorlink/placed_commits.h"
#include "editorlink/rect_commits.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

struct KindRange {
    uint16_t first, last;
};

constexpr KindRange kMapWide[] = {
    {0x117, 0x11b}, {0x11d, 0x120}, {0x21f, 0x21f}, {0x222, 0x225}, {0x228, 0x229}, {0x22d, 0x22e}, {0x235, 0x239},
    {0x243, 0x243}, {0x24a, 0x24a}, {0x256, 0x256}, {0x25a, 0x25b}, {0x25e, 0x25e}, {0x268, 0x269}, {0x26f, 0x275},
    {0x27f, 0x281}, {0x289, 0x289}, {0x290, 0x290}, {0x294, 0x2a2}, {0x2a7, 0x2aa}, {0x2ac, 0x2ac}, {0x2bc, 0x2bc},
    {0x2d9, 0x2d9}, {0x2e1, 0x2e1}, {0x2e4, 0x2e4}, {0x2f3, 0x2f3}, {0x306, 0x307}, {0x30c, 0x30c}, {0x30e, 0x31b},
    {0x31f, 0x31f}, {0x321, 0x324}, {0x32f, 0x32f}, {0x331, 0x331}, {0x333, 0x33f}, {0x343, 0x349}, {0x350, 0x360},
    {0x362, 0x364}, {0x368, 0x368}, {0x36f, 0x36f}, {0x372, 0x373}, {0x378, 0x378}, {0x37d, 0x384}, {0x38b, 0x38b},
    {0x38f, 0x38f}, {0x393, 0x394}, {0x398, 0x398}, {0x39a, 0x39a}, {0x39d, 0x39d}, {0x39f, 0x39f}, {0x3a3, 0x3ae},
    {0x3b0, 0x3b1}, {0x3b5, 0x3b5}, {0x3b7, 0x3b7}, {0x3bb, 0x3bc}, {0x3bf, 0x3c3}, {0x3c6, 0x3c6}, {0x3c8, 0x3cc},
    {0x3d2, 0x3d4}, {0x3dc, 0x3dc}, {0x3de, 0x3de}, {0x3e5, 0x3e6}, {0x3e9, 0x3ea}, {0x3ec, 0x3ec}, {0x3ee, 0x3ef},
    {0x3f1, 0x3f2}, {0x3f4, 0x3f4}, {0x3fa, 0x3fb}, {0x400, 0x402}, {0x407, 0x409},
};

struct CategoryRange {
    uint16_t first, last;
    uint8_t category;
};

// The category table by kind ranges; a kind in no range has category 0.
constexpr CategoryRange kCategories[] = {
    // 1: rectangles, edges, content, painters, preset references, selection sets.
    {0x109, 0x109, 1}, {0x10b, 0x10b, 1}, {0x200, 0x202, 1}, {0x204, 0x208, 1}, {0x20a, 0x20c, 1}, {0x21c, 0x21e, 1},
    {0x23e, 0x240, 1}, {0x244, 0x244, 1}, {0x248, 0x248, 1}, {0x259, 0x259, 1}, {0x2c7, 0x2c7, 1}, {0x2e6, 0x2e7, 1},
    {0x2ea, 0x2ea, 1}, {0x304, 0x305, 1}, {0x366, 0x366, 1}, {0x370, 0x370, 1}, {0x374, 0x374, 1}, {0x37b, 0x37b, 1},
    {0x385, 0x385, 1}, {0x38d, 0x38e, 1}, {0x395, 0x397, 1}, {0x39b, 0x39b, 1}, {0x39e, 0x39e, 1}, {0x3bd, 0x3be, 1},
    {0x3c4, 0x3c4, 1}, {0x3c7, 0x3c7, 1}, {0x3d8, 0x3db, 1}, {0x3dd, 0x3dd, 1}, {0x3e0, 0x3e3, 1}, {0x3f0, 0x3f0, 1},
    {0x3fc, 0x3fc, 1},
    // 2: placed sounds; 3: sound sources.
    {0x242, 0x242, 2}, {0x2ad, 0x2ae, 2}, {0x3b3, 0x3b4, 2}, {0x245, 0x247, 3},
    // 4: lights, HDR, ambient occlusion, bounce light, hemisphere fall-off.
    {0x115, 0x116, 4}, {0x21b, 0x21b, 4}, {0x241, 0x241, 4}, {0x249, 0x249, 4}, {0x24f, 0x251, 4}, {0x288, 0x288, 4},
    {0x2e8, 0x2e8, 4}, {0x332, 0x332, 4}, {0x361, 0x361, 4}, {0x365, 0x365, 4}, {0x386, 0x386, 4}, {0x3f3, 0x3f3, 4},
    {0x3f5, 0x3f7, 4},
    // 5: map cameras; 6: splines and Bezier paths; 7: sound pairs and types.
    {0x212, 0x214, 5}, {0x215, 0x21a, 6}, {0x24b, 0x24d, 6}, {0x379, 0x37a, 6}, {0x224, 0x225, 7}, {0x243, 0x243, 7},
    {0x273, 0x273, 7}, {0x39d, 0x39d, 7},
    // 8: the asset library.
    {0x117, 0x11b, 8}, {0x11d, 0x120, 8}, {0x21f, 0x21f, 8}, {0x222, 0x223, 8}, {0x228, 0x229, 8}, {0x22d, 0x22e, 8},
    {0x24a, 0x24a, 8}, {0x27f, 0x281, 8}, {0x289, 0x289, 8}, {0x290, 0x290, 8}, {0x2a7, 0x2aa, 8}, {0x2ac, 0x2ac, 8},
    {0x2bc, 0x2bc, 8}, {0x2e4, 0x2e4, 8}, {0x2f3, 0x2f3, 8}, {0x321, 0x321, 8}, {0x32f, 0x32f, 8}, {0x338, 0x338, 8},
    {0x33a, 0x33a, 8}, {0x351, 0x351, 8}, {0x368, 0x368, 8}, {0x372, 0x373, 8}, {0x384, 0x384, 8}, {0x38b, 0x38b, 8},
    {0x38f, 0x38f, 8}, {0x393, 0x394, 8}, {0x398, 0x398, 8}, {0x3bf, 0x3c0, 8}, {0x3cc, 0x3cc, 8}, {0x3d2, 0x3d4, 8},
    {0x3ef, 0x3ef, 8}, {0x408, 0x409, 8},
    // 9: reverbs; 10: dirt settings.
    {0x22a, 0x22c, 9}, {0x25a, 0x25b, 10}, {0x260, 0x260, 10}, {0x262, 0x262, 10}, {0x265, 0x265, 10},
    // 11: scripts, triggers, zones, state blocks, graph-script elements (and the game-data kinds, below).
    {0x20d, 0x211, 11}, {0x22f, 0x230, 11}, {0x23a, 0x23d, 11}, {0x2ab, 0x2ab, 11}, {0x2c0, 0x2c0, 11},
    {0x2e2, 0x2e2, 11}, {0x327, 0x32e, 11}, {0x330, 0x330, 11}, {0x371, 0x371, 11}, {0x3a2, 0x3a2, 11},
    {0x3ba, 0x3ba, 11}, {0x3d5, 0x3d5, 11}, {0x3ed, 0x3ed, 11},
    // 12: particle systems.
    {0x263, 0x264, 12}, {0x268, 0x268, 12}, {0x26d, 0x26d, 12}, {0x31f, 0x31f, 12}, {0x340, 0x341, 12},
    {0x343, 0x343, 12}, {0x352, 0x352, 12}, {0x37c, 0x37c, 12}, {0x39f, 0x39f, 12}, {0x3b9, 0x3b9, 12},
    {0x3c6, 0x3c6, 12}, {0x3c8, 0x3c8, 12}, {0x3ca, 0x3ca, 12}, {0x3dc, 0x3dc, 12}, {0x3de, 0x3de, 12},
    {0x3ea, 0x3ec, 12}, {0x3f2, 0x3f2, 12}, {0x406, 0x406, 12},
    // 13: collision, drag, roll and the other sound settings.
    {0x26a, 0x26c, 13}, {0x286, 0x287, 13}, {0x320, 0x320, 13}, {0x367, 0x367, 13}, {0x38c, 0x38c, 13},
    {0x39c, 0x39c, 13},
    // 14: character sound groups and types; 15: sequences.
    {0x26f, 0x272, 14}, {0x274, 0x275, 14}, {0x2d9, 0x2d9, 14}, {0x2e1, 0x2e1, 14}, {0x324, 0x324, 14},
    {0x3a3, 0x3a3, 14}, {0x400, 0x400, 14}, {0x276, 0x27e, 15}, {0x284, 0x285, 15}, {0x2eb, 0x2eb, 15},
    {0x376, 0x376, 15},
    // 16: water and fog; 17: item definitions; 18: music groups.
    {0x291, 0x293, 16}, {0x390, 0x392, 16}, {0x3d6, 0x3d7, 16}, {0x294, 0x299, 17}, {0x334, 0x334, 17},
    {0x29a, 0x2a1, 18}, {0x355, 0x356, 18},
    // 19: decal templates; 20: decals; 21: reflectors; 22: generic sound types; 23: ducking.
    {0x30c, 0x30c, 19}, {0x30e, 0x31b, 19}, {0x378, 0x378, 19}, {0x31c, 0x31e, 20}, {0x2f9, 0x303, 21},
    {0x309, 0x30b, 21}, {0x33b, 0x33f, 22}, {0x3a4, 0x3a5, 22}, {0x358, 0x360, 23}, {0x362, 0x364, 23},
    {0x36f, 0x36f, 23},
    // 24: constraints; 25: achievements; 26: 2D area sounds; 27: subtitles; 28: 2D region sounds.
    {0x369, 0x36e, 24}, {0x375, 0x375, 24}, {0x3b2, 0x3b2, 24}, {0x3b8, 0x3b8, 24}, {0x3f8, 0x3f9, 24},
    {0x387, 0x38a, 25}, {0x3e7, 0x3e8, 25}, {0x3ac, 0x3ae, 26}, {0x3bb, 0x3bc, 26}, {0x3c1, 0x3c3, 27},
    {0x3cd, 0x3d1, 28},
};

ZWCommitApplier g_chain[kZWCommitChainLength] = {};
bool g_chainFilled = false;
ZWCommitFallback g_fallback = nullptr;
std::set<uint32_t> g_reportedKinds;

void FillChain() {
    if (g_chainFilled) return;
    g_chainFilled = true;
    g_chain[0] = ApplyRectangleCommit;
    g_chain[1] = ApplyEdgeCommit;
    g_chain[2] = ApplyContentCommit;
    g_chain[3] = ApplyConnectedContentCommit;
    g_chain[4] = ApplyPlacedSoundCommit;
    g_chain[5] = ApplySoundSourceCommit;
    g_chain[6] = ApplyParticleSystemCommit;
    g_chain[7] = ApplyLightCommit;
    g_chain[8] = ApplyCameraCommit;
    g_chain[9] = ApplySplineCommit;
    g_chain[10] = ApplyBezierCommit;
    g_chain[11] = ApplySoundLibraryCommit;
    g_chain[12] = ApplyAssetLibraryCommit;
    g_chain[13] = ApplyEnvironmentCommit;
    g_chain[14] = ApplyDirtSettingsCommit;
    g_chain[15] = ApplyPainterCommit;
    g_chain[16] = ApplyScriptCommit;
    g_chain[17] = ApplyTriggerCommit;
    g_chain[18] = ApplyGraphScriptCommit;
    g_chain[19] = ApplySequenceCommit;
    g_chain[20] = ApplyStateBlockCommit;
    g_chain[21] = ApplyZoneCommit;
    g_chain[22] = ApplyCommentAndSettingsCommit;
    g_chain[23] = ApplyDecalCommit;
    g_chain[24] = ApplyReflectorCommit;
    g_chain[25] = ApplyNoteCommit;
    g_chain[26] = ApplyConstraintCommit;
}

// The game map's own data first; a kind it does not take (or a map without game data) is reported once.
void DefaultFallback(ZWMap& map, const ZWCommit& commit) {
    if (QenMap* game = dynamic_cast<QenMap*>(&map); game && ApplyGameDataKinds(*game, commit)) return;
    const uint32_t kind = CommitKind(commit.id);
    if (g_reportedKinds.insert(kind).second)
        ConsolePrint("Editor link: commit kind %08x is not applied by this build\n", kind);
}

}  // namespace

bool IsMapWideCommitKind(uint32_t id) {
    const uint32_t kind = CommitKind(id);
    if ((kind >> 28) != 4) return false;
    const uint32_t k = kind & 0x7FFFu;
    for (const KindRange& r : kMapWide)
        if (k >= r.first && k <= r.last) return true;
    return false;
}

int GetCommitCategoryOfKind(uint32_t id) {
    const uint32_t kind = CommitKind(id);
    if ((kind >> 28) != 4) return 0;
    const uint32_t k = kind & 0x7FFFu;
    for (const CategoryRange& r : kCategories)
        if (k >= r.first && k <= r.last) return r.category;
    // Every game-data kind but the item definitions' (17, in the table) follows up as the scripts do.
    return IsGameDataCommitKind(kind) ? 11 : 0;
}

int GetCommitCategory(const uint8_t* message, size_t length) {
    return message && length >= 4 ? GetCommitCategoryOfKind(LoadLE32(message)) : 0;
}

uint32_t ZWCommit::Word(uint32_t offset) const {
    return payload && uint64_t(offset) + 4 <= size ? LoadLE32(payload + offset) : 0u;
}

float ZWCommit::Float(uint32_t offset) const {
    const uint32_t w = Word(offset);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

bool ZWCommit::FiniteFloats(std::initializer_list<uint32_t> offsets, const char* what) const {
    for (uint32_t at : offsets)
        if (!std::isfinite(Float(at))) {
            ConsolePrint("Editor link: commit %08x refused: %s is not a finite number\n", CommitKind(id), what);
            return false;
        }
    return true;
}

ZWCommitApplier GetCommitApplier(int position) {
    FillChain();
    return position >= 1 && position <= kZWCommitChainLength ? g_chain[position - 1] : nullptr;
}

void SetCommitApplier(int position, ZWCommitApplier applier) {
    FillChain();
    if (position >= 1 && position <= kZWCommitChainLength) g_chain[position - 1] = applier;
}

void SetCommitFallback(ZWCommitFallback fallback) { g_fallback = fallback; }
int CommitFallbackReports() { return int(g_reportedKinds.size()); }
void ResetCommitFallbackReports() { g_reportedKinds.clear(); }

int ApplyCommitMessage(ZWMap& map, const uint8_t* message, size_t length) {
    if (!message || length < 8) return 0;
    const uint32_t id = LoadLE32(message), size = LoadLE32(message + 4);
    if ((id >> 28) != 4 || 8 + uint64_t(size) > length) return 0;
    uint32_t slot = CommitSlot(id);
    if (slot >= uint32_t(kZWCommitSlots)) return 0;
    if (IsMapWideCommitKind(id)) slot = 0;
    FillChain();
    const int before = map.GetCurrentArea();
    const int32_t uidAreaBefore = UidTableGetArea();
    // The chain's area switch is the quiet one: the played area keeps its regions loaded.
    map.SelectAreaQuiet(CommitSlotArea(slot));
    const ZWCommit commit = {id, message + 8, size};
    uint32_t kindWord = CommitKind(id);
    for (ZWCommitApplier applier : g_chain)
        if (applier && kindWord) applier(map, commit, &kindWord);
    if (kindWord) (g_fallback ? g_fallback : DefaultFallback)(map, commit);
    map.SelectAreaQuiet(before);
    UidTableSetArea(uidAreaBefore);
    return 1;
}
