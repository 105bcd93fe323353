#pragma once
// Scene files (".ngf"): a header and a flat chain of tagged records, each handed to the handler registered under
// its three-letter tag. A loaded scene is an entry of a table of 128 that lists its models, textures, fonts,
// strings, data blocks, sounds, effects and particle systems, by index or by group.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "models/instances/model_instance_table.h"

constexpr uint32_t kSceneFileMagic = 0x0046534B;   // "KSF\0"
constexpr uint32_t kSceneBlockMarker = 0x004B4C4B;  // "KLK\0"
constexpr uint32_t kSceneRecordHeaderBytes = 72;
constexpr uint32_t kSceneHeaderBytes = 20;
constexpr uint8_t kSceneNameKey = 0x5A;
constexpr int32_t kMaxScenes = 128;
constexpr int32_t kMaxSceneItems = 1024;
constexpr int32_t kSceneGroups = 32;
constexpr int32_t kMaxSceneStringTables = 8;
constexpr int32_t kMaxSceneDataBlocks = 64;
constexpr int32_t kMaxSceneFonts = 16;
constexpr int32_t kMaxSceneSounds = 16;
constexpr int32_t kMaxSceneHandlers = 32;
constexpr int32_t kMaxArcs = 32;
constexpr uint32_t kSceneMeshMagic = 0x4853454D;  // "MESH": a scene mesh payload (not a packed model)
constexpr uint32_t kMaxSceneMeshBones = 256;

struct SceneRecordHeader {
    uint32_t marker = 0, tag = 0, totalSize = 0, payloadSize = 0, reference = 0, word20 = 0;
    uint16_t textureValue = 0, group = 0;
    uint32_t recordFlags = 0;
    char name[32] = {};
    uint32_t value = 0, modelFlags = 0;
};

struct SceneGroup {
    int32_t firstTexture = 0, firstTextureIndex = -1, textureCount = 0;
    ModelInstanceHandle firstModel = 0;
    int32_t firstModelIndex = -1, modelCount = 0;
};

struct SceneStringTable {
    std::vector<char> text;        // the strings' bytes
    std::vector<int32_t> offsets;  // per string number, into text; -1 none
};

struct SceneRecord {
    int32_t id = 0;
    ModelInstanceHandle firstModel = 0;
    int32_t modelCount = 0;
    int32_t firstTexture = 0, textureCount = 0;
    int32_t firstOccluder = 0;
    uint32_t fileSize = 0, bytesRead = 0, bytesProcessed = 0, recordsRead = 0, recordsHandled = 0;
    uint32_t flags = 0;
    std::vector<SceneStringTable> strings;
    SceneGroup groups[kSceneGroups];
    std::vector<std::vector<uint8_t>> dataBlocks;
    std::vector<int32_t> fonts;
    char name[64] = {};
    int32_t firstEffect = 0, effectCount = 0;
    int32_t soundsCleared = 0;
    std::vector<int32_t> sounds;
    int32_t firstParticleSystem = 0, particleSystemCount = 0;
    std::vector<int32_t> particleSystems;  // registered here, destroyed on release (last first)
    std::vector<ModelInstanceHandle> models;
    std::vector<int32_t> textures;
    // One per skeleton record in file order: the animation set it made (0 when it did not load). A record's
    // reference r names set r.
    std::vector<int32_t> animationSets;
    uint32_t released = 0;
    bool inUse = false;
};

using SceneRecordHandler = int32_t (*)(const SceneRecordHeader& header, const uint8_t* payload, SceneRecord& scene);
using SceneProgressCallback = void (*)(const SceneRecord& scene);

// The particle emitter of an arc's sparks: at the arc's start, pointing from its end to its start, sized from the
// arc's length L.
struct ArcSparkEmitter {
    int32_t texture = 0;
    Vec4 position = {};
    Vec4 direction = {};
    float sizes[2] = {};   // L x 0.0005, and that x 1.5
    float spread[2] = {};  // L x 0.015, and that x 1.5
    float angles[2] = {-90.0f, 90.0f};
    int32_t particles = 100;
    float gravity = -10.0f;
    uint32_t colours[2] = {0xFFFFC080u, 0x80FFC080u};
};

// Services of other subsystems that scene records feed; each is null until its owner installs it, and a record
// whose service is missing is skipped with its effect.
struct SceneServices {
    // A skeleton record becomes an animation set: its non-zero id, or 0. The image is the loader's until the
    // call returns.
    int32_t (*loadSkeleton)(const char* name, const uint8_t* data, size_t size) = nullptr;
    // An animation record joins the set loadSkeleton gave (0: the record names no set).
    int32_t (*loadAnimation)(const char* name, const uint8_t* data, size_t size, uint32_t animationSet) = nullptr;
    // Marks the set used, links it with the instance and starts the instance's animation.
    int32_t (*bindAnimationSet)(ModelInstanceHandle handle, uint32_t animationSet) = nullptr;
    // A particle system from its texture and description (at most 460 bytes), scaled by the model scale; the id,
    // or 0. previous chains it to the system before it in the same record.
    int32_t (*registerParticleSystem)(int32_t texture, const uint8_t* description, size_t size, float modelScale,
                                      int32_t previous, uint32_t tag) = nullptr;
    void (*attachParticleSystem)(int32_t system, ModelInstanceHandle handle, const Vec4& position, const Vec4& a,
                                 const Vec4& b, const Vec4& c, uint32_t value) = nullptr;
    void (*destroyParticleSystem)(int32_t system) = nullptr;
    int32_t (*registerOccluder)(const uint8_t* record, size_t size) = nullptr;  // the occluder's index, or 0
    int32_t (*registerSceneEffect)(const uint8_t* record, size_t size) = nullptr;  // the effect's id, or 0
    int32_t (*attachFlarePoint)(ModelInstanceHandle handle, const Vec4& position, const Vec4& colour, float size,
                                const uint32_t words[3], float value, uint32_t textureKey) = nullptr;
    int32_t (*registerArcSparks)(const ArcSparkEmitter& emitter) = nullptr;  // the emitter's id, or 0
    bool ignoreSceneEffects = false;  // the renderer's switch that turns effect records off
};
SceneServices& GetSceneServices();

// Set while a load runs.
extern int32_t g_SceneLoading;
extern SceneRecord* g_CurrentScene;
extern char g_CurrentSceneName[64];

// 1 when the scene loaded (it becomes the current scene); 0 otherwise. The file opened is the name with its last
// four characters replaced by ".ngf".
int32_t NgfSceneLoader(const char* fileName, SceneRecord** out);
int32_t ReleaseScene(SceneRecord* scene);
ModelInstanceHandle GetSceneModel(int32_t group, int32_t index, const SceneRecord* scene);
int32_t GetSceneTexture(int32_t group, int32_t index, const SceneRecord* scene);
// The string, or "@N" when the table has no such string.
const char* GetSceneString(const SceneRecord* scene, int32_t number, int32_t table);
int32_t RegisterSceneRecordHandler(uint32_t tag, SceneRecordHandler handler, int32_t replace);
void SetSceneProgressCallback(SceneProgressCallback callback);
// Summed handler time of the tag in the last load, in engine-time ticks; -1 for a tag without a handler.
int64_t GetSceneHandlerTime(uint32_t tag);
SceneRecord* GetSceneByIndex(int32_t index);
int32_t GetSceneCount();
// Releases every scene and forgets the table (tests, shutdown).
void ResetSceneTable();

uint32_t PackRgb24(uint8_t r, uint8_t g, uint8_t b);
constexpr uint32_t SceneTag(const char (&t)[4]) {
    return uint32_t(uint8_t(t[0])) | (uint32_t(uint8_t(t[1])) << 8) | (uint32_t(uint8_t(t[2])) << 16);
}
void ScrambleSceneName(char name[32]);
void UnscrambleSceneName(char name[32]);

// Electric arcs: a pool of 32.
struct ElectricArc {
    uint32_t flags = 0;  // 0x1 in use, 0x2 from a scene, 0x8 sparks, 0x10 texture A, 0x20 texture B, 0x40/0x80 ends
    uint32_t value = 0;
    int32_t texture = 0, textureA = 0, textureB = 0, sparks = 0, sparkEmitter = 0;
    Vec4 start = {}, end = {};
    Vec4 control[2] = {};
    ModelInstanceHandle endModel[2] = {};
    uint32_t endWord[2] = {};
    Vec4 endPoint[2] = {};
};
int32_t AllocateArc();  // 1-based index, 0 when all are used
void SetupArc(uint32_t value, int32_t texture, int32_t arc, float sx, float sy, float sz, float sw, float ex, float ey,
              float ez, float ew);
void SetArcSparks(int32_t texture, int32_t arc, int32_t on);
void SetArcTextureA(int32_t arc, int32_t texture);
void SetArcTextureB(int32_t arc, int32_t texture);
void AttachArcEnd(int32_t arc, int32_t end, ModelInstanceHandle handle, uint32_t word, const Vec4& point);
ElectricArc* GetArc(int32_t arc);
void ResetArcs();

