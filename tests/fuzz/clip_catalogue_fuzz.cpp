// The clip catalogue text of the behaviour tool; the first clips a text gives are made on a small
// biped, so every value the reader lets through is one the clip maker takes.
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tools/qentara-behave/behave_anim.h"

namespace {

BhvRef<BhvSkeleton> SmallBiped() {
    BhvRef<BhvSkeleton> s = BhvMake<BhvSkeleton>();
    const char* names[] = {"Bip01", "Bip01 Pelvis", "Bip01 Spine", "Bip01 L Thigh", "Bip01 R Thigh"};
    const int16_t parents[] = {-1, 0, 1, 1, 1};
    const float up[] = {0.0f, 0.95f, 0.1f, -0.04f, -0.04f};
    for (int i = 0; i < 5; ++i) {
        s->boneNames.push_back(names[i]);
        s->parentIndices.push_back(parents[i]);
        BhvQsTransform t;
        t.translation.z = up[i];
        s->referencePose.push_back(t);
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const BhvRef<BhvSkeleton> skeleton = SmallBiped();
    ClipCatalogue catalogue;
    std::string error;
    if (!ParseClipCatalogue(FuzzText(data, size), "fuzz", catalogue, error)) return 0;
    size_t made = 0;
    for (const ProceduralClip& clip : catalogue.clips) {
        if (made++ == 4) break;
        BhvAnimation animation;
        MakeProceduralAnimation(clip, *skeleton, animation, error);
    }
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    const std::vector<uint8_t> authored = FuzzReadFile(QENTARA_SOURCE_DIR "/data/behaviour/clips.txt");
    seeds.AddText("clips.txt", std::string(authored.begin(), authored.end()));
    seeds.AddText("small.txt",
                  "pose p\n  rot \"Bip01 L Thigh\" x 10\nend\n"
                  "clip a 0.5 loop move 0 1 0 turn 30 # a comment\n  with p\n"
                  "  pos \"Bip01\" z 0 0.02 2 90\n  note 0.25 Step\nend\n"
                  "clip pose 0 once\n  rot \"Bip01 Pelvis\" x 90\nend\n"
                  "import i /nowhere.bvh 0 1\njoint t Hips \"Bip01 Pelvis\"\n");
}
