#pragma once
// Records kept per map, each map's table read from its own XML document: one map is current, and while a
// document is read its map's table is the one written, whichever map is current.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/core/console.h"
#include "app/core/xml.h"

template <class Record>
class PerMapTable : public KSLXmlProcessor {
public:
    static constexpr int kMaxMaps = 64;

    // Reads a map's document into that map's table (emptied first); 1, -1 missing file, 0 unread or refused.
    int LoadMap(int32_t map, const char* path) {
        const int r = Load(map, [&] { return ProcessFile(path); });
        if (r == 1) ConsolePrint("%s: %d records read from %s\n", m_what, int(m_maps[size_t(map)].size()), path);
        return r;
    }
    int LoadMapBuffer(int32_t map, const void* data, size_t size, const char* name) {
        return Load(map, [&] { return ProcessBuffer(data, size, name); });
    }
    int32_t CurrentMap() const { return m_map; }

    Record* GetRecord(int32_t index) { return const_cast<Record*>(std::as_const(*this).GetRecord(index)); }
    const Record* GetRecord(int32_t index) const {
        const std::vector<Record>* t = CurrentTable();
        return t && index >= 0 && size_t(index) < t->size() ? &(*t)[size_t(index)] : nullptr;
    }
    int32_t GetCount() const {
        const std::vector<Record>* t = CurrentTable();
        return t ? int32_t(t->size()) : 0;
    }

protected:
    // what names the records in the console's lines ("Collectables").
    explicit PerMapTable(const char* what) : m_what(what) {}

    // The table being read, else the current map's (made when it has none yet).
    std::vector<Record>& Table() {
        const int32_t map = m_loading >= 0 ? m_loading : m_map;
        if (size_t(map) >= m_maps.size()) m_maps.resize(size_t(map) + 1);
        return m_maps[size_t(map)];
    }
    // The current map's table; null while it has none.
    const std::vector<Record>* CurrentTable() const {
        return size_t(m_map) < m_maps.size() ? &m_maps[size_t(m_map)] : nullptr;
    }
    // A map in range other than the current one becomes current; false leaves the current one.
    bool SelectMap(int32_t map) {
        if (map < 0 || map >= kMaxMaps || map == m_map) return false;
        m_map = map;
        return true;
    }
    void ClearTables() { m_maps.clear(); }

    // Set by the document's reader when it refuses the document: the table is emptied and the load answers 0.
    bool m_refused = false;

private:
    template <class Read>
    int Load(int32_t map, Read read) {
        if (map < 0 || map >= kMaxMaps) return 0;
        m_loading = map;
        Table().clear();
        m_refused = false;
        int r = read();
        if (m_refused) Table().clear(), r = 0;
        m_loading = -1;
        return r;
    }

    const char* m_what;
    std::vector<std::vector<Record>> m_maps;
    int32_t m_map = 0;
    int32_t m_loading = -1;
};
