// The creator's layer commands: the images each one loads, composed into the layer's pixels and shown through the
// layer's texture-table entry.
#include "models/creator/character_creator.h"

#include "app/core/engine_locks.h"
#include "models/creator/creator_textures.h"
#include "models/images/jpeg_images.h"
#include "render/deferred_objects.h"
#include "render/texture_table.h"

namespace {

// An image of the kit read for one composition; empty when it is not there.
std::vector<uint8_t> Load(int kind, int index, int sub) {
    JpegImageSlot slot;
    const std::string path = CreatorJpegPath(kind, index, sub);
    if (!path.empty()) ReadFileToSlot(path.c_str(), slot);
    return std::move(slot.bytes);
}

}  // namespace

CreatorAssetSet::~CreatorAssetSet() {
    for (VLBaseTexture*& t : workTexture)
        if (t) {
            t->Release();
            t = nullptr;
        }
}

CharacterCreator::~CharacterCreator() {
    for (int32_t& h : m_layerHandle)
        if (h > 0) {
            ScopedLock frame(GlobalFrameLock);
            KLTextureManager::Release(h);
            h = 0;
        }
}

void CharacterCreator::SetUpTextures() {
    {
        ScopedLock frame(GlobalFrameLock);
        for (int layer : kCreatorLayerOrder)
            if (!m_layerHandle[layer]) m_layerHandle[layer] = KLTextureManager::AllocateEntry();
    }
    CreatorAssetSet& a = *m_assets;
    if (a.texturesSetUp) return;
    for (int layer : kCreatorLayerOrder) {
        JpegImageSlot slot;
        int32_t w = 0, h = 0, components = 0;
        const std::string path = CreatorLayerSetupPath(layer);
        if (ReadFileToSlot(path.c_str(), slot) && DecodeJpegInfo(slot.bytes.data(), slot.bytes.size(), w, h, components) &&
            w == h && IsPowerOfTwo(w) && w <= 4096)
            a.layerSide[layer] = w;
    }
    for (int layer = 0; layer < kCreatorLayers; ++layer)
        if (a.layerSide[layer] && !a.workTexture[layer]) a.workTexture[layer] = CreateCreatorWorkTexture(a.layerSide[layer]);
    a.texturesSetUp = true;
}

void CharacterCreator::ComposeLayerFrom(int layer, const CreatorLayerImage& image) {
    CreatorAssetSet& a = *m_assets;
    const int32_t side = a.layerSide[layer];
    if (!side || !a.workTexture[layer]) return;
    std::vector<uint8_t> pixels;
    const int32_t levels = ComposeLayerPixels(image, side, pixels);
    // A failed decode leaves the entry showing what it showed.
    if (levels > 0 && UploadAndSwapCreatorLayer(m_layerHandle[layer], a.workTexture[layer], pixels.data(), side, levels))
        ++m_layersSwapped;
}

void CharacterCreator::ComposeLayerFromFile(const std::string& path, int layer) {
    JpegImageSlot slot;
    ReadFileToSlot(path.c_str(), slot);
    CreatorLayerImage image;
    image.colour = &slot.bytes;
    ComposeLayerFrom(layer, image);
}

bool CharacterCreator::Compose(int32_t code, const CreatorChoices& c) {
    CreatorLayerImage image;
    std::vector<uint8_t> colour, mask;
    auto plain = [&](int layer, int kind, int index, int sub) {
        colour = Load(kind, index, sub);
        image.colour = &colour;
        ComposeLayerFrom(layer, image);
    };
    auto tinted = [&](int layer, int kind, int32_t rgb) {
        colour = Load(kind, 1, 0);
        image.colour = &colour;
        image.tint = true;
        image.colour1 = uint32_t(rgb);
        ComposeLayerFrom(layer, image);
    };
    switch (code) {
    case kCreatorComposeHead: {
        CreatorAssetSet& a = *m_assets;
        const int32_t side = a.layerSide[2];
        if (!side || !a.workTexture[2]) return true;
        const std::vector<uint8_t> head = Load(1, c.headIndex, c.skinShade);
        std::vector<uint8_t> beard, beardMask;
        if (c.beardStyle > 0) {
            beard = Load(13, c.beardStyle, c.beardColour);
            beardMask = Load(12, c.beardStyle, 0);
        }
        std::vector<uint8_t> pixels;
        const int32_t levels =
            ComposeHeadPixels(head, c.beardStyle > 0 ? &beard : nullptr, c.beardStyle > 0 ? &beardMask : nullptr, side, pixels);
        if (levels > 0 && UploadAndSwapCreatorLayer(m_layerHandle[2], a.workTexture[2], pixels.data(), side, levels))
            ++m_layersSwapped;
        return true;
    }
    case kCreatorComposeScar: plain(13, 15, c.scarVariant, 0); return true;
    case kCreatorComposeEyes: plain(3, 9, CreatorEyeSet(c.headIndex), c.eyeColour); return true;
    case kCreatorComposeArm: plain(1, 2, c.headIndex, c.skinShade); return true;
    case kCreatorComposeHand: plain(0, 3, c.headIndex, c.skinShade); return true;
    case kCreatorComposeHair:
        colour = Load(11, c.hairStyle, c.hairColour);
        mask = Load(10, c.hairStyle, 0);
        image.colour = &colour;
        image.mask = &mask;
        ComposeLayerFrom(4, image);
        return true;
    case kCreatorComposeShirt: plain(5, c.bodyType == 1 ? 4 : 5, c.shirtVariant, 0); return true;
    case kCreatorComposeWaistcoatFront: plain(6, 6, c.waistcoatFrontVariant, 0); return true;
    case kCreatorComposeWaistcoatBack: plain(7, 7, c.waistcoatBackVariant, 0); return true;
    case kCreatorComposeTrousers: plain(8, 8, c.trousersVariant, 0); return true;
    case kCreatorTintShirt:
        if (c.bodyType == 0 && c.shirtPattern > 0) {
            colour = Load(5, 1, 0);
            mask = Load(14, c.shirtPattern - 1, 0);
            image.colour = &colour;
            image.mask = &mask;
            image.twoColour = true;
            image.colour1 = uint32_t(c.shirtColour);
            image.colour2 = uint32_t(c.shirtPatternColour);
            ComposeLayerFrom(5, image);
        } else {
            tinted(5, c.bodyType == 0 ? 5 : 4, c.shirtColour);
        }
        return true;
    case kCreatorTintWaistcoatFront: tinted(6, 6, c.waistcoatFrontColour); return true;
    case kCreatorTintWaistcoatBack: tinted(7, 7, c.waistcoatBackColour); return true;
    case kCreatorTintTrousers: tinted(8, 8, c.trousersColour); return true;
    default: return false;
    }
}
