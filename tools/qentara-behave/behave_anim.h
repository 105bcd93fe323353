#pragma once
// The clip catalogue: procedural clips (sums of joint sine curves with a root motion) and the
// imported clips (time ranges of BVH motions retargeted onto the biped), and the clip files both
// become: a behaviour file holding an animation container with the animation and its binding.
#include <string>
#include <vector>

#include "platform/behaviour/bhv_animation.h"
#include "platform/behaviour/bhv_loader.h"
#include "platform/behaviour/bhv_skeleton.h"

// One curve of a procedural clip, on one bone about (rotation, degrees) or along (translation,
// metres) an axis of the biped's model space at rest (x right, y forward, z up):
// value(t) = offset + amplitude x sin(360 x harmonic x t / duration + phase).
struct ClipCurve {
    std::string bone;
    bool rotation = true;
    int axis = 0;  // 0 x, 1 y, 2 z
    float offset = 0.0f;
    float amplitude = 0.0f;
    float harmonic = 0.0f;  // cycles over the clip; whole for a seamless loop
    float phase = 0.0f;     // degrees
};

struct ClipAnnotation {
    float time = 0.0f;
    std::string text;
};

struct ProceduralClip {
    std::string name;
    float duration = 0.0f;  // 0: a single-frame pose
    bool loop = false;
    float velocity[3] = {0.0f, 0.0f, 0.0f};  // root motion, metres a second in the model frame of the moment
    float turnDegrees = 0.0f;                // root yaw over the clip, positive to the left
    float thenTime = -1.0f;                  // from this time on the root moves at thenVelocity (-1: never)
    float thenVelocity[3] = {0.0f, 0.0f, 0.0f};
    std::vector<ClipCurve> curves;
    std::vector<ClipAnnotation> annotations;
    int line = 0;
};

struct ImportedClip {
    std::string name;
    std::string file;  // a BVH motion
    float from = 0.0f;
    float to = 0.0f;
    int line = 0;
};

// A BVH joint and the biped bone it drives, in a table of one naming scheme.
struct JointPair {
    std::string table;
    std::string joint;
    std::string bone;
};

struct ClipCatalogue {
    std::vector<ProceduralClip> clips;
    std::vector<ImportedClip> imports;
    std::vector<JointPair> joints;

    const ProceduralClip* FindClip(const std::string& name) const;
    const ImportedClip* FindImport(const std::string& name) const;
};

// Splits a line into words and "quoted texts"; '#' outside quotes ends it. False on an open quote.
bool SplitBehaviourWords(const std::string& line, std::vector<std::string>& out);

// The words of a state name: split at every character that is neither letter nor digit, where a
// lower-case letter meets an upper-case one, before the last capital of a run followed by a
// lower-case letter ("CCoverLWP_L" gives "C", "Cover", "LWP", "L") and around digit runs.
std::vector<std::string> StateNameWords(const std::string& name);

// Whether a clip rule's pattern picks a state name: `*` every name; a pattern ending in '_' a name
// beginning with it ("UW_", "Cat_"); any other pattern when its words stand together, whole and in
// the same case, among the name's words ("Run" is not in "Climb_Rungs_Up", "Get_Up" is in "GetUp").
bool ClipRuleMatches(const std::string& pattern, const std::string& stateName);

// Reads a catalogue; false with "FILE:LINE: cause" in error.
bool ReadClipCatalogue(const char* path, ClipCatalogue& out, std::string& error);
bool ParseClipCatalogue(const std::string& text, const char* name, ClipCatalogue& out, std::string& error);
// The catalogue the tool was built with (data/behaviour/clips.txt of its source tree).
const char* DefaultClipCataloguePath();

// The first skeleton of a behaviour file holding one (a skeleton or ragdoll file: the one with a
// "Bip01" bone when there are several, else the file's animation skeleton when it names one); null
// with a message when there is none.
BhvRef<BhvSkeleton> LoadSkeletonFile(const char* path, BhvRef<BhvResource>& holder, std::string& error);

// Samples a procedural clip on the skeleton, 30 frames a second; false with a message.
bool MakeProceduralAnimation(const ProceduralClip& clip, const BhvSkeleton& skeleton, BhvAnimation& out,
                             std::string& error);

// Imports seconds [from, to] of a BVH motion (to <= from: to the end) retargeted onto the skeleton by
// the joint table that names the most joints of the file; false with a message.
bool ImportBvhAnimation(const char* path, float from, float to, const std::vector<JointPair>& joints,
                        const BhvSkeleton& skeleton, BhvAnimation& out, std::string& error);

// The clip file: a root container with an animation container holding the animation and its
// binding to the skeleton (track i drives bone i).
bool WriteClipFile(const BhvRef<BhvAnimation>& animation, const BhvSkeleton& skeleton, const char* path,
                   std::string& error);

// Writes every clip of the catalogue, procedural and imported, on the skeleton into the folder
// under the game's file name of the clip, BehaveHkxFileName(NAME) ("Walk" and "walk.hkx" give
// "walk_WN.hkx"); false with a message naming the clip.
bool WriteClipPool(const ClipCatalogue& catalogue, const BhvSkeleton& skeleton, const std::string& folder,
                   std::string& error);
