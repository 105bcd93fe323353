#include "models/creator/character_creator.h"

#include "anim/bone.h"
#include "anim/limb_pass.h"
#include "anim/model_anim_states.h"
#include "anim/mixer.h"
#include "anim/skeleton.h"
#include "anim/skeleton_cache.h"
#include "app/core/console.h"
#include "app/core/engine_locks.h"

#include <cstring>

const CreatorChoiceRange kCreatorChoiceRanges[] = {
    {"shirt", &CreatorChoices::shirtVariant, 0, 1},
    {"waistcoatfront", &CreatorChoices::waistcoatFrontVariant, 0, 31},
    {"waistcoatback", &CreatorChoices::waistcoatBackVariant, 0, 7},
    {"trousers", &CreatorChoices::trousersVariant, 0, 1},
    {"shade", &CreatorChoices::skinShade, 0, 2},
    {"head", &CreatorChoices::headIndex, 0, 11},
    {"body", &CreatorChoices::bodyType, 0, 2},
    {"eyes", &CreatorChoices::eyeColour, 0, 2},
    {"beard", &CreatorChoices::beardStyle, 0, 5},
    {"beardcolour", &CreatorChoices::beardColour, 0, 3},
    {"hair", &CreatorChoices::hairStyle, 0, 7},
    {"haircolour", &CreatorChoices::hairColour, 0, 3},
    {"previoushair", &CreatorChoices::previousHairStyle, 0, 7},
    {"scar", &CreatorChoices::scarVariant, 0, 1},
    {"shirtcolour", &CreatorChoices::shirtColour, 0, 0xFFFFFF},
    {"patterncolour", &CreatorChoices::shirtPatternColour, 0, 0xFFFFFF},
    {"pattern", &CreatorChoices::shirtPattern, 0, 5},
    {"waistcoatfrontcolour", &CreatorChoices::waistcoatFrontColour, 0, 0xFFFFFF},
    {"waistcoatbackcolour", &CreatorChoices::waistcoatBackColour, 0, 0xFFFFFF},
    {"trouserscolour", &CreatorChoices::trousersColour, 0, 0xFFFFFF},
};
const int kCreatorChoiceRangeCount = int(sizeof kCreatorChoiceRanges / sizeof kCreatorChoiceRanges[0]);

const CreatorChoiceRange* FindCreatorChoice(const char* name) {
    if (!name) return nullptr;
    for (const CreatorChoiceRange& r : kCreatorChoiceRanges)
        if (std::strcmp(r.name, name) == 0) return &r;
    return nullptr;
}

void ClampCreatorChoices(CreatorChoices& c) {
    for (const CreatorChoiceRange& r : kCreatorChoiceRanges) {
        int32_t& v = c.*r.field;
        if (v < r.low) v = r.low;
        if (v > r.high) v = r.high;
    }
    auto unit = [](float& f) { f = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; };  // NaN goes to 0 as well
    for (float& f : c.faceSliders) unit(f);
    for (float& f : c.bodySliders) unit(f);
}

bool IsSafeCreatorPresetName(const std::string& name) {
    if (name.empty() || name.size() > 67) return false;
    for (char ch : name) {
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!letter && ch != '_' && ch != '-') return false;
    }
    return true;
}

bool SetCreatorPresetNames(CreatorChoices& c, const std::string& name, const std::string& hair) {
    if (!IsSafeCreatorPresetName(name) || (!hair.empty() && !IsSafeCreatorPresetName(hair))) return false;
    std::memset(c.presetName, 0, sizeof c.presetName);
    std::memset(c.presetHair, 0, sizeof c.presetHair);
    std::memcpy(c.presetName, name.data(), name.size());
    std::memcpy(c.presetHair, hair.data(), hair.size());
    return true;
}

std::string CreatorPresetBaseName(const char* name) {
    std::string b = name ? name : "";
    if (b.size() >= 3 && b.compare(b.size() - 3, 3, "_v2") == 0) b.resize(b.size() - 3);
    return b;
}

int32_t CreatorEyeSet(int32_t headIndex) {
    const int32_t set = headIndex / 3;
    return set >= 0 && set < 3 ? set : 0;
}

void CreatorWaistcoatBackColour(int32_t variant, float (&rgba)[4]) {
    static constexpr uint8_t kColours[8][3] = {{229, 246, 255}, {86, 212, 254}, {154, 255, 130}, {252, 229, 78},
                                               {255, 69, 244},  {255, 90, 58},  {255, 255, 255}, {255, 250, 108}};
    const int v = variant >= 1 && variant <= 7 ? variant : 0;
    for (int i = 0; i < 3; ++i) rgba[i] = float(kColours[v][i]) / 255.0f;
    rgba[3] = 0.0f;
}

namespace {
CreatorCommandTable g_commandTable;
}

void CharacterCreator::SetCommandTable(const CreatorCommandTable& table) { g_commandTable = table; }

CharacterCreator::CharacterCreator(uint32_t ownerWord, int32_t bodyInstance, std::shared_ptr<CreatorAssetSet> assets)
    : m_owner(ownerWord), m_body(bodyInstance), m_assets(assets ? std::move(assets) : std::make_shared<CreatorAssetSet>()) {}

void CharacterCreator::Post(int32_t code) {
    ScopedLock lock(m_lock);
    m_queue.push_back(code);
}

int32_t CharacterCreator::PeekCommand() {
    ScopedLock lock(m_lock);
    return m_queue.empty() ? 0 : m_queue.front();
}

void CharacterCreator::PopCommand() {
    ScopedLock lock(m_lock);
    if (!m_queue.empty()) m_queue.erase(m_queue.begin());
}

int32_t CharacterCreator::QueuedCount() {
    ScopedLock lock(m_lock);
    return int32_t(m_queue.size());
}

CreatorChoices CharacterCreator::GetChoices() {
    ScopedLock lock(m_lock);
    return m_choices;
}

void CharacterCreator::SetChoices(const CreatorChoices& choices) {
    ScopedLock lock(m_lock);
    m_choices = choices;
}

void CharacterCreator::SetPosition(float x, float y, float z) {
    ScopedLock lock(m_lock);
    m_position[0] = x;
    m_position[1] = y;
    m_position[2] = z;
}

void CharacterCreator::GetPosition(float (&out)[3]) {
    ScopedLock lock(m_lock);
    for (int i = 0; i < 3; ++i) out[i] = m_position[i];
}

std::vector<int32_t> CharacterCreator::TakeFinished() {
    ScopedLock lock(m_lock);
    std::vector<int32_t> out;
    out.swap(m_finished);
    return out;
}

int CharacterCreator::Update() {
    int ran = 0;
    for (;;) {
        int32_t code;
        CreatorChoices choices;
        {
            ScopedLock lock(m_lock);
            if (m_queue.empty()) return ran;
            code = m_queue.front();
            choices = m_choices;
        }
        // Until the base character exists the parts the other commands work on are not there.
        const bool runs = code >= 1 && code <= 28 && (m_setUp || code == kCreatorBuildBaseCharacter);
        ClampCreatorChoices(choices);
        const bool done = runs && Run(code, choices);
        {
            ScopedLock lock(m_lock);
            if (!m_queue.empty()) m_queue.erase(m_queue.begin());
            if (done) m_finished.push_back(code);
        }
        if (done) {
            ++ran;
            ConsolePrint("Creator: command %d done\n", code);
        }
        if (code == 0) return ran;
    }
}

bool CharacterCreator::Run(int32_t code, const CreatorChoices& c) {
    switch (code) {
    case kCreatorBuildBaseCharacter:
        LoadMorphSetFiles(m_assets->morphs);
        LoadCreatorSkeletons(m_assets->skeletons);
        SetUpTextures();
        if (!m_workingHead) m_workingHead = LoadCreatorSkeletonFile("CharCreate\\qbr2010\\white_base.csf");
        if (!m_workingBody) m_workingBody = LoadCreatorSkeletonFile("animations\\characterskeletons\\tq3_body.csf");
        if (g_commandTable.run) g_commandTable.run(*this, code, c);
        m_setUp = true;
        m_presetMode = false;
        return true;
    case kCreatorRebuildShape: {
        // The command's two passes, between the same two frames; the upload follows within the same hold.
        ScopedLock frame(GlobalFrameLock);
        RebuildShape(c);
        RebuildShape(c);
        if (g_commandTable.run) g_commandTable.run(*this, code, c);
        return true;
    }
    case kCreatorComposeWaistcoatBack:
        Compose(code, c);
        m_partColourVariant = c.waistcoatBackVariant;
        if (g_commandTable.run) g_commandTable.run(*this, code, c);
        return true;
    case kCreatorUseMorphHead:
        UseMorphHead(c);
        if (g_commandTable.run) g_commandTable.run(*this, code, c);
        return true;
    case kCreatorLoadPresetHead:
        LoadPresetHead(c);
        if (g_commandTable.run) g_commandTable.run(*this, code, c);
        return true;
    case 13: case 14: case 15: case 16: case 21: case 22: case 23: case 24:
        return false;
    default: {
        const bool composed = Compose(code, c);
        const bool table = g_commandTable.run && g_commandTable.run(*this, code, c);
        return composed || table;
    }
    }
}

void CharacterCreator::RebuildShape(const CreatorChoices& c) {
    // Nothing is shaped before the body has the runtime skeleton of its animation.
    KinCoreSkeleton* runtime = GetModelInstanceCoreSkeleton(m_body);
    if (!runtime) return;
    ApplySliderWeights(c.faceSliders, m_faceWeights);
    CreatorSkeletonSet& sk = m_assets->skeletons;
    // The body's bones first: they give the head offset the face parts follow. Body type 2 keeps the last offset.
    if ((c.bodyType == 0 || c.bodyType == 1) && sk.referenceBody && m_workingBody) {
        const KinCoreSkeleton* shapes[2] = {sk.bodyShapes[0].get(), sk.bodyShapes[1].get()};
        KinVector offset;
        if (!ShapeBodySkeleton(*sk.referenceBody, shapes, c.bodySliders, *m_workingBody, offset)) return;
        m_headOffset = {offset.x, offset.y, offset.z};
    }
    CreatorShapeInput in;
    in.tone = c.headIndex;
    in.hairStyle = c.hairStyle;
    in.bodyType = c.bodyType;
    in.presetMode = m_presetMode;
    in.bodySliders[0] = c.bodySliders[0];
    in.bodySliders[1] = c.bodySliders[1];
    in.headOffset = m_headOffset;
    RebuildShapeVertices(m_assets->morphs, in, m_faceWeights, m_shape);
    const int tone = c.headIndex >= 0 && c.headIndex < kCreatorTones ? c.headIndex : 0;
    if (sk.toneHeads[tone] && m_workingHead) {
        const KinCoreSkeleton* morphs[kCreatorMorphs];
        for (int j = 0; j < kCreatorMorphs; ++j) morphs[j] = sk.morphs[tone][j].get();
        const KinCoreSkeleton* preset = m_presetMode ? m_presetSkeleton.get() : nullptr;
        ShapeHeadSkeleton(*sk.toneHeads[tone], morphs, m_faceWeights, preset, *m_workingHead);
    }
    // The animation update reads the runtime skeleton every frame: it changes only between frames.
    ScopedLock frame(GlobalFrameLock);
    if (m_headMapFor != runtime && sk.toneHeads[0]) {
        m_headMap = MapCreatorHeadBones(*sk.toneHeads[0], *runtime);
        m_headMapFor = runtime;
    }
    WriteCreatorShapeToRuntime(m_workingHead.get(), m_headMap, m_workingBody.get(), *runtime);
    // The pose is taken again from the new bind pose. Not through the frame's pose update: that also places the
    // instance by its root motion, which would carry the figure to the origin.
    const ModelAnimIndex state = GetModelInstanceSkeletonIndex(m_body);
    ModelAnimState* s = GetModelAnimStateAt(state);
    if (!s || !s->model.mixer || !s->model.skeleton) return;
    for (int pass = 0; pass < 2; ++pass) {
        s->model.mixer->poseSkeleton(false);
        PoseCreatorModel(state);  // the limb pass over the new pose
    }
    // The drawing threads read the skin transforms several at once: they are made here, once.
    for (int32_t i = 0; i < s->model.skeleton->boneCount; ++i)
        if (KinBone* b = s->model.skeleton->bones[i]) {
            b->getSkinMatrix();
            b->getTranslationSkin();
        }
}

void CharacterCreator::LoadPresetHead(const CreatorChoices& c) {
    // The names were checked when they were set; one that is not safe for a file name loads nothing.
    const std::string name(c.presetName, strnlen(c.presetName, sizeof c.presetName));
    if (!IsSafeCreatorPresetName(name)) return;
    const std::string base = CreatorPresetBaseName(name.c_str());
    if (CreatorSkeleton s = LoadCreatorSkeletonFile(("charcreate\\presetheads\\" + base + ".csf").c_str())) {
        m_presetSkeleton = std::move(s);
        // The preset's head, eye, teeth, tongue and hair models are the assembly's; it sets preset mode when all
        // six loaded.
        if (g_commandTable.loadPresetParts) g_commandTable.loadPresetParts(*this, c);
    }
    ComposeLayerFromFile("charcreate\\presetheads\\bodytextures\\" + base + "_hand.jpg", 0);
    ComposeLayerFromFile("charcreate\\presetheads\\bodytextures\\" + base + "_arm.jpg", 1);
    RebuildShape(c);
}

void CharacterCreator::UseMorphHead(const CreatorChoices& c) {
    m_presetMode = false;
    RebuildShape(c);
    Compose(kCreatorComposeArm, c);
    Compose(kCreatorComposeHand, c);
}
