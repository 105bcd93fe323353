// The actor's model set-up once its torso model exists: every pawn's torso loses its clone mark, and the soldiers'
// models (Cindral and engineer pawns) are tinted dark on every part of the torso and of the parts hung on its
// skeleton, the way the character loader hangs them.
#include <gtest/gtest.h>

#include <vector>

#include "ai/actor_model.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_enums.h"
#include "ai/tactics/boss_body.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_parts.h"
#include "models/instances/model_transforms.h"

namespace actor_model_test {

class ActorModel : public ::testing::Test {
protected:
    AIClassFactory savedFactory = {};
    void SetUp() override {
        savedFactory = g_AIClassFactory;
        InstallPyraClasses();  // the end boss's pawns, as the game's start-up makes them
        GetActorManager()->Reset();
        ASSERT_EQ(InitModelInstanceTable(64), 1);
    }
    void TearDown() override {
        for (const ModelInstanceHandle h : made) DeleteModelInstance(h);  // their own parts go with them
        FreeModelInstanceTable();
        GetActorManager()->Reset();
        g_AIClassFactory = savedFactory;
    }
    std::vector<ModelInstanceHandle> made;
    // A published instance of the given parts, marked a clone as the loader's clones are (with parts of its own,
    // which its deletion frees).
    ModelInstanceHandle Model(int32_t parts) {
        const ModelInstanceHandle h = CreateModelInstance();
        made.push_back(h);
        ModelInstanceRecord* r = ResolveModelInstance(h);
        StoreModelFlags(r, kModelFlagClone | kModelFlagCloneOf | kModelFlagOwnParts);
        EXPECT_EQ(AllocateModelParts(r, parts), 1);
        PublishModelInstance(h);
        return h;
    }
    // Whether every part of the instance carries the tint byte b in red, green and blue (and the tinted flag
    // exactly when b is not 0).
    static ::testing::AssertionResult TintedWith(ModelInstanceHandle h, uint8_t b) {
        const ModelInstanceRecord* r = GetModelInstance(h);
        if (!r || r->partCount == 0) return ::testing::AssertionFailure() << "no parts";
        for (int32_t i = 0; i < r->partCount; ++i) {
            uint8_t tint[3] = {};
            uint32_t word = 0;
            if (GetModelInstancePartTint(h, i, tint, &word) != 1) return ::testing::AssertionFailure() << "part " << i;
            const bool flagged = (r->modelParts[i].drawFlags & kPartDrawTinted) != 0;
            if (tint[0] != b || tint[1] != b || tint[2] != b || flagged != (b != 0))
                return ::testing::AssertionFailure() << "part " << i << " tint (" << int(tint[0]) << ", "
                                                     << int(tint[1]) << ", " << int(tint[2]) << ") flag " << flagged;
        }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(ActorModel, TheSoldiersModelsAreTintedDarkAndEveryTorsoLosesItsCloneMark) {
    const struct {
        int32_t type;
        const char* name;
        bool tinted;
    } pawns[] = {
        {ActorType_Player, "Marra", false},          {ActorType_Cindral, "Guard", true},
        {ActorType_Passenger, "Passenger", false},   {ActorType_Incidental, "Worker", false},
        {ActorType_Engineer, "Engineer", true},      {ActorType_Pyra, "Pyra", false},
        {ActorType_ConstructionBot, "Robot", false}, {ActorType_GunTurret, "Turret", false},
        {ActorType_PyraHead, "Head", false},
    };
    for (const auto& k : pawns) {
        SCOPED_TRACE(k.name);
        CActor* actor = GetActorManager()->CreateActor(k.type, k.name);
        ASSERT_NE(actor, nullptr);
        ASSERT_EQ(actor->m_eType, k.type);
        const ModelInstanceHandle torso = Model(3), head = Model(2), eyes = Model(1);
        const ModelInstanceHandle weapon = Model(1);  // placed by a grip, not hung on the skeleton
        ASSERT_EQ(AttachModelInstanceToSkeleton(head, torso), 1);
        ASSERT_EQ(AttachModelInstanceToSkeleton(eyes, torso), 1);
        actor->modelHandle = uint32_t(torso);
        ShowActorModel(*actor);
        EXPECT_EQ(GetModelFlags(GetModelInstance(torso)) & kModelFlagClone, 0u);
        EXPECT_NE(GetModelFlags(GetModelInstance(torso)) & kModelFlagCloneOf, 0u) << "still shares its model data";
        EXPECT_NE(GetModelFlags(GetModelInstance(head)) & kModelFlagClone, 0u) << "only the torso's mark goes";
        const uint8_t b = k.tinted ? uint8_t(kSoldierModelTint) : 0;
        EXPECT_TRUE(TintedWith(torso, b));
        EXPECT_TRUE(TintedWith(head, b));
        EXPECT_TRUE(TintedWith(eyes, b));
        EXPECT_TRUE(TintedWith(weapon, 0));
    }
}

// An actor whose model is gone (released, or never built) changes nothing and touches no other instance.
TEST_F(ActorModel, AnActorWithoutALiveModelChangesNothing) {
    CActor* guard = GetActorManager()->CreateActor(ActorType_Cindral, "Guard");
    ASSERT_NE(guard, nullptr);
    const ModelInstanceHandle other = Model(1);
    ShowActorModel(*guard);
    EXPECT_TRUE(TintedWith(other, 0));
    const ModelInstanceHandle torso = Model(1);
    DeleteModelInstance(torso);
    guard->modelHandle = uint32_t(torso);
    ShowActorModel(*guard);
    EXPECT_TRUE(TintedWith(other, 0));
    EXPECT_NE(GetModelFlags(GetModelInstance(other)) & kModelFlagClone, 0u);
}

}  // namespace actor_model_test
