#pragma once
// Breakable windows and doors: every part of a door or window of the current area has an edge object with a
// strength. Once a play frame, after the damageable content, each active object is checked against the blast
// fields of the explosions and the player's water powers: glass windows crack ("Window Crack") and lose strength,
// shatter when 7.5 percent of it is left and break out of the wall at none; solid windows and doors break out of
// their frame as a body when the summed push exceeds their strength. Main thread.
#include <cstdint>
#include <vector>

#include "app/core/maths.h"
#include "world/asset_damage.h"

class ZWMap;

// Asset kinds of a door record: 2 a glass window; 1, 4, 5 and 6 solid windows and doors (4 throws debris).
constexpr uint32_t kEdgeKindGlassWindow = 2, kEdgeKindDebrisDoor = 4;
// A glass window's pieces: a 3 x 3 grid over its glass, each with a point in the model's frame and a health.
constexpr int kGlassPieces = 9;

struct GlassPiece {
    Vec3 point = {};
    float health = 1.0f;
};

struct WindowObject {
    int32_t state = 1;           // 1 active
    uint32_t model = 0;          // the part's model handle, 0 until its door is set up
    int32_t broken = 0;          // non-zero once gone
    float maxStrength = 0.0f;
    float strength = 0.0f;
    float accumulated = 0.0f;    // gathered during one check
    int32_t door = -1;           // door record index
    int32_t part = 0;            // its part (leaf or pane)
    int32_t side = 0;
    uint32_t kind = 0;           // the door record's asset kind
    float crack = 0.0f;          // the glass's crack amount 0..1
    int32_t shattered = 0;
    int32_t redraw = 0;
    GlassPiece pieces[kGlassPieces];
    int32_t pieceCount = 0;     // 0 until the glass is known (its model set up), or for a window without one
    uint32_t piecesModel = 0;   // the model the pieces were laid over
};

// The pushes at the object in one check (physics units).
struct WindowForces {
    Vec3 blast = {};
    int32_t blastTouched = 0;
    Vec3 water = {};
    // The water's push on the window's edge at each glass piece (game units of water depth).
    Vec3 piece[kGlassPieces] = {};
};

// What one check asks of the world.
struct WindowStepResult {
    int32_t cracks = 0;      // "Window Crack" plays this often
    int32_t crackGrew = 0;   // the glass took crack: it is redrawn
    int32_t shatter = 0;     // the glass shattered in this check
    int32_t breakOut = 0;    // the part breaks out of the wall as a body
    int32_t driveDoor = 0;   // the water drives the door to state 8
    uint32_t piecesHit = 0;  // bit i: glass piece i was pushed (it cracks there)
    float push = 0.0f;       // the summed push that counted (solid objects)
};

// The pieces of a glass window laid over its glass: the first part of its model with a glass pane, or the whole
// model without one, as a 3 x 3 grid over the two widest axes of its vertices' box (in the model's frame). The
// count made; 0 for a model without vertices.
int LayOutGlassPieces(WindowObject& object, uint32_t model);
// One check of a glass window / a solid window or door, the object's strength and glass changed in place.
WindowStepResult StepGlassWindow(WindowObject& object, const AssetEdgeBreakValues& asset, const WindowForces& forces);
WindowStepResult StepSolidWindow(WindowObject& object, const AssetEdgeBreakValues& asset, const WindowForces& forces);

class BreakableWindows {
public:
    static BreakableWindows& Get();
    // One object for every part of every door record whose kind is a window or door. A part whose asset gives no
    // strength (0 or less) is left inactive: it cannot be weakened.
    void Rebuild(ZWMap& map);
    void Reset();
    // Once a play frame: every active, unbroken object checked against the blast fields and the water powers. The
    // door records and their parts come with the edges and models of the loaded regions: the objects are made again
    // when they change.
    void Update(ZWMap& map, float frameSeconds);
    // The check of one object against given pushes (Update samples them); the sounds, the glass, the break-out.
    void CheckObject(ZWMap& map, WindowObject& object, const WindowForces& forces, float frameSeconds);

    int Count() const { return int(m_objects.size()); }
    WindowObject* Object(int i) { return i >= 0 && i < Count() ? &m_objects[size_t(i)] : nullptr; }
    int BrokenCount() const;
    // "Windows: N of M window and door parts can break".
    void PrintCounts() const;

private:
    std::vector<WindowObject> m_objects;
    int m_doorParts = 0;  // the door records and parts the objects were made from
    // The wall models of broken windows' edges, hidden until the play is reset.
    std::vector<uint32_t> m_hiddenWalls;
    void ShowHiddenWalls();
};

// Start-up: the objects made at the start of play and at every respawn, checked once a play frame after the
// damageable content.
void InstallBreakableWindows();
void UpdateBreakableWindowObjects(ZWMap& map, float frameSeconds);
