#pragma once
// One customisable figure: its choices and sliders, and the numbered command queue that the map's model builder
// thread drains. The queue has its own lock, never held while a command runs; the choices a command reads are the
// ones set when it starts, copied under the same lock, so a client may keep setting them from its own thread.
#include "app/core/sync.h"
#include "models/creator/creator_assembly.h"
#include "models/creator/creator_textures.h"
#include "models/creator/morph_targets.h"
#include "models/creator/skeleton_shaping.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum CreatorCommand : int32_t {
    kCreatorRebuildShape = 1,
    kCreatorComposeHead = 2,
    kCreatorComposeScar = 3,
    kCreatorComposeEyes = 4,
    kCreatorComposeArm = 5,
    kCreatorComposeHand = 6,
    kCreatorComposeHair = 7,
    kCreatorSwapHairModel = 8,
    kCreatorComposeShirt = 9,
    kCreatorComposeWaistcoatFront = 10,
    kCreatorComposeWaistcoatBack = 11,
    kCreatorComposeTrousers = 12,
    kCreatorTintShirt = 17,
    kCreatorTintWaistcoatFront = 18,
    kCreatorTintWaistcoatBack = 19,
    kCreatorTintTrousers = 20,
    kCreatorSetBodyType = 25,
    kCreatorBuildBaseCharacter = 26,
    kCreatorUseMorphHead = 27,
    kCreatorLoadPresetHead = 28,
};

// The figure's choices; the ranges are the kit's (see kCreatorChoiceRanges).
struct CreatorChoices {
    int32_t shirtVariant = 0, waistcoatFrontVariant = 0, waistcoatBackVariant = 0, trousersVariant = 0;
    int32_t skinShade = 0;  // 0 normal, 1 lighter, 2 darker
    int32_t headIndex = 0;  // tone of the morphs (0..3) and head and limb images (0..11)
    int32_t bodyType = 0;   // 0 shirt, 1 polo, 2 referee
    int32_t eyeColour = 0;  // 0 green, 1 brown, 2 blue
    int32_t beardStyle = 0, beardColour = 0;
    int32_t hairStyle = 0, hairColour = 0, previousHairStyle = 0;
    int32_t scarVariant = 0;
    int32_t shirtColour = 0xFFFFFF, shirtPatternColour = 0xFFFFFF, shirtPattern = 0;
    int32_t waistcoatFrontColour = 0xFFFFFF, waistcoatBackColour = 0xFFFFFF, trousersColour = 0xFFFFFF;
    float faceSliders[kCreatorFaceSliders] = {};
    float bodySliders[2] = {};  // fat, tall
    // The preset head's name and its hair model's (empty: none); only names IsSafeCreatorPresetName accepts.
    char presetName[68] = {};
    char presetHair[68] = {};
};

// A preset or hair name that may be formatted into a file name: 1 to 67 letters, digits, '_' or '-'.
bool IsSafeCreatorPresetName(const std::string& name);
// Stores the preset names into the choices; false, nothing changed, for a name that is not safe.
bool SetCreatorPresetNames(CreatorChoices& choices, const std::string& name, const std::string& hair);
// The preset's base name: the name without a final "_v2".
std::string CreatorPresetBaseName(const char* name);

// A choice by its client name with its field and range.
struct CreatorChoiceRange {
    const char* name;
    int32_t CreatorChoices::*field;
    int32_t low, high;
};
extern const CreatorChoiceRange kCreatorChoiceRanges[];
extern const int kCreatorChoiceRangeCount;
const CreatorChoiceRange* FindCreatorChoice(const char* name);
// Every choice brought into its range (values of the image and model tables).
void ClampCreatorChoices(CreatorChoices& c);

// The eye image set of a head index: head / 3 below 3, else 0.
int32_t CreatorEyeSet(int32_t headIndex);
// The body's part-7 colour after the waistcoat back is composed, bytes over 255, fourth 0.
void CreatorWaistcoatBackColour(int32_t variant, float (&rgba)[4]);

class CharacterCreator;

// What every creator of one kit shares: its morph targets and skeletons, filled by the first base build.
struct CreatorAssetSet {
    CreatorMorphSet morphs;
    CreatorSkeletonSet skeletons;
    int32_t layerSide[kCreatorLayers] = {};       // from the layer's set-up image; 0: the layer is not composed
    VLBaseTexture* workTexture[kCreatorLayers] = {};
    bool texturesSetUp = false;

    CreatorAssetSet() = default;
    CreatorAssetSet(const CreatorAssetSet&) = delete;
    CreatorAssetSet& operator=(const CreatorAssetSet&) = delete;
    ~CreatorAssetSet();  // releases the work textures
};

// What the commands do beyond the queue: each returns true when it ran its work. Filled by the assembly; a null
// entry runs nothing.
struct CreatorCommandTable {
    bool (*run)(CharacterCreator& creator, int32_t code, const CreatorChoices& choices) = nullptr;
    // The preset head's part models, once its skeleton loaded (before its hand and arm are composed).
    void (*loadPresetParts)(CharacterCreator& creator, const CreatorChoices& choices) = nullptr;
};

class CharacterCreator {
public:
    CharacterCreator(uint32_t ownerWord, int32_t bodyInstance, std::shared_ptr<CreatorAssetSet> assets);
    ~CharacterCreator();  // releases the layers' texture-table entries
    CharacterCreator(const CharacterCreator&) = delete;
    CharacterCreator& operator=(const CharacterCreator&) = delete;

    // Runs queued commands until the queue is empty or its first entry is 0 (removed, the rest left for the next
    // call). Before the base character is built every other command is removed without effect. Returns the number
    // of commands run. Called only on the model builder thread.
    int Update();

    void Post(int32_t code);
    int32_t PeekCommand();
    void PopCommand();
    int32_t QueuedCount();

    // The client's side: choices and sliders are copied into the creator under its lock.
    CreatorChoices GetChoices();
    void SetChoices(const CreatorChoices& choices);
    // Where the body is placed (game units); read by the assembly when it places the body.
    void SetPosition(float x, float y, float z);
    void GetPosition(float (&out)[3]);

    // Each run command's code, in order, for the console's report; drained by the client.
    std::vector<int32_t> TakeFinished();

    bool IsSetUp() const { return m_setUp; }
    uint32_t OwnerWord() const { return m_owner; }
    int32_t BodyInstance() const { return m_body; }
    // The figure's instances; the attached list changes only under the global frame lock.
    CreatorFigure& Figure() { return m_figure; }
    // The client's body instance, made before the base build runs.
    void SetBodyInstance(int32_t handle) { m_body = handle; }
    const float (&FaceWeights() const)[kCreatorMorphs] { return m_faceWeights; }
    const CreatorShapeVertices& ShapeVertices() const { return m_shape; }
    CreatorAssetSet& Assets() { return *m_assets; }
    // The creator's own skeletons: the working head and body skeletons the shape is written into.
    CreatorSkeleton& WorkingHead() { return m_workingHead; }
    CreatorSkeleton& WorkingBody() { return m_workingBody; }
    const KinCoreSkeleton* PresetSkeleton() const { return m_presetSkeleton.get(); }
    bool PresetMode() const { return m_presetMode; }
    void SetPresetMode(bool on) { m_presetMode = on; }
    MorphOffset HeadOffset() const { return m_headOffset; }
    void SetHeadOffset(const MorphOffset& o) { m_headOffset = o; }
    int32_t LastPartColourVariant() const { return m_partColourVariant; }
    // The texture-table entry showing a layer; 0 before the base build.
    int32_t LayerHandle(int layer) const { return layer >= 0 && layer < kCreatorLayers ? m_layerHandle[layer] : 0; }
    // Compositions of layers that reached their entry.
    int32_t LayersSwapped() const { return m_layersSwapped; }

    // Table the assembly fills; tests may set their own.
    static void SetCommandTable(const CreatorCommandTable& table);

    // The shape of the figure from the choices and sliders: vertices into ShapeVertices, bones into the working
    // skeletons and the body's runtime skeleton (under the global frame lock). Nothing before the body has one.
    void RebuildShape(const CreatorChoices& choices);
    // The runtime bone of each bone of the tone-0 head skeleton (-1 none), built on the first rebuild.
    const std::vector<int32_t>& HeadBoneMap() const { return m_headMap; }

private:
    bool Run(int32_t code, const CreatorChoices& choices);
    void SetUpTextures();
    // The compose and tint commands; true when the code is one of them.
    bool Compose(int32_t code, const CreatorChoices& choices);
    void ComposeLayerFrom(int layer, const CreatorLayerImage& image);
    void ComposeLayerFromFile(const std::string& path, int layer);
    void LoadPresetHead(const CreatorChoices& choices);
    void UseMorphHead(const CreatorChoices& choices);

    CriticalSection m_lock;  // the queue, the shared choices and the finished list
    std::vector<int32_t> m_queue;
    std::vector<int32_t> m_finished;
    CreatorChoices m_choices;
    float m_position[3] = {};

    uint32_t m_owner;
    int32_t m_body;
    std::shared_ptr<CreatorAssetSet> m_assets;
    CreatorSkeleton m_workingHead, m_workingBody, m_presetSkeleton;
    bool m_setUp = false;
    bool m_presetMode = false;
    float m_faceWeights[kCreatorMorphs] = {};
    MorphOffset m_headOffset{};
    std::vector<int32_t> m_headMap;
    const KinCoreSkeleton* m_headMapFor = nullptr;
    CreatorShapeVertices m_shape;
    CreatorFigure m_figure;
    int32_t m_partColourVariant = -1;
    int32_t m_layerHandle[kCreatorLayers] = {};
    int32_t m_layersSwapped = 0;
};
