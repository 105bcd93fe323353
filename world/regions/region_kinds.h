#pragma once
// Numbers the region code shares across its files: item list kinds, the edge-reference word, the light state bits
// and the four side directions.
#include <cstdint>

// A region's item lists by kind.
constexpr int kDoorKindList = 2;
constexpr int kContentKindList = 5;
// The low 30 bits of an edge reference index the map's edges; the top two mark the side.
constexpr uint32_t kEdgeIndexMask = 0x3FFFFFFFu;
// Light state: switched off.
constexpr uint32_t kLightOff = 0x10;
// The kinds of a region's resource records.
constexpr int kKindWall = 1, kKindDoor = 2, kKindFloor = 3, kKindCeiling = 4, kKindContent = 5, kKindConnected = 6;
// The kinds of a staged region item.
constexpr uint32_t kDoorLeafKind = 3, kContentKind = 6, kConnectedContentKind = 7, kGameRecordKind = 9;
// The ground-plane (x, y) direction of each of a rectangle's four sides.
constexpr float kSideDirection[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
