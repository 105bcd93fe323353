// The composition root: installs each subsystem's hooks into the engine frame and the game flow. The only
// library that may see every folder.
#include "main/game_root.h"

#include "ai/ai_manager.h"
#include "ai/navmesh/nav_region_meshes.h"
#include "ai/tactics/retreat_probe.h"
#include "ai/actor_perception.h"
#include "ai/grenade_throw.h"
#include "ai/tactics/boss_body.h"
#include "ai/tactics/service_manager.h"
#include "ai/tactics/controller_debug.h"
#include "ai/tactics/tactic_door_entry.h"
#include "ai/tactics/team_tactic_orders.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/tactics/task_cover.h"
#include "ai/tactics/team_manager.h"
#include "anim/animated_models.h"
#include "anim/body_hits.h"
#include "climb/grab_points.h"
#include "climb/ladder_setup.h"
#include "climb/teeter.h"
#include "climb/teeter_setup.h"
#include "climb/traversal_setup.h"
#include "climb/water_manipulation.h"
#include "anim/core_animation_link.h"
#include "anim/facial_blend.h"
#include "anim/limb_pass.h"
#include "anim/model_anim_step.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/engine_frame.h"
#include "app/main_loop.h"
#include "app/registry.h"
#include "app/startup.h"
#include "audio/animation_events.h"
#include "audio/audio_hooks.h"
#include "audio/engine/sound_stream.h"
#include "audio/game/impact_install.h"
#include "audio/game/qen_sound_system.h"
#include "audio/game/script_sounds.h"
#include "audio/game/world_emitters.h"
#include "audio/soundsystem/sound_system.h"
#include "audio/video/video_hooks.h"
#include "camera/camera_maths.h"
#include "camera/camera_object.h"
#include "camera/camera_slots.h"
#include "camera/chase_camera.h"
#include "camera/game_cameras.h"
#include "camera/sequence/sequence_install.h"
#include "editorlink/editor_dispatch.h"
#include "editorlink/editor_link.h"
#include "editorlink/exports/item_exports.h"
#include "editorlink/graph_trace.h"
#include "editorlink/net_link.h"
#include "character/anim_state_events.h"
#include "character/character_controller.h"
#include "character/character_hooks.h"
#include "character/character_loader.h"
#include "gameplay/actor_bearings_command.h"
#include "gameplay/actor_placement_command.h"
#include "gameplay/item_preview.h"
#include "gameplay/objectives_install.h"
#include "gameplay/rewards_install.h"
#include "main/character_shadow.h"
#include "models/characters/character_loading.h"
#include "models/characters/caustic_rays.h"
#include "models/creator/creator_client.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "game/region_lists.h"
#include "gameplay/inventory_install.h"
#include "gameplay/item_table.h"
#include "gameplay/explosion_manager.h"
#include "gameplay/fires.h"
#include "gameplay/hazards.h"
#include "hkAbi/cover_modifiers.h"
#include "hkAbi/cover_system.h"
#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/recoil_modifier.h"
#include "hkAbi/node_classes.h"
#include "main/actor_services.h"
#include "main/content_queue_services.h"
#include "main/door_model_services.h"
#include "main/demo_script_objects.h"
#include "main/water_power_services.h"
#include "main/character_sound_services.h"
#include "main/water_sound_services.h"
#include "main/edge_model_services.h"
#include "main/live_map.h"
#include "main/region_render_services.h"
#include "main/seam_census.h"
#include "main/sequence_services.h"
#include "main/part_services.h"
#include "main/player_services.h"
#include "main/gameplay_graph_rows.h"
#include "main/graph_action_owners.h"
#include "main/player_world_services.h"
#include "main/weapon_services.h"
#include "main/screen_log.h"
#include "main/shot_effects.h"
#include "main/hud_map_services.h"
#include "main/zept_services.h"
#include "main/score_services.h"
#include "main/boss_presentation_services.h"
#include "main/script_game_services.h"
#include "main/replay_digest.h"
#include "models/content_models.h"
#include "models/instances/model_animation_link.h"
#include "models/instances/model_instance_table.h"
#include "models/instances/model_update.h"
#include "models/mesher_model_services.h"
#include "models/region_model_services.h"
#include "models/streaming_model_services.h"
#include "models/scenes/game_scenes.h"
#include "physics/links/link_install.h"
#include "physics/part_hooks.h"
#include "physics/physics_characters.h"
#include "physics/physics_game.h"
#include "physics/physics_step.h"
#include "physics/physics_world.h"
#include "player/player_game.h"
#include "platform/behaviour/bhv_object.h"
#include "platform/gfx/gfx_device.h"
#include "platform/window/window.h"
#include "render/lighting/env_probes.h"
#include "render/lighting/game/game_render_list.h"
#include "render/lighting/particles/psys_game.h"
#include "render/device_user.h"
#include "render/engine_render.h"
#include "render/batch/batch_lists.h"
#include "render/renderer_init.h"
#include "render/services/model_animation.h"
#include "render/scene/bitmap_font.h"
#include "render/shader/screen_quads.h"
#include "script/game/graphs/graph_actions.h"
#include "script/game/graphs/graph_debug.h"
#include "script/game/graphs/graph_handlers.h"
#include "script/script_game.h"
#include "script/script_log.h"
#include "script/script_services.h"
#include "frontend/flash/front_end.h"
#include "frontend/hud/hud_game.h"
#include "world/fires.h"
#include "world/labels.h"
#include "world/map.h"
#include "world/regions/map_update.h"
#include "world/regions/surface_settings.h"
#include "world/streaming/region_visuals.h"
#include "world/streaming/asset_packfiles.h"
#include "world/streaming/mesher.h"
#include "world/streaming/model_builder_thread.h"
#include "world/streaming/packfile_streaming.h"
#include "world/streaming/preset_runtime.h"
#include "world/streaming/region_packfiles.h"
#include "water/water_game.h"

namespace {

int (*g_rendererInit)() = nullptr;

void LoadDebugFontStep(void*) { LoadDebugFont(); }
void ReleaseFontsStep(void*) { ResetBitmapFonts(); }

void StreamDebugLine(int line, const char* text, float barPixels) {
    const float y = 60.0f + float(line) * 14.0f;
    if (barPixels > 0.0f) DrawScreenQuad(20.0f, y - 10.0f, barPixels, 12.0f, 0.0f, 0, 0x8000A000u, 0, 0, 1, 1, kQuadDefaultTexture);
    TextCommand c;
    c.string = text;
    c.x = 20.0f;
    c.y = y;
    c.size = c.verticalSize = 192;
    c.flags = kTextSize | kTextVSize;
    DrawDebugText(c);
}

// The graphics backend the render device setting names, on the game window, before the renderer starts.
// The region model budget reads the model-instance table.
int InstanceTableCounts(ZWInstanceTableCounts& out) {
    out.capacity = g_ModelInstanceTable.capacity;
    out.highWater = LiveModelInstanceCount();
    out.freeCount = 0;
    return 1;
}

// What the other subsystems read of the view the frame draws: the camera bound to the map's default id.
const ZWCameraObject* ViewCamera() {
    ZWMap* map = GetLiveMap();
    return map ? GetCurrentGameCamera(*map) : nullptr;
}
int ViewpointRegionCount() {
    const ZWCameraObject* c = ViewCamera();
    return c && GetLiveMap()->GetRegionAtFocus(c->GetPosition()) >= 0 ? 1 : 0;
}
// The regions the viewpoint sees: the one under the view camera.
int32_t ViewpointRegionList(int32_t* out, int32_t n) {
    const ZWCameraObject* c = ViewCamera();
    const int region = c && n > 0 ? GetLiveMap()->GetRegionAtFocus(c->GetPosition()) : -1;
    if (region < 0) return 0;
    out[0] = region;
    return 1;
}
// The game update's viewpoint list: the region the view camera stands in, once the cameras have stepped.
void RefreshViewpointRegions(const GameFrameContext&, void*) {
    int32_t region[1];
    SetViewpointRegions(0, region, ViewpointRegionList(region, 1));
}

// The physics debugger shows the current camera; the physics hook of the same phase, registered after this one,
// requests the frame's step with it.
void PhysicsDebugCameraPhase(const GameFrameContext&, void*) {
    const ZWCameraObject* c = ViewCamera();
    if (!c || !GameFlags.play || GameFlags.editorPlayPause) return;
    auto v4 = [](const Vec3& v) { return Vec4{v.x, v.y, v.z, 0.0f}; };
    SetPhysicsDebugCamera(v4(c->GetUpVector()), v4(c->GetTarget()), v4(c->GetPosition()), c->GetFov());
}

// The editor link's status line and activity bar, beside the streaming lines, while an editor is attached.
void DrawEditorLinkStatus(void*) {
    char line[160];
    if (!ZWNetStatusLine(line, sizeof line)) return;
    const float y = 40.0f;
    if (g_ZWNetActivity > 0)
        DrawScreenQuad(20.0f, y - 10.0f, float(g_ZWNetActivity) * 0.25f, 12.0f, 0.0f, 0, 0x8000A0FFu, 0, 0, 1, 1,
                       kQuadDefaultTexture);
    TextCommand c;
    c.string = line;
    c.x = 20.0f;
    c.y = y;
    c.size = c.verticalSize = 192;
    c.flags = kTextSize | kTextVSize;
    DrawDebugText(c);
}

// "qenta.duckingdebug 1": the sound system's ducking of the water category as text over the frame.
KSLConsoleInt g_DuckingDebug("qenta.duckingdebug", 0);
void DrawDuckingDebug(void*) {
    if (g_DuckingDebug.value != 1) return;
    RenderSubmittedBatchLists();
    TextCommand c;
    c.string = SoundSystem().GetDuckingDebugText();
    c.x = 20.0f;
    c.y = 120.0f;
    c.size = c.verticalSize = 192;
    c.flags = kTextSize | kTextVSize;
    DrawDebugText(c);
}

// The debug lines of the markers an editor host asked for (ZWRenderHighlightExtras), over the frame.
void DrawHighlightExtras(void*) {
    for (const ZWHighlightLine& line : ZWHighlightExtraLines())
        DrawDebugPolyline(2, line.points, kZWHighlightLineWidth, kZWHighlightLineColour, 0);
}

int StartRenderer() {
    if (!RendererSystem)
        RendererSystem = GfxCreateSystem(g_RenderDevice == kRenderDeviceNone ? kGfxBackendNull : kGfxBackendOpenGL,
                                         PlatformNativeWindow());
    const int started = g_rendererInit ? g_rendererInit() : 1;
    if (started && MainDevice.device) MainDevice.device->LogFramesOnceInspected();
    return started;
}

// The sound system after an editor change: the content's active emitters, and the area's placed sounds anew.
void CollectEditedEmitters() { GameSoundSystem().CollectActiveEmitters(); }
void RefreshEditedPlacedSounds() { GameSoundSystem().RefreshEmitterStates(); }

} // namespace

void InstallGameSubsystems() {
    // Behaviour files name their classes; every class is known before the first file loads.
    BhvRegisterBuiltInClasses();
    RegisterBehaviourNodeClasses();
    InstallRendererHooks();
    // The statistics display: the engine's frame line, then the models' counts of the last update.
    EngineHooks.drawStatistics = [](const char* line) {
        EngineDrawStatistics(line);
        if (MainDevice.device) DrawModelCountStatistics();
    };
    g_rendererInit = EngineInitHook;
    EngineInitHook = StartRenderer;
    LoadingScreenPumpHook = HandleEvents;
    InstallGameHooks();
    RegisterLiveMapSteps();
    // The AI starts with the game; its level start is the first step of the start of play, before any system
    // makes an actor.
    InstallAIManager();
    // The tactic manager's pass of the AI update and its release of the level's tactics.
    InstallTacticManager();
    // The end boss's body and head classes, made by the actor and controller tables for their types.
    InstallPyraClasses();
    // The console's door-entry order ("qenta.ai_doorentry"), run by the tactic manager's pass.
    InstallDoorEntryOrders();
    // The console's team tactic order ("qenta.ai_tactic"), run by the same pass.
    InstallTeamTacticOrders();
    // The team code makes the area's team managers and keeps their shared lives.
    InstallTeamManagers();
    // The service queries: their pass of the AI update, the wait at each level end and the live query count the
    // navigation-mesh manager waits on.
    InstallServiceManager();
    // The cover, peek, cover-entry and combat-position executors of the controllers, with their shut-down line.
    InstallCoverTasks();
    // The retreat executor's way probe through the team mesh.
    InstallRetreatProbe();
    // "qenta.ai_grenade": a soldier ordered from the console to throw at her.
    RegisterGrenadeOrderCommand();
    // "qenta.ai_sight": an NPC's sight setting changed from the console.
    RegisterSightOrderCommand();
    // The game's render list draws the main view (deferred lighting, its decals and beams) as the first render
    // hook, so the debug drawing and script text of the hooks after it lie over the lit image.
    InstallGameRenderList();
    // The controller debug display while "qenta.debugai" is on (F8; F5, F6 and F7 in play), over the lit image.
    InstallControllerDebug();
    // The figure's directional shadow: its light camera follows the figure after the updates.
    InstallCharacterShadow();
    InstallParticleSystems();
    InstallAudioHooks();
    InstallVideoHooks();
    RegisterAnimationSteps();
    // The frame's model animations: instances through the model-instance table, then the runtime models that are
    // not yet instances; streamed animations go into the core-animation cache.
    EngineHooks.updateModelAnimations = UpdateAllModelAnimations;
    g_ModelAnimationServices.runtimeModels = UpdateAnimatedModels;
    InstallModelAnimationLink();
    // Skinned instances: their animation states, posed as tasks of the renderer's animation step.
    InstallModelAnimStates();
    // Characters of the character creator get their limb pass after each pose.
    InstallLimbPass();
    InstallCoreAnimationServices();
    InstallScriptHooks();
    // After the scripts' steps: the start of play has its area selected by then.
    InstallNavMeshHooks();
    InstallModelHooks();
    // After the model hooks: the scenes fill the instance table they make.
    InstallSceneHooks();
    // The script messages are drawn on the screen and go to the console as well.
    SetScriptLogEcho(EchoScriptLogToConsole);
    // The front end: its movies open at game initialisation, update in "Update4" and draw from the HUD hook.
    InstallFlashFrontEnd();
    // The HUD overlay draws before the movies in the HUD hook, and steps after the vitals in "Update5".
    InstallHud();
    InstallCameraServices();
    // After the live map's steps and the model hooks: the cameras are made on the live map, and play
    // starts from the content the models placed; the player actor follows its character before the
    // player's slot and the cameras of each update.
    InstallActorServices();
    InstallGameCameras();
    // After the cameras: the sequences step after them in the same phase; the player's slot of the in-game update
    // spawns the player actor and runs the state machine.
    InstallSequenceServices();
    InstallSequencePlayer();
    InstallGraphHandlers();
    GSActions::InstallGraphActions();
    InstallGraphActionOwners();
    InstallGraphDebugView();
    g_GSEditorTrace = {ZWNetEditorAttached, GSTraceToEditor};
    InstallPlayerServices();
    InstallPlayerWorldServices();
    InstallItemTable();
    // After the player's services: the quick slots, the reload and the take are the inventory's.
    InstallInventory();
    InstallWeaponServices();
    InstallExplosions();
    // The fire object behind the map's fire list, and the hazard volumes after the fire pass.
    InstallFires();
    InstallHazards();
    // "qenta.placeactor": a character set down where a blast, fire or hazard is to reach it.
    InstallActorPlacementCommand();
    // "qenta.bearings": where each actor stands and how far the view must turn to look at it.
    InstallActorBearingsCommand();
    InstallShotEffects();
    InstallZeptServices();
    InstallHudMapServices();
    InstallPlayer();
    RegisterGamePhaseHook(kPhaseUpdate9, PhysicsDebugCameraPhase, nullptr);
    // "qenta.cameradebug" draws the chase camera's probes and look points in the render pass.
    InstallChaseCameraDebug();
    InstallPhysicsHooks();
    // The map's link records: joints, ropes, movers and attachments as their regions come in.
    InstallPhysicsLinks();
    // The physics step reads characters' behaviour states; their animation events go to the sound
    // layer's queue.
    InstallCharacterHooks();
    // The controller's ray casts and ragdoll set-up, and the world's group filter and behaviour globals, are
    // the behaviour utilities'.
    InstallBehaviourUtilityHooks();
    // The character drivers smooth with the cameras' critically damped spring.
    CharacterController::SmoothCriticallyDamped = SmoothCD;
    // The characters' shared set-up at each start of play, after the physics world's own (the world exists then);
    // the player's character is taken out of play when play ends; the physics step finds her stand-in actor.
    InstallCharacterLoader();
    // The grab points: the pool made with the physics world, placed in the step's "HkGrabpoints" phase.
    InstallGrabPoints();
    // The player's climbing nodes, injected by the character set-up's traversal call.
    InstallTraversalSetup();
    // The player's ladder nodes, injected by the character set-up's ladder call.
    InstallLadderSetup();
    // The player's teeter nodes and "hkabi.setteeter", the balance tuning on a beam.
    InstallTeeterTuning();
    InstallTeeterSetup();
    // The swimmer's two-handed hold on a floating object, injected by the character set-up's water call.
    InstallWaterManipulationSetup();
    // Non-player characters stream in with the regions around the player: built on the model thread and lent
    // pooled behaviour characters; the pools make the player's character as pool 0's first member (after the
    // loader's start-of-play step, which puts a player made before back at the act's start).
    InstallCharacterLoading();
    // The cover system: the characters that take cover get it, the loader makes its probes, and the cover and
    // recoil modifiers of the player's graph set-up do their steps.
    InstallCoverSystem();
    g_CharacterLoaderServices.createCoverPhantoms = [] { GameCoverSystem().CreatePhantoms(GetPhysicsWorld()); };
    InstallCoverModifiers();
    InstallRecoil();
    // Under water the lights with the ray flag cast shafts of light: the ray table at game initialisation, the
    // phases each frame in play, the pass beside the glow volumes.
    InstallCausticRays();
    // Door and window parts, breaking parts and trip mines reach models, damage, cues and particles.
    InstallPhysicsPartServices();
    // The sound system binds to the act at the start of play once its area is selected (after the scripts' and the
    // cameras' steps), plays the physics parts' cues and pauses around movies.
    InstallSoundSystemHooks();
    // The script classes' sounds, voice streams and music go to the game's sound system.
    InstallScriptSoundSystem();
    // Impacts, scrapes and rolls of physics bodies, filed in the step and carried out after it.
    InstallImpactSounds();
    // The characters' animation events and behaviour-state changes become their footsteps and foley; the sound
    // system finds the player, the actors and their characters' bones.
    InstallCharacterSoundServices();
    // Bullet hits on loose bodies wait for the physics step; the player's expression maps load at start-up.
    InstallBodyHitQueue();
    RegisterFacialBlendSteps();
    InstallMapUpdateHooks();
    InstallMapFireHooks();
    InstallWaterGame();
    // The sound system hears the water through its seam once the water exists.
    InstallWaterSoundServices();
    // The player's water powers: the player record keeps the one object; the physics step, the water's map items
    // and the level scripts reach it.
    InstallWaterPowerServices();
    InstallContentQueueServices();
    InstallPresetRuntime();
    InstallLabelDisplayTypes();
    // The wanted regions stream in the "Update Regions" phase; the live map made at game
    // initialisation starts its background model builder.
    InstallPackfileStreaming();
    InstallModelBuilderThread();
    // Between frames of the fixed-step modes and a replay the frame's physics step ends before the builder's
    // pass (which makes and lays out characters' bodies) runs.
    EngineHooks.settleBuilders = [] {
        if (IsPhysicsStepPending()) WaitPhysicsStep();
        SettleWorldBuilders();
    };
    InstallCharacterCreator();
    InstallRegionModelServices();
    // The maps' meshers build region geometry into model instances and serve the streaming step.
    InstallMesherModelServices();
    InstallMesherServices();
    InstallEdgeModelServices();
    InstallDoorModelServices();
    // The demo act's placed objects reach its level script "DemoObjects" once it has loaded.
    InstallDemoScriptObjects();
    InstallStreamingModelServices();
    InstallRegionVisualsHooks();
    RegisterPackfileConsoleCommands();
    RegisterSurfaceSettingsCommands();
    g_ZWInstanceTableCounts = InstanceTableCounts;
    // After the streaming step: region models are made in the same phase, and the view the act
    // starts from decides the wanted regions.
    InstallRegionRenderServices();
    // After the region services: the probes take the map's probe operations and its probe-texture load.
    InstallEnvProbes();
    // Debug fonts belong to the game's initialisation; the other subsystems' debug drawing goes to the renderer.
    RegisterGameFlowStep(kStepsGameInit, LoadDebugFontStep, nullptr);
    RegisterGameFlowStep(kStepsGameShutdown, ReleaseFontsStep, nullptr);
    g_PhysicsStepHooks.viewpointRegionCount = ViewpointRegionCount;
    RegisterGamePhaseHook(kPhaseUpdateTasks, RefreshViewpointRegions, nullptr);
    InstallScriptGameServices();
    StreamDebugDrawHook = StreamDebugLine;
    // The editor link starts after the live map exists and empties its inbox in "Update7"; its status line
    // draws with the debug text, and the renderer's view records go to an attached editor.
    InstallEditorLink();
    RegisterGameRenderHook(DrawEditorLinkStatus, nullptr);
    RegisterGameRenderHook(DrawHighlightExtras, nullptr);
    RegisterGameRenderHook(DrawDuckingDebug, nullptr);
    // Last of the frame's hooks: the actors' and shots' screen places under the frame's own view.
    InstallScreenLog();
    g_GameRenderServices.editorWantsCameraView = ZWNetEditorAttached;
    g_GameRenderServices.sendEditorViewRecord = ZWNetSendViewRecord;
    g_EditorFollowUpHooks.collectActiveEmitters = CollectEditedEmitters;
    g_EditorFollowUpHooks.refreshPlacedSounds = RefreshEditedPlacedSounds;
    // The graphs' gameplay rows of the content's damage, the inventory, the explosions and her weapon and powers, at
    // the end of the chain the rewards and the score put their rows in front of. The chain is made afresh at each
    // start-up: a second game in the process would otherwise link the last start's head behind its own tail.
    g_GSActionOwners.gameplayRow = nullptr;
    InstallGameplayGraphRows();
    // After the player's, the device's, the HUD map's and the script owners' tables are set: the rewards fill
    // their collectable and statistics entries.
    InstallGameplayRewards();
    // The score after the device, the scripts' owners and the gameplay rewards, whose seams and graph rows it fills.
    InstallScoreServices();
    InstallObjectives();
    InstallInventoryPreview();
    InstallBossPresentationServices();
    // A replay's digest lines.
    if (!InstallReplayDigest()) ConsolePrint("Replay: the digest could not be installed\n");
    // Five updates into play, the line that counts the seams and names the empty ones.
    InstallSeamCensus();
    // Last, so that it is the first step of the shut-down, and the level's end of the physics world the last of
    // the level-end steps (every system has let go of its bodies by then).
    InstallPhysicsShutdownWait();
    RegisterLevelEndWorldStep();
}
