#pragma once
// The project's own act data, built only through the map's operations and written with the
// map-data writers: the demo act the game starts on, and randomised acts for tests and
// benchmarks.
#include <cstdint>
#include <vector>

class ZWMap;
class QenMap;
struct ZWSequence;

// The demo act's speech set of Marra's NPC definition (the sound tables' first set is the ambience cues').
constexpr uint32_t kDemoMarraSpeechSet = 1;

// The ammunition type of the soldiers' shotgun and its shells (the pistol fires types 0 to 3, 7 and 8).
constexpr uint32_t kDemoShellType = 6;

// The flash label of the demo act's deck sign: display type 1, the act's first sign text (bit 23: a current text).
constexpr uint32_t kDemoSignLabel = (1u << 24) | 0x800000u;

// The player's start in room 1 (game units, the floor at z 0), facing +y: 300 units from the wall behind her, so the
// chase camera stands at its full distance and the opening shows her whole body with the room and the hall ahead.
constexpr float kDemoPlayerStartX = 200.0f, kDemoPlayerStartY = 300.0f;
// Her hand-held device's placed record (the model her hand holds while the device is open).
constexpr uint32_t kDemoDeviceUid = 2446;
// The climbing hall's explosive barrel and the debris group of its shards.
constexpr uint32_t kDemoBarrelUid = 2014, kDemoBarrelDebrisGroup = 9202;
// The crate of stores beside the barrel, which its blast throws.
constexpr uint32_t kDemoHallCrateUid = 2015;
// Room 3's gun turret: its NPC record.
constexpr uint32_t kDemoTurretNpcUid = 9104;
// Room 2's stack of cargo, the soldiers' tall cover.
constexpr uint32_t kDemoCargoStackUid = 2016;
// The climbing hall's glass window: door kind 2 of its own asset, on the edge of this uid.
constexpr uint32_t kDemoWindowKind = 2, kDemoWindowEdgeUid = 1591;

// Room 7, the captain's store beyond the climbing hall's gallery (its middle at kDemoStoreX, kDemoStoreY, its floor
// 250 up): its door is locked by the captain's keycard, collectable 7002 (the door's key word), which lies on room 2's
// floor behind the captain's post as content 2040. Room 3's entry is a checkpoint trigger.
// The climbing hall's hacking panel (a trigger), the middle of its box.
constexpr uint32_t kDemoHackPanelUid = 4330;
constexpr float kDemoHackPanelX = 360.0f, kDemoHackPanelY = 520.0f;
constexpr uint32_t kDemoStoreDoorKey = 7002, kDemoCaptainsKeycardUid = 2040, kDemoRoom3CheckpointUid = 4203;
constexpr float kDemoCaptainsKeycardX = 780.0f, kDemoCaptainsKeycardY = 30.0f;
// The breathing mask lying in room 3's corner away from the way in (a class-12 item, "Breath mask").
constexpr uint32_t kDemoBreathMaskUid = 2041;
constexpr float kDemoBreathMaskX = 1170.0f, kDemoBreathMaskY = 380.0f;
constexpr float kDemoStoreX = 550.0f, kDemoStoreY = 900.0f, kDemoStoreFloor = -250.0f;
// The flooded passage beyond the store's east doorway, along y 900: its dry landing (x 700..800, the store's floor),
// the water's surface, and the far landing the steps out of the water reach (x from kDemoPassageFarX, 10 above the
// surface).
constexpr float kDemoPassageLandingX = 750.0f, kDemoPassageY = 900.0f, kDemoPassageWaterLevel = -230.0f;
constexpr float kDemoPassageFarX = 1360.0f, kDemoPassageFarFloor = -240.0f;
// The shelf beside the far steps (x 1200..1500, y 600..825), 80 over the water; its lip over the pool (x 1200) is a
// grab edge a swimmer climbs out by.
constexpr float kDemoPassageLedgeX = 1200.0f, kDemoPassageLedgeY = 700.0f, kDemoPassageLedgeFloor = -310.0f;
// The floating boom across the foot of the passage's steps (140 long across the passage, 40 square) and the box of
// pistol rounds on its far landing.
constexpr uint32_t kDemoPassageBoomUid = 2042, kDemoPassageRoundsUid = 2043;
// The cypher annex east of the flooded passage's far landing (rectangle 30): through a door in the landing's east
// wall a stairwell (rectangle 35, x 1500..1800, y 800..1000, at the landing's floor) whose east side is the foot of a
// stair rising 90 at x 1800 into the cypher room (rectangle 36, x 1800..2000); on the cypher room's floor lies a
// cypher (a story item of cypher type) of collectable 7003, waiting on the captain's keycard (7002).
constexpr uint32_t kDemoPassageFarLandingRect = 30, kDemoStairwellRect = 35, kDemoCypherRoomRect = 36;
constexpr uint32_t kDemoStairEdgeUid = 1900;
constexpr uint32_t kDemoCypherUid = 2044, kDemoCypherCollectable = 7003;
constexpr float kDemoCypherRoomFloor = kDemoPassageFarFloor - 90.0f, kDemoCypherX = 1920.0f, kDemoCypherY = 900.0f;
// The annex's flight (its own content item, the stair model drawn over the step face) and the conduit of two
// joined pieces along the cypher room's north wall (connected content).
constexpr uint32_t kDemoAnnexStairUid = 2045, kDemoConduitUids[2] = {9301, 9302};
constexpr float kDemoAnnexStairRun = 217.0f, kDemoAnnexStairX = 1800.0f - kDemoAnnexStairRun * 0.5f;
constexpr float kDemoConduitY = 808.0f, kDemoConduitZ = kDemoCypherRoomFloor - 6.0f;

// The designer's settings of the acts' NPC records (the nature block's), as the AI reads them. Every record starts
// with the common ones; the soldiers (the guard and the captain) take theirs on top.
// Sight and hearing factors: a pawn sees out to 10000 units times its sight factor and hears to 10000 times its
// hearing (40 m and 25 m: the demo's rooms and their doorways, not the whole act).
constexpr float kDemoNpcSight = 0.4f, kDemoNpcHearing = 0.25f;
// Reaction (seconds, each pawn's drawn 0.8 to 1.2 times it): how old an event is before the pawn acts on it. The
// designer's half second: the soldiers act on her shots and sightings within the second.
constexpr float kDemoNpcReaction = 0.5f;
// Accuracy: the aim's base, 1 the normal aim (the difficulty scales it; the aim settles in 0.6 s times it).
constexpr float kDemoNpcAccuracy = 1.0f;
// Respawn off: no respawns and no unlimited respawn (a dead soldier stays dead).
constexpr uint32_t kDemoNpcRespawn = 0, kDemoNpcRespawnsLeft = 0;
// Trigger skill (0..1; also the combat evaluation's stay factor): middling, the soldiers' the best.
constexpr float kDemoNpcTriggerSkill = 0.5f, kDemoSoldierTriggerSkill = 1.0f;
// Fire mode (0.1 and below single shots, below 0.25 double taps, below 0.8 bursts of three, else full auto).
constexpr float kDemoNpcFireMode = 0.5f;
// The soldiers' suppression tolerance: two of her bullets passing close or hitting within 3 s send them to cover
// (0, the others': never).
constexpr float kDemoSoldierTolerance = 2.0f;
// The soldiers' keep-away distance from the one they take cover from, metres (0, the others': the default 4.4 m);
// the rooms are 4 m wide.
constexpr float kDemoSoldierStandOff = 3.0f;
// Range mode 2: a patrol arrives at a point only when its move succeeds, a search has no vertical or distance bound.
constexpr uint32_t kDemoNpcRangeMode = 2;
// Patrol wait 2 (the long wait at each point) and turn side 1 (the patrol turns right first).
constexpr uint32_t kDemoNpcPatrolWait = 2, kDemoNpcTurnSide = 1;
// Combat flag bit 0: the soldiers reload when their magazine is spent (0 for the others).
constexpr uint32_t kDemoSoldierCombatFlags = 1;
// The captain's body texture number (his own: a template gives no body number).
constexpr uint32_t kDemoCaptainBodyNumber = 3;

// The name under which the game's first act load finds the demo act.
constexpr const char* kZWDemoActFileName = "Act1.dat";

// Builds the demo act into the map (emptied first): two areas of connected rooms with open
// edges, walls and doors, a room stacked on another, content items, lights, triggers, a
// spline, a particle system and a map effect, one asset group and one sound group.
// 1 on success.
int ZWBuildDemoAct(ZWMap& map);
// A randomised act of `areas` areas with `rooms` rooms each, the same for the same seed; it
// also carries records of the sections the map keeps as bytes. 1 on success.
int ZWBuildRandomAct(ZWMap& map, uint32_t seed, int areas, int rooms);
// The game records of the demo act (teams, settings, debris, a preset, text entries, items,
// NPC definitions, an inventory and flash lights), and randomised ones; ZWBuildDemoAct and
// ZWBuildRandomAct add them when the map is the game map. 1 on success.
int QenAddDemoGameRecords(QenMap& map);
int QenAddRandomGameRecords(QenMap& map, uint32_t seed, int areas);
// The demo act file's bytes (built in a game map of its own).
std::vector<uint8_t> ZWMakeDemoActFile();
// The robot fixture act: the demo act with a construction robot in room 1's corner by the first crate (its NPC
// definition 9105 on a team "Deck Machines" of the robots' kind, its start in the "Initial" list after the guards').
// It stays out of the demo act itself: every actor more draws on the shared random generator, which would move the
// soldiers' shots and with them the recorded walk. QenAddDemoRobotRecords adds the team and the record (1 on success).
std::vector<uint8_t> ZWMakeRobotFixtureActFile();
int QenAddDemoRobotRecords(QenMap& map);
// The AI markers of the deck guards' patrol, last of area 0's triggers.
constexpr uint32_t kDemoPatrolMarkerUids[4] = {4321, 4322, 4323, 4324};
// A key of a Character track: its kind, its time span and the first three words of its payload.
struct ZWCharacterKeySpec {
    uint8_t kind;
    float start, end;
    uint32_t words[3];
};
// Adds to the current area a sequence of one Character track on the actor of NPC definition npcUid, with the keys
// given (in their order); the sequence, null when it could not be had.
ZWSequence* ZWAddCharacterSequence(ZWMap& map, uint32_t uid, const char* name, uint32_t npcUid,
                                   const ZWCharacterKeySpec* keys, int count);
// Appends an element to the current area's graph named `graph` (standing in rectangle 3, `size` zeroed bytes, linked
// to `next` when not 0); its block, null when none could be had.
uint8_t* ZWAddAreaGraphElement(ZWMap& map, const char* graph, uint32_t uid, int kind, uint32_t flags, uint32_t size,
                               uint32_t next);
// The demo act's collectables document ("Act1Collectables.xml"): the deck log 7001, which the walk collects in
// the door's approach, and the captain's keycard 7002; both count for completion (flag bit 0).
const char* ZWDemoCollectablesXml();
// The demo act's objectives document ("Act1Objectives.xml"): "REACH_ROOM3", reach the third room, its waypoint the
// room's middle; the graph "DemoObjective" starts it at the start of play and completes it when she gets there.
// Then "OPEN_STORE", open the captain's store, its waypoint the store's middle; the graph "DemoStoreObjective" starts
// it once the first is done and completes it when she is through the store's locked door.
const char* ZWDemoObjectivesXml();
// The 29 file names of the demo's "WaterSounds" group in the order of its bank. The act file keeps bank sounds by
// hash only and writes them as "Hash" (so they read back as the hash of "Hash"); the game gives these back.
const char* const* ZWDemoWaterSoundNames();
