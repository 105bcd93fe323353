#include <cstdio>
#include <cstring>

#include "app/core/random.h"
#include "game/dev_files.h"
#include "models/characters/character_loading.h"

namespace {

// One base model set: its folder and the file of each slot (null: none).
struct BaseModelSet {
    int32_t kind;
    int32_t variant;
    const char* folder;
    const char* files[kCharacterPartSlots];
};

const BaseModelSet kBaseSets[] = {
    {2, 0, "models\\characters\\Cindrals\\",
     {"models\\characters\\Cindrals\\CG1_FEET01", "models\\characters\\Cindrals\\CG1_HEAD01",
      "models\\characters\\Cindrals\\CG1_FACECOVER01", "models\\characters\\Cindrals\\CG1_ARMS01", nullptr, nullptr,
      "models\\characters\\Cindrals\\CG1_EYES01"}},
    {2, 1, "models\\Characters\\LightCindral", {"models\\Characters\\LightCindral\\cindr_body_tshirt"}},
    {2, 2, "models\\characters\\Team_Leader\\",
     {"models\\characters\\Team_Leader\\CG1_FEET01", "models\\characters\\Team_Leader\\CG1_HEAD01", nullptr,
      "models\\characters\\Team_Leader\\CG1_ARMS01", nullptr, nullptr, "models\\characters\\Team_Leader\\CG1_EYES01"}},
    {4, 0, "models\\Characters\\Engineer\\",
     {"models\\Characters\\Engineer\\engineer_body", "models\\Characters\\Engineer\\engineer_head"}},
    {4, 1, "models\\Characters\\Engineer\\",
     {"models\\Characters\\Engineer\\engineer_body", "models\\Characters\\Engineer\\engineer_head_2"}},
    {4, 2, "models\\Characters\\Engineer\\",
     {"models\\Characters\\Engineer\\engineer_body", "models\\Characters\\Engineer\\drusk_head"}},
    {4, 3, "models\\Characters\\Hazmat\\", {"models\\Characters\\Hazmat\\hazmat"}},
    {5, 0, "models\\Characters\\PYRA\\", {"models\\Characters\\PYRA\\PyraTest"}},
    {7, 0, "models\\Characters\\Dovra\\",
     {"models\\Characters\\Dovra\\Dovra_Body", "models\\Characters\\Dovra\\Dovra_Hair", "models\\Characters\\Dovra\\Dovra_Head"}},
    {7, 1, "models\\Characters\\Cassine\\",
     {"models\\Characters\\Cassine\\CASSINE_BODY", "models\\Characters\\Cassine\\CASSINE_HAIR",
      "models\\Characters\\Cassine\\CASSINE_HEAD", "models\\Characters\\Cassine\\CASSINE_HANDS",
      "models\\Characters\\Cassine\\CASSINE_BAG", nullptr, "models\\Characters\\Cassine\\EYES"}},
    {7, 2, "models\\Characters\\pobbin\\",
     {"models\\Characters\\pobbin\\POBBIN_BODY", nullptr, "models\\Characters\\pobbin\\POBBIN_HEAD", nullptr, nullptr,
      nullptr, "models\\Characters\\pobbin\\POBBIN_EYES"}},
    {7, 3, "models\\Characters\\chief_quillfort\\",
     {"models\\Characters\\chief_quillfort\\chief_body", "models\\Characters\\chief_quillfort\\chief_HEAD",
      "models\\Characters\\chief_quillfort\\chief_HAIR"}},
    {8, 0, "models\\Characters\\robot\\", {"models\\Characters\\robot\\RobotArm"}},
    {9, 0, "models\\Characters\\PYRAHead\\",
     {"models\\Characters\\PYRAHead\\main_body", "models\\Characters\\PYRAHead\\connecting_arm",
      "models\\Characters\\PYRAHead\\target", "models\\Characters\\PYRAHead\\weapon", "models\\Characters\\PYRAHead\\panels"}},
};

int32_t LoadOne(const char* name) { return name && g_CharacterLoaderServices.loadModel ? g_CharacterLoaderServices.loadModel(name, ModelLoadOptions()) : 0; }

void SetMaterialOptions(int32_t handle, int32_t a, int32_t b) {
    if (handle != 0 && g_CharacterLoaderServices.setPartMaterialOptions) g_CharacterLoaderServices.setPartMaterialOptions(handle, a, b);
}

// Loads the files of the set into handles (slot order); kinds without a set leave zeros.
void LoadBaseModels(int32_t kind, int32_t variant, int32_t handles[kCharacterPartSlots]) {
    char folder[256], file[256];
    if (kind == 3 && variant >= 0 && variant <= 9) {
        const bool man = variant <= 4;
        const int n = man ? variant + 1 : variant - 4;
        const char* who = man ? "cs_man" : "cs_woman";
        std::snprintf(folder, sizeof folder, "models\\Characters\\Passengers_Hi\\%s_%02i\\", who, n);
        std::snprintf(file, sizeof file, "models\\Characters\\Passengers_Hi\\%s_%02i\\%s_%02i", who, n, who, n);
        if (g_CharacterLoaderServices.setModelFolder) g_CharacterLoaderServices.setModelFolder(folder);
        handles[kPartTorso] = LoadOne(file);
        return;
    }
    for (const BaseModelSet& set : kBaseSets) {
        if (set.kind != kind || set.variant != variant) continue;
        if (g_CharacterLoaderServices.setModelFolder) g_CharacterLoaderServices.setModelFolder(set.folder);
        for (int s = 0; s < kCharacterPartSlots; ++s) handles[s] = LoadOne(set.files[s]);
    }
    if (kind == 7 && variant == 0) {
        SetMaterialOptions(handles[kPartTorso], 1, 2);
        SetMaterialOptions(handles[kPartFace], 1, 2);
        SetMaterialOptions(handles[kPartHead], 1, 5);
    } else if (kind == 7 && variant == 3 && handles[kPartFace] != 0) {
        SetMaterialOptions(handles[kPartFace], 1, 2);
        SetMaterialOptions(handles[kPartHead], -1, 2);
    }
}

ModelSetEntry* EntryOf(CharacterLoader& loader, int32_t kind, int32_t variant) {
    if (kind < 0 || kind >= kModelKinds || variant < 0 || variant >= kModelVariants) return nullptr;
    return &loader.modelSets[kind][variant];
}

bool ListHas(const KLTArrayOf<int32_t>& list, int32_t h) {
    for (int i = 0; i < list.Count(); ++i)
        if (*list.At(i) == h) return true;
    return false;
}

int32_t RecordNumber(const CharacterLoader& loader, int32_t npc, int which) {
    return int32_t(NpcRecordWord(loader, npc, kNpcTextureVariantWord + which));
}

enum RecordNumberKind { kHeadNumber = 0, kBodyNumber, kTrousersNumber, kBootsNumber };

}  // namespace

uint32_t ModelLoadOptions() { return g_bDontReduceCharacters ? 0x1001u : 1u; }
uint32_t TextureLoadOptions() { return g_bDontReduceCharacters ? 0x1000u : 0u; }

int32_t JobRandomInt(CharacterLoader& loader, int32_t n) {
    loader.jobRandomState = RandomStep(loader.jobRandomState);
    if (n == -1) return int32_t(loader.jobRandomState);
    if (n > 0 && n < 65536) return int32_t((uint32_t(n) * (loader.jobRandomState & 0xFFFFu)) >> 16);
    return n > 0 ? int32_t(loader.jobRandomState % uint32_t(n)) : 0;
}

void LoadModelSet(int32_t kind, CharacterLoader& loader, int32_t variant) {
    ModelSetEntry* e = EntryOf(loader, kind, variant);
    if (!e) return;
    if (e->references > 0) {
        ++e->references;
        return;
    }
    e->handles.Free();
    int32_t handles[kCharacterPartSlots] = {};
    LoadBaseModels(kind, variant, handles);
    // The base models are what the characters' parts are cloned from, not drawn themselves: shown, each stood where
    // it was loaded, at the world's origin (room 1's corner). A clone starts hidden too; its part posing shows it
    // once its character is lent.
    for (int32_t h : handles) {
        if (h != 0 && g_CharacterLoaderServices.hideModel) g_CharacterLoaderServices.hideModel(h);
        e->handles.PushBack(h);
    }
    e->references = 1;
}

void ReleaseModelSet(int32_t kind, int32_t variant, CharacterLoader& loader) {
    ModelSetEntry* e = EntryOf(loader, kind, variant);
    if (!e) return;
    if (e->references >= 2) {
        --e->references;
        return;
    }
    for (int i = 0; i < e->handles.Count(); ++i) {
        const int32_t h = *e->handles.At(i);
        if (h != 0 && g_CharacterLoaderServices.deleteModel) g_CharacterLoaderServices.deleteModel(h);
    }
    e->handles.Free();
    if (e->references > 0) --e->references;
}

void CloneCharacterParts(CharacterLoader& loader, int32_t kind, int32_t, int32_t variant, int32_t out[kCharacterPartSlots]) {
    const ModelSetEntry* e = EntryOf(loader, kind, variant);
    for (int s = 0; s < kCharacterPartSlots; ++s) {
        const int32_t base = e && s < e->handles.Count() ? *e->handles.At(s) : 0;
        out[s] = base != 0 && g_CharacterLoaderServices.cloneModel ? g_CharacterLoaderServices.cloneModel(base, 1) : 0;
    }
}

int32_t SwapPartTexture(CharacterLoader& loader, int32_t handle, int32_t part, const char* format, int32_t number,
                        int32_t slot) {
    if (number == 0 || number == 1 || handle <= 0 || slot < 0 || slot >= kTextureSlots) return 0;
    const int32_t parts = g_CharacterLoaderServices.partCount ? g_CharacterLoaderServices.partCount(handle) : 0;
    if (part < 0 || part >= parts || !g_CharacterLoaderServices.partTexture || !g_CharacterLoaderServices.setPartTexture) return 0;
    const int32_t old = g_CharacterLoaderServices.partTexture(handle, part, slot);
    if (old == 0) return 0;
    char name[256];
    std::snprintf(name, sizeof name, format, number);
    const int32_t texture = g_CharacterLoaderServices.loadTexture ? g_CharacterLoaderServices.loadTexture(name, TextureLoadOptions()) : 0;
    if (texture == 0) return 0;
    int changed = 0;
    for (int p = 0; p < parts; ++p) {
        if (g_CharacterLoaderServices.partTexture(handle, p, slot) != old) continue;
        g_CharacterLoaderServices.setPartTexture(handle, p, slot, texture);
        ++changed;
    }
    if (changed == 0) {
        if (g_CharacterLoaderServices.releaseTexture) g_CharacterLoaderServices.releaseTexture(texture);
        return 0;
    }
    // One reference per part that took the texture: the release gives one back per part that shows it.
    for (int k = 1; k < changed; ++k)
        if (g_CharacterLoaderServices.loadTexture) g_CharacterLoaderServices.loadTexture(name, TextureLoadOptions());
    if (!ListHas(loader.variantTextures[slot], texture)) loader.variantTextures[slot].PushBack(texture);
    return texture;
}

void ReleaseSwappedTextures(int32_t handle, CharacterLoader& loader) {
    if (handle == 0 || !g_CharacterLoaderServices.partTexture) return;
    const int32_t parts = g_CharacterLoaderServices.partCount ? g_CharacterLoaderServices.partCount(handle) : 0;
    for (int p = 0; p < parts; ++p) {
        for (int slot = 0; slot < kTextureSlots; ++slot) {
            const int32_t texture = g_CharacterLoaderServices.partTexture(handle, p, slot);
            if (texture == 0) continue;
            KLTArrayOf<int32_t>& list = loader.variantTextures[slot];
            for (int i = list.Count() - 1; i >= 0; --i) {
                if (*list.At(i) != texture) continue;
                if (g_CharacterLoaderServices.releaseTexture) g_CharacterLoaderServices.releaseTexture(texture);
                if (!g_CharacterLoaderServices.textureHeld || !g_CharacterLoaderServices.textureHeld(texture)) list.RemoveAt(i);
                break;
            }
        }
    }
}

void ApplyTextureVariants(CharacterLoader& loader, int32_t kind, int32_t variant, int32_t npc,
                          const int32_t parts[kCharacterPartSlots]) {
    const int32_t torso = parts[kPartTorso];
    if (kind == 2 && (variant == 0 || variant == 2)) {
        const int32_t armour = JobRandomInt(loader, 4), trousers = JobRandomInt(loader, 4), boots = JobRandomInt(loader, 3);
        SwapPartTexture(loader, torso, 4, "models\\characters\\Cindrals\\Alternate\\Armour\\CG1_TORSOA_DIFF_%02i", armour, kTextureDiffuse);
        SwapPartTexture(loader, torso, 2, "models\\characters\\Cindrals\\Alternate\\Pants\\CG1_PANTS_DIFF_%02i", trousers, kTextureDiffuse);
        SwapPartTexture(loader, torso, 3, "models\\characters\\Cindrals\\Alternate\\Boots\\CG1_BOOTSA_DIFF_%02i", boots, kTextureDiffuse);
        const char kHeads[] = "models\\characters\\Cindrals\\Alternate\\Heads\\CG1C_HEAD_DIFF_%02i";
        if (variant == 2) {
            SwapPartTexture(loader, parts[kPartHead], 1, kHeads, JobRandomInt(loader, 11), kTextureDiffuse);
            return;
        }
        const char kScarf[] = "models\\characters\\Cindrals\\Alternate\\Scarf\\CG1_SCARFA_DIFF_%02i";
        const int32_t scarf = JobRandomInt(loader, 17);
        SwapPartTexture(loader, torso, 0, kScarf, scarf, kTextureDiffuse);
        SwapPartTexture(loader, parts[kPartHead], 0, kHeads, JobRandomInt(loader, 11), kTextureDiffuse);
        SwapPartTexture(loader, parts[kPartFace], 0, kScarf, scarf, kTextureDiffuse);
        return;
    }
    if (kind == 2 && variant == 1) {
        const int32_t head = JobRandomInt(loader, 5), shirt = JobRandomInt(loader, 4), pants = JobRandomInt(loader, 3);
        SwapPartTexture(loader, torso, 0, "models\\characters\\LightCindral\\cindr%02i_head_diffuse", head, kTextureDiffuse);
        SwapPartTexture(loader, torso, 1, "models\\characters\\LightCindral\\cindr%02i_tshirt_diffuse", shirt, kTextureDiffuse);
        SwapPartTexture(loader, torso, 3, "models\\characters\\LightCindral\\cindr%02i_pants_diffuse", pants, kTextureDiffuse);
        struct RecordSwap {
            int which, part, slot;
            const char* name;
        };
        static const RecordSwap kSwaps[] = {
            {kHeadNumber, 0, kTextureNormal, "models\\characters\\LightCindral\\cindr%02i_head_normal"},
            {kHeadNumber, 0, kTextureSpecular, "models\\characters\\LightCindral\\cindr%02i_head_spec"},
            {kBodyNumber, 1, kTextureNormal, "models\\characters\\LightCindral\\cindr%02i_tshirt_normal"},
            {kBodyNumber, 1, kTextureSpecular, "models\\characters\\LightCindral\\cindr%02i_tshirt_spec"},
            {kTrousersNumber, 3, kTextureNormal, "models\\characters\\LightCindral\\cindr%02i_pants_normal"},
            {kTrousersNumber, 3, kTextureSpecular, "models\\characters\\LightCindral\\cindr%02i_pants_spec"},
            {kBootsNumber, 4, kTextureDiffuse, "models\\characters\\LightCindral\\cindr%02i_boot_diff"},
            {kBootsNumber, 4, kTextureNormal, "models\\characters\\LightCindral\\cindr%02i_boot_normal"},
            {kBootsNumber, 4, kTextureSpecular, "models\\characters\\LightCindral\\cindr%02i_boot_spec"},
            {kBodyNumber, 5, kTextureDiffuse, "models\\characters\\LightCindral\\cindr%02i_skin_diff"},
            {kBodyNumber, 5, kTextureNormal, "models\\characters\\LightCindral\\cindr%02i_skin_normal"},
            {kBodyNumber, 5, kTextureSpecular, "models\\characters\\LightCindral\\cindr%02i_skin_spec"},
            {kHeadNumber, 10, kTextureDiffuse, "models\\characters\\LightCindral\\cindr%02i_eye"},
            {kHeadNumber, 10, kTextureNormal, "models\\characters\\LightCindral\\cindr%02i_eye_normal"},
        };
        for (const RecordSwap& s : kSwaps) {
            const int32_t n = RecordNumber(loader, npc, s.which);
            if (n > 1) SwapPartTexture(loader, torso, s.part, s.name, n, s.slot);
        }
        return;
    }
    if (kind == 4 && variant == 2) {
        const int32_t n = RecordNumber(loader, npc, kHeadNumber);
        if (n <= 1) return;
        const int32_t head = parts[kPartHead];
        SwapPartTexture(loader, head, 2, "models\\characters\\engineer\\textures\\mm%02i_face_diff", n, kTextureDiffuse);
        SwapPartTexture(loader, head, 2, "models\\characters\\engineer\\textures\\mm%02i_face_spec", n, kTextureSpecular);
        SwapPartTexture(loader, head, 2, "models\\characters\\engineer\\textures\\mm%02i_face_normals", n, kTextureNormal);
        SwapPartTexture(loader, head, 1, "models\\characters\\engineer\\textures\\mm%02i_eye", n, kTextureDiffuse);
    }
}

void ShowCharacterModels(CharacterLoader& loader, int row) {
    const int32_t torso = int32_t(LoadedWord(loader, row, 1 + kPartTorso));
    if (torso != 0) {
        if (g_CharacterLoaderServices.showModel) g_CharacterLoaderServices.showModel(torso);
        for (int s = kPartHead; s < kCharacterPartSlots; ++s) {
            const int32_t h = int32_t(LoadedWord(loader, row, 1 + s));
            if (h == 0) continue;
            if (g_CharacterLoaderServices.showModel) g_CharacterLoaderServices.showModel(h);
            if (g_CharacterLoaderServices.attachModel) g_CharacterLoaderServices.attachModel(h, torso);
        }
    }
    if (g_CharacterLoaderServices.setLoadScale) g_CharacterLoaderServices.setLoadScale(1.0f);
}
