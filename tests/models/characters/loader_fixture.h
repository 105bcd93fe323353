#pragma once
// A character loader over fake models, textures and behaviour characters: model instances are part lists of
// texture handles, textures are counted references by name, behaviour characters are records of their state.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ai/tactics/boss_body.h"
#include "ai/actors/actor_lists.h"
#include "ai/actors/actor_manager.h"
#include "ai/ai_controller_table.h"
#include "character/character_controller.h"
#include "models/characters/character_loading.h"
#include "world/game_map.h"

namespace loader_fixture {

struct FakeModel {
    bool live = true;
    std::string name;
    std::vector<std::array<int32_t, 3>> parts;  // diffuse, normal, specular
    int32_t parent = 0;
    int shown = 0;
    bool hidden = false;
};

// A character as the loader's services see it. Its first bytes stand for the controller's own: the AI marks the
// character its actor drives in the controller's actor record.
struct FakeCharacter {
    alignas(CharacterController) unsigned char controller[sizeof(CharacterController)] = {};
    int32_t state = 0;
    int ragdoll = 1;
    int boundModels = 0;
    int playsCutscene = 0;
    std::vector<int32_t> clips;
};

struct FakeWorld {
    std::vector<FakeModel> models{1};  // handle 0 is none
    std::map<std::string, int32_t> textureByName;
    std::map<int32_t, int32_t> textureRefs;
    int32_t nextTexture = 100;
    int modelLoads = 0;
    std::vector<std::string> loadedTextureNames;
    std::vector<std::unique_ptr<FakeCharacter>> characters;
    std::string failPoolFolder;  // characters of this folder fail to load
    bool viewGiven = false;
    ConvexVolume view;
    std::atomic<int> jobDelayMs{0};
    std::atomic<int> jobsFinished{0};

    int LiveModels() const {
        int n = 0;
        for (size_t i = 1; i < models.size(); ++i) n += models[i].live;
        return n;
    }
    int HeldTextures() const {
        int n = 0;
        for (const auto& [h, refs] : textureRefs) n += refs > 0;
        return n;
    }
};

inline FakeWorld* g_world = nullptr;

inline FakeModel* ModelOf(int32_t h) {
    return h > 0 && size_t(h) < g_world->models.size() && g_world->models[size_t(h)].live ? &g_world->models[size_t(h)] : nullptr;
}
inline FakeCharacter* Fake(CharacterController* c) { return reinterpret_cast<FakeCharacter*>(c); }
inline const FakeCharacter* Fake(const CharacterController* c) { return reinterpret_cast<const FakeCharacter*>(c); }

// Model files: the Cindral soldier's body has five parts (scarf, arms, trousers, boots, armour), the others one;
// each part has its own diffuse texture, the body's last two share one.
inline int32_t LoadModel(const char* name, uint32_t) {
    ++g_world->modelLoads;
    FakeModel m;
    m.name = name;
    const int parts = std::strstr(name, "FEET01") ? 5 : 1;
    for (int p = 0; p < parts; ++p) {
        const std::string own = m.name + "_part" + std::to_string(p);
        int32_t& t = g_world->textureByName[own];
        if (!t) t = g_world->nextTexture++;  // a model's own textures go with the model: not counted here
        m.parts.push_back({t, 0, 0});
    }
    g_world->models.push_back(m);
    return int32_t(g_world->models.size() - 1);
}
inline int32_t CloneModel(int32_t h, uint32_t) {
    if (g_world->jobDelayMs.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(g_world->jobDelayMs.load()));
    const FakeModel* m = ModelOf(h);
    if (!m) return 0;
    FakeModel copy = *m;
    g_world->models.push_back(copy);
    return int32_t(g_world->models.size() - 1);
}
inline void DeleteModel(int32_t h) {
    if (FakeModel* m = ModelOf(h)) m->live = false;
}
inline int32_t PartCount(int32_t h) {
    const FakeModel* m = ModelOf(h);
    return m ? int32_t(m->parts.size()) : 0;
}
inline int32_t PartTexture(int32_t h, int32_t part, int32_t slot) {
    const FakeModel* m = ModelOf(h);
    return m && part >= 0 && size_t(part) < m->parts.size() ? m->parts[size_t(part)][size_t(slot)] : 0;
}
inline void SetPartTexture(int32_t h, int32_t part, int32_t slot, int32_t t) {
    if (FakeModel* m = ModelOf(h); m && part >= 0 && size_t(part) < m->parts.size()) m->parts[size_t(part)][size_t(slot)] = t;
}
inline int32_t LoadTexture(const char* name, uint32_t) {
    int32_t& t = g_world->textureByName[name];
    if (!t) t = g_world->nextTexture++;
    ++g_world->textureRefs[t];
    g_world->loadedTextureNames.push_back(name);
    return t;
}
inline void ReleaseTexture(int32_t t) {
    auto it = g_world->textureRefs.find(t);
    ASSERT_NE(it, g_world->textureRefs.end());
    ASSERT_GT(it->second, 0) << "texture " << t << " released once too often";
    --it->second;
}
inline int TextureHeld(int32_t t) {
    auto it = g_world->textureRefs.find(t);
    return it != g_world->textureRefs.end() && it->second > 0;
}
inline CharacterController* CreateCharacter(const PoolFileSet& set, int32_t) {
    if (!g_world->failPoolFolder.empty() && g_world->failPoolFolder == set.folder) return nullptr;
    g_world->characters.push_back(std::make_unique<FakeCharacter>());
    return reinterpret_cast<CharacterController*>(g_world->characters.back().get());
}

inline void InstallFakeServices() {
    CharacterLoaderServices& s = g_CharacterLoaderServices;
    s = CharacterLoaderServices{};
    s.loadModel = LoadModel;
    s.cloneModel = CloneModel;
    s.deleteModel = DeleteModel;
    s.partCount = PartCount;
    s.partTexture = PartTexture;
    s.setPartTexture = SetPartTexture;
    s.showModel = [](int32_t h) {
        if (FakeModel* m = ModelOf(h)) ++m->shown;
    };
    s.hideModel = [](int32_t h) {
        if (FakeModel* m = ModelOf(h)) m->hidden = true;
    };
    s.attachModel = [](int32_t child, int32_t parent) {
        if (FakeModel* m = ModelOf(child)) m->parent = parent;
        return 1;
    };
    s.loadTexture = LoadTexture;
    s.releaseTexture = ReleaseTexture;
    s.textureHeld = TextureHeld;
    s.createCharacter = CreateCharacter;
    s.startRagdoll = [](CharacterController* c) { Fake(c)->ragdoll = 1; };
    s.stopRagdoll = [](CharacterController* c) { Fake(c)->ragdoll = 0; };
    s.globalState = [](const CharacterController* c) { return Fake(c)->state; };
    s.bindModel = [](CharacterController* c, int32_t) { ++Fake(c)->boundModels; };
    s.unbindModel = [](CharacterController* c, int32_t) { --Fake(c)->boundModels; };
    s.regionReady = [](int32_t) { return 1; };
    s.viewVolume = [](ConvexVolume& out) {
        if (!g_world->viewGiven) return 0;
        out = g_world->view;
        return 1;
    };
}

class LoaderTest : public ::testing::Test {
protected:
    AIClassFactory savedFactory = {};
    void SetUp() override {
        world = std::make_unique<FakeWorld>();
        g_world = world.get();
        InstallFakeServices();
        map.reset(new QenMap);
        ResetCharacterLoaderForTests(map.get());
        GetActorManager()->Reset();
        ReleaseAllControllers();
        ClearCharacterStepRows();
        savedFactory = g_AIClassFactory;
        InstallPyraClasses();  // the end boss's types, as the game's start-up makes them
    }
    void TearDown() override {
        GetActorManager()->Reset();
        ReleaseAllControllers();
        ClearCharacterStepRows();
        g_AIClassFactory = savedFactory;
        ResetCharacterLoaderForTests(nullptr);
        g_CharacterLoaderServices = CharacterLoaderServices{};
        g_world = nullptr;
    }

    // An NPC record that is a character record, its model variant, and (unless type is -1) its actor in region.
    int32_t AddNpc(const char* name, int32_t actorType, uint32_t variant = 0, int region = 0) {
        QenCharacterDef d;
        d.words[0] = 9100u + uint32_t(map->m_npcs.size());
        std::strncpy(reinterpret_cast<char*>(d.words + 2), name, 31);
        d.words[kNpcStateFlagsWord] = 0x10000000u;
        d.words[kNpcModelVariantWord] = variant;
        map->m_npcs.push_back(d);
        const int32_t npc = int32_t(map->m_npcs.size() - 1);
        // A type without a controller class (a bullet) is a bare actor: no NPC record finds it.
        if (actorType >= 0) {
            const int32_t kind = ControllerKindOfActorType(actorType);
            CActor* a = kind < 0 ? GetActorManager()->CreateActor(actorType, name)
                                 : GetActorManager()->CreateNpcActor(actorType, name, npc, CreateController(kind));
            a->m_iRegion = region;
        }
        return npc;
    }
    CActor* ActorOf(int32_t npc) { return GetActorManager()->GetActor(npc); }
    CharacterLoader& Loader() { return GetCharacterLoader(); }
    // One frame of streaming over the regions, then the queued jobs run.
    void Frame(std::vector<int32_t> regions, float ticks = 1.0f) {
        UpdateCharacterStreaming(Loader(), ticks, int(regions.size()), regions.data());
        map->RunNamedCallbacks();
    }
    CharacterController* CharacterOf(int32_t npc) {
        CActor* a = ActorOf(npc);
        return a && a->m_pController ? a->m_pController->m_pCharacter : nullptr;
    }
    int PoolInUse(int kind) {
        int n = 0;
        for (int i = 0; i < Loader().poolSizes[kind]; ++i) n += Loader().pools[kind][i].inUse;
        return n;
    }

    std::unique_ptr<FakeWorld> world;
    std::unique_ptr<QenMap> map;
};

}  // namespace loader_fixture
