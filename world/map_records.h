#pragma once
// In-memory records of the world map. Every record is a plain structure of 32-bit fields
// (plus pointers) kept in the map's arrays; other records name it by uid or by index.
// Index fields are signed and -1 means none; uid fields treat 0 and -1 as none.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/engine_array.h"
#include "app/core/maths.h"
#include "app/core/environment_settings.h"

constexpr int kZWMaxAreas = 1024;
constexpr int kZWNameLength = 32;

// Copies a name field of kZWNameLength bytes that data may have left unterminated; the copy
// always ends in a terminator.
void ZWCopyName(char* dest, size_t destSize, const char* field, size_t fieldSize = kZWNameLength);
// Length of a fixed-size name field, never reading past it.
size_t ZWNameLen(const char* field, size_t fieldSize = kZWNameLength);
// Stores text into a fixed-size name field, truncated to fieldSize - 1 characters, terminated.
void ZWSetName(char* field, size_t fieldSize, const char* text);

// Element of a region's item array.
struct ZWRegionItem {
    int32_t value;  // > 0 in use, <= 0 free
    uint32_t user;
    uint32_t zero;
    float weight;
    uint32_t flags;  // low 4 bits: kind; bits 15 and 27 set while the item is set
    uint32_t userWords[7];
};
static_assert(sizeof(ZWRegionItem) == 48);

constexpr uint32_t kZWRegionItemSetBits = (1u << 15) | (1u << 27);
// The user word that holds, for the models the mesher built for a rectangle or an edge (kinds 1, 2, 4, 5 and 8),
// the uid of that rectangle or edge.
constexpr int kZWRegionItemOwnerUidWord = 1;

// A bounds-tree item: a box of the region with the rectangles and edges it touches and, in 17
// buckets by model-instance handle, the region items of the moving objects that overlap it.
constexpr int kZWBoundsBuckets = 17;
struct ZWBoundsItem {
    float centre[3];
    float half[3];
    uint32_t noCut;                      // never cut by a split plane
    KLTArrayOf<int32_t> edges;           // door and wall edges of its rectangles
    KLTArrayOf<int32_t> contacts;        // indices into the region's contact records
    KLTArrayOf<int32_t> neighbours[2];   // rectangles of other regions above (0) and below (1)
    KLTArrayOf<int32_t> buckets[kZWBoundsBuckets];
    KLTArrayOf<int32_t> statics;  // region items of the static objects that overlap it

    void FreeLists();
};

// Where two bounds-tree items of a region touch: kind 2 faces along z, 1 along y, 0 along x.
struct ZWBoundsContact {
    uint32_t kind;
    float centre[3];
    float half[2];
    uint32_t pair;  // earlier << 16 | later (20 bits)
};

// One collision piece of a region's collision block (132 bytes).
struct ZWCollisionDesc {
    uint32_t kindCode;
    uint32_t owner;
    int32_t type;  // -1, or 1 and 3..7
    int32_t pointCount, firstPoint;
    int32_t indexCount, firstIndex;
    float box[6];  // minimum then maximum; kind 0 only
    float fixed[3];  // 1, 5, 0.1
    uint32_t words[13];
    uint32_t spare[4];
};
static_assert(sizeof(ZWCollisionDesc) == 132);

// An entry of a region's collision links: a record by (uid table, uid) resolved to a handle.
struct ZWCollisionLink {
    uint32_t kind;  // uid table 1..57
    uint32_t uid;
    int32_t itemOffset;
    uint32_t result;
};

struct ZWRegion {
    // The staging worker's mark of a finished region, read on the main thread while a staging may run.
    bool IsLoaded() const {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(loaded)).load(std::memory_order_acquire) != 0;
    }
    KLTArrayOf<int32_t> rects;  // indices of the region's rectangles in the current area
    uint32_t state;             // nonzero while the region is present (wanted by the game)
    uint32_t newlyWanted;       // 1 when it entered the wanted set, 0 when it left it
    uint32_t words1[2];
    uint32_t packSetLoaded;     // its packfiles are loaded and its model build is queued
    uint32_t releaseWord;
    uint32_t loaded;  // set by the staging worker at its end (release); read beside it through IsLoaded
    int32_t reverbIndex, hdrIndex, aoIndex, waterParamsIndex, fogIndex;
    uint32_t word2;
    KLTArrayOf<ZWRegionItem> items;
    KLTArrayOf<int32_t> lights, cameras, edgeRefs, doorEdges, constraints, presetRefs, content, connectedContent,
        triggers, splines, sounds, particleSystems, dirtRecords, reflectors, graphElements;
    KLTArrayOf<ZWBoundsItem> boundsTree;
    KLTArray smallRecords;
    KLTArrayOf<int32_t> sequences;
    KLTArrayOf<uint32_t> resourceIds, lightmapNumbers, lightmapNameHashes;
    int32_t rectGroup;
    uint32_t word3;
    struct OwnedArray {
        void* data;
        uint32_t words[2];
    } ownedArrays[6];
    KLTArray list32;
    Vec4 referencePoint;
    int32_t regionName;
    uint32_t value;
    uint32_t flags;
    int32_t rectCount, edgeCount;
    uint32_t variant, variantChanged;
    // Bounds tree, built models and collision (world/spatial/bounds_tree.cpp, world/regions/built_models.cpp).
    uint32_t treeWord;      // nonzero while the bounds tree is in use
    uint32_t lightingWord;  // stored in the user data of the region's built models
    uint32_t frameWords[2];  // cleared by every game update
    KLTArrayOf<ZWBoundsContact> contacts;
    KLTArrayOf<Vec3> collisionPoints;
    KLTArrayOf<uint32_t> collisionIndices;
    KLTArrayOf<ZWCollisionDesc> collisionDescs;
    KLTArrayOf<ZWCollisionLink> collisionLinks;
    // The object descriptions (`ZWObjectDescription`) of its door leaves and content items, gathered when its load
    // finishes; the physics layer makes their bodies once the region is loaded and empties the list.
    KLTArray objectDescs;
    // Region model creation (world/regions/region_model_creation.cpp).
    uint32_t modelsCreated;  // its models exist
    uint32_t physicsReady;   // its physics job has run
    uint32_t savedReference;  // savedReferencePoint holds a point to restore after the build
    Vec4 savedReferencePoint;
    // Render batches, collision append counts, extra block and environment probe
    // (world/regions/region_small_ops.cpp).
    KLTArray batches;                       // 12-byte batch entries
    KLTArrayOf<int32_t> batchCounts;        // entries added by each append of batches
    KLTArrayOf<int32_t> pointCounts;        // points added by each append of collision points
    KLTArrayOf<int32_t> indexCounts;        // values added by each append of collision indices
    void* extraBlock;
    uint32_t extraSize;
    int32_t probeSlot;                      // environment probe slot 1..12, 0 none
    // 1 once a navigation mesh of the region is built, 0 when the mesh manager drops the region;
    // written by the manager's build task, so read and written through std::atomic_ref.
    uint32_t navReady;

    // Count of the region's 32-bit list and entry i of it (-1: the map-wide region); 0 / null
    // for no region or outside the list.
    static int GetListCount(class ZWMap& map, int r);
    static int32_t* GetListEntry(class ZWMap& map, int r, int i);

    // Empties the derived link lists (storage kept) and resets the derived indices and words.
    void ResetLinks();
    // Index of the first free item of the kind, -1 when none.
    int FindFreeItem(uint32_t kind) const;
    // Appends a set item when value is positive; the index of the last item in every case.
    int AppendItem(uint32_t kind, int32_t value, uint32_t user);
    // Item i, null out of range.
    ZWRegionItem* GetItem(int i);
    // Sets a free item of the kind (or a new one) when value is positive; its index, else the
    // index of the last item.
    int SetItem(uint32_t kind, int32_t value, uint32_t user);
    // Enters the map's region-item lock and waits until no reader holds the busy count; the
    // caller leaves the lock's critical section.
    static void LockItems(class ZWMap& map);
    // Appends to the particle-system list; the new entry's index, -1 on failure.
    int AppendParticleSystem(int32_t index);
    // Appends a light index to the light list; its position, -1 on failure.
    int AddLight(int32_t light);
    // Bounds-tree item i, null out of range.
    ZWBoundsItem* GetBoundsItem(int i) const;
    // Releases every array the region owns.
    void FreeArrays();
};

// Box of a rectangle with a thin rectangle's thin axis extended (flag 2).
struct ZWExtendedBox {
    float minX, maxX, minY, maxY, top, base;
};

// Area-header rectangle (uid table 1).
struct ZWRect {
    uint32_t inUse;
    uint32_t uid;
    uint32_t word2;
    float x1, y1, x2, y2;  // corners in any order
    float top, base;       // base is -300 until read
    int32_t assetRef[2];   // surface 0 top, surface 1 bottom; -1 none
    int32_t region;
    int32_t above, below;
    uint32_t flags;  // bit 0 kept over reset, bit 1 thin, bits 8..15 exposed borders
    int32_t reverbIndex, hdrIndex, aoIndex;
    int32_t firstWall;  // wall mode: first wall segment
    uint32_t modelHandle[2];
    uint32_t dirtRef[2];
    uint32_t mappingFlags[2];
    void* dataBlock[2];
    int32_t sideHead[4];  // heads of the edge chains of sides 0..3
    void* tailBlock;
    uint32_t selectionSet;  // the editor's selection set (uid), 0 none

    float MinX() const { return x1 < x2 ? x1 : x2; }
    float MaxX() const { return x1 < x2 ? x2 : x1; }
    float MinY() const { return y1 < y2 ? y1 : y2; }
    float MaxY() const { return y1 < y2 ? y2 : y1; }
    // 1 when the point lies in the box and the height span (either order), else 0.
    int ContainsPoint(const Vec3& p) const;
    // The box with a thin rectangle's thin axis reaching 19 thicknesses past its exposed side
    // (both sides when no border of that axis is exposed); the x and y test on that box.
    ZWExtendedBox GetExtendedBox() const;
    int ContainsPointExtended(float x, float y) const;
    void FreeOwnedBlocks();
};

// Area-header edge (uid table 34). Geometry in spatial/edge_geometry.cpp.
struct ZWEdge {
    uint32_t uid;
    uint32_t wordAfterBlob;
    float offset;      // along the side from its low corner
    float length;      // 0: to the far corner
    float baseOffset;  // above the rectangle's base
    float height;      // 0: up to the rectangle's top
    ZWRect* rect;      // null while unresolved
    uint32_t rectUid;
    int32_t rectIndex;
    int32_t side;  // 0 min x, 1 min y, 2 max x, 3 max y
    int32_t pairedEdge;
    int32_t neighbourRect;
    uint32_t flags;
    int32_t linkWord;
    int32_t assetRef;
    int32_t assetLink2;
    uint32_t modelInstance;
    uint32_t word17;
    int32_t doorRecord;
    uint32_t placement;  // low 16 bits signed slot, bits 16..27 signed downward offset
    uint32_t word20;
    uint32_t fileWord12;
    uint32_t word22;
    void* dataBlock;
    float floats3[3];
    uint32_t words2[2];
    float float1;
    uint32_t word28;
    uint32_t words4[4];
    int32_t nextEdge;
    void* tailBlock;
    uint32_t selectionSet;  // the editor's selection set (uid), 0 none
    // The editor's wet-bump block: str, spd, envMod, clr, flags, ttime (ZWWetBumpWord order); clr 0xffffff.
    // The dirt slots 0 and 2 are words4[0..1] and words4[2..3].
    uint32_t wetBump[6];
    // Run time: how wet the door or wall is, 0 dry .. 1 soaked, blended by the "Set Wet" keys.
    float wetness;

    float GetStart() const;
    float GetEnd() const;
    float GetSideCoord() const;
    float GetBottom() const;
    float GetTop() const;
    float GetHeightBound(int wantBottom) const;
    int GetCorner(Vec3& out, uint32_t flags) const;
    int GetEndpoints(Vec3& outLow, Vec3& outHigh) const;
    int GetQuad(Vec3 out[4]) const;
    int GetCentre(Vec3& out) const;
    int GetOutsidePoint(Vec3& out) const;
    int GetRegion() const;
    // Replaces the owned data block with width x height bytes behind a width/height header.
    void SetDataBlob(uint32_t width, uint32_t heightRows, const void* bytes);
    // Places the edge on a side of a rectangle (rect null: none); the uid is cleared and the
    // rectangle's uid taken (0 without one).
    void Set(float offset, float length, float baseOffset, float height, ZWRect* rect, int32_t rectIndex, int32_t side);
    void FreeOwnedBlocks();
};

struct ZWEdgeBlobHeader {
    uint32_t width;
    uint32_t height;
};

// A boundary piece of wall mode, shared by the rectangles on its two sides.
struct ZWWallSegment {
    float minAlong, maxAlong, across;
    uint32_t alongX;
    int32_t rectA, rectB;  // rectB -1 for a piece that faces nothing
    int32_t nextA, nextB;  // next segment of rectA and of rectB, -1 ends
    int32_t properties[4];  // 0, 0, -1, 0 until an edge link applies; [0] -1 open
    int32_t appliedLink;    // edge link applied to it, -1 none
    uint32_t extraWord;
    int32_t orientation;  // +1 on the low side of rectA, -1 on the high side; negated when A and B swap
    int32_t attached[2];  // byte offsets of pair records in the area's pair list, one per direction; -1 none
};

// Saved properties of the boundary between two rectangles (uid table 2).
struct ZWEdgeLink {
    uint32_t uid;
    uint32_t word1;
    uint32_t rectUidA, rectUidB;
    int32_t properties[4];   // -999 leaves the segment's word unchanged
    int32_t appliedSegment;  // segment it was applied to, -1 none
    uint32_t extraWord;      // -1 leaves the segment's word unchanged
    uint32_t fileWords[4];
};
static_assert(sizeof(ZWEdgeLink) == 14 * 4);

struct ZWAsset;

struct ZWContentPair {
    uint32_t key;
    float value;
};
constexpr int kZWContentFixedPairs = 16;

// The tint record a rectangle, edge or content item may carry as its extension block (tailBlock, 12 bytes; null
// none): two packed colours 0xAARRGGBB and the mask of the model parts they tint.
struct ZWTintRecord {
    uint32_t colourA;
    uint32_t colourB;
    uint32_t partMask;
};
inline const ZWTintRecord* TintRecordOf(const void* tailBlock) { return static_cast<const ZWTintRecord*>(tailBlock); }

// One per ammunition kind of a weapon item (0..8).
constexpr int kZWContentWeaponSlots = 9;
// The second flag word's tracked-sound and device-sound bits.
constexpr uint32_t kZWContentTrackedSound = 0x1u;
constexpr uint32_t kZWContentDeviceSound = 0x2u;

constexpr uint8_t kZWContentPlaced = 0, kZWContentSpawned = 1, kZWContentPooled = 2;

struct ZWContent {
    uint32_t uid;
    uint32_t runtime;
    uint32_t secondFlags;  // bit 0x4 set by attachments and device watches when the player holds the item, 0x2 a
                           // device's sound asked for by the menus
    int32_t assetRef;  // group << 16 | slot in kind list 5
    int32_t region;    // -1 map-wide, -2 none
    uint32_t flags;    // 0x40 outside every region, 0x8 no region notice; bits 16, 17 kept on init
    uint32_t attributes;
    uint32_t modelInstance;
    Vec4 position;
    Vec4 orientationA, orientationB;
    KLTCompactArray parts;
    uint32_t words1[3];  // values the map data keeps: file words 2, 31 and 38
    const ZWAsset* assetCache;
    uint32_t words2[3];
    uint32_t fileValues[6];     // kept values after the attribute bits
    uint32_t wordAfterPairs;
    uint32_t liveValues[4], savedValues[4];
    uint8_t runtimeBlock1[32];
    Vec4 savedPosition, savedOrientationA, savedOrientationB;
    // The velocities a script last gave the item, world units (z negated like positions).
    Vec4 storedLinearVelocity, storedAngularVelocity;
    // The fixed pairs 0..15 (key, value), owned on the engine heap.
    struct {
        ZWContentPair* data;
        int32_t count;
        int32_t capacity;
    } fixedPairs;
    KLTArrayOf<int32_t> indexedValues;
    int32_t reflector;
    uint32_t word3;
    int32_t indexWords[3];
    uint32_t word4;
    void* tailBlock;
    uint32_t lastWord;
    uint32_t variant;  // 0, or the only region variant the item shows in
    int32_t envProbe;  // the environment probe the record owns (1..12), 0 none
    // Rounds loaded per weapon slot; the player's round counter writes the count over the first four bytes.
    uint8_t slotRounds[kZWContentWeaponSlots];
    uint32_t selectionSet;  // the editor's selection set (uid), 0 none
    // Run time: how wet the item's surface is (the amount its wet surface shows, 0 dry) and the game time
    // (ticks) its wet-bump transition started, 0 none.
    float wetness;
    uint32_t wetBumpStart;
    // Run time: the content items the sequence keys put inside this one, a count and up to six indices of the area.
    int16_t inventoryCount;
    int16_t inventory[6];
    // Run time: kZWContentPlaced for a record of the map, kZWContentSpawned for an item play made
    // (ZWMap::SpawnContentItem), kZWContentPooled for such an item taken out of play and kept for re-use.
    uint8_t spawnState;

    void Init(const Vec4& orientationB, int32_t asset, int32_t region, uint32_t attributes, const Vec4& position,
              const Vec4& orientationA);
    // Stores value at i, growing the list with -1 entries; 0 when the list cannot grow.
    int SetIndexedValue(int i, int32_t value);
    // Sets fixed pair i (0..15), growing the list with zero pairs; 0 for i out of range or no memory.
    int SetPair(int i, uint32_t key, float value);
    // The texture override reference of model part i (first word of entry i of the keyed list), -1 beyond it.
    int32_t GetPartAssetRef(int i) const;
    void FreeOwnedBlocks();
    // Field-by-field copy; the owned pointers move to this record.
    void CopyFrom(const ZWContent& source);
};

constexpr uint32_t kZWContentKeptFlags = (1u << 16) | (1u << 17);

struct ZWConnectedContent {
    uint32_t uid;
    uint32_t words1[2];  // values A (the asset reference) and B
    int32_t region;
    uint32_t words2[4];  // values C, D, E, F
    Vec4 position;
    Vec4 vectors[2];
    uint32_t fileWords[8];
    struct {
        void* data;
        uint32_t words[2];
    } ownedArray;
    void* ownedBlock;
    uint32_t valuesGH[2];
    uint32_t tag;      // group word
    uint32_t variant;  // 0, or the only region variant the record shows in
    uint32_t modelInstance;  // the region build's model (0 none); not in the file
    uint32_t selectionSet;   // the editor's selection set (uid), 0 none

    void FreeOwnedBlocks();
};

// A map light's flag bit: an omni (kind 2) light whose renderer light is drawn with the animated caustics.
constexpr uint32_t kZWLightCaustics = 0x400;
// A map light's flag bit: an omni light that casts a dual-paraboloid shadow (its published record's shadow-cast
// word 2, the shadow pointing down, its lower face cached: the content casters are drawn into it every frame).
constexpr uint32_t kZWLightCastsShadow = 0x1000;
// A map light's flag bit: an omni light drawn with its glow volume.
constexpr uint32_t kZWLightBeam = 0x40;
// A map light's flag bit: the light casts the under-water ray shafts from its position.
constexpr uint32_t kZWLightRays = 0x4;
// The ray settings in the light's ten ray words (`ZWLight::rayCast`): alpha flickers between
// min - (max - min) and max through sin(ray angle + phase); rays whose table direction has a dot product with the
// light's direction above the cone threshold are drawn, each `halfWidth` wide either side; every frame the phase
// moves by speed x sqrt(the region's water motion) + base rate. The phase is the one word that commits never write
// (the pass owns it).
// A map-wide parameter block of this name gives light values[0] (a uid) its ten ray words in data[0..9].
constexpr const char* kZWLightRaysBlock = "LightRays";
enum ZWLightRayWord : int {
    kRayMinAlpha = 0,
    kRayMaxAlpha = 1,
    kRayDirectionX = 2,  // then y and z; (0, 0, 1) points down
    kRayPhase = 5,
    kRayConeThreshold = 6,
    kRayHalfWidth = 7,
    kRayPhaseSpeed = 8,
    kRayPhaseBaseRate = 9,
};

struct ZWLight {
    uint32_t uid;
    uint32_t fileValue1;  // tag (group) word
    uint32_t kind;        // only kind 2 lights the map
    int32_t region;
    uint32_t valueA;
    uint32_t boundUid;      // the rectangle or region the light is bound to
    uint32_t halfStrength;  // nonzero halves the light's contribution
    uint32_t flags;
    uint32_t valueD, valueE, valueF;
    Vec4 position;
    uint32_t values5[16];
    uint32_t savedFlags;
    Vec4 savedPosition;
    float savedColour[4];  // red, green, blue, intensity
    // Inner and outer radius of a kind-2 light (the outer one is the light's size), then the
    // pair of a kind-1 light; live, and the saved copy.
    float innerRadius;
    float radius;
    float kind1Radii[2];
    float savedRadii[4];
    uint32_t values[5], savedValues[5];  // stored live and saved
    uint32_t keptValues[18];
    uint32_t tailValues[5];  // the last is the preset instance the light belongs to
    uint32_t state;          // bit 4: switched off
    Vec4 savedVectors[2];
    float savedSecondColour[4];
    // Ray-cast parameters 1-10 of the lighting code (editor-set; the map data does not keep them).
    float rayCast[10];
    uint32_t selectionSet;  // the editor's selection set (uid), 0 none

    // Live values: values5 words 0..7 the vector pair, 8..11 the colour, 12..15 the second
    // colour (red, green, blue, intensity). Each setter stores the live and the saved copy.
    void SetVectorPair(const Vec4& a, const Vec4& b);
    void SetColour(const float colour[4]);
    void SetSecondColour(const float colour[4]);
    const float* Colour() const { return reinterpret_cast<const float*>(values5 + 8); }
    const float* SecondColour() const { return reinterpret_cast<const float*>(values5 + 12); }
    uint32_t PresetInstanceUid() const { return tailValues[4]; }
};

// Where the editor's light fields without a field of their own live: the kept words (file words 36-53) hold the
// shadow type, group bitmap, caustic integer, caustic float, caustic vector, hemisphere fall-in, dual-paraboloid
// direction (4 words), back-face type and volumetric B-F.
enum ZWLightKeptWord {
    kLightShadowType = 0,
    kLightGroupBitmap = 1,
    kLightCausticInt = 2,
    kLightCausticFloat = 3,
    kLightCausticVector = 4,
    kLightHemiFallIn = 7,
    kLightDPDirection = 8,
    kLightDPBackFace = 12,
    kLightVolumetricB = 13,  // then C, D, E, F
};

// The editor's light record, 63 little-endian words: 0 uid, 1 type, 2 word A, 3 word B, 4 flags, 5 shadow type,
// 6 group bitmap, 7 caustic integer, 8 caustic float, 9-11 caustic vector, 12-15 position, 16-19 vector 1, 20-23
// vector 2, 24-27 colour, 28-31 bounce colour, 32-39 light parameters 1-8, 40-45 volumetric A-F, 46-55 ray-cast
// parameters 1-10, 56 hemisphere fall-in, 57-60 dual-paraboloid direction, 61 back-face type, 62 preset.
constexpr uint32_t kZWEditorLightRecordWords = 63;
constexpr uint32_t kZWEditorLightRecordBytes = kZWEditorLightRecordWords * 4;
void ZWWriteEditorLightRecord(const ZWLight& light, uint8_t out[kZWEditorLightRecordBytes]);
// The editor's sound-source record: 15 words of fields, then two words of the editor's own.
constexpr uint32_t kZWEditorSoundSourceRecordBytes = 68;

struct AreaTrigger {
    uint32_t uid;
    uint32_t word1;
    Vec4 boxMin, boxMax;
    char name[kZWNameLength];
    int32_t region;
    int32_t linkWord;
    void* extraBlock;
    uint32_t word2;
    uint32_t flags;  // 0x10 ellipsoid, 2: six-word extra block, 0x400: two-word extra block
    uint32_t selectionSet;  // the editor's selection set (uid), 0 none

    // Box, or with flag 0x10 the ellipsoid inscribed in it; bounds count as inside.
    int ContainsPoint(const Vec3& p) const;
    // 0 inside; outside a box the largest per-axis gap, outside an ellipsoid its squared
    // normalised distance minus 1.
    float DistanceOutside(const Vec3& p) const;
    // Changes the flags, making or freeing the extra block of flags 2 and 0x400 that change.
    void SetFlags(uint32_t newFlags);
    // Sets the flags from scratch: the extra block is freed, then made for flag 2 or 0x400.
    void ResetFlags(uint32_t newFlags);
    // Copies six words into the centre data when flag 2 is set, making the data; 0 otherwise.
    int SetCentreData(const uint32_t words[6]);
};

// Fills a trigger as the map data gives it: corners sorted per axis (at least 20 units wide in x
// and y, its bottom lowered to 20 below its top when lower), the name, link -1, the flags.
void InitNamedBox(AreaTrigger& trigger, const float a[3], const float b[3], const char* name, uint32_t flags);

// 58 words: f0 uid, f1..f8 values, f9..f12 position, f13..f20 two vectors, f21..f57 the
// parameter run, runtime words and (f55) the tag word.
struct ZWCameraRecord {
    uint32_t uid;
    uint32_t words[8];
    Vec4 position;
    Vec4 vectors[2];
    uint32_t fileWords[37];
};
static_assert(sizeof(ZWCameraRecord) == 58 * 4);

// The fields a map camera reads from its record, by word: f2 the field of view (degrees), f4 the look
// distance, f6 and f7 the yaw limits (maximum, minimum), f25 and f26 the pitch limits (maximum,
// minimum); the position track f28..f38 (spline name f28..f31, curve name f32..f35, two values f36,
// f37, duration in seconds f38), the target track f39..f49 likewise, the field-of-view curve name
// f50..f53. The first vector is the camera's side, the second its up; it looks along side x up.
// Names hold 15 characters and a NUL.
struct ZWMapCameraTrack {
    char spline[16];
    char curve[16];
    float value1, value2;
    float seconds;
};
struct ZWMapCameraFields {
    float fovDegrees, distance;
    float yawMax, yawMin, pitchMax, pitchMin;
    ZWMapCameraTrack position, target;
    char fovCurve[16];
};
ZWMapCameraFields ZWReadMapCameraFields(const ZWCameraRecord& record);
void ZWWriteMapCameraFields(ZWCameraRecord& record, const ZWMapCameraFields& fields);
// The record's look direction, side x up; (1, 0, 0) when the basis has none.
Vec3 ZWMapCameraLook(const ZWCameraRecord& record);
// Side and up of a camera looking along forward: side = (f.y, -f.x, 0) normalised, up = f x side.
void ZWMapCameraBasis(const Vec3& forward, Vec4& side, Vec4& up);

// 48 bytes: position, tangent, the length of the segment starting here, three further words.
struct ZWSplineKnot {
    Vec4 position;
    Vec4 tangent;
    float length;
    uint32_t words[3];
};
static_assert(sizeof(ZWSplineKnot) == 48);

constexpr uint32_t kZWSplineClosed = 1u << 0;
constexpr uint32_t kZWSplineStraight = 1u << 1;

struct ZWSpline {
    uint32_t word0;
    uint32_t uid;
    uint32_t word2;
    char name[kZWNameLength];
    ZWSplineKnot* knots;
    int32_t knotCount;
    uint32_t knotSizeWord;
    uint32_t fileValues[2];
    int32_t tangentMode;  // 1 centred differences, 2 curvature-continuous
    uint32_t flags;
    float totalLength;
    uint32_t fileValue;

    void UpdateLengths();
    void GetPointAtFraction(float fraction, Vec3& out) const;
    void GetFrameAtFraction(float fraction, Vec3& outSide, Vec3& outForward) const;
    // The point of a timed Bezier curve at a key time; 0 when the curve has no points.
    static int GetPointAtTime(const struct ZWBezier& curve, float time, Vec3& out);
};

struct ZWBezier {
    uint32_t word0;
    uint32_t uid;
    char name[kZWNameLength];
    uint32_t fileValue1;
    Vec4* points;
    int32_t pointCount;
    uint32_t pointSizeWord;  // storage kind in bits 28..31 (9: owned)
    uint32_t fileValue2;

    void FreeOwnedBlocks();
};

// A selection set of the level editor (per area, uid table kUidSelectionSet): a uid and a name on the engine heap.
// The records of the tables the editor adds to a set carry its uid in their selectionSet field. A set starts
// disabled; a graph enables it.
struct ZWSelectionSet {
    uint32_t uid;
    char* name;
    int32_t enabled = 0;
};

struct ZWSoundRecord {
    uint32_t uid;
    uint32_t fileValue;
    Vec4 position;
    uint32_t fileValues[4];
    float level;  // [0, 1]
    float runtime[2];
    uint32_t word;
    uint32_t fileValue2;  // the tag word
};
static_assert(sizeof(ZWSoundRecord) == 15 * 4);

struct ZWReverb {
    uint32_t uid;
    uint32_t targetUid;
    uint32_t regionWord;
    uint32_t words[26];
};

struct ZWHDRSettings {
    uint32_t uid;
    float values[9];
    uint32_t targetUid;
    uint32_t regionWord;
    uint32_t runtime;
};

struct ZWAOSettings {
    uint32_t uid;
    uint32_t word1;
    uint32_t targetUid;
    uint32_t regionWord;
    uint32_t word2;
};

struct ZWWaterSource {
    uint32_t uid;
    uint32_t fileValues1[2];
    Vec4 position;
    uint32_t fileValue2;
    float runtimeScale;
    uint32_t fileValues3[2];
    Vec4 vector;
    uint32_t word;
    uint32_t tag;
};
static_assert(sizeof(ZWWaterSource) == 17 * 4);

// A sound source the level editor places (not in the map data; uid table kUidSoundSource).
struct ZWSoundSource {
    uint32_t uid;
    uint32_t soundRef;
    Vec4 position;
    float valueA, valueB, valueC;  // B is set only on add; C starts as B
    uint32_t wordD;
    float valuesEH[4];
    uint32_t preset;
};

// Word 0 is the uid, words 1..16 and 18..29 parameters, word 17 runtime, word 30 the rectangle uid.
struct ZWWaterParams {
    uint32_t uid;
    float params1[16];
    uint32_t runtime;
    float params2[12];
    uint32_t rectUid;

    float& Word(int i);
};
static_assert(sizeof(ZWWaterParams) == 31 * 4);
// The word of a water record that gives the level's density of drifting specks under water (0 by default).
constexpr int kZWWaterParticulateDensityWord = 21;

struct ZWFogParams {
    uint32_t rectUid;
    float params1[3];
    uint32_t runtime;
    float params2[4];
};
static_assert(sizeof(ZWFogParams) == 9 * 4);

constexpr int kZWParticleEditorWords = 70;

struct ZWParticleSystemInstance {
    uint32_t uid;
    uint32_t tag;     // the editor's tag word
    uint32_t valueA;  // the word after the tag, unused by the runtime
    Vec4 position, spread, directionMin, directionMax, acceleration;
    float angles[4];  // the third and fourth are only stored
    uint32_t particleCount;
    uint32_t valueD, valueE;  // the two words after the particle count, only stored
    int32_t region;
    char systemName[kZWNameLength];
    uint32_t systemId;
    uint32_t systemSlot;  // 1..1024, 0 none
    uint32_t flags;       // bit 0 switched off, bit 3 has a sound block
    uint32_t emissionCount;
    char emissionName[kZWNameLength];
    uint32_t burstCount;
    char burstName[kZWNameLength];
    float burstPercent, emissionPercent;
    Vec4 worldPosition;
    int32_t damage;
    float damageF;
    void* soundBlock;  // the optional block: three asset references, scale, two offsets
    uint32_t word;
    uint32_t variant;  // 0, or the only region variant the instance shows in
    // The attached light's value and effect word (set by the lighting when the light is made).
    float lightValue;
    uint32_t lightEffect;
    // The editor's preset uid, and the editor's record words that no field above carries (by the editor's word
    // number: the particle count and the words after it up to the second name, the spare words; see
    // ParticleInstanceEditorWord), 0 until an editor commit writes them.
    uint32_t preset;
    uint32_t editorWords[kZWParticleEditorWords];
    uint32_t selectionSet;  // the editor's selection set (uid), 0 none

    // One value of the optional block; the block (defaults -1, -1, -1, 1.0, 0, 0) is made and
    // flag 3 set only for a value other than its default. 0 out of range or without memory.
    int SetAssetRef(int k, int32_t reference);
    int SetScale(float scale);
    int SetOffset(int k, float offset);
    void SetSavedPlacement(const Vec4& placement) { worldPosition = placement; }
};

struct ZWDirtInfo {
    uint32_t targetKind;
    uint32_t words[2];
    uint32_t targetUid;
    uint32_t side;
    uint32_t fileWords[13];
};
static_assert(sizeof(ZWDirtInfo) == 18 * 4);

struct ZWReflector {
    float params[6];
    uint32_t uid;
    uint32_t rectUid;
    float floats[8];
    char name[kZWNameLength];
    uint32_t words[4];
    int32_t region;
};
static_assert(sizeof(ZWReflector) == 29 * 4);

// One of an area's 36-byte trailer records: eight words from the map data and one of its own. The list is the
// area's lightmap index: content uid, lightmap page (0-based), six values that place the item on the page.
struct ZWAreaTrailerRecord {
    uint32_t words[9];
};

struct ZWLightmapIndex {
    // Index of the entry of a content uid, -1 when none.
    static int Find(const KLTArrayOf<ZWAreaTrailerRecord>& list, uint32_t uid);
    // The uid's page and its six placement values (entry values 2..7); 0 when the uid has no entry.
    static int Get(const KLTArrayOf<ZWAreaTrailerRecord>& list, uint32_t uid, uint32_t* page, float values[6]);
};

// Map-wide particle-system definition: 154 words, its name and the name's HashFileName.
struct ZWParticleSystemDef {
    uint32_t words[154];
    char name[kZWNameLength];
    uint32_t nameHash;
};
static_assert(sizeof(ZWParticleSystemDef) == 163 * 4);

// A map effect group: a name and its layers, particle-system instances in the effect's own frame.
struct ZWEffectGroup {
    char name[kZWNameLength];
    std::vector<ZWParticleSystemInstance> layers;
};

// Map-wide named 144-byte record (uid table 55).
struct ZWParamBlock {
    uint32_t uid;
    uint32_t values[3];
    uint32_t data[16];
    char name[64];
};
static_assert(sizeof(ZWParamBlock) == 144);

// Map material (map-wide; the decal templates of the world material table), 61 words.
struct ZWMapMaterial {
    char name[kZWNameLength];
    uint32_t id;
    int32_t textures[3];  // asset group << 16 | texture entry; -1 none
    uint32_t level;       // material level
    float halfExtents[5][4];  // per decal kind; the fourth value is not in the map data
    uint32_t rangeA[5], rangeB[5], rangeC[5], rangeD[5], valueE[5];
    uint32_t fades[3];
};
static_assert(sizeof(ZWMapMaterial) == 244);

// Entry of list 0 or 1 of a list set: 11 words from the map data, words 8 and 12 its own.
struct ZWListSetEntry {
    uint32_t words[13];
};
// A start of an area's "Initial" list (an entry of list 1): words 1 to 3 its point, 9 to 11 its facing. Word 8 is
// not kept in the map data: a facing in words 7 to 9 lost its y on its way through the act's file.
constexpr int kStartFacingWord = 9;
// List set (uid table 22): two lists of entries and two lists of words.
struct ZWListSet {
    uint32_t uid;
    char name[kZWNameLength];
    KLTArrayOf<ZWListSetEntry> entries[2];
    KLTArrayOf<uint32_t> values[2];

    // Entry j of list k in its file form: 11 words for lists 0 and 1, one word for lists 2 and
    // 3. The number of words, 0 for a list or entry out of range.
    int GetEntry(int k, int j, uint32_t* out) const;
    int SetEntry(int k, int j, const uint32_t* words);
};

// Named string pair of an area (uid table 27: the key); both texts on the engine heap.
struct ZWScriptRecord {
    uint32_t key;
    uint32_t value;
    char* name;
    char* text;
    uint32_t runtime[2];
};
static_assert(sizeof(void*) != 8 || sizeof(ZWScriptRecord) == 32);

struct ZWAreaItemKey {
    uint32_t key;
    uint32_t words[5];
};
// Area item: five values and its keys (each once).
struct ZWAreaItem {
    uint32_t word0;
    uint32_t values[5];
    uint32_t word6;
    uint32_t runtime;
    KLTArrayOf<ZWAreaItemKey> keys;
    uint32_t word10;
    float weight;  // -1.0 once read
};

// Sequence key: its kind within the track's category, flag byte (0x01 prepared, 0x02 disabled; the
// map data keeps bit 1), start and end time in seconds and the payload (the size its kind's
// descriptor gives; engine heap).
constexpr uint8_t kZWKeyPrepared = 0x01;
constexpr uint8_t kZWKeyDisabled = 0x02;
struct ZWSequenceKey {
    uint8_t kind;
    uint8_t flags;
    uint8_t spare[2];
    float start, end;
    uint32_t size;
    uint8_t* data;

    // Replaces the payload with the descriptor size of (type, kind) taken from bytes (n of
    // them; a shorter source leaves the rest zero). 0 when memory runs out.
    int SetData(int type, const uint8_t* bytes, uint32_t n);
    void FreeData();
};
// Track flags: 0x01 (kept by the map data) and 0x04 mute the track; 0x08 its loop is broken (the
// time offset then stands in for the loop).
constexpr uint32_t kZWTrackMuted = 0x01;
constexpr uint32_t kZWTrackMutedToo = 0x04;
constexpr uint32_t kZWTrackLoopBroken = 0x08;
// A Light track with this qualifier addresses the lights of the region under its sequence's rectangle.
constexpr uint32_t kZWRegionLightsMarker = 12345;
struct ZWSequenceTrack {
    uint32_t type;  // the track category; 0..11 have key descriptors
    uint32_t targetUid;
    uint32_t qualifier;
    uint32_t lightMask;
    uint32_t flags;
    float loopStart;
    float loopLength;  // 0: no loop
    KLTArrayOf<ZWSequenceKey> keys;
    // Run time: the target's index found by the category's track set-up (-1 none), and the time
    // offset used while the loop is broken.
    int32_t target;
    float timeOffset;
    char letter;  // the editor's type letter of the track; not in the map data
};
// The player's state of a sequence, in the record's run-time words (zero as loaded).
struct ZWSequenceState {
    float skipTarget;  // 0 none; a stored word of 84 counts as 0 (ZWReadSkipTarget)
    float time, previousTime;
    float rate;  // sequence time per step unit; 0 stopped
    float heldRate;
    uint32_t stepCameraFlags;
    uint32_t skipChecked;
    uint32_t flags;  // bit 0: a sound key holds the voice streams
    float skipProgress;
    int32_t waitCondition;  // comparison 0..5 of the start condition; -1 none
    Vec3 origin;            // added to key positions by handlers
    void (*stepCallback)(float time);
    const char* waitOperandA;  // the two variable references of the start condition
    const char* waitOperandB;
    KLTArrayOf<int32_t> keyOrder;  // every key: start (13 bits), track (8), key (10); sorted
};
constexpr uint32_t kZWSkipTargetNone = 84;
// Sequence (uid table 26), a 224-byte element of the area's sequence array.
struct ZWSequence {
    uint32_t uid;
    uint32_t valueA;  // the uid of the sequence's rectangle
    char name[64];
    KLTArrayOf<ZWSequenceTrack> tracks;
    ZWSequenceState state;
    uint8_t spare[128 - sizeof(ZWSequenceState)];

    void FreeTracks();
};
static_assert(sizeof(ZWSequenceState) <= 128);
static_assert(sizeof(void*) != 8 || sizeof(ZWSequence) == 224);

// The skip target of a sequence; a stored word of 84 is reset to 0 and read as 0.
float ZWReadSkipTarget(ZWSequence& sequence);

// Payload size of a sequence key kind of a track type; 0 for a type above 11 or a kind
// outside the type's range. Sets *valid (when given) to whether the kind is in range.
uint32_t ZWSequenceKeySize(int type, int kind, bool* valid = nullptr);

// The editor's own records of an area, not in the map data. A placed decal (an area link record): word 0 the kind
// of the record it sits on (0 content, 7 connected content), word 3 that record's uid, the others decal data.
struct ZWAreaLink {
    uint32_t words[18];
};
// An editor note (uid table 13, shared with the icons): its text on the engine heap (null none).
struct ZWNote {
    uint32_t uid;
    Vec4 position;
    uint32_t kind;
    uint32_t wordA, wordB, wordC, wordD, wordE, wordF;
    char* text;
};
// A lightmap entry of a rectangle, found by its uid (no uid table holds it).
struct ZWLightmapInfo {
    uint32_t uid;
    uint32_t word;
    float value;
    uint32_t words[3];
    float x;  // 0.0 unless set
    float y;  // 1.0 unless set
    uint16_t halves[2];
};

// The sound system's map-wide tables of the global block. Names of 28 bytes hold at most 27
// characters; the names of music records and named values may fill their 32 bytes.
struct ZWCueName {
    uint32_t value;
    char name[28];
};
struct ZWSoundTableEntry8 {
    uint32_t words[8];
};
struct ZWSoundTableEntry7 {
    uint32_t words[7];  // of a music record: words 0 and 1 are its level and second value
};
struct ZWSoundTableEntry6 {
    uint32_t words[6];
};
struct ZWCueList {
    uint32_t value;
    char name[28];
    KLTArrayOf<ZWSoundTableEntry8> entries;
    KLTArrayOf<uint32_t> values;
};
struct ZWMusicRecord {
    char name[kZWNameLength];
    KLTArrayOf<ZWSoundTableEntry7> levels;
    KLTArrayOf<uint32_t> values;
};
struct ZWNamedTable7 {
    char name[28];
    KLTArrayOf<ZWSoundTableEntry7> entries;
};
struct ZWDuckingCategory {
    char name[kZWNameLength];
    uint32_t value;
    float level;
    KLTArrayOf<uint32_t> lists[2];
    KLTArrayOf<uint64_t> pairs;  // a 32-bit value and a float
};
struct ZWNamedValue {
    char name[kZWNameLength];
    uint32_t values[2];
};
struct ZWStreamCueGroup {
    uint32_t words[5];
    uint32_t extra[2];  // not in the map data: 0 and -1.0
    KLTArrayOf<uint32_t> values;  // each value once
};
struct ZWSubtitleName {
    char name[kZWNameLength];
};
// Two sound settings the editor sets beside the sound tuning (which its commits write into the map's tuning blocks).
struct ZWSoundSettings {
    uint32_t waterTransmission[3];
    uint32_t frequencyFilter[3];
};
struct ZWSoundTables {
    KLTArrayOf<ZWCueName> cueIds;
    KLTArrayOf<ZWSoundTableEntry6> sixWordTable;
    KLTArrayOf<ZWCueName> cueNames;
    KLTArrayOf<ZWCueList> cueLists;
    KLTArrayOf<ZWMusicRecord> music;
    KLTArrayOf<ZWNamedTable7> namedTables;
    KLTArrayOf<ZWDuckingCategory> ducking;
    uint32_t namedValueWord;
    KLTArrayOf<ZWNamedValue> namedValues;
    KLTArrayOf<ZWStreamCueGroup> streamCues;
    // Not in the map data: the subtitle names and two sound settings the editor commits.
    KLTArrayOf<ZWSubtitleName> subtitles;
    ZWSoundSettings settings;
};

// Map-wide edge-reference record (uid table 47): 94 words, word 5 the presence word (1 once read).
struct ZWDirtSetting {
    uint32_t words[94];
};

// What a link record fetched of its three linked objects: a position and two axes (four floats
// each) per object, and 1 once captured.
struct ZWConstraintPlacements {
    Vec4 position[3];
    float words[3][8];
    uint32_t resolved;
};

// A link between things of the map (joint, rope, mover track, attachment), 98 words. The map data
// holds 47 of them; the rest are the runtime's.
struct ZWConstraint {
    uint32_t uid;
    uint32_t word1;
    uint32_t rectUid;      // the rectangle that holds the link
    uint32_t refUid[3];    // A, B, C; 0 or all bits set: none
    int32_t refTable[3];   // their uid tables
    Vec4 position;         // game units
    Vec4 axis1, axis2;
    float spin[3];         // movers: radians per full move about x, y, z
    uint32_t runtime1;
    uint32_t params[16];   // model assets 0 and 1, then param1..param14; for kind 10, params 4..6 (param3..param5)
                           // are three sound references
    uint32_t kind;
    uint32_t flags;
    float moveTime, startDelay, accelTime, decelTime, elapsed;  // seconds
    uint32_t savedRefs[3];  // the three reference uids as loaded
    ZWConstraintPlacements placements;  // stored placements of A, B, C
    int32_t arrivals;
    int32_t electricDirection;  // set by the graphs on ropes
    uint32_t runtime2[7];
    uint32_t tag;
};
static_assert(sizeof(ZWConstraint) == 98 * 4);

struct ZWPresetRef {
    uint32_t uid;
    uint32_t presetUid;
    int32_t presetIndex;
    uint32_t word;
    Vec4 position;
    Vec4 axisX, axisY;
    uint32_t words[4];
};

struct ZWZone {
    uint32_t uid;
    char name[kZWNameLength];
    KLTArrayOf<uint32_t> items;
};

struct ZWRegionName {
    char name[kZWNameLength];
    uint32_t rectUid;
    uint32_t word;
};

// The door record of an edge pair, rebuilt with the edges (map-wide array, one per door).
struct ZWEdgeDesc {
    uint32_t state;
    uint32_t word1;  // -1 after a rebuild
    int32_t region;  // -1 until a region is assigned
    int32_t edge;    // the lower-numbered edge of the pair
    int32_t firstRegionItem;
    uint32_t leafCount;  // 0..6
    uint32_t direction;  // 0..3
    Vec4 endCentre, startCentre;
    Vec4 leafPositions[6];
    float opening[6];  // 0 closed .. 1 open
    uint32_t words7a[7];
    uint32_t kind;   // 0..7, from the door asset's flags
    uint32_t flags;  // kZWDoor* bits
    uint32_t words11[11];
    uint32_t heldMask;  // leaves set aside, one bit per leaf
    uint32_t words7b[7];
    uint32_t timedState, timer;
    int32_t leafContent[6];      // content indices of the leaf objects, -1 none
    int32_t attachedContent[2];  // the two security units, -1 none
    uint32_t lastWord;
    float targetOpening[6];
    float doorParam0;       // the asset's first door parameter
    uint32_t closedMarker;  // 1 when the initial opening is 0
    float doorParams[10];
    uint32_t doorIds[2];
    uint32_t accessLevel;  // required access level of the player

    // Shut: flagged kZWDoorShut with no leaf held or open (openings ignored under 0x800).
    int IsShut() const;
};
using ZWDoor = ZWEdgeDesc;

constexpr uint32_t kZWDoorInUse = 0x1;
constexpr uint32_t kZWDoorShut = 0x40;
constexpr uint32_t kZWDoorRefused = 0x100;
constexpr uint32_t kZWDoorNoSecondParam = 0x200;
constexpr uint32_t kZWDoorIgnoreOpenings = 0x800;

// The shared empty asset record that an unresolved content item points at.
struct ZWAssetPart {
    uint32_t words[8];
};

constexpr int kZWAssetParts = 16;
// The variant table's rows: one per part set.
constexpr int kZWAssetTableRows = 2;

struct ZWAsset {
    char name[kZWNameLength];
    ZWAssetPart* parts[kZWAssetParts];
    uint32_t flags;       // low three bits: door kind
    // Asset word 67: bit 1 a carried body of the asset offers grab edges, bit 2 its content water volume lets
    // swimmers through (unless its kind blocks).
    uint32_t secondFlags;
    int32_t kind;         // 1..8 selects a kind list; other values none
    float size[3];        // model extents: width, height, depth; all 0 until a model is loaded
    float doorParams[10];
    const int32_t* variants;  // variant table, rows of variantWidth entries; null none
    int32_t variantWidth;
    int32_t variantCount;
    // Body values of objects made from the asset: mass, and for stored shapes their half
    // extents (metres) and two shape vectors. 0 until the asset's description is read.
    float mass;
    float shapeHalf[3];
    Vec4 shapeVectors[2];
    // Offset of the asset's packfile in the mounted packs, -1 when they do not hold it (0 until located).
    int32_t packfileOffset;
    // Trip-mine carriers: beams wanted (up to 8). Door and window parts: hit points.
    int32_t tripMineBeams;
    int32_t hitPoints;

    // Part slot 0..15, or the shared empty part when out of range or empty.
    const ZWAssetPart* GetPart(int slot) const;
    // Entry (column, row) of the variant table; 0 outside it or without one.
    int32_t GetTableEntry(int column, int row) const;
    // The name's file part: the text after its last backslash.
    const char* FileName() const;
};

struct ZWAssetGroup {
    uint32_t uid;
    char name[kZWNameLength];
    KLTArrayOf<ZWAsset> assets;
    int32_t baseIndex;  // added to a group-local asset index to number it over all groups
    KLTArrayOf<uint32_t> activeAssets;  // bit i of word i / 32: asset i is active
    uint32_t platforms;                 // the editor's platform word

    // Index of an asset record of this group by address, -1 when it is not one.
    int IndexOfAsset(const ZWAsset* asset) const;
    ZWAsset* GetAsset(int i) const { return assets.At(i); }
    // Asset index of the slot-th asset of the kind; -1 for kind outside 1..8, slot 0xFFFF/0xFFFE or out of range.
    int GetAssetIndexOfKind(int kind, int slot) const;
    // Number of assets of the asset's kind before it; -1 when it is not in the group.
    int GetKindOrdinal(int asset) const;
    // Index of the first asset whose file name equals name exactly; -1 when none.
    int FindAssetByName(const char* name) const;
};

extern const ZWAsset g_ZWEmptyAsset;
extern const ZWAssetPart g_ZWEmptyAssetPart;
