#pragma once
// The game's one cover system: from the cover content boxes, the connected content and the cover edges of
// the map around a character it gathers candidate segments, scores and sorts them, and validates the
// best first with two box phantoms probing the space beyond each end.
//
// Threads: inside a character's behaviour step, which runs in the physics step under the world's writer
// lock (the probes move the phantoms in the world); the phantoms are shared by every character, so
// queries never overlap.
#include <cstdint>

#include "app/core/maths.h"
#include "character/character_cover.h"

class PhysShape;
class PhysSimpleShapePhantom;
class PhysWorld;
class ZWMap;

// One candidate segment (map units, z 0 on the segment's points).
struct CoverCandidate {
    Vec4 start{}, end{}, normal{}, closest{};
    float distance = 0.0f;
    float baseZ = 0.0f, topZ = 0.0f;
    float score = 0.0f;
    int32_t kind = 0;
    int32_t sourceIndex = -1;
    int32_t openingAtStart = 0, openingAtEnd = 0, spansOpening = 0, startContinues = 0, endContinues = 0;
};

// -1 when a scores higher, 1 when lower, 0 when equal.
int CompareCoverCandidates(const CoverCandidate& a, const CoverCandidate& b);

class QenCoverSystem : public HKABICoverSystem {
public:
    static constexpr int kMaxCandidates = 32;
    static constexpr uint32_t kFilterParked = 20;
    static constexpr uint32_t kFilterSensing = 2;

    // The sensing shape (half extents 0.5, 0.5, 0.8 m, radius 0.01) and both phantoms, added to the world
    // under its writer lock. Once; again does nothing.
    void CreatePhantoms(PhysWorld* world);
    // The game's end: the phantoms leave their world (if it is still there) and are let go, and the world and
    // the last query are forgotten, so that the next game's first query makes them in its own world.
    void EndGame();
    void SetPhantomLayer(bool on);
    void FindCover(uint8_t& found, const CoverQuery& query, CoverResult& result) override;
    bool ValidateCandidate(const CoverQuery& query, const CoverCandidate& candidate, CoverResult& result);
    // Bit 0: the edge's start meets another cover edge of its neighbour rectangle on the same axis and
    // at the same foot height; bit 1 its end.
    int32_t GetEdgeContinuation(int neighbourRect, int edge);
    // Takes the view the on-screen test of the player's queries uses, in the frame's update: the step
    // that asks runs while the frame draws, when the renderer moves its view between its passes.
    void CaptureView();
    // What the cover system reads of the world beyond the map (a test's system reads its own): a content item's
    // model box and world matrix (rows 0-2 the scaled axes, row 3 the position) from the model instances, and the
    // view volume of the camera bound to the default camera id.
    virtual int ModelBox(uint32_t handle, Vec4& min, Vec4& max, Matrix4& world);
    virtual int ViewVolume(ConvexVolume& out);

    // The map queried (the live map unless set) and the world the phantoms live in.
    ZWMap* map = nullptr;
    PhysWorld* world = nullptr;
    PhysShape* sensingShape = nullptr;
    PhysSimpleShapePhantom* startPhantom = nullptr;
    PhysSimpleShapePhantom* endPhantom = nullptr;

    // The last query's candidates, best first (tests and the bench read them).
    CoverCandidate candidates[kMaxCandidates];
    int32_t candidateCount = 0;
    // Edges skipped for a side or description index the map's tables do not hold (one console line).
    int32_t badEdges = 0;
    // The view of the last CaptureView; without one nothing is refused for lying off screen.
    ConvexVolume view;
    bool viewTaken = false;

private:
    void Keep(const CoverCandidate& c);
    ZWMap* Map() const;
};

// The one global cover system.
QenCoverSystem& GameCoverSystem();
// Start-up: the characters get the global cover system, the loader's phantom call makes its phantoms, and
// the view is taken in every update after the cameras move.
void InstallCoverSystem();
