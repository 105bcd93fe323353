#pragma once
// The world map: one object that holds a whole level. Up to 1024 areas, each with its own
// record arrays; the regions into which the rectangles are grouped; the map-wide tables. Every
// per-area operation works on the current area (m_currentArea, -1 after a reset).
#include <atomic>
#include <cstdint>
#include <vector>

#include "app/core/engine_array.h"
#include "app/core/maths.h"
#include "app/core/engine_locks.h"
#include "app/core/sync.h"
#include "world/map_records.h"
#include "world/map_streaming.h"
#include "world/regions/region_model_creation.h"
#include "world/regions/region_services.h"
#include "world/regions/particle_starts.h"
#include "world/regions/surface_settings.h"
#include "world/regions/region_staging.h"
#include "world/spatial/map_ray.h"
#include "world/spatial/rect_edges.h"
#include "world/uid_table.h"


// Game-flow operations that the game map's hooks call; null entries do nothing.
struct QenMapGameHooksTable {
    void (*consoleCommandA)(uint32_t a, uint32_t b);
    void (*consoleCommandB)(uint32_t a, uint32_t b);
    void (*playResetStep)(int32_t region);
    void (*frontEndStep)(uint32_t value);
    void (*indexedEntryRemoved)(int32_t index, uint32_t value);
    // The current area changed (after the map's own work).
    void (*areaChanged)(int32_t area);
    // A content record of the current area is about to leave the table: its uid and index, and the index of the
    // table's last record, which the delete then moves into its place (the same index when it is the last).
    void (*contentRemoved)(uint32_t uid, int32_t index, int32_t last);
};
extern QenMapGameHooksTable QenMapGameHooks;

// Services of subsystems built on top of the map (models, animation, physics, graph scripts,
// streaming, edges). Null entries do nothing, so the map runs on its own.
struct ZWMapServicesTable {
    int (*translateModelInstance)(uint32_t handle, const Vec3& offset);
    int (*isModelInstanceAnimated)(uint32_t handle);
    void (*updateModelInstancePose)(uint32_t handle, uint32_t value);
    void (*setAttachedLightEnabled)(ZWParticleSystemInstance* instance, int on);
    void (*releaseGraphElement)(void* object);
    void (*unloadRegion)(class ZWMap* map, int region);
    void (*rebuildEdges)(class ZWMap* map);
    void (*buildRectGrid)(class ZWMap* map);
    void (*relinkAreaEdges)(class ZWMap* map);
    void (*resolveLinks)(class ZWMap* map);
    // Exact ray test of one region item (kind 6 model instance, 7 connected content): the fraction
    // of the hit (1.0 none), filling hit when below best.
    float (*rayTestObject)(class ZWMap* map, const ZWMapRay& ray, const ZWRegionItem& item, float best,
                           ZWMapRayHit& hit);
};
extern ZWMapServicesTable g_ZWMapServices;

// A typed record array of every area, stored column-wise: (data[a], count[a], capacity[a]).
template <class T>
struct ZWAreaColumn {
    T* data[kZWMaxAreas];
    int32_t count[kZWMaxAreas];
    int32_t capacity[kZWMaxAreas];

    T* At(int area, int i) const {
        if (area < 0 || area >= kZWMaxAreas || i < 0 || i >= count[area] || !data[area]) return nullptr;
        return data[area] + i;
    }
    // Grows area a's storage to its count (granule in records); 0 on failure, storage unchanged.
    int GrowToCount(int area, int granule) {
        if (area < 0 || area >= kZWMaxAreas || count[area] < 0) return 0;
        void* d = data[area];
        int ok = KLTArray::GrowBlock(&d, &capacity[area], sizeof(T), count[area], granule, true);
        data[area] = static_cast<T*>(d);
        return ok;
    }
};


struct ZWAreaHeader {
    KLTArrayOf<ZWRect> rects;  // grown in steps of 16
    KLTArrayOf<ZWEdgeLink> edgeLinks;
    KLTArrayOf<ZWScriptRecord> scriptRecords;
    ZWWallSegment* wallSegments;
    int32_t wallSegmentCount;
    uint32_t rebuild;  // 1 whenever the area is cleared
    KLTCompactArrayOf<ZWEdge> edges;
    KLTArray pairList;
    QenRectList rectList;                  // computed edge pieces of the rectangles
    KLTArrayOf<ZWRectPairEdge> pairEdges;  // saved properties of computed pieces, by rectangle pair
};

struct ZWCameraRequest {
    uint32_t state;
    int32_t region;
    Vec4 point;
    Vec4 offset;
};

struct ZWSoundGroup {
    uint32_t words[2];
    uint32_t bankHandle;
    char name[kZWNameLength];
    uint32_t value;
};

struct ZWName32 {
    char name[kZWNameLength];
};

// An id set of the streaming layer: a count, a 131072-bit bitmap and an insertion list.
struct IdBitSet {
    int32_t count;
    uint32_t bits[131072 / 32];
    KLTArrayOf<uint32_t> inserted;
};

// A rect grid cell is 200 units square.
constexpr float kZWRectGridCellScale = 0.005f;
struct ZWRectGrid {
    float originX, originY;
    KLTCompactArray words;  // layout: width, height, index-list word, spare, cells, index list
    uint32_t valid;
};

constexpr int kZWAssetGroups = 128;
constexpr int kZWSoundGroups = 128;
constexpr int kZWCameraSlots = 64;
constexpr int kZWCameraIds = 16;
constexpr int kZWRegionMapWide = -1;
constexpr int kZWRegionNone = -2;
constexpr uint32_t kZWFirstGeneratedEdgeUid = 100000;

class QenListManager {};

// Map-data records kept for the map's writer (world/sections/map_data_store.h).
struct ZWMapDataStore;
struct SoundPathQuery;
void ZWMapDataStoreFree(ZWMapDataStore* store);
void ZWMapDataStoreClear(class ZWMap& map);

class ZWMap : public QenListManager {
public:
    ZWMap();
    virtual ~ZWMap();
    ZWMap(const ZWMap&) = delete;
    ZWMap& operator=(const ZWMap&) = delete;

    // Virtual operations, in table order.
    virtual void Destroy();
    virtual void MarkZoneDeleted(int i);
    virtual void RemoveZone(int i);
    virtual void ResolveGameLinks() {}
    // description is a ZWObjectDescription.
    virtual void SetupObjectFromAsset(const ZWAsset* asset, void* description);
    virtual int GameQuery() { return -1; }
    // Puts the map into its starting state (world/map_reset.cpp); the constructor calls it.
    virtual void Reset();
    virtual void ClearContents();
    // Particle-system instance i of the current area starts (its region's models are built) or
    // stops (its region goes); the game's map makes fires of the fire instances.
    virtual void StartParticleSystemInstance(int /*i*/) {}
    virtual void StopParticleSystemInstance(int /*i*/) {}
    virtual void LoadAssetItemTextures(int /*group*/, int /*asset*/) {}
    virtual void MarkUnusedSounds(uint32_t groupMask, int area);
    // What lies between a sound and the listener (world/sound_queries.cpp): within the listener's
    // region, and along a path that crosses regions; 0 when nothing can trace.
    virtual int QuerySoundObstacles(SoundPathQuery& query);
    virtual int QuerySoundPortalPath(SoundPathQuery& query);
    virtual void EnableParticleSystem(int i, int on);
    // Whether the fire of particle-system instance i is out.
    virtual int IsFireOut(int /*i*/) { return 0; }
    virtual int ReadAreaExtras(const uint8_t* /*data*/, uint32_t /*size*/) { return 0; }
    virtual int WriteAreaExtras(uint8_t* /*out*/, uint32_t /*size*/) { return 0; }
    // Map data of the current area and the global block (world/sections): the reader returns the
    // words read, or 1, 2 or 3 (corrupt, out of date, too new) with the map unchanged; the
    // writers return the bytes written (0 when out is too small) and the sizes what they write.
    virtual int LoadMapData(const uint8_t* data, uint32_t byteSize);
    virtual int ReadSharedSection(const uint8_t* data, uint32_t byteSize);
    virtual int WriteMapData(uint8_t* out, uint32_t byteSize);
    virtual int WriteSharedSection(uint8_t* out, uint32_t byteSize);
    virtual uint32_t GetMapDataSize(int leaveOut);
    virtual uint32_t GetSharedSectionSize();
    virtual uint32_t GetDataVersion() { return 0; }
    virtual void LinkListEntries() {}
    // The object a body description stands for (the game's map looks it up; 0 none).
    virtual int FindObjectByUid(const struct ZWObjectDescription& /*description*/) { return 0; }
    // A content item's model was made (content index, unused, model handle).
    virtual void OnGameRegionModelAdded(uint32_t /*content*/, uint32_t /*value*/, uint32_t /*handle*/) {}
    // The game's material value of a built model (model handle).
    virtual uint32_t GetMaterialValue(uint32_t /*handle*/) { return 0; }
    // A built model and the object it shows: item index, uid, content index, connected-content index,
    // a flag word (1 for an opening wall), model handle.
    virtual void OnRegionModelAdded(uint32_t /*item*/, uint32_t /*uid*/, uint32_t /*content*/, uint32_t /*connected*/,
                                    uint32_t /*flag*/, uint32_t /*handle*/) {}
    virtual void ReleaseModelHandle(uint32_t /*handle*/) {}
    virtual void ReleaseRegionItem(int /*recordIndex*/, uint32_t /*handle*/) {}
    // Entry `entry` of the game's indexed list went (value: the game's word for it); handle: its model.
    virtual void RemoveIndexedEntry(uint32_t /*value*/, int /*entry*/, uint32_t /*handle*/) {}
    virtual void GameNotice() {}
    // Leaf `leaf` of a set-up door: its body description (into `description` when given) and the
    // object it stands for; also called for every edge model its door record keeps hidden.
    virtual int DescribeDoorLeaf(const ZWEdgeDesc* /*door*/, int /*leaf*/, void* /*description*/) { return 0; }
    virtual void ReleaseDoorItem(ZWEdgeDesc* /*door*/, uint32_t /*handle*/) {}
    virtual void OnRegionUnloaded(int /*region*/) {}
    // Creates the water simulation's grid manager (the game's map does).
    virtual void CreateWaterGrid() {}
    virtual void GameOperation37() {}
    // Each light of a region whose load is finished (index into the current area's lights).
    virtual void OnRegionLightLoaded(int /*light*/) {}
    virtual void RopeCurveA(int /*constraint*/) {}
    virtual void ReleaseConstraint(int /*constraint*/) {}
    virtual void ConsoleOperationA(uint32_t /*a*/, uint32_t /*b*/) {}
    virtual void ConsoleOperationB(uint32_t /*a*/, uint32_t /*b*/) {}
    virtual int IsContentItemInUse(int /*item*/) { return 0; }
    // The physics set-up job of a region on task thread `thread` (the game's map builds its bodies).
    virtual void RunRegionPhysicsJob(int /*thread*/, int /*region*/) {}
    virtual void ForwardedOperation(uint32_t /*index*/, uint32_t /*value*/) {}
    // The game sections behind the base sections of an area block and of the global block. With
    // apply false they are only walked and checked. 0 when the map has none (the bytes are then
    // kept as they stand), 1 when read; a problem fails the reader.
    virtual int ReadGameAreaSections(class ZWWordReader& /*r*/, bool /*apply*/) { return 0; }
    virtual void WriteGameAreaSections(class ZWWordWriter& /*w*/) {}
    virtual int ReadGameGlobalSections(class ZWWordReader& /*r*/, bool /*apply*/) { return 0; }
    virtual void WriteGameGlobalSections(class ZWWordWriter& /*w*/) {}
    // 1 when the region's data is loaded for play: its build then starts with a collision pass.
    virtual int IsRegionDataLoaded(int /*r*/) const { return 0; }

    // Areas.
    int32_t GetCurrentArea() const { return m_currentArea; }
    // Changes the current area (and the uid tables' area) when it differs: resets the regions,
    // empties the area's graph-element header, recomputes the area's edges.
    void SelectArea(int area);
    // Sets the index, the uid tables' area, the header and the word only.
    void SelectAreaQuiet(int area);
    void ResetAreas();
    void ResetAreaRecords();
    // Marks the area used (see m_usedAreas); null for a bad area.
    ZWAreaHeader* GetAreaHeader(int area);
    ZWAreaHeader* CurrentHeader() { return GetAreaHeader(m_currentArea); }
    // Areas that may hold records: ClearContents empties only these, then keeps only the current
    // area marked. Every area is marked at construction; selecting an area, GetAreaHeader and the
    // area-block reader mark one. Code that fills an area's arrays in any other way marks it.
    // Queries on worker threads mark the current area too: the bit is set atomically, and only
    // when it is not set yet.
    void MarkAreaUsed(int area) {
        if (area < 0 || area >= kZWMaxAreas) return;
        const uint32_t bit = 1u << (area & 31);
        std::atomic_ref<uint32_t> word(m_usedAreas[area >> 5]);
        if (!(word.load(std::memory_order_relaxed) & bit)) word.fetch_or(bit, std::memory_order_relaxed);
    }
    // The first used area after the given one (-1 for the first of all); -1 when none is left.
    int NextUsedArea(int after) const;

    // Regions: -1 is the map-wide region; an index below -1 or at or above the count is absent.
    ZWRegion* GetRegion(int r);
    ZWRegion* GetAreaUnchecked(int r);
    int32_t GetRegionCount() const { return m_regionCount; }
    // Sets the number of regions 0..count-1, growing the region array; 0 on failure.
    int SetRegionCount(int count);
    uint32_t IsRegionActive(int r);
    int GetRegionRectCount(int r);
    int GetRegionRect(int r, int i);
    int GetRegionListCount(int r);
    int GetRegionListEntry(int r, int i, int32_t* out);
    int GetRegionRefCount(int r);
    int GetRegionRefEntry(int r, int i);
    int GetRegionLinkEntry(int r, int i);
    int GetAreaTriggerCount(int r);
    AreaTrigger* GetAreaTrigger(int r, int i);
    ZWLight* GetAreaLight(int r, int i);
    int GetAreaMappedEntry(int r, int i);
    const int32_t* GetRegionGraphList(int r, int* outCount);
    ZWRegionItem* GetAreaItems(int r, int* outCount);
    ZWEdgeLink* GetRegionSubRecord(int i);
    uint32_t FindLargestAreaRect(int r);
    int SetRegionReferencePoint(const Vec4& point, int r, uint32_t flags);
    int GetAreaRegionIndex(uint32_t rectUid);
    const char* GetAreaRegionName(uint32_t rectUid);
    KLTArrayOf<int32_t>* GetRegionWaterSources(int r);

    // Records of the current area.
    ZWRect* GetRect(int i);
    int GetRectCount();
    ZWEdge* GetEdge(int i);
    int GetEdgeCount();
    ZWEdgeDesc* GetEdgeDesc(const ZWEdge* edge);
    int GetEdgeMaterial(int edge, int rect);
    // Appends a rectangle to the current area (zeroed, base -300, indices -1); its index or -1.
    int AddRect();
    // Appends an edge to the current area (zeroed, indices -1); its index or -1.
    int AddEdge();

    // Uid lookups.
    int FindIndexByUid(int table, uint32_t uid);
    int FindIndexByUidAnyArea(int table, uint32_t uid);
    void ClearUidTables();

    // Content items (current area).
    ZWContent* GetContent(int i);
    int GetContentCount();
    ZWConnectedContent* GetConnectedContent(int i);
    int GetContentIndex(const ZWContent* record);
    int AddContent(const Vec4& orientationB, int32_t asset, uint32_t attributes, const Vec4& position,
                   const Vec4& orientationA, int refresh);
    void DeleteContent(int i, int refresh);
    ZWContent* SetContentTransform(const Vec4& orientationB, const Vec4& orientationA, ZWContent* item);
    uint32_t NewContentUid(int index);
    // Content play makes and its pool (current area). An item of the asset for play: the first pooled item of the
    // same asset placed anew under its uid (*reused set), else a new item with a new uid; -1 on failure.
    int SpawnContentItem(int32_t asset, const Vec4& position, const Vec4& orientationA, const Vec4& orientationB,
                         bool* reused);
    // Item i, made in play, leaves play for the pool: out of its region's lists and its region's item, no region,
    // no model. Returns the model handle it held for the caller to delete (0 none); a map record or an item
    // already pooled is left alone (0).
    uint32_t PoolSpawnedContent(int i);
    // Item i leaves the map where it stands: out of its regions' content lists and their items (no longer drawn,
    // struck or streamed with them) and out of the content-rectangle cache, no region. Its record keeps its index,
    // uid and model handle (later indices do not move); the handle is returned (0 none).
    uint32_t RemoveContentFromMap(int i);
    int PooledContentCount();
    // Re-adds of an existing uid that the editor's add commits met (they change nothing else).
    uint32_t m_duplicateAdds = 0;

    // Placed records of the current area by index (world/record_edits.cpp). Each deletion takes the uid out of
    // its table with the later entries re-indexed and moves the later records down; the links are re-resolved
    // when asked.
    // A light with InitLightDefaults, the type, words, flags, position and direction frame; its index or -1.
    int AddLight(uint32_t type, uint32_t wordA, uint32_t flags, uint32_t wordB, const Vec4& position,
                 const Vec4& vector1, const Vec4& vector2, int refresh);
    static void InitLightDefaults(ZWLight& light);
    int DeleteLight(int i, int refresh);
    int DeleteConnectedContent(int i, int refresh);
    int DeletePlacedSound(int i, int refresh);
    // The lights (editor light records, kZWEditorLightRecordBytes), placed sounds (60-byte records) and sound
    // sources (68-byte records) the editor sends whole for the current area: the array is resized to count, each
    // record filled from its little-endian words (a new light starts from InitLightDefaults), the old uids leave
    // their table and the new ones enter it; 0 without an area or memory (nothing changed then).
    int FillLights(const uint8_t* records, int count);
    int FillPlacedSounds(const uint8_t* records, int count);
    int FillSoundSources(const uint8_t* records, int count);
    // Refills light i from an editor light record (its uid re-entered in table 7): the record's fields and their
    // current copies; the fields the record does not carry are kept, the region is left to the link resolution.
    void FillLight(const uint8_t* record, int i);
    void FillPlacedSound(const uint8_t* record, int i);
    // Sound source i from a 68-byte record: uid, sound reference, position, values A-C, word D, values E-H,
    // preset; the last two words are the editor's own and not read.
    void FillSoundSource(const uint8_t* record, int i);
    // A sound source of the editor: appended zeroed (granule 16); its index or -1.
    int AddSoundSource(int refresh);
    int DeleteSoundSource(int i, int refresh);
    // Selection sets of the current area: a set of the uid named "<unnamed>" appended (index, -1 without an area,
    // memory, or for a uid in use); removed with its uid out of the table (later entries re-indexed) and the
    // selection field of its members cleared; renamed by a copy of the text.
    int AddSelectionSet(uint32_t uid);
    int DeleteSelectionSet(int i);
    int RenameSelectionSet(int i, const char* name);
    // Marks the area's selection set of that uid enabled; 1, or 0 when the area has no such set.
    int EnableSelectionSet(int area, uint32_t uid);
    // The selection field of the record of that uid table (1 rectangle, 2 edge description, 5 content, 6 connected
    // content, 7 light, 9 trigger, 14 particle-system instance, 34 edge part) in the current area; null otherwise.
    uint32_t* SelectionFieldOf(int table, uint32_t uid);
    // The uids of an area's editor records that the map data does not carry (sound sources, selection sets) entered
    // in their tables again, after a map-data load dropped the area's tables.
    void ReenterEditorRecordUids(int area);
    // A particle-system instance of the definition name hash at the position (also its saved placement), with
    // the editor's defaults; the name of the map-wide definition of that hash when there is one. Index or -1.
    int AddParticleSystemInstance(uint32_t definitionHash, const Vec4& position, int refresh);
    // Stops the instance's running system first; the regions' particle lists drop it and follow the move down.
    int DeleteParticleSystemInstance(int i, int refresh);
    // A map-wide particle-system definition with the editor's defaults and the name (cut to 31 characters; the
    // hash is of the whole text). Index or -1.
    int AddParticleSystemDef(const char* name, size_t length);
    int DeleteParticleSystemDef(int i);
    int DeleteSpline(int i, int refresh);
    int DeleteBezier(int i, int refresh);
    int DeletePresetRef(int i, int refresh);
    int GrowAreaContent();
    // Runs link resolution (an extension point until link resolution exists).
    void ResolveLinks();
    // The game's per-frame update of its live environment: the region's water, fog and HDR records of the current
    // area (the map's defaults where the region has none); nothing while no area is chosen. On a change of region
    // the region's water values become the second live water record (and, on the first update of the map, the
    // first too) and the fog and HDR records both live ones; every update moves the first live water record 2 %
    // of the way to the second.
    void UpdateLiveEnvironmentSettings(int region);
    const ZWWaterParams& GetLiveWaterParams() const { return m_liveWaterParams[0]; }

    // Rectangle queries (current area).
    int FindRectAtPoint(const Vec3& point, float low, float high);
    int FindRectBelowPoint(const Vec3& point, float low, float high);
    int FindRectBelow(const Vec3& point);
    int CollectGridRects(const Vec3& boxMin, const Vec3& boxMax, uint32_t* out, int maxCount);
    int FindGridRectAtPoint(const Vec3& point);
    void EnableRectGrid();
    void BuildRectGrid();
    int GetRectTopCorners(int rect, Vec3& a, Vec3& b, Vec3& c, Vec3& d);
    int GetRectBaseCorners(int rect, Vec3& a, Vec3& b, Vec3& c, Vec3& d);
    int GetEdgeCorners(int edge, Vec3& a, Vec3& b, Vec3& c, Vec3& d);
    int FindRectInGrid(const Vec3& point) { return FindGridRectAtPoint(point); }

    // Rectangle grid and side chains (spatial/rect_grid.cpp).
    void ClearRectGrid();
    void DisableRectGrid();
    int IsRectGridReady() const;
    void RelinkAreaEdges(int area);
    void RelinkWallSegments(int area);
    // Wall mode: recomputes the area's segments from its rectangles, then applies the edge links.
    void RebuildWallSegments(int area);
    void ApplyEdgeLinks(int area);
    // Attaches each pair record of the current area to the segment between its two rectangles.
    void AttachPairRecords();
    // The rectangle list of an area with its rectangle pointer current; null for a bad area.
    QenRectList* GetRectList(int area);

    // Edges, twins, regions and doors (regions/edge_rebuild.cpp).
    void RebuildEdges();
    // The rebuild's first steps alone: the rectangle grid, the edges' rectangle links and their twins, without
    // touching regions, doors or generated content.
    void LinkEdgeTwins();
    void AssignRectRegions();
    void LinkEdgesToRects(int area);
    void ApplyComputedRectLinks(int area);
    int FindTwinEdge(int edge);
    int FindEdgeAcross(int edge);
    int GetNextRectEdge(int edge, int rect);
    int GetRectRegion(int rect);
    int AllocDoor();
    int ReserveRegions();
    int AddRegion();
    int AddRegionWithRect(int rect);
    int AddRectToRegion(int region, int rect);
    void MergeRegions(int a, int b);
    // Gives each door its region, then resolves the links of the rebuilt area.
    void LinkRegionBorderEdges();
    virtual void OnEdgesRebuilt() {}
    // A region entered the active light set (the region visuals' step).
    virtual void OnRegionActivated(int /*region*/) {}

    // Edge assets and doors (regions/doors.cpp).
    ZWAssetGroup* GetAssetGroup(int group) { return group >= 0 && group < kZWAssetGroups ? &m_assetGroups[group] : nullptr; }
    // Asset of a packed reference through the kind list; null when it does not resolve.
    ZWAsset* GetAssetOfKind(int kind, int32_t reference);
    // The asset of an object record (a connected-content item) through kind list 6; null when none.
    const ZWAsset* GetAssetForObject(const ZWConnectedContent* object);
    // (group << 16) | the asset's index in the first group named groupName exactly; -1 when either is missing.
    int32_t FindAssetByName(const char* groupName, const char* assetName);
    int CheckAssetVariant(int32_t reference, int slot);
    // Corners of an edge's asset: start top, end top, start bottom, end bottom. 1 with an asset, 0 without.
    int GetEdgeAssetPlacement(int edge, Vec3 corners[4]);
    void GetEdgeAssetSpan(int edge, float baseHeight, Vec3& low, Vec3& high);
    int IsDoorPassable(const ZWDoor* door, int32_t assetRef, uint32_t* outClosed);
    // True when some leaf is held, open or has its variant slot set; an open leaf clears *outClosed.
    int DoorHasActiveLeaf(const ZWDoor* door, int32_t assetRef, uint32_t* outClosed) {
        return IsDoorPassable(door, assetRef, outClosed);
    }

    // Asset size and door leaves (regions/door_leaves.cpp, regions/door_motion.cpp).
    // Size (x, y, z extents, 0) of an asset: 1 from its loaded model instances, 0 otherwise
    // ((150, 0, 200) for a reference that does not resolve; else the packed geometry's size).
    int GetAssetSize(int32_t reference, Vec4& out);
    // World corners of leaf `leaf` of the edge's door, flattened into the edge's plane: end top
    // (c[0]), end bottom, start bottom, start top. 0 (nothing written) without registered leaf models.
    int GetDoorLeafCorners(int edge, int leaf, Vec3 c[4]);
    // Boxes (four corners each) of a door: the whole door, or one per leaf with perLeaf; the count.
    int GetDoorBounds(const ZWDoor* door, Vec3 boxes[][4], int perLeaf);
    // The object description of leaf `leaf` of the edge's door (region item value itemValue).
    void FillDoorLeafObjectDesc(int edge, int32_t itemValue, int leaf, ZWObjectDescription& description);
    // Turns the door's openings into leaf levels, leaf positions, attached contents and its state.
    // items, itemCount: the region items of the door's region; extra models get the state's frames too.
    void UpdateDoorObjects(ZWDoor& door, ZWRegionItem* items, int itemCount, uint32_t extraModel0,
                           uint32_t extraModel1, int keepShut, int busy, int reversePush);
    // UpdateDoorObjects with the door's own region items and no extra models; 0 for no door.
    int UpdateDoor(int door);
    // Door operation: the target opening of one leaf (-1 every leaf), clamped to 0..1; 0 for no door.
    int SetDoorTarget(int door, int leaf, float target);
    // The game update's door step: openings move towards their targets; moved doors are updated.
    // Returns how many doors moved.
    int UpdateDoors();
    // The frame's share of door steps: one UpdateDoors per whole 1/30 s tick of game time (the fraction carried
    // to the next frame), so that a leaf's speed is per game step and not per drawn frame. How many doors moved.
    int StepDoors(float ticks);
    int GetDoorCount() const { return m_edgeDescs.Count(); }
    ZWDoor* GetDoor(int door) { return m_edgeDescs.At(door); }
    // The door generator (timed doors): seed = seed * 0x71537 + 0x11493153, rotated right by 5.
    uint32_t NextDoorRandom();
    uint32_t m_doorSeed = 0;
    // Milliseconds of the door timers; the game update advances it, carrying the part of a
    // millisecond that a frame leaves over so that the clock keeps time at any frame rate.
    uint32_t m_doorClockMs = 0;
    float m_doorClockCarry = 0.0f;
    float m_doorStepCarry = 0.0f;
    void AdvanceDoorClock(float seconds);

    // Edge asset models and small record operations (regions/edge_models.cpp).
    // Clones the model entries of the asset in an edge into region r and fills the door record.
    void CreateEdgeAssetModels(int edge, int region);
    // Appends {0, value, 0, 1.0, 0x8008003} to a region's items; its index, -1 for no region.
    int AddRegionItem(int region, int32_t value);
    // Extents (x, y, z, 0) of an asset's box, (150, 0, 200, 0) without one.
    static Vec4 GetAssetExtents(const ZWAsset* asset);
    // Edge i of the current area; the slot just past the end when i equals the count.
    ZWEdge* GetEdgeAt(int i);
    // Record i of an array of 456-byte records; null outside it or for another element size.
    static void* GetEntry456(const KLTArray& array, int i);
    // Index of the last name entry equal to "SignText", -1 when none.
    int FindSignTextEntry();

    // Small region operations (regions/region_small_ops.cpp).
    // Frees the region's collision buffers (points, indices, pieces), its batch list and counts
    // and its extra block.
    void ReleaseRegionBuffers(int region);
    // Append n entries to the region's batch list / collision indices / collision points and
    // record n in the matching count list; the previous count, -1 for n <= 0, no region or no memory.
    int AppendRegionBatches(int region, const struct ZWRegionBatch* entries, int n);
    int AppendRegionIndices(int region, const uint32_t* values, int n);
    int AppendRegionPoints(int region, const Vec3* points, int n);
    // Centre and extents of model entry (index + 9) of the asset of a packed reference in the
    // kind list; 1 with an entry, else 0 with both vectors zero.
    int GetAssetBounds(int kind, int32_t reference, int index, Vec4& centre, Vec4& extents);
    // Frees the six owned lists of a region.
    void ReleaseRegionLists(int region);
    // Frees a bounds item's lists; frees every bounds item of a region and leaves its tree an
    // owning empty array of bounds items.
    static void ReleaseModelBatch(ZWBoundsItem& item);
    // Empties the edge, contact and neighbour lists of a bounds item and resets its 17 buckets
    // to owning empty arrays.
    static void InitRegionRenderLists(ZWBoundsItem& item);
    // Copies name into bytes 0..63 of a record and text into bytes 64..size-1, both cut and
    // terminated.
    static void FillNamePair(void* record, size_t size, const char* name, const char* text);
    void ReleaseRegionModelBatches(int region);
    // Gives back the region's environment probe slot: destroyed when idle, else marked for
    // deletion; the slot clears.
    void ReleaseRegionProbe(int region);
    // Loads a probe's cube map under the packfile lock when its slot holds a probe; frees the
    // request (allocated on the engine heap).
    void LoadEnvMapTask(struct ZWEnvMapRequest* request);
    // The content loading's probe of content record `content` when it has flag kZWContentOwnsEnvProbe: a new probe
    // placed at the record, its user word the region (-1 the map-wide one), its cube queued on the background
    // loader (loaded here when the queue refuses it). The probe index, 0 when none was made.
    int LoadContentEnvProbe(int content, int region);
    // Binds probe record `record` to renderer probe slot 1..12: the slot it held before is released, the new one kept
    // in the record and given the record's uid and position. 0 for a slot out of range.
    int BindEnvProbe(ZWCameraRecord& record, int slot);
    // The end of a region's content stage: each probe record of the region takes a new renderer probe, bound to it,
    // busy as the region's until the named callback "Load Env Map" has loaded its cube map. Its unloading releases them.
    void BindRegionEnvProbes(int region);
    // Name of the dirt setting that reference 0 or 2 of edge i names, written to out; "None"
    // for another reference, an unset one or a uid the table does not hold.
    const char* GetEdgeReferenceName(int edge, int reference, char* out, size_t size);
    // The regions whose scripts run: current first, then the loaded regions on both sides of
    // the door edges of current and previous (when it differs and is not -1); at most max.
    int CollectScriptRegions(int previous, int current, int32_t* out, int max);
    // Runs the scripts of those regions (at most 64) through the script manager's region update.
    void UpdateRegionScripts(float ticks, int previous, int current, int flag);
    // The current area's constraint that entry i of region r's constraint list names (-1: the
    // map-wide region); null for no region, i outside the list or an index outside the records.
    ZWConstraint* GetRegionListRecord(int region, int i);
    // The key of an area item equal to key, null when none; the find-or-add form appends a
    // zeroed key when absent (null only when out of memory).
    static ZWAreaItemKey* FindKeyedRecord(ZWAreaItem& record, uint32_t key);
    static ZWAreaItemKey* FindOrAddKeyedRecord(ZWAreaItem& record, uint32_t key);
    // Replaces data block 0 or 1 of rectangle i of the current area with rows x rowSize bytes
    // (rounded up to words) behind a 20-byte header (uid, rows, row size); rows 0 frees it.
    // 0 for no rectangle or no memory.
    int SetRectDataBlob(int rect, int block, uint32_t rows, uint32_t rowSize, const void* bytes);
    // The first and second vectors of connected-content record i / 232-byte record i of the
    // current area; 0 for no record.
    int SetConnectedContentVectors(int i, const Vec4& first, const Vec4& second);
    int SetVectors232(int i, const Vec4& first, const Vec4& second);
    // Grows a record's list of 16-byte entries to its recorded count (granule 16) on the engine
    // heap, new entries zero; 0 without memory (the list is then emptied).
    static int GrowList16(ZWBezier& record);

    // Recomputes the derived flags that wall meshing reads (regions/rect_side_flags.cpp):
    // rectangle bits 0x10 and 0x100..0x8000, edge bits 20..23 of the current area.
    void UpdateRectSideFlags();

    // Edge steps (spatial/edge_steps.cpp).
    int GetEdgeOpening(const ZWEdge* edge, float* outUpper, float* outLower, int* outDirection);

    // Rectangle editing (regions/rect_edit.cpp).
    int AddRect(int area, const Vec3& a, const Vec3& b);
    int AddEdge(int area, int rect, int side, float offset, float length, float baseOffset, float height);
    void LinkEdgeToRect(int area, int edge);
    int DeleteRect(int area, int rect);
    int DeleteRects(int area, const int32_t* sorted, int count);
    int DeleteRectWithContents(int rect, uint32_t mode);
    int SplitRect(const Vec4& point, int rect, int axis, const uint32_t* uids, int uidCount);
    void SnapPoint(Vec3& p);
    int RectsTouch(int area, int a, int b);
    int SplitEdgeAt(int area, int edge, int vertical, float distance, uint32_t uid);
    // Splits an edge by height (vertical) or along its side; the first part becomes a new edge, its index.
    int SplitEdge(int area, int edge, int vertical, float amount, uint32_t uid);
    // Deletes an edge; the area's last edge moves into its slot with its chain and twin.
    int RemoveEdge(int area, int edge);
    // Deletions of placed records of the current area by ascending index lists (last entry first).
    int DeleteContentList(const int32_t* sorted, int count);
    int DeleteConnectedContentList(const int32_t* sorted, int count);
    int DeleteLightList(const int32_t* sorted, int count);
    // Single deletions with the later uid entries re-indexed.
    int DeleteProbeRecord(int i);
    int DeleteAreaRecord32(int i);
    // A script record's first (name) or second text replaced by a heap copy of text; 0 when the heap
    // refuses, the old text kept then.
    static int CopyStringFieldA(ZWScriptRecord& record, const char* text);
    static int CopyStringFieldB(ZWScriptRecord& record, const char* text);
    int RemoveRecord224(int i);

    // Ray casts (spatial/map_ray.cpp).
    float CastRay(const ZWMapRay& ray, ZWMapRayHit& hit);
    float CastRayFrom(const ZWMapRay& ray, ZWMapRayState& state, ZWMapRayHit& hit, int thickWalls, int depth = 0);
    float RayTestRegionObjects(int region, const ZWMapRay& ray, ZWMapRayHit& hit);
    // Editor picking: hit lists along a ray; 1 served, 0 for region -1 or a start in no rectangle.
    virtual int PickRayHits(ZWRayHitRequest& request);
    virtual int CollectRayHits(ZWRayHitRequest& request);
    // Editor camera and picking (spatial/editor_view.cpp, spatial/ray_picking.cpp). fieldOfView in
    // radians; offset is a view-space offset (x along the side, y along up, z along forward).
    void SetEditorCamera(const Vec4& eye, const Vec3& target, const Vec3& up, float fieldOfView, float aspect,
                         const Vec3& offset);
    // A world point becomes (screen x, screen y, clip z, clip w); screen x runs from -width to 0.
    void ProjectToScreen(Vec4& point, float width, float height) const;
    // Map items along the ray, nearest first, hits beyond 10 units only; the number listed.
    int GetRayIntersectionList(const Vec3& origin, const Vec3& direction, uint32_t* codes, float* distances,
                               int capacity, int region, uint32_t flags);
    // The same with the kinds taken from the editor's mode words and display flags; region word
    // 0xFFFF is region -1, bit 0x10000 picks rectangles by their base, 0x20000 floors only.
    int GetEditorRayIntersectionList(const Vec3& origin, const Vec3& direction, uint32_t* codes, float* distances,
                                     int capacity, uint32_t regionWord);
    // Tests one region item (kind 6 content, 7 connected content) against the cast's segment or
    // swept sphere; a hit nearer than best lowers best and fills hit. Nonzero when tested as hit.
    int RayTestRegionItem(float& best, const ZWMapRay& ray, ZWMapRayHit& hit, const ZWRegionItem& item);
    ZWEditorView m_editorView = {};
    ZWEditorPicking m_editorPicking = {};

    // Lights (regions/lights.cpp).
    void AssignLightsToRegions();
    // Empties every region's light list, then lists the lights again (lights changed in play).
    void RefreshRegionLights();
    float GetLightLevelAtPoint(const Vec3& point);

    // Surface settings (regions/surface_settings.cpp). The builders fill out for one surface; plain
    // gives the defaults only. Content parts name connected content with kZWConnectedContentPart added.
    void BlendSurfaceSettings(EnvironmentSettings& settings);
    int BuildDirtSettings(EnvironmentSettings& out, uint32_t dirtUid, int plain);
    void BuildRectSideSettings(EnvironmentSettings& out, int rect, int side, int plain);
    void BuildContentPartSettings(EnvironmentSettings& out, int item, int part, int plain);
    void BuildEdgeSettings(EnvironmentSettings& out, int edge, int part, int plain);
    // Pushes the settings of every drawn surface of a present region to its model instances.
    void RefreshRegionSurfaces(int region);
    void RefreshAllRegions();
    void SetOverrideBlend(float value);
    // The record blended towards while the override blend is above 0 (its id and kind words with it).
    void SetSurfaceOverride(const EnvironmentSettings& settings);
    // Texture id of a packed texture reference through the map's texture tables; 0 none.
    int32_t ResolveAssetRef(int32_t reference);

    // Particle-system starts (regions/particle_starts.cpp): out is (0, 0) on any failure.
    void StartParticleSystem(const char* name, const ZWParticlePlacement& placement, const char* firstChild,
                             uint32_t firstValue, float firstFloat, const char* secondChild, uint32_t secondValue,
                             float secondFloat, ZWParticleSystemHandle& out);
    // Releases instance i's running system and starts it again from its definition.
    void RestartParticleSystemInstance(int i, ZWParticleSystemHandle& out);
    void CreateParticleSystemByName(const char* name, uint32_t value, ZWParticleSystemHandle& out);
    // The definition named name, null none.
    const ZWParticleSystemDef* FindEffectLayerByName(const char* name);
    // Effect groups (regions/particle_starts.cpp): named lists of particle-system instances placed relative to an
    // effect's origin. Index of the group named exactly name, -1 none; the group, null outside the table.
    int FindEffectGroup(const char* name) const;
    const ZWEffectGroup* GetEffectGroup(int group) const;
    int GetEffectGroupCount() const { return int(m_effectGroups.size()); }
    // Appends a group (its layers copied); its index.
    int AddEffectGroup(const char* name, const ZWParticleSystemInstance* layers, int count);
    void ClearEffectGroups() { m_effectGroups.clear(); }
    // Instance i of the current area merged into its definition; 0 when either is missing.
    int GetParticleSystemInstance(int i, ZWParticleSystemDesc& out);

    // Recomputes the wall border bits before the current area's map data is written.
    void UpdateWallBorderFlags() { UpdateRectSideFlags(); }

    // Typed record columns, in the order they lie in the object.
    ZWAreaColumn<ZWPresetRef> m_presetRefs{};
    ZWAreaColumn<ZWContent> m_content{};
    ZWAreaColumn<ZWConnectedContent> m_connectedContent{};
    ZWAreaColumn<ZWLight> m_lights{};
    ZWAreaColumn<AreaTrigger> m_triggers{};
    ZWAreaColumn<ZWCameraRecord> m_cameras{};
    ZWAreaColumn<ZWSpline> m_splines{};
    ZWAreaColumn<ZWBezier> m_beziers{};
    ZWAreaColumn<ZWSoundRecord> m_sounds{};
    ZWAreaColumn<ZWReverb> m_reverbs{};
    ZWAreaColumn<ZWWaterSource> m_waterSources{};
    ZWAreaColumn<ZWSoundSource> m_soundSources{};
    ZWAreaColumn<ZWHDRSettings> m_hdrSettings{};
    ZWAreaColumn<ZWAOSettings> m_aoSettings{};
    ZWAreaColumn<ZWParticleSystemInstance> m_particleSystems{};
    ZWAreaColumn<ZWWaterParams> m_waterParams{};
    ZWAreaColumn<ZWFogParams> m_fogParams{};
    ZWAreaColumn<ZWDirtInfo> m_dirtInfo{};
    ZWAreaColumn<ZWReflector> m_reflectors{};
    ZWAreaColumn<ZWConstraint> m_constraints{};

    // Leading words.
    uint32_t m_pointHeightFlag = 0;
    uint32_t m_wallMode = 0;
    // Link-resolution hold words: link resolution returns at once while either is set.
    uint32_t m_resolveHold[2] = {};
    float m_defaultRangeLow = 0.0f, m_defaultRangeHigh = 0.0f;
    KLTArrayOf<uint32_t> m_list32{};
    int32_t m_currentArea = -1;
    uint32_t m_areaWord = 0;
    ZWCameraRequest m_cameraRequest = {};

    // Per-area lists.
    KLTArrayOf<ZWZone> m_zones[kZWMaxAreas]{};
    KLTArrayOf<ZWSelectionSet> m_selectionSets[kZWMaxAreas]{};
    KLTArrayOf<ZWListSet> m_stateBlocks[kZWMaxAreas]{};
    KLTArrayOf<ZWAreaItem> m_areaItems[kZWMaxAreas]{};
    KLTCompactArray m_sequences[kZWMaxAreas]{};
    KLTCompactArray m_graphElements[kZWMaxAreas]{};
    KLTArray m_notes[kZWMaxAreas]{};
    KLTArray m_textLists[2][kZWMaxAreas]{};
    KLTArrayOf<uint32_t> m_rectRefLists[2][kZWMaxAreas]{};
    KLTArrayOf<uint32_t> m_rectValueList[kZWMaxAreas]{};  // (rectangle uid, value) pairs
    KLTArrayOf<ZWRegionName> m_regionNames[kZWMaxAreas]{};
    KLTArrayOf<uint32_t> m_referenceList[kZWMaxAreas]{};  // uids of uid table 35
    KLTArrayOf<uint32_t> m_valueLists[2][kZWMaxAreas]{};  // the area's word lists A and B
    KLTArrayOf<uint8_t> m_areaBytes[kZWMaxAreas]{};       // packed link records, a multiple of 4 bytes
    KLTArrayOf<ZWAreaTrailerRecord> m_trailerRecords[kZWMaxAreas]{};
    // The editor's wall painters: packed entries (size, word, key A, key B, columns, rows, the grid's bytes padded to
    // a word); not in the map data.
    KLTArrayOf<uint8_t> m_wallPainters[kZWMaxAreas]{};
    // The editor's placed decals, notes (texts owned) and lightmap entries; not in the map data.
    KLTArrayOf<ZWAreaLink> m_placedDecals[kZWMaxAreas]{};
    KLTArrayOf<ZWNote> m_editorNotes[kZWMaxAreas]{};
    KLTArrayOf<ZWLightmapInfo> m_lightmapInfo[kZWMaxAreas]{};
    // The editor's marker list and its cursor words; not in the map data.
    uint32_t m_editorMarkers[3] = {};
    int32_t m_editorMarkerCursor[3] = {0, -1, 0};
    // The marker list becomes {0, 0, the current area}, the cursor {0, -1, 0}.
    void ResetEditorMarkers();
    // The editor's look frame (look vector, base point, target, field of view in degrees, aspect) and the view
    // pair placed with the active camera, with its countdown of frames.
    struct EditorLook {
        Vec4 look, base, target;
        float fov, aspect;
        int32_t set;
    } m_editorLook = {};
    uint32_t m_editorViewPair[2] = {};
    int32_t m_editorViewCountdown = 0;
    void SetEditorLook(const Vec4& look, const Vec4& base, const Vec4& target, float fov, float aspect);

    // Localised strings.
    KLTArray m_stringTables[32]{};
    KLTArrayOf<ZWName32> m_languages{};
    KLTArrayOf<ZWName32> m_nameList{};

    // Map-wide tables.
    KLTArrayOf<ZWDirtSetting> m_dirtSettings{};
    KLTArrayOf<ZWParticleSystemDef> m_particleSystemDefs{};
    std::vector<ZWEffectGroup> m_effectGroups;
    KLTArrayOf<ZWParamBlock> m_paramBlocks{};
    KLTArrayOf<ZWName32> m_speakerNames{};  // a name may fill its 32 bytes
    ZWSoundTables m_soundTables = {};
    KLTArrayOf<uint32_t> m_presetIds{};  // uids of uid table 54
    int32_t m_areaMusic[kZWMaxAreas]{};  // per area index: a music record, -1 none
    // Per area: the asset groups and sound groups it uses (bit g of word g / 32; bit 0, the default group, always
    // set once the editor has set a bitmap).
    uint32_t m_areaAssetGroups[kZWMaxAreas][kZWAssetGroups / 32]{};
    uint32_t m_areaSoundGroups[kZWMaxAreas][kZWSoundGroups / 32]{};
    KLTArrayOf<ZWEdgeDesc> m_edgeDescs{};
    ZWAssetGroup m_assetGroups[kZWAssetGroups] = {};
    // Region model creation: non-zero blocks it; bit value 4 of the status: it waits for room in the
    // model-instance table.
    uint32_t m_modelCreationBlock = 0;
    uint32_t m_regionModelStatus = 0;
    ZWSoundGroup m_soundGroups[kZWSoundGroups] = {};
    int32_t m_soundGroupCount = 0;
    ZWAreaHeader m_areaHeaders[kZWMaxAreas]{};

    ZWRegion m_mapRegion = {};
    KLTArrayOf<ZWRegion> m_regions{};
    KLTArrayOf<KLTArrayOf<int32_t>> m_regionWaterSources{};
    KLTArrayOf<int32_t> m_mapRegionWaterSources{};
    int32_t m_regionCount = 0;
    KLTArray m_regionStates{};

    // Environment records.
    ZWHDRSettings m_mapHDR = {};
    ZWWaterParams m_mapWaterParams = {};
    ZWHDRSettings m_liveHDR[2] = {};
    ZWWaterParams m_liveWaterParams[2] = {};
    ZWFogParams m_liveFog[2] = {};
    EnvironmentSettings m_environment[2] = {};
    float m_blend[2] = {1.0f, 0.0f};
    ZWSurfaceSettingsState m_surfaceSettings{};
    ZWHDRSettings m_defaultHDR = {};
    ZWWaterParams m_defaultWaterParams = {};
    ZWFogParams m_defaultFog = {};
    int32_t m_liveRegion = kNoLiveRegion;  // the region of the last live update
    // The live region's ambient-occlusion switch: 1 when the record of the region (or of one of its rectangles) has
    // a value other than 0, 0 without a record.
    int32_t m_liveAmbientOcclusion = 0;
    static constexpr int32_t kNoLiveRegion = -2;
    // The screen fade the sequences draw over the game view: ARGB, alpha in the top byte (0 none).
    uint32_t m_screenFade = 0;
    // The fog colour graph scripts set (red, green, blue, alpha).
    Vec4 m_fogColour = {};
    float m_soundTuning1[7] = {}, m_soundTuning2[6] = {}, m_soundTuning3[6] = {}, m_soundTuning4[25] = {},
          m_soundTuning5[16] = {};
    float m_soundTriples[2][3] = {};

    // The map-wide rectangle groups, each a list of rectangle uids (0 and -1 name none), and each area's group.
    KLTArray m_rectGroups{};
    int32_t m_areaRectGroup[kZWMaxAreas]{};
    int GetRectGroupCount() const;
    // Group g's uids and their count; null outside the table.
    const uint32_t* GetRectGroupUids(int group, int* count) const;
    // Appends a group of the given uids; its index, -1 when out of memory.
    int AddRectGroup(const uint32_t* uids, int count);
    KLTArrayOf<ZWMapMaterial> m_decalTemplates{};  // the map materials

    void* m_cameraTable[kZWCameraSlots + 1] = {};  // slots 1..64
    struct {
        uint32_t id;
        int32_t slot;
    } m_cameraIds[kZWCameraIds] = {};
    uint32_t m_defaultCameraId = 0;
    int32_t m_activeCameraSlot = 0;
    int32_t m_nextCameraId = 0;  // of AllocateCameraId

    ZWRectGrid m_rectGrid = {};
    uint32_t m_rectGridOverflow = 0;  // a cell held more than 255 rectangles: queries scan instead
    Vec4 m_rectGridBounds[2] = {};

    uint32_t m_computedEdges = 0;  // edges come from the rectangle pieces, not the stored edges
    float m_gridStep[2] = {10.0f, 10.0f};
    uint32_t m_snapSwitch = 0;
    uint32_t m_objectSuppress = 0;
    uint32_t m_lightAssignMode = 1;  // 1 by geometry, else by the bound rectangle
    // Ray tests read the region object lists under it; whoever changes the lists writes.
    ReadWriteLock m_objectListLock;
    // The content list's lock: a walk of the items (the sound system's water emitters) reads under it; the list's
    // changes write (an item added or deleted, the array grown or cleared, an area block read in). While map data is
    // being read in (m_mapDataLoading) the readers take no lock: the load itself runs them.
    ReadWriteLock m_contentLock;
    int32_t m_mapDataLoading = 0;

    KLTArray m_namedCallbacks{};
    CriticalSection m_namedCallbackLock;
    IdBitSet m_idSets[4] = {};
    CriticalSection m_streamLocks[3];
    CriticalSection m_regionItemLock;
    std::atomic<int32_t> m_regionItemBusy{0};

    ZWMapDataStore* m_mapDataStore = nullptr;

    // Sound-group banks (world/sections/sound_banks.cpp). Bank images read ahead of time, per
    // group; taken (and the slot cleared) by the group's next bank load.
    struct PreloadedBank {
        uint8_t* data;  // engine heap
        uint32_t size;
    } m_preloadedBanks[kZWSoundGroups] = {};
    uint32_t m_soundBanksWanted[kZWSoundGroups / 32] = {};  // wanted while no sound system loads them
    uint32_t m_usedAreas[kZWMaxAreas / 32]{};             // bit per area, see MarkAreaUsed
    // Loads (bit set) or unloads (bit clear) the bank of every sound group; selection is 128 bits.
    void SelectSoundGroups(const uint32_t selection[kZWSoundGroups / 32]);
    // Loads group i's bank "sfx\%s.mhw"; the handle, 0 when none was loaded.
    uint32_t LoadSoundGroupBank(int i);

    // Link resolution (regions/link_resolution.cpp): recomputes every derived link of the
    // current area; returns at once while a hold word is set.
    void AssignObjectsToAreas();
    int GetRectAreaByUid(uint32_t rectUid);
    int GetRegionAtFocus(const Vec3& point);
    int FindRectAtFocus(const Vec3& point);
    void CountRegionFeatures();

    // Region utilities (regions/region_utils.cpp).
    float GetRegionVolume(int region);
    void ApplyRegionStates();
    int MergeRegionGroup(int target, int source);
    int CollectVisibleRegions(const int32_t* regions, int count, int32_t* out, int32_t* outDoorClosed,
                              int* outCount, const Vec3& point);
    int FindRegionItemByEdgeDesc(int region, int edgeDesc);
    void BuildRegionItemContacts(int region);
    void CollectItemEdges(int region, ZWBoundsItem& item, const uint32_t* rects, int count);
    int SnapPointToRects(Vec3& point);
    void GetRegionsGridBox(const int32_t* regions, int count, Vec4& centre, int& cellsX, int& cellsY, float& cell);
    void GetRegionGridBox(int region, Vec4& centre, int& cellsX, int& cellsY, float& cell);
    void ClearRegionFrameFlags();
    void SortAssetRefList(KLTArrayOf<uint32_t>& list);

    // Triggers, region items, named callbacks, sequences, cameras (regions/region_items.cpp).
    int FindAreaItem(int region, int32_t value);
    ZWRegionItem* GetAreaItemByHandle(uint32_t handle);
    int AddNamedCallback(const char* name, ZWNamedCallbackFn function, uint32_t user);
    void RemoveNamedCallbacks(const char* name, ZWNamedCallbackFn function);
    int RunNamedCallbacks();
    int FindNamedEntry(const char* name);
    // The per-frame sequence update (regions/sequence_update.cpp): every playing sequence of the
    // current area takes its step of dt (negated while m_sequencesBackwards is set), a skipped one
    // as many steps as reach its skip target; then the frame counter rises and the area notes
    // whether a sequence plays and whether a playing one has its skip-checked word set.
    void UpdateSequences(float dt);
    // Map state the sequence keys act on: the surface dirt's blend and age with the dirt set's
    // parameters and texture, the global shift (an index, -1 off, and its vector) and the current
    // region (-1 none).
    struct SequenceKeyState {
        float dirtBlend = 0.0f, dirtAge = 0.0f;
        uint32_t dirtParams[8] = {};
        int32_t dirtTexture = -1;
        int32_t globalShift = -1;
        Vec3 globalShiftVector = {};
        int32_t currentRegion = -1;
    } m_sequenceKeyState;
    // The joined-content list: (joint uid, character uid, content uid) triples, new ones in state 1, released ones
    // marked (flag bit 1) for their owner to drop; emptied with the map's contents.
    UidTripleList m_joinedContent{};
    // Adds the triple when absent: its index, -2 for a new one, -1 when out of memory.
    int JoinContent(uint32_t joint, uint32_t character, uint32_t content);
    // Marks the triple released, or with the joint or the content 0 every triple of the character; how many.
    int ReleaseJoinedContent(uint32_t joint, uint32_t character, uint32_t content);
    uint32_t m_sequencesBackwards = 0;
    uint32_t m_sequenceFrames = 0;
    uint8_t m_areaSequencePlaying[kZWMaxAreas] = {};
    uint8_t m_areaSequenceSkipChecked[kZWMaxAreas] = {};
    void* GetActiveCamera();
    void* GetActiveCameraAlt();
    void* GetCameraBySlotRef(int i);
    void* GetCamera(uint32_t id);
    int GetDefaultCameraSlot();
    // The active slot's camera looks from eye along from -> eye with a field of view of yaw degrees,
    // and the default camera id is bound to it; 1 when the camera took the frame.
    int SetFreeCamera(const Vec3& from, float yaw, const Vec3& eye);

    // The camera table (regions/camera_table.cpp): 64 slots 1..64 (0 none) and 16 id bindings
    // {id, slot} (id -1 free, slot 0 bound to nothing). The map owns the cameras and reaches them
    // through g_ZWCameraServices. Main thread only.
    void InitCameraTable();
    int FindFreeCameraSlot() const;  // entry 0..63, -1 when full
    bool IsCameraSlotValid(int slot, bool requireCamera) const;
    void* GetCameraBySlot(int slot) const;
    // Deletes the camera; the bindings naming its slot then name slot 0.
    void DeleteCamera(int slot);
    // 0..14, then -1.
    int AllocateCameraId();
    // 0 for id -1 and for an id not bound.
    int GetCameraSlot(uint32_t id) const;
    void AssignCameraId(int slot, uint32_t id);
    // dt counts frames of 1/30 s.
    void UpdateCameras(float dt);
    void ApplyCamera(uint32_t id);
    // Index of the current area's spline or timed curve of that name (case-sensitive); -1 when none.
    int FindSplineByName(const char* name) const;
    int FindTimedCurveByName(const char* name) const;

    // Editor messages and sound usage (regions/map_messages.cpp). Each message is checked
    // against its size; a short or inconsistent one changes nothing.
    int ApplyExtraValues(const uint8_t* message, uint32_t size);
    int EditNote(KLTArray* notes, const uint8_t* message, uint32_t size);
    void UnloadSoundGroupBank(int group);
    // The sound-usage analysis over a 128-bit group selection (the virtual form takes groups 0..31).
    // extra: further references to count beside the map's own records (the game map's items).
    void MarkUnusedSoundGroups(const uint32_t mask[kZWSoundGroups / 32], int area, const uint32_t* extra = nullptr,
                               size_t extraCount = 0);
    // Record with an owned 12-byte tail block by (uid table, uid) of the current area; null none.
    void** FindTailBlockOf(uint32_t kind, uint32_t uid);

    // Region bounds tree (spatial/bounds_tree.cpp).
    void BuildRegionBoundsTree(int region);
    void SplitRegionItems(int region, const ZWBoundsItem* items, int count, int depth = 0);
    void UpdateObjectInRegionTree(int region, int item);
    void RemoveObjectFromRegionTree(int region, int item);
    // Region items of the objects filed in the items that the box meets whose own placement meets
    // the box, each once; the count written (at most maxCount).
    int CollectTreeObjects(int region, const Vec3& boxMin, const Vec3& boxMax, int32_t* out, int maxCount);

    // Object descriptions, door leaves, environment maps (regions/object_descriptions.cpp).
    void ApplyContentToObject(int content, ZWObjectDescription& description);
    void SetupObjectDescription(const ZWAsset* asset, ZWObjectDescription& description);
    uint32_t FindNearestEnvMap(int region, const Vec3& point);
    // The door leaves' probes once they stand: a glass leaf's flagged parts take the region's nearest probe, the other
    // leaves' parts the nearest ones as the content's parts do (AssignEnvMaps).
    void AssignDoorLeafProbes(int region, const uint32_t* leaves, const bool* glass, int count);
    void AssignEnvMaps(uint32_t handle, int region, const Vec3& point);

    // Region model creation (regions/region_model_creation.cpp): once per game update.
    void UpdateCreateRegionModels();
    void DrainFinishedJobs(uint64_t start);
    // Ends whatever build is in progress (the region is unloaded) and empties the request ring.
    void AbortRegionModels();
    // 1 while a region is being built or finished (its staging marks it loaded before its links and
    // lights come in) or one waits in the request ring.
    int RegionBuildInProgress() const;
    // Moves the lowest queued region to the ring's head; 0 (nothing moved) while a wanted region waits for its packs.
    int TakeLowestReadyRequest();
    void FinishRegionLoad(int region);
    // The region request ring (regions/map_small_ops.cpp). QueueReadyRegion appends a region
    // unless the ring is suspended, the region is the one being built, it is already queued or the
    // ring is full (1 queued, 0 not); DropRegionRequest cancels its first queued entry.
    int QueueReadyRegion(int region);
    void DropRegionRequest(int region);
    // The same for a region index that may be out of range (0 then).
    int QueueRegionBuild(int region);
    void CancelRegionBuild(int region);
    int GetQueuedRegionBuilds() const;
    // Empties the ring and makes the build idle, leaving the region-data lock when held.
    void ResetRegionModelCreation();
    // The region's models are all made: they exist and the build has finished.
    int AreRegionModelsCreated(int region);

    // Region render data (regions/region_render_data.cpp): one time slice of a region's build.
    void BuildRegionData(int region, int batch);
    void BuildRegionWalls(int region, int batch);
    void BuildRegionSurfaces(int region, int batch);
    void BuildRegionContent(int region, int batch);
    void BuildRegionConnectedContent(int region, int batch);
    void BuildRegionSegmentRuns(int region, int batch);
    // Hides or shows every model the regions hold of segment run `spline` (current area): the region items of kind
    // 10 the run's segments were listed as.
    void SetSegmentRunModelsHidden(int spline, int hidden);
    void StartRegionParticleSystems(int region);
    // The decals of one kind (the region's dirt records of that target kind and owner uid) queued on a new model
    // instance through the region-model ops, while fewer than 100 wait.
    void QueueRegionDecals(int region, uint32_t kind, uint32_t ownerUid, uint32_t handle);
    // Map decal template i, null outside the list; the index of the template with a key, -1 none.
    const ZWMapMaterial* GetDecalTemplate(int i);
    int FindDecalTemplate(uint32_t key);

    ZWRegionBuildState m_regionBuild{};

    // Built region models (regions/built_models.cpp).
    void RegisterBuiltModel(const ZWBuildResult& result);
    void RegisterBuiltCollision(const ZWBuildResult& result, int region);

    // Constraints and collision links (regions/constraint_links.cpp).
    void FetchLinkedPlacements(ZWConstraint& constraint, ZWConstraintPlacements& out);
    // Files the current area's constraint under the region of its rectangle as well as that of its
    // position (the region lists decide when a link comes in and goes).
    void UpdateLinkRegions(int constraint);
    int CollectConstraintGroup(int first, KLTArrayOf<int32_t>& list, int listed, int region);
    void ResolveRegionCollisionLinks(int region);
    void RebuildConstraintLinks(const ZWConstraint* constraint, KLTArrayOf<int32_t>& links,
                                KLTArrayOf<Vec4>& offsets);

    // Region resources and variants (regions/region_resources.cpp).
    int BuildRegionResources(int region);
    void AddAssetOfKind(int kind, int32_t reference, KLTArrayOf<uint32_t>& list);
    int32_t ResolveDirtTexture(uint32_t uid);
    void SetRegionVariant(int region, uint32_t value);
    uint32_t* UpdateRegionVariantState(int region);
    void SetRegionVariants(int count, const uint32_t* pairs);
    // "lightmaps\lightmap_%8.8x_%3.3d"; 0 when it does not fit.
    static int MakeLightmapName(uint32_t rectUid, int number, char* out, uint32_t size);

    // Content region membership (regions/content_membership.cpp).
    void GetContentRect(int region, int content);
    void UpdateContentRegions();
    int MoveContentToRegion(int previousRegion, int content, int32_t* outItem);
    void AddRegionAssetRef(int region, uint32_t reference);
    void AddContentAssetToRegion(int region, int32_t reference);
    virtual void OnContentEnteredRegion(int /*region*/, int /*item*/) {}

    ZWRegionServiceState m_services{};

    // Region asset sets and staging (regions/region_staging.cpp). Main thread unless named.
    // Adds the region's asset ids (its list built first) to the set.
    void AddRegionAssetsToSet(int region, IdBitSet& set);
    // Count of the region's asset list / lightmap-name hashes (built first), the data in out.
    int GetRegionAssetList(int region, const uint32_t** out);
    int GetRegionFileHashList(int region, const uint32_t** out);
    // Adds the region's lightmap files, by name hash, to a file request list (each hash once).
    void RequestRegionLightmaps(int region, TextureRequestList& list);
    // 1 when every asset and lightmap file of the region is present; the region is then marked
    // ready and put on the region request ring.
    int IsRegionPackSetReady(int region);
    // Rebuilds the wanted-asset set from the regions wanted, in priority order.
    void BuildWantedAssetSet(int count, const int32_t* regions);
    // The staging worker's job for the region being staged: bounds tree, objects pass 1 and 2,
    // then the loaded flag.
    void RunRegionStagingJob();
    // Files the region items of the pass (1 static, 2 moving) in the region's bounds-tree cells.
    void FillRegionTreeObjects(int region, int pass);
    // Undoes a region: its request dropped, what it loaded unloaded, its resident key removed.
    void ReleaseRegion(int region);
    void ReleaseAllRegions();
    // Starts the staging of a region on the worker (1 started); whether the last one finished;
    // waits for it (the map's reset and destruction).
    int StartRegionStaging(int region);
    int IsRegionStagingDone() const;
    void FinishRegionStaging();
    // The game map's further wanted assets: for every set, and for one included region.
    virtual void AddGameWantedAssets(IdBitSet& /*set*/) {}
    virtual void AddGameRegionWantedAssets(int /*region*/, IdBitSet& /*set*/) {}
    ZWRegionStagingState m_staging{};
    // Asset packs (regions/asset_packs.cpp). Loads the pack of a group (pack mode 1) or of one asset or
    // extra entry (mode 2) and makes the assets' models; nothing when already loaded.
    void LoadAssetPack(int group, int index);
    // Builds the asset's packed-model name of variant 0; no preview model is made (0).
    int GetAssetPreviewModel(int group, int index);
    // Asset unload bookkeeping: the ids map-wide records always need; the loaded ids not in the
    // wanted-asset set (into the candidate set m_idSets[1]) and the pruned loaded-file list; one unload.
    void MarkMapWideAssetIds(IdBitSet& set);
    void CollectUnloadCandidates();
    void UnloadAssetPack(int group, int index);
    // The streaming step's asset side: loads every wanted id not yet loaded (a failed one again after
    // kZWAssetPackRetrySteps steps), then unloads the loaded ids no longer wanted.
    void UpdateAssetPacks(const IdBitSet& wanted);
    struct ZWAssetPackState* m_assetPacks = nullptr;

    // Reset and streaming (world/map_reset.cpp; the streaming step and the builder loop are defined
    // in world/streaming/packfile_streaming.cpp and model_builder_thread.cpp).
    void InitAreaRecord(int area);
    // The one release of a region that leaves memory (regions/region_unload.cpp): the lights of its
    // particle systems, its cameras' objects, the instances of its region items (content, doors,
    // built models) through the release hooks, the doors it owned, its constraints and runtime
    // lists; the region is no longer present. Every unload also releases the map-wide region's
    // content objects (region -1 releases only those). The records stay.
    void UnloadRegion(int region);
    // The models of the current area's content items of one asset (its packfile goes) are released as a region's
    // unload releases its items' (those that keep their model on unload and door leaves stay); the released items'
    // indices are appended to released. Returns how many went.
    int ReleaseAssetContentModels(int group, int asset, std::vector<int>* released);
    // A content item's model made again (its packfile came back) goes into its region's items as the region's
    // build files one, while its region is present.
    void FileReturnedContentModel(int content);
    // Doors that region r set up and that lead into a present region move to that region with
    // their leaf models (the unload's first step).
    void HandOverRegionDoors(int region);
    // The objects of the map-wide region's content items (those without flag 0x40) go.
    void ReleaseMapWideContent();
    void UnloadAllRegions();
    // The map's packfile lock: packfile loads and unloads (the map's packfile tables use it too) and
    // the wanted-set copies hold it.
    CriticalSection& PackfileLock() { return m_streamLocks[0]; }
    // Main thread: makes the wanted regions (indices of the current area) resident, releases the rest
    // and builds the wanted packfile and texture sets; a busy packfile lock makes it a no-op.
    void UpdatePackfiles(int count, const int32_t* regions);
    // Builder thread: one pass of packfile and texture loads.
    void UpdatePackfileLoads();
    void BuildWantedPackfileSet(int count, const int32_t* regions);
    // Sequences' explicit regions stay resident whatever the game wants; 0 when the list is full.
    int AddExplicitRegion(int region);
    void RemoveExplicitRegion(int region);
    bool IsExplicitRegion(int region) const;
    void ClearExplicitRegions();
    // Marks a region's packfiles wanted; queues its model build once the region is staged (its
    // resource list made) and they are all loaded.
    void RequestRegionPackfiles(int region);
    // Fills the unload list with loaded packfiles not wanted and the release list with loaded textures
    // no longer requested.
    void CollectUnusedPackfiles();
    // Starts the background model builder when none runs and the streaming layer is present; 1 when
    // one runs afterwards.
    int StartModelBuilder();
    // Stops and joins the builder thread; nothing when none runs.
    void StopModelBuilder();
    // Has the builder thread run a whole pass that started after this call (so every named callback queued
    // before it has run), waking it; 0 when none ended within timeoutMs. 1 at once without a builder thread.
    int WaitBuilderPass(uint32_t timeoutMs);
    static uint32_t CreateModelThreadMain(void* map);
    void UpdateCharacterBuilds();
    // Character builds advanced by the builder thread on every pass; 0 when refused.
    int RegisterCharacterBuild(void* build);
    void UnregisterCharacterBuild(void* build);
    // The next camera slot number while fewer than 15 were handed out, else -1.
    int AllocCameraSlot();

    // Small map operations (regions/map_small_ops.cpp). Names of references, returned as they
    // stand (no copy): a packed sound reference is sound group << 16 | entry.
    const char* GetStreamSoundName(int32_t reference);
    const char* GetSoundName(int32_t reference);
    // Sign texts: bit 23 marks a current reference, its low 23 bits the entry.
    const char* GetSignTextName(int32_t reference);
    const char* GetSignText(int32_t reference);
    // The named 7-word tables, addressed by the top 8 bits of a reference.
    const char* GetNamedTableName(int32_t reference);
    const ZWNamedTable7* GetNamedTableEntry(int32_t reference);
    int IsNamedTableRef(int32_t reference);
    // The streaming load count against the map's limit; the budget is also exceeded when free
    // memory is below the threshold and the count is above a tenth of the limit.
    void ResetStreamingCount() { m_streamingLoadCount = 0; }
    int IsStreamingBudgetExceeded();
    int IsMapEffectIndexValid(int index);
    // Address of the data-block field of a record by kind (1 rectangle, 3 and 4 edge, 8 connected
    // content) and uid; null for a uid not in the table or another kind.
    void** GetRecordDataBlockSlot(int kind, uint32_t uid);
    // Once per map: the references of the climbing pipes "cc_redstripe_pipe" and
    // "cc_thin_shiny_pipe" of group "CC"; returns the second (-1 without the group), then 0.
    int32_t GetPipeAssetRefs();
    // Drops a content item's entry from the content-rectangle cache.
    void ForgetContentRect(int content);
    void ResetCameraIdBindings();
    // Tells a linked editor about note index of a note list (uid, 1, its four values and its text).
    int SendNamedEntryNotice(int index, const KLTArray& notes);
    // Hands its arguments to the editor host's triangle pick (g_ZWEditorLink.pick); 0 while none is installed.
    int CallEditorPickCallback(const Vec3& start, const Vec3& direction, int32_t modelInstance, int32_t part,
                               const Vec3& position, const Vec3& axisX, const Vec3& axisY, const Vec3& axisZ,
                               float* distance);
    // The game map's last operation with the value and the held request word.
    void ForwardToLastOperation(uint32_t value) { ForwardedOperation(value, m_heldRequestWord); }

    int32_t m_streamingLoadCount = 0;
    int32_t m_streamingLimit = 0;
    uint64_t m_streamingMemoryThreshold = 0;  // bytes
    uint32_t m_heldRequestWord = 0;
    int32_t m_pipeAssetRefs[2] = {-1, -1};
    uint32_t m_pipeAssetsLooked = 0;

    ZWPackfileStreamState m_streaming{};
    ZWModelBuilderState m_modelBuilder;
    int32_t m_cameraSlotCounter = 1;
    int32_t m_defaultCameraSlots[4] = {};
    float m_defaultHeight = 0.0f;
    int32_t m_mapLinkWords[2] = {};

private:
    void SetConstructionDefaults();
    // Releases the storage of every array the map owns (the destructor, after ClearContents).
    void FreeStorage();
};

// The box around the items' boxes, its centre (fourth value 0) and its volume x 0.01.
void ComputeItemsBounds(int count, const ZWBoundsItem* items, float box[6], Vec4& centre, float& volume);

// The live map: recorded by the first ZWMap::Update.
ZWMap* GetLiveMap();

// The generated-edge-uid counter; restarts at 100000 whenever the map is cleared.
uint32_t NextGeneratedEdgeUid();
void ResetGeneratedEdgeUids();

// The game's content uid counter and base, combined by ZWMap::NewContentUid; the counter restarts at 1
// whenever the map is cleared.
extern uint32_t g_ContentUidBase;
extern uint32_t g_ContentUidCounter;
