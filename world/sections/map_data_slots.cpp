// The map's virtual map-data operations: the working path of every block read and write.
#include "world/map.h"
#include "world/sections/map_data.h"

int ZWMap::LoadMapData(const uint8_t* data, uint32_t byteSize) {
    ZWMapDataStatus st = ZWLoadMapData(*this, data, byteSize);
    return st.code != kZWMapDataOk ? st.code : int(st.consumed / 4);
}

int ZWMap::ReadSharedSection(const uint8_t* data, uint32_t byteSize) {
    ZWMapDataStatus st = ZWLoadGlobalData(*this, data, byteSize);
    return st.code != kZWMapDataOk ? st.code : int(st.consumed / 4);
}

int ZWMap::WriteMapData(uint8_t* out, uint32_t byteSize) { return int(ZWSaveMapData(*this, out, byteSize)); }

int ZWMap::WriteSharedSection(uint8_t* out, uint32_t byteSize) { return int(ZWSaveGlobalData(*this, out, byteSize)); }

uint32_t ZWMap::GetMapDataSize(int leaveOut) { return uint32_t(ZWGetMapDataSize(*this, leaveOut)); }

uint32_t ZWMap::GetSharedSectionSize() { return uint32_t(ZWGetGlobalDataSize(*this)); }
