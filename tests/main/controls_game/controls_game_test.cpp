// The controls in the running game on the demo act, started in this process and played with SDL key and mouse events
// pushed into the window's event queue, as a person's keys and mouse arrive: Tab raises the ZEPT; W held for two
// seconds walks Marra out of room 1 towards the climbing hall; a mouse move turns the chase camera by the mouse's
// angle and the wheel pulls it in; at the gallery's face Space catches the lip above; back on the floor by the ladder
// E grabs it, and there Q, refused, puts the water powers' hint on the HUD; the right button aims the pistol and the
// mouse turns and tilts the aim by its angle a count; aimed, she stands with no key down and S walks her back from
// the view, her pistol hand as low, aimed down, walking as standing; the aim let go, she puts the pistol away
// standing and the chase camera is back. The torch is bound to Y in the settings file the run starts with, and Y
// lights it. Her controller's look: out of room 1 the item she may take holds it (its look stands before the
// camera's), whichever way the mouse turns the view.
#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/input.h"
#include "app/startup.h"
#include "player/player_input.h"
#include "camera/camera_object.h"
#include "camera/camera_slots.h"
#include "camera/chase_camera.h"
#include "camera/game_cameras.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_task_list.h"
#include "camera/gun_camera.h"
#include "character/character_controller.h"
#include "platform/behaviour/bhv_modifiers.h"
#include "frontend/flash/movie_table.h"
#include "ai/actors/actor_manager.h"
#include "game/game_update.h"
#include "main/game_root.h"
#include "models/instances/model_material_tags.h"
#include "platform/window/window.h"
#include "player/player_character.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "player/player_state_machine.h"
#include "player/player_water_powers.h"
#include "tests/main/demo_game_start.h"
#include "vantalib/script/global_object.h"
#include "world/map.h"

namespace {

void Key(int32_t scancode, bool down) {
    PlatformEvent e;
    e.kind = down ? PlatformEvent::KeyDown : PlatformEvent::KeyUp;
    e.scancode = scancode;
    PlatformPushEvent(e);
}
void MouseBy(int32_t dx, int32_t dy = 0) {
    static int32_t x = 320, y = 240;
    x += dx, y += dy;
    PlatformEvent e;
    e.kind = PlatformEvent::MouseMove;
    e.x = x, e.y = y, e.dx = dx, e.dy = dy;
    PlatformPushEvent(e);
}
void MouseButton(int32_t button, bool down) {
    PlatformEvent e;
    e.kind = down ? PlatformEvent::MouseButtonDown : PlatformEvent::MouseButtonUp;
    e.button = button;
    PlatformPushEvent(e);
}
void Wheel(int32_t notches) {
    PlatformEvent e;
    e.kind = PlatformEvent::MouseWheel;
    e.wheel = notches;
    PlatformPushEvent(e);
}

Qen3rdPersonChaseCamera* Chase() {
    ZWMap* map = GetLiveMap();
    return map ? FindChaseCamera(GetCameraObject(*map, g_GameCameraSlots.thirdPerson)) : nullptr;
}
float ChaseHeading() {
    const Qen3rdPersonChaseCamera* c = Chase();
    return c ? std::atan2(c->orbitDirection.y, c->orbitDirection.x) * 57.29578f : 0.0f;
}
// The gun camera's look while it is the game's camera, its profile -1 otherwise.
struct GunLook {
    float yaw = 0, pitch = 0;
    int profile = -1;
};
GunLook GunNow() {
    ZWMap* map = GetLiveMap();
    ZWCameraObject* current = map ? GetCurrentGameCamera(*map) : nullptr;
    const Qen3rdPersonGunCam* gun = current ? FindGunCamera(current) : nullptr;
    return gun ? GunLook{gun->yaw, gun->pitch, gun->aimProfile} : GunLook{};
}
std::string HudHint() {
    FlashMovieTable& t = GameFlashMovies();
    const int i = FindFlashMovie(t, "flash\\hud_fullscreen", 0);
    if (i < 0 || !t.slots[i].movie.HasRoot()) return "";
    return ToPrintable(t.slots[i].movie.GetRoot()->GetVariable("hint"));
}

struct Seen {
    int ready = -1, updates = 0;
    Vec3 before{}, afterWalk{};
    float headingBefore = 0, headingAfterMouse = 0, zoomAfterWheel = 0;
    float lowestAfterSpace = 0;   // the least z after Space (up is negative z)
    int32_t firstAfterSpace = -1;  // the first behaviour state after Space
    int32_t afterE = -1;           // the behaviour state a second after E
    int zeptUp = 0, zeptDown = 0;
    std::string hint;
    // Her look as the mouse has turned the view: degrees off the heading from her head to the selected target
    // item and off the view's heading, and the order of her look task (-1 none).
    float lookOffTarget = 999, lookOffView = 0;
    int32_t lookOrder = -1;
    int lookSamples = 0;  // the frames between the view's turn and its turn back whose look was sampled
    float headLookShare = 0;  // the look-at's applied share of her head then
    GunLook aimBefore, aimAfterRight, aimAfterDown;
    // Aimed: where she stands with the stick at rest, and after W, the view's heading and her behaviour states.
    Vec3 aimedAt{}, aimedLater{}, aimedWalked{};
    float aimViewHeading = 0;
    int32_t aimedState = -1, aimedWalkState = -1;
    // Her right hand's height over her right shoulder (units, up positive) and "Vertical", standing aimed down and
    // walking so.
    float handOverShoulderStanding = 999, handOverShoulderWalking = 999;
    float verticalStanding = -1, verticalWalking = -1;
    // The aim let go, her standing holster once the aim's time is over: when it came, and the camera a second on.
    int holsterAt = -1;
    std::string cameraAfterHolster;
    // Updates whose torch light was on her model as her update ended, and still on it as the game update ended.
    int heroLitAfterPlayer = 0, heroLitAtUpdateEnd = 0;
} g_seen;

bool PlayerHeroLit() {
    const CharacterController* c = PlayerCharacter();
    if (!c || c->BoundPartModels().empty()) return false;
    const QenMaterialExtension* tag = GetModelMaterialTag(ModelInstanceHandle(c->BoundPartModels().front()), 0);
    return tag && tag->heroLight;
}

float HeadingDegrees(const Vec3& v) { return std::atan2(v.y, v.x) * 57.29578f; }
float AngleBetween(float a, float b) {
    float d = std::fmod(a - b + 540.0f, 360.0f) - 180.0f;
    return std::fabs(d);
}

constexpr int32_t kHeardThreatLookOrder = 20;

void SeeHeadLook(const CActor& a, ZWMap& map) {
    const ZWCameraObject* camera = GetCurrentGameCamera(map);
    const int32_t list = g_Player.targetListCurrent & 1;
    const TargetEntry& target = g_Player.targetLists[list][g_Player.targetSelected & 3];
    Vec3 item;
    if (!camera || !a.m_pController || g_Player.targetCounts[list] < 1 || !g_PlayerServices.contentPosition ||
        !g_PlayerServices.contentPosition(target.id, item))
        return;
    const int i = a.m_pController->FindTaskIndex(Task_HeadOnlyLookAt);
    const AITask* t = i >= 0 ? a.m_pController->GetTaskSlot(i) : nullptr;
    // A heard threat's look (order 20: a soldier's call or shot, 2 s) stands before the item's: not a sample.
    if (t && t->order <= kHeardThreatLookOrder) return;
    const float look = HeadingDegrees(a.m_vLookAtDirection);
    g_seen.lookOffTarget = AngleBetween(look, HeadingDegrees(Vec3Sub(item, a.GetHeadPosition())));
    g_seen.lookOffView = AngleBetween(look, HeadingDegrees(Vec3Sub(camera->GetTarget(), camera->GetPosition())));
    g_seen.lookOrder = t ? t->order : -1;
    ++g_seen.lookSamples;
    const CharacterController* c = a.GetCharacter();
    g_seen.headLookShare = c && c->lookAtModifier ? c->lookAtModifier->LookWeight() : 0.0f;
}

// The pose sample's z is up.
void SeeAimedHand(const CActor& a, float& handOverShoulder, float& vertical) {
    const CharacterController* c = a.GetCharacter();
    if (!c) return;
    const int32_t hand = c->FindBone("Bip01 R Hand"), shoulder = c->FindBone("Bip01 R UpperArm");
    if (hand < 0 || shoulder < 0) return;
    handOverShoulder = c->GetPoseBonePosition(hand, true).z - c->GetPoseBonePosition(shoulder, true).z;
    vertical = c->GetVariableFloat(kVarVertical);
}

void AfterPlayerSlot(const GameFrameContext&, void*) {
    const int n = ++g_seen.updates;
    if (PlayerHeroLit()) ++g_seen.heroLitAfterPlayer;
    const CActor* a = g_Player.actor;
    ZWMap* map = GetLiveMap();
    if (!a || !map) return;
    if (g_seen.ready < 0) {
        const ZWCameraObject* chase = GetCameraObject(*map, g_GameCameraSlots.thirdPerson);
        // After the opening pan (4 s from 4 s into play), back on the chase camera.
        if (n < 270 || PlayerBehaviourState() < 0 || GetCurrentGameCamera(*map) != chase) return;
        g_seen.ready = n;
    }
    const int t = n - g_seen.ready;
    const int32_t behaviour = PlayerBehaviourState();
    if (t > 100 && t < 220) {
        g_seen.lowestAfterSpace = std::min(g_seen.lowestAfterSpace, a->m_vPosition.z);
        if (g_seen.firstAfterSpace < 0 && behaviour != 0) g_seen.firstAfterSpace = behaviour;
    }
    const int32_t state = g_PlayerStateMachine.GetState();
    if (t > 856 && g_seen.holsterAt < 0 && state == kStateStoodWeaponHolster) g_seen.holsterAt = t;
    if (g_seen.holsterAt >= 0 && t == g_seen.holsterAt + 30) {
        const ZWCameraObject* camera = GetCurrentGameCamera(*map);
        g_seen.cameraAfterHolster = camera ? camera->GetName() : "none";
    }
    if (t > 520 && t < 700 && state == kStateUsingZeptIdle) g_seen.zeptUp = 1;
    if (t > 702 && t < 720 && state != kStateUsingZeptIdle) g_seen.zeptDown = 1;
    // Her look while the view is turned: the last frame before the turn back whose look no heard threat holds.
    if (t > 70 && t < 80) SeeHeadLook(*a, *map);
    switch (t) {
    // W for two seconds: out of room 1 towards the climbing hall's gallery.
    case 0: g_seen.before = a->m_vPosition; Key(SDL_SCANCODE_W, true); break;
    case 60: Key(SDL_SCANCODE_W, false); break;
    // The mouse 200 counts right, and back; the wheel two notches up, and back.
    case 70: g_seen.afterWalk = a->m_vPosition; g_seen.headingBefore = ChaseHeading(); MouseBy(200); break;
    case 73: g_seen.headingAfterMouse = ChaseHeading(); break;
    case 80: MouseBy(-200); break;
    case 85: Wheel(2); break;
    case 88: g_seen.zoomAfterWheel = Chase() ? Chase()->zoom : 0; Wheel(-2); break;
    // At the gallery's face, its lip 250 units up: Space.
    case 100: Key(SDL_SCANCODE_SPACE, true); break;
    case 106: Key(SDL_SCANCODE_SPACE, false); break;
    // Ctrl lets go; A a moment turns her to the ladder 100 units to the left, and E grabs it.
    case 220: Key(SDL_SCANCODE_LCTRL, true); break;
    case 226: Key(SDL_SCANCODE_LCTRL, false); break;
    case 280: Key(SDL_SCANCODE_A, true); break;
    case 290: Key(SDL_SCANCODE_A, false); break;
    case 320: Key(SDL_SCANCODE_E, true); break;
    case 326: Key(SDL_SCANCODE_E, false); break;
    case 356: g_seen.afterE = behaviour; break;
    // Y, the settings file's torch key; off the ladder, Tab raises the device, Q is refused there, Tab again.
    case 420: Key(SDL_SCANCODE_Y, true); break;
    case 422: Key(SDL_SCANCODE_Y, false); break;
    case 440: Key(SDL_SCANCODE_LCTRL, true); break;
    case 446: Key(SDL_SCANCODE_LCTRL, false); break;
    case 520: Key(SDL_SCANCODE_TAB, true); break;
    case 522: Key(SDL_SCANCODE_TAB, false); break;
    case 660: Key(SDL_SCANCODE_Q, true); break;
    case 664: Key(SDL_SCANCODE_Q, false); break;
    case 670: g_seen.hint = HudHint(); break;
    case 700: Key(SDL_SCANCODE_TAB, true); break;
    case 702: Key(SDL_SCANCODE_TAB, false); break;
    // The right button aims the pistol; the mouse 100 counts right, then 40 down, each turns the gun camera's aim
    // by its angle a count, a frame as far as any other.
    case 730: MouseButton(2, true); break;
    case 780: g_seen.aimBefore = GunNow(); MouseBy(100); break;
    case 783: g_seen.aimAfterRight = GunNow(); MouseBy(0, 40); break;
    case 786: g_seen.aimAfterDown = GunNow(); break;
    // Still aimed, the stick at rest, she stands; S walks her back from the ladder's wall, facing it.
    case 790:
        g_seen.aimedAt = a->m_vPosition, g_seen.aimedState = behaviour;
        SeeAimedHand(*a, g_seen.handOverShoulderStanding, g_seen.verticalStanding);
        break;
    case 820: {
        g_seen.aimedLater = a->m_vPosition;
        const ZWCameraObject* camera = GetCurrentGameCamera(*map);
        if (camera) g_seen.aimViewHeading = HeadingDegrees(Vec3Sub(camera->GetTarget(), camera->GetPosition()));
        Key(SDL_SCANCODE_S, true);
        break;
    }
    case 845:
        g_seen.aimedWalkState = behaviour;
        SeeAimedHand(*a, g_seen.handOverShoulderWalking, g_seen.verticalWalking);
        break;
    case 850: g_seen.aimedWalked = a->m_vPosition; Key(SDL_SCANCODE_S, false); break;
    case 856: MouseButton(2, false); break;
    default: break;
    }
}

}  // namespace

TEST(DemoControls, KeysAndMouseFromTheEventQueueWalkTurnJumpAndGrab) {
    TempFolder folder("qentara_demo_controls");
    g_seen = {};  // a repeated run in this process sees only its own game
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    std::ofstream(folder.Path("cfg/qentara/registry.txt"))
        << "; Qentara settings\n[SOFTWARE\\Velloran\\Qentara\\STARTUP]\nRENDERDEVICE=dword:00000001\n"
           "[SOFTWARE\\Velloran\\Qentara\\CONTROLS]\nInGame.Torch=\"Y, D-pad up\"\n; end\n";
    InstallGameSubsystems();
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdatePlayPlayer, AfterPlayerSlot, nullptr));
    ASSERT_TRUE(RegisterGamePhaseHook(
        kPhaseUpdate9, [](const GameFrameContext&, void*) { g_seen.heroLitAtUpdateEnd += PlayerHeroLit() ? 1 : 0; },
        nullptr));
    const char* argv[] = {"qentara", "-nodialog", "-frames:1340"};
    ASSERT_EQ(QentaraMain(3, argv), 0);
    ASSERT_GE(g_seen.ready, 1) << "the chase camera never showed the stepping player";
    std::ifstream in(folder.Path("qentara.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of the run's log to look at by hand, when asked for.
    if (const char* keep = std::getenv("QENTARA_CONTROLS_LOG")) std::ofstream(keep) << log;
    const auto after = [&](const char* line, const char* later) {
        const size_t at = log.find(line);
        return at != std::string::npos && log.find(later, at) != std::string::npos;
    };

    EXPECT_NE(log.find("Controls: 1 bindings from the settings file\n"), std::string::npos);
    const Vec3 d = Vec3Sub(g_seen.afterWalk, g_seen.before);
    EXPECT_GE(std::hypot(d.x, d.y), 150.0f) << "W for two seconds";
    EXPECT_GT(d.y, 0.0f) << "away from the camera behind her";
    // Mouse right turns the orbit clockwise seen from above (the view turns right), by the mouse's angle.
    const float expected = -200.0f * Qen3rdPersonChaseCamera::kMouseDegreesPerCount;
    EXPECT_NEAR(g_seen.headingAfterMouse - g_seen.headingBefore, expected, 0.5f);
    EXPECT_GE(g_seen.lookSamples, 1) << "a heard threat held her look from the view's turn to its turn back";
    EXPECT_EQ(g_seen.lookOrder, 30) << "her look task is the selected item's";
    EXPECT_LT(g_seen.lookOffTarget, 2.0f) << "her look is at the item";
    EXPECT_GT(g_seen.lookOffView, 30.0f) << "not where the turned view looks";
    EXPECT_GE(g_seen.headLookShare, 0.5f) << "her head turns to her look";
    EXPECT_NE(log.find("AI: the player's head looks at EventDesc_LookWithCamera (Event_SeeNonThreatening)"),
              std::string::npos);
    EXPECT_FLOAT_EQ(g_seen.zoomAfterWheel, 1.0f - 2.0f * Qen3rdPersonChaseCamera::kZoomStep);
    EXPECT_EQ(g_seen.firstAfterSpace, 211) << "Space at the face goes up to the lip (\"Climb_State\")";
    EXPECT_LT(g_seen.lowestAfterSpace, -100.0f) << "she rises towards the lip 250 up";
    EXPECT_TRUE(after("Characters: player state 214 \"Climb_Idle\" -> 229 \"Cat_Pushoff\"",
                      "Ladders: player grabbed a ladder from the ground"))
        << "Ctrl lets go of the lip, then E grabs the ladder";
    EXPECT_EQ(g_seen.afterE, 183) << "on the ladder's lowest rungs (\"Grab_Ground_Idle\")";
    EXPECT_TRUE(after("Ladders: player grabbed a ladder from the ground", "Player: torch on"));
    // The torch lights her own models through the hero light, attached in her update for that frame's draw: the
    // models' update step clears it at the update's start, not between her update and the frame.
    EXPECT_GT(g_seen.heroLitAfterPlayer, 0);
    EXPECT_EQ(g_seen.heroLitAtUpdateEnd, g_seen.heroLitAfterPlayer);
    const char* grab = "Ladders: player grabbed a ladder from the ground";
    EXPECT_EQ(log.find(grab), log.rfind(grab)) << "only E takes the ladder: neither Tab beside it does";
    EXPECT_EQ(g_seen.zeptUp, 1) << "Tab raises the device";
    EXPECT_EQ(g_seen.zeptDown, 1) << "a second Tab puts it away";
    EXPECT_NE(log.find("[FLASH] HUD call: WPUnavailable"), std::string::npos);
    EXPECT_EQ(g_seen.hint, "The water powers cannot be used here") << "the hint on the HUD";
    // As a stick's deflection held over the frame, 100 counts turned the aim some 180 degrees at 30 frames a second.
    ASSERT_GE(g_seen.aimBefore.profile, 0) << "the right button brought the gun camera in";
    const float perCount = Qen3rdPersonChaseCamera::kMouseDegreesPerCount *
                           Qen3rdPersonGunCam::Profile(g_seen.aimBefore.profile).yawSpeedSlow /
                           Qen3rdPersonGunCam::Profile(4).yawSpeedSlow;
    EXPECT_NEAR(g_seen.aimAfterRight.yaw - g_seen.aimBefore.yaw, -100.0f * perCount, 0.5f) << "right turns the aim right";
    EXPECT_NEAR(g_seen.aimAfterDown.pitch - g_seen.aimAfterRight.pitch, -40.0f * perCount, 0.5f) << "down tilts it down";
    // Aimed ("Move_Walk_Target") with the stick at rest she stays where she stands; S walks her back from the view.
    EXPECT_EQ(g_seen.aimedState, 45);
    const Vec3 still = Vec3Sub(g_seen.aimedLater, g_seen.aimedAt);
    EXPECT_LT(std::hypot(still.x, still.y), 1.0f) << "standing aimed for a second";
    EXPECT_EQ(g_seen.aimedWalkState, 45) << "S walks her aimed";
    const Vec3 walked = Vec3Sub(g_seen.aimedWalked, g_seen.aimedLater);
    EXPECT_GT(std::hypot(walked.x, walked.y), 30.0f) << "S for a second, aimed";
    EXPECT_LT(AngleBetween(HeadingDegrees(walked), g_seen.aimViewHeading + 180.0f), 20.0f) << "back from the view";
    // Aimed some 16 degrees down, her pistol hand lies below her shoulder standing and walking alike (16 under it
    // here; the level step held it 2 under).
    EXPECT_LT(g_seen.verticalStanding, 0.45f) << "the aim's pitch is down";
    EXPECT_NEAR(g_seen.verticalWalking, g_seen.verticalStanding, 0.01f);
    EXPECT_LT(g_seen.handOverShoulderStanding, -8.0f) << "standing aimed down";
    EXPECT_LT(g_seen.handOverShoulderWalking, -8.0f) << "walking aimed down";
    EXPECT_NEAR(g_seen.handOverShoulderWalking, g_seen.handOverShoulderStanding, 3.0f) << "as low as standing";
    // The aim let go, she puts the pistol away standing, and the chase camera comes back in the open.
    ASSERT_GE(g_seen.holsterAt, 0) << "no standing holster after the aim (ready at frame " << g_seen.ready << ")";
    EXPECT_EQ(g_seen.cameraAfterHolster, "3rdPersonCam") << "the holster's camera, at " << g_seen.holsterAt;
}
