#pragma once
// Exports through which an editor host reads the live map record by record and switches what the game draws.
// Records are addressed by index in the current area; an index outside its array gives the export's not-found
// answer and changes nothing. Vectors are four floats. The host holds the map access lock around them.
#include <cstdint>

// A vector passed by value; a first word of 0xFFFFFFFF means none.
struct ZWExportVector {
    float v[4];
};

extern "C" {
int ZWMapGetArea();
int ZWMapGetIndexFromUid(uint32_t uid, int table);
uint32_t ZWMapGetLightUid(int light);
int ZWMapGetLightPos(int light, float* out);
float ZWMapGetLightIntensity(int light);
void ZWMapSetLightIntensity(int light, float intensity);
uint32_t ZWMapGetLightRGB(int light);
void ZWMapSetLightRGB(int light, uint32_t rgb);
float ZWMapGetLightSize(int light);
uint32_t ZWMapGetContentUid(int content);
int ZWMapGetContentPosition(int content, float* out);
int ZWMapGetContentOrientation(int content, float* outA, float* outB);
uint32_t ZWMapGetConnectedContentUid(int item);
int ZWMapGetConnectedContentOrientation(int item, float* outA, float* outB);
int ZWMapGetConnectedContentPosition(int item, float* out, int end);
int ZWMapGetEdgeCount();
int ZWMapGetEdgeCountForArea(int area);
uint32_t ZWMapGetEdgeUid(int edge);
int ZWMapGetEdgeParent(int edge);
int ZWMapGetEdgeAsset(int edge);
int ZWMapGetEdgeVectors(int edge, float* start, float* end);
int ZWMapGetEdgeVectorsForArea(int area, int edge, float* start, float* end);
int ZWMapGetRectangleCount();
uint32_t ZWMapGetRectangleUid(int rect);
int ZWMapGetRectangleAsset(int rect, int slot);
int ZWMapGetRectangleRegion(int rect);
int ZWMapGetRectangleVectors(int rect, float* outA, float* outB);
int ZWMapRectAtPoint(const float* point);
int ZWMapRegionAtPoint(const float* point);
int ZWMapGetRegionLightCount(int region);
int ZWMapGetRegionLightIndex(int region, int i);
int ZWMapGetRegionMeshed(int region);
// Every region is refreshed (re-meshed).
// The model-instance handles of the region's models (its region items in use), at most capacity; 0 for region -1.
int ZWMapGetRegionModels(int region, uint32_t* out, int capacity);
void ZWMapRemesh();
// One streaming step (the viewpoint's region first among the regions the game wants, when a viewpoint is given),
// one slice of the region model build, then the mesher's held-back jobs are queued again.
void ZWMapUpdateMesher(ZWExportVector viewpoint);
int ZWMapGetHiddenEdgeDisplay();
void ZWMapSetHiddenEdgeDisplay(int on);
int ZWMapGetContentDisplay();
void ZWMapSetContentDisplay(int on);
int ZWMapGetConnectedContentDisplay();
void ZWMapSetConnectedContentDisplay(int on);
}

// The hidden-edge display switch the region drawing reads.
extern int32_t g_ZWHiddenEdgeDisplay;
