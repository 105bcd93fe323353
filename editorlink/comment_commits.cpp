// Journal comments, the two map-wide sound settings blocks and record tints (chain position 23).
#include <cstring>

#include "app/core/engine_heap.h"
#include "editorlink/commit_chain.h"
#include "editorlink/logic_commits.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

// Journal comments register their uids in table 57, with index 0.
constexpr int kUidJournalComment = 57;

// The uid table of a tinted record's kind: 1 rectangle, 3 and 4 edge part, 7 content, 8 connected content.
int TintTable(uint32_t recordKind) {
    switch (recordKind) {
    case 1: return kUidRect;
    case 3: case 4: return kUidEdge;
    case 7: return kUidContent;
    case 8: return kUidConnectedContent;
    default: return 0;
    }
}

}  // namespace

void ApplyCommentAndSettingsCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    switch (kind) {
    case 0x4000026eu: case 0x40000331u: case 0x40000320u: case 0x4000038cu: case 0x4000039cu: case 0x40000403u: break;
    default: return;
    }
    *kindWord = 0;
    switch (kind) {
    case 0x4000026eu:
    case 0x40000331u:
        // Only the longer forms carry a uid; the game keeps nothing else of a comment (no local journal).
        if (c.size > 32 && c.Has(40) && c.Word(36) != 0 && c.Word(36) != 0xFFFFFFFFu &&
            UidTableFind(kUidJournalComment, -1, c.Word(36)) < 0)
            UidTableAdd(kUidJournalComment, c.Word(36), 0);
        break;
    case 0x4000038cu:
    case 0x4000039cu:
        if (c.Has(12)) {
            uint32_t* words = kind == 0x4000038cu ? map.m_soundTables.settings.waterTransmission
                                                  : map.m_soundTables.settings.frequencyFilter;
            for (int k = 0; k < 3; ++k) words[k] = c.Word(4 * uint32_t(k));
        }
        break;
    case 0x40000403u: {  // Adjust entity tint
        const int table = TintTable(c.Word(4));
        if (!c.Has(24) || !table || c.Word(8) != 0) break;
        void** block = map.FindTailBlockOf(uint32_t(table), c.Word(0));
        if (!block) break;
        if (!*block) {
            *block = EngineHeapAlloc(12);
            if (!*block) break;
            std::memset(*block, 0, 12);
        }
        const uint32_t words[3] = {c.Word(12), c.Word(16), c.Word(20)};
        std::memcpy(*block, words, 12);
        break;
    }
    default: break;  // Update Fear Effect Settings: no change
    }
}
