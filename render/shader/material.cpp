#include "render/shader/material.h"

#include <cmath>
#include <cstring>

#include "app/engine_frame.h"

std::atomic<uint32_t> RenderObjectIdCounter{1};

template <int N>
KLTextureLayer<N>::KLTextureLayer(KLMaterial* layerOwner) : owner(layerOwner) {
    for (int i = 0; i < N; ++i) {
        for (float& c : colours[i]) c = 1.0f;
        textures[i] = -1;
        parameters[i] = 0.0f;
        samplerSlots[i] = -1;
    }
}

template <int N>
void KLTextureLayer<N>::RaiseOwnerCounter() {
    if (owner) owner->Touch();
}

template <int N>
void KLTextureLayer<N>::SetTexture(int32_t handle) {
    if (textures[0] == handle) return;
    if (textures[0] == -1) {
        // The sampler list holds each slot once, so it never grows past N.
        bool listed = false;
        for (uint32_t i = 0; i < samplerCount && i < uint32_t(N); ++i) listed |= samplerSlots[i] == 0;
        if (!listed && samplerCount < uint32_t(N)) samplerSlots[samplerCount++] = 0;
    }
    textures[0] = handle;
    for (float& c : colours[0]) c = 1.0f;
    RaiseOwnerCounter();
}

template <int N>
int32_t KLTextureLayer<N>::AddSlot(int32_t handle) {
    RaiseOwnerCounter();
    if (samplerCount >= 1) return -1;
    for (int i = 0; i < N; ++i) {
        if (textures[i] != -1) continue;
        textures[i] = handle;
        for (float& c : colours[i]) c = 1.0f;
        samplerSlots[samplerCount++] = i;
        return i;
    }
    return -1;
}

template <int N>
void KLTextureLayer<N>::SetUvTransform(float offsetU, float offsetV, float scaleU, float scaleV) {
    RaiseOwnerCounter();
    uvTransform[0] = offsetU;
    uvTransform[1] = offsetV;
    uvTransform[2] = scaleU == 0.0f ? 1.0f : scaleU;
    uvTransform[3] = scaleV == 0.0f ? 1.0f : scaleV;
}

template struct KLTextureLayer<1>;
template struct KLTextureLayer<2>;
template struct KLTextureLayer<3>;

int32_t KLMaterialExtension::Release() {
    int32_t left = --refCount;
    if (left <= 0) delete this;
    return left;
}

void KLMaterialExtension::Touch() {
    if (owner) owner->Touch();
}

namespace {
float ExponentCode(float power) { return 10.0f * std::log2(power > 2.0f ? power : 2.0f); }
}  // namespace

uint32_t KLMaterial::NewId() { return RenderObjectIdCounter.fetch_add(1); }

KLMaterial::KLMaterial()
    : id(NewId()), specularExponentCode(ExponentCode(5.0f)), diffuse(this), specular(this), normal(this),
      emissive(this), reflection(this) {
    stepper.lastStepTime = EngineTimeCounter;
}

// Fields that are not carried over by a copy start as zero-filled storage holds them.
KLMaterial::KLMaterial(ZeroTag) : id(NewId()), specularExponentCode(0.0f) {
    specularPower = 0.0f;
    probeIndex = 0;
    memset(probePosition, 0, sizeof(probePosition));
    enabled = 0;
    alphaReference = 0;
    stepper.mode = 0;
}

KLMaterial::KLMaterial(const KLMaterial& other) : KLMaterial(ZeroTag{}) { CopyFrom(other); }

KLMaterial& KLMaterial::operator=(const KLMaterial& other) {
    if (this != &other) {
        id = NewId();
        CopyFrom(other);
    }
    return *this;
}

void KLMaterial::CopyFrom(const KLMaterial& other) {
    changeCounter = 0;
    userWord = other.userWord;
    specularPower = other.specularPower;
    specularExponentCode = other.specularExponentCode;
    specularStrength = other.specularStrength;
    memcpy(colour, other.colour, sizeof(colour));
    colourExtra = other.colourExtra;
    enabled = other.enabled;
    enabledExtra = other.enabledExtra;
    refractionDepth = other.refractionDepth;
    flipCulling = other.flipCulling;
    doubleSided = other.doubleSided;
    blendKind = other.blendKind;
    diffuse = other.diffuse;
    specular = other.specular;
    normal = other.normal;
    emissive = other.emissive;
    reflection = other.reflection;
    diffuse.owner = specular.owner = emissive.owner = this;
    normal.owner = this;
    reflection.owner = this;
}

KLMaterial::~KLMaterial() {
    for (KLMaterialExtension*& e : extensions) {
        if (!e) continue;
        if (e->owner == this) e->owner = nullptr;
        e->Release();
        e = nullptr;
    }
}

void KLMaterial::SetSpecularPower(float power) {
    specularPower = power;
    specularExponentCode = ExponentCode(power);
    ++changeCounter;
}

void KLMaterial::SetSpecularStrength(float strength) {
    specularStrength = strength;
    ++changeCounter;
}

void KLMaterial::SetEnvironmentStrength(float strength) {
    environmentStrength = strength;
    ++changeCounter;
}

void KLMaterial::SetBlendKind(int32_t kind) {
    if (blendKind == kind) return;
    blendKind = kind;
    ++changeCounter;
}

void KLMaterial::SetBlendMode(int32_t mode) {
    static const int32_t kKinds[6] = {kBlendOpaqueAlphaTest,      kBlendOneBitAlphaTest,  kBlendGlass,
                                      kBlendAlphaSelectiveColour, kBlendAdditiveForward, kBlendPremultipliedForward};
    if (mode < 1 || mode > 6) return;
    SetBlendKind(kKinds[mode - 1]);
}

void KLMaterial::SetDoubleSided() {
    if (doubleSided == 1) return;
    doubleSided = 1;
    ++changeCounter;
}

void KLMaterial::SetEnabled(int32_t on) {
    if (enabled == on) return;
    enabled = on;
    ++changeCounter;
}

void KLMaterial::SetGlossChannel() {
    glossChannel = 1;
    ++changeCounter;
}

void KLMaterial::SetProbe(uint32_t key, int32_t index) {
    if (probeKey == key && probeIndex == index) return;
    probeKey = key;
    probeIndex = index;
    ++changeCounter;
}

void KLMaterial::SetProbePosition(const float position[4]) {
    if (position[0] == probePosition[0] && position[1] == probePosition[1] && position[2] == probePosition[2])
        return;
    memcpy(probePosition, position, sizeof(probePosition));
    ++changeCounter;
}

void KLMaterial::SetColour(float r, float g, float b, float a) {
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    colour[3] = a;
    ++changeCounter;
}

void KLMaterial::SetColourBytes(uint8_t r, uint8_t g, uint8_t b) {
    colour[0] = r / 255.0f;
    colour[1] = g / 255.0f;
    colour[2] = b / 255.0f;
    colour[3] = 0.0f;
    changeCounter += 2;
}

void KLMaterial::SetLightMap(int32_t texture, const float uvBounds[4], float a, float b) {
    lightMap = texture;
    memcpy(lightMapUvBounds, uvBounds, sizeof(lightMapUvBounds));
    lightMapParameters[0] = a;
    lightMapParameters[1] = b - a;
    ++changeCounter;
}

void KLMaterial::ClearColourExtra() {
    colourExtra = 0.0f;
    ++changeCounter;
}

void KLMaterial::SetEnabledExtra(uint32_t value) {
    enabledExtra = value;
    ++changeCounter;
}

void KLMaterial::SetRefractionDepth(uint32_t value) {
    refractionDepth = value;
    ++changeCounter;
}

int KLMaterial::SetExtension(KLMaterialExtension* extension, int32_t slot) {
    if (slot < 0 || slot >= kMaterialExtensionSlots) return 0;
    KLMaterialExtension*& current = extensions[slot];
    if (current == extension) return 1;
    // Take the new reference first: the old and the new may share a last reference elsewhere.
    if (extension) {
        extension->owner = this;
        extension->AddRef();
    }
    KLMaterialExtension* old = current;
    current = extension;
    if (old) {
        // An extension still held by another material must not point back at this one.
        if (old->owner == this && old != extension) old->owner = nullptr;
        old->Release();
    }
    return 1;
}

KLMaterialExtension* KLMaterial::GetExtension(int32_t slot) const {
    return slot >= 0 && slot < kMaterialExtensionSlots ? extensions[slot] : nullptr;
}

void KLMaterial::GetLightMap(int32_t* texture, float uvBounds[4], float parameters[2]) const {
    if (texture) *texture = lightMap;
    if (uvBounds) memcpy(uvBounds, lightMapUvBounds, sizeof(lightMapUvBounds));
    if (parameters) memcpy(parameters, lightMapParameters, sizeof(lightMapParameters));
}
