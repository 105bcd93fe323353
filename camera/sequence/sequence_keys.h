#pragma once
// What every key handler shares: the resolution of the tracks' targets, the preparation of a
// sequence (Prepare events and the sorted key order), the game's registration of its handlers over
// the engine's defaults and the game's preload hook, and the walk over the lights a Light track
// addresses.
#include <cstdint>

#include "camera/sequence/sequence_player.h"

// A key order word holds 10 bits of key index and 8 of track index.
constexpr int kMaxSequenceTracks = 256;
constexpr int kMaxTrackKeys = 1024;

// The track set-up hooks of the categories: each writes the track's target index (-1 none).
void SetUpCameraTrack(ZWMap* map, ZWSequence* sequence, ZWSequenceTrack* track);
void SetUpCharacterTrack(ZWMap* map, ZWSequence* sequence, ZWSequenceTrack* track);
void SetUpContentTrack(ZWMap* map, ZWSequence* sequence, ZWSequenceTrack* track);
void SetUpDoorTrack(ZWMap* map, ZWSequence* sequence, ZWSequenceTrack* track);
void SetUpParticleTrack(ZWMap* map, ZWSequence* sequence, ZWSequenceTrack* track);
void SetUpWaterTrack(ZWMap* map, ZWSequence* sequence, ZWSequenceTrack* track);
void SetUpLightTrack(ZWMap* map, ZWSequence* sequence, ZWSequenceTrack* track);

// Resolves the targets of all tracks, sends Prepare to every key and rebuilds the key order; empties
// the map's explicit-region set first. A sequence of more tracks or a track of more keys than a key
// order word holds is refused with a message and gets no key order (it plays nothing). 1 when
// prepared.
int PrepareSequence(ZWMap* map, ZWSequence* sequence);

// The game's registration, once at game initialisation: its preload hook, the engine's defaults,
// the Character track set-up and the game's own handlers.
void RegisterSequenceHandlers();
// The game's preload hook: the assets of the "Debris" keys of the sequence's Game tracks.
void CollectSequenceDebrisAssets(ZWSequence* sequence, ZWMap* map, KLTArrayOf<uint32_t>& set);
// The region's sequences add their preload references (the preload hook, then the textures of
// their Content "Override Texture" keys) to the list, each once.
void SequenceCollectRegionAssets(ZWMap* map, int region, KLTArrayOf<uint32_t>& list);

// The lights a Light track's key acts on: for the region qualifier the lights of the track's
// region whose group bits meet the track's mask, in region order, else the one light of the
// track's target; none for Prepare and Reset, and none for an Update without time or past its
// key's end. For Update, blend is SmoothStepInRange of the key.
class LightWalk {
public:
    LightWalk(ZWMap* map, const ZWSequenceTrack* track, const ZWSequenceKey* key, uint32_t event, float time);
    // The next light's index in the current area, -1 at the end.
    int Next();
    float blend = 1.0f;

private:
    ZWMap* m_map;
    const ZWSequenceTrack* m_track;
    const struct ZWRegion* m_region = nullptr;  // the region case's region, found once
    int m_area = -1;
    int m_at = 0;
    bool m_done = false;
};

// Stores the handler to every kind of the category that the engine handles, through
// RegisterSequenceKeyHandler.
void InstallEngineSequenceHandlers();
// "Edge_%x" of the uid, in one static buffer that the next call overwrites.
const char* GetEdgeName(uint32_t uid);
