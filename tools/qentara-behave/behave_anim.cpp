#include "tools/qentara-behave/behave_anim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "tools/qentara-behave/behave_commands.h"
#include "tools/qentara-behave/behave_names.h"
#include "tools/qentara-behave/behave_skel.h"
#include "tools/tool_args.h"

namespace {

constexpr size_t kMaxCatalogueBytes = 1u << 20;
constexpr size_t kMaxLineBytes = 1024;
constexpr size_t kMaxTokens = 16;
constexpr float kMaxClipSeconds = 120.0f;
constexpr double kPiDouble = 3.14159265358979323846;

float Radians(float degrees) { return float(double(degrees) * kPiDouble / 180.0); }

}  // namespace

bool SplitBehaviourWords(const std::string& line, std::vector<std::string>& out) {
    out.clear();
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos) return false;
            out.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' && line[end] != '#')
                ++end;
            out.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<std::string> StateNameWords(const std::string& name) {
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (!IsUpper(c) && !IsLower(c) && !IsDigit(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
            continue;
        }
        if (!word.empty()) {
            const char last = word.back();
            const bool next = i + 1 < name.size() && IsLower(name[i + 1]);
            if (IsDigit(last) != IsDigit(c) || (IsLower(last) && IsUpper(c)) || (IsUpper(last) && IsUpper(c) && next)) {
                words.push_back(std::move(word));
                word.clear();
            }
        }
        word += c;
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool ClipRuleMatches(const std::string& pattern, const std::string& stateName) {
    if (pattern == "*") return true;
    if (!pattern.empty() && pattern.back() == '_') return stateName.compare(0, pattern.size(), pattern) == 0;
    const std::vector<std::string> want = StateNameWords(pattern);
    const std::vector<std::string> have = StateNameWords(stateName);
    if (want.empty()) return false;
    return std::search(have.begin(), have.end(), want.begin(), want.end()) != have.end();
}

namespace {

bool ParseFloat(const std::string& s, float& out) {
    if (s.empty() || s.size() > 32) return false;
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v) || std::fabs(v) > 1e6f) return false;
    out = v;
    return true;
}

struct CatalogueParser {
    const char* name;
    int line = 0;
    std::string& error;

    bool Fail(const std::string& cause) {
        error = std::string(name) + ":" + std::to_string(line) + ": " + cause;
        return false;
    }

    bool Numbers(const std::vector<std::string>& t, size_t first, size_t count, float* out) {
        for (size_t i = 0; i < count; ++i)
            if (first + i >= t.size() || !ParseFloat(t[first + i], out[i]))
                return Fail("\"" + (first + i < t.size() ? t[first + i] : std::string()) + "\" is not a number");
        return true;
    }

    // rot|pos BONE AXIS OFFSET [AMPLITUDE HARMONIC PHASE]
    bool Curve(const std::vector<std::string>& t, std::vector<ClipCurve>& out) {
        if (t.size() != 4 && t.size() != 7) return Fail(t[0] + " takes BONE AXIS OFFSET [AMPLITUDE HARMONIC PHASE]");
        ClipCurve c;
        c.bone = t[1];
        c.rotation = t[0] == "rot";
        if (t[2] != "x" && t[2] != "y" && t[2] != "z") return Fail("axis \"" + t[2] + "\" is not x, y or z");
        c.axis = t[2][0] - 'x';
        float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (!Numbers(t, 3, t.size() - 3, v)) return false;
        c.offset = v[0];
        c.amplitude = v[1];
        c.harmonic = v[2];
        c.phase = v[3];
        out.push_back(c);
        return true;
    }
};

}  // namespace

const ProceduralClip* ClipCatalogue::FindClip(const std::string& name) const {
    for (const ProceduralClip& c : clips)
        if (c.name == name) return &c;
    return nullptr;
}

const ImportedClip* ClipCatalogue::FindImport(const std::string& name) const {
    for (const ImportedClip& c : imports)
        if (c.name == name) return &c;
    return nullptr;
}

bool ParseClipCatalogue(const std::string& text, const char* name, ClipCatalogue& out, std::string& error) {
    out = ClipCatalogue{};
    CatalogueParser p{name, 0, error};
    if (text.size() > kMaxCatalogueBytes) return p.Fail("the catalogue is over 1 MiB");
    std::map<std::string, std::vector<ClipCurve>> poses;
    std::vector<ClipCurve>* curves = nullptr;  // the open block's curves
    ProceduralClip* clip = nullptr;
    std::vector<std::string> t;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        ++p.line;
        if (line.size() > kMaxLineBytes) return p.Fail("line over 1024 bytes");
        if (!SplitBehaviourWords(line, t)) return p.Fail("a quoted text is not closed");
        if (t.empty()) continue;
        if (t.size() > kMaxTokens) return p.Fail("too many words");
        const std::string& word = t[0];
        if (curves) {
            if (word == "end") {
                curves = nullptr;
                clip = nullptr;
            } else if (word == "rot" || word == "pos") {
                if (!p.Curve(t, *curves)) return false;
            } else if (word == "with" && t.size() == 2) {
                auto found = poses.find(t[1]);
                if (found == poses.end()) return p.Fail("no pose \"" + t[1] + "\" before this line");
                curves->insert(curves->end(), found->second.begin(), found->second.end());
            } else if (word == "note" && clip && t.size() == 3) {
                ClipAnnotation a;
                if (!p.Numbers(t, 1, 1, &a.time)) return false;
                if (a.time < 0.0f || a.time > clip->duration) return p.Fail("annotation time outside the clip");
                a.text = t[2];
                clip->annotations.push_back(a);
            } else {
                return p.Fail("\"" + word + "\" does not belong in a " + (clip ? "clip" : "pose") + " block");
            }
            continue;
        }
        if (word == "joint") {
            if (t.size() != 4) return p.Fail("joint takes TABLE BVH_JOINT BONE");
            out.joints.push_back(JointPair{t[1], t[2], t[3]});
        } else if (word == "import") {
            ImportedClip c;
            c.line = p.line;
            float range[2];
            if (t.size() != 5) return p.Fail("import takes NAME FILE FROM TO");
            if (!p.Numbers(t, 3, 2, range)) return false;
            if (range[0] < 0.0f || range[1] <= range[0]) return p.Fail("the time range is empty");
            c.name = t[1];
            c.file = t[2];
            c.from = range[0];
            c.to = range[1];
            if (out.FindImport(c.name) || out.FindClip(c.name)) return p.Fail("clip \"" + c.name + "\" given twice");
            out.imports.push_back(c);
        } else if (word == "pose") {
            if (t.size() != 2) return p.Fail("pose takes NAME");
            if (poses.count(t[1])) return p.Fail("pose \"" + t[1] + "\" given twice");
            curves = &poses[t[1]];
        } else if (word == "clip") {
            // clip NAME SECONDS loop|once [move VX VY VZ [then T VX VY VZ]] [turn DEGREES]
            if (t.size() < 4)
                return p.Fail("clip takes NAME SECONDS loop|once [move VX VY VZ [then T VX VY VZ]] [turn DEGREES]");
            ProceduralClip c;
            c.name = t[1];
            c.line = p.line;
            if (!p.Numbers(t, 2, 1, &c.duration)) return false;
            if (c.duration < 0.0f || c.duration > kMaxClipSeconds) return p.Fail("duration outside 0-120 s");
            if (t[3] != "loop" && t[3] != "once") return p.Fail("\"" + t[3] + "\" is not loop or once");
            c.loop = t[3] == "loop";
            if (c.loop && c.duration <= 0.0f) return p.Fail("a loop needs a duration");
            for (size_t i = 4; i < t.size();) {
                if (t[i] == "move") {
                    if (!p.Numbers(t, i + 1, 3, c.velocity)) return false;
                    i += 4;
                } else if (t[i] == "then") {
                    if (!p.Numbers(t, i + 1, 1, &c.thenTime) || !p.Numbers(t, i + 2, 3, c.thenVelocity)) return false;
                    if (!(c.thenTime > 0.0f && c.thenTime < c.duration)) return p.Fail("\"then\" falls outside the clip");
                    i += 5;
                } else if (t[i] == "turn") {
                    if (!p.Numbers(t, i + 1, 1, &c.turnDegrees)) return false;
                    i += 2;
                } else {
                    return p.Fail("\"" + t[i] + "\" is not move, then or turn");
                }
            }
            if (out.FindImport(c.name) || out.FindClip(c.name)) return p.Fail("clip \"" + c.name + "\" given twice");
            out.clips.push_back(c);
            clip = &out.clips.back();
            curves = &clip->curves;
        } else {
            return p.Fail("unknown word \"" + word + "\"");
        }
    }
    if (curves) return p.Fail(std::string("the ") + (clip ? "clip" : "pose") + " block has no end");
    return true;
}

bool ReadClipCatalogue(const char* path, ClipCatalogue& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot read ") + path;
        return false;
    }
    std::string text(kMaxCatalogueBytes + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    return ParseClipCatalogue(text, path, out, error);
}

const char* DefaultClipCataloguePath() { return QENTARA_BEHAVIOUR_SOURCES "/clips.txt"; }

BhvRef<BhvSkeleton> LoadSkeletonFile(const char* path, BhvRef<BhvResource>& holder, std::string& error) {
    // The loader refuses files over 64 MiB; so is one never read whole.
    constexpr std::streamoff kMaxFileBytes = std::streamoff(64) << 20;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = std::string("cannot read ") + path;
        return {};
    }
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxFileBytes) {
        error = std::string(path) + " is over 64 MiB";
        return {};
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = std::string("cannot read ") + path;
        return {};
    }
    holder = BhvLoader::Get().LoadFromMemory(bytes.data(), bytes.size(), path);
    if (!holder) {
        error = std::string(path) + " is not a behaviour file";
        return {};
    }
    // Every skeleton the file holds, reached from any object (a ragdoll file keeps its skeletons
    // inside its ragdoll instance and mappers).
    BhvSkeleton* first = nullptr;
    for (const BhvRef<BhvObject>& o : holder->Objects()) {
        auto* s = dynamic_cast<BhvSkeleton*>(o.Get());
        if (!s) continue;
        if (s->FindBone("Bip01") >= 0) return BhvRef<BhvSkeleton>::Share(s);
        if (!first) first = s;
    }
    if (!first) {
        error = std::string(path) + " holds no skeleton";
        return {};
    }
    // A ragdoll file of a machine (no biped) holds its ragdoll skeleton first: its clips go on its animation skeleton.
    if (BhvSkeleton* animation = holder->Contents() ? SkelAnimationSkeleton(*holder->Contents()) : nullptr)
        return BhvRef<BhvSkeleton>::Share(animation);
    return BhvRef<BhvSkeleton>::Share(first);
}

bool MakeProceduralAnimation(const ProceduralClip& clip, const BhvSkeleton& skeleton, BhvAnimation& out,
                             std::string& error) {
    if (!skeleton.IsValid() || skeleton.BoneCount() == 0) {
        error = "the skeleton is not valid";
        return false;
    }
    struct BoundCurve {
        const ClipCurve* curve;
        int16_t bone;
        Vec3 axis;  // in the bone's local frame at rest
    };
    BhvPose rest(&skeleton);
    std::vector<BoundCurve> bound;
    for (const ClipCurve& c : clip.curves) {
        const int16_t bone = skeleton.FindBone(c.bone.c_str());
        if (bone < 0) {
            error = "clip " + clip.name + ": the skeleton has no bone \"" + c.bone + "\"";
            return false;
        }
        const Vec3 model = MakeVec3(c.axis == 0 ? 1.0f : 0.0f, c.axis == 1 ? 1.0f : 0.0f, c.axis == 2 ? 1.0f : 0.0f);
        // Rotation axes turn into the bone's own frame; translations into its parent's.
        const int16_t parent = skeleton.parentIndices[size_t(bone)];
        const Vec4 frame = c.rotation ? rest.ModelBone(bone).rotation
                                      : (parent >= 0 ? rest.ModelBone(parent).rotation : Vec4{0, 0, 0, 1});
        bound.push_back(BoundCurve{&c, bone, BhvQuatRotate(BhvQuatConjugate(frame), model)});
    }

    const int32_t bones = skeleton.BoneCount();
    out.duration = clip.duration;
    const int32_t frames = out.FrameCount();
    std::vector<BhvQsTransform> samples(size_t(frames) * size_t(bones));
    out.referenceFrames.assign(size_t(frames), BhvIdentityTransform());
    const float dt = 1.0f / BhvAnimation::kSampleRate;
    const float yawRate = clip.duration > 0.0f ? Radians(clip.turnDegrees) / clip.duration : 0.0f;
    const Vec3 velocity = MakeVec3(clip.velocity[0], clip.velocity[1], clip.velocity[2]);
    for (int32_t f = 0; f < frames; ++f) {
        const float t = float(f) * dt;
        const float u = clip.duration > 0.0f ? t / clip.duration : 0.0f;
        BhvQsTransform* pose = &samples[size_t(f) * size_t(bones)];
        for (int32_t b = 0; b < bones; ++b) pose[b] = skeleton.referencePose[size_t(b)];
        for (const BoundCurve& c : bound) {
            const ClipCurve& k = *c.curve;
            const float v = k.offset + k.amplitude * float(std::sin(2.0 * kPiDouble * double(k.harmonic) * double(u) +
                                                                    double(Radians(k.phase))));
            BhvQsTransform& local = pose[c.bone];
            if (k.rotation) {
                local.rotation = BhvQuatNormalize(BhvQuatMul(local.rotation, BhvQuatFromAxisAngle(c.axis, Radians(v))));
            } else {
                local.translation.x += c.axis.x * v;
                local.translation.y += c.axis.y * v;
                local.translation.z += c.axis.z * v;
            }
        }
        // The root motion: the velocity, in the frame of each moment, integrated over the turn
        // (half the step's yaw before moving keeps the integration centred).
        if (f > 0) {
            const BhvQsTransform& last = out.referenceFrames[size_t(f) - 1];
            const float yaw = 2.0f * std::atan2(last.rotation.z, last.rotation.w);
            const Vec4 mid = BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), yaw + 0.5f * yawRate * dt);
            const bool later = clip.thenTime >= 0.0f && t - 0.5f * dt >= clip.thenTime;
            const Vec3 v = later ? MakeVec3(clip.thenVelocity[0], clip.thenVelocity[1], clip.thenVelocity[2]) : velocity;
            const Vec3 step = BhvQuatRotate(mid, Vec3Scale(v, dt));
            BhvQsTransform next;
            next.translation = Vec4{last.translation.x + step.x, last.translation.y + step.y,
                                    last.translation.z + step.z, 0.0f};
            next.rotation = BhvQuatFromAxisAngle(MakeVec3(0, 0, 1), yawRate * t);
            out.referenceFrames[size_t(f)] = next;
        }
    }
    out.annotationTracks.clear();
    if (!clip.annotations.empty()) {
        BhvAnnotationTrack track;
        track.trackName = skeleton.boneNames[0];
        for (const ClipAnnotation& a : clip.annotations) track.annotations.push_back(BhvAnnotation{a.time, a.text});
        out.annotationTracks.push_back(track);
    }
    if (!out.EncodeKeys(samples, frames, bones)) {
        error = "clip " + clip.name + ": the samples could not be encoded";
        return false;
    }
    return true;
}

bool WriteClipFile(const BhvRef<BhvAnimation>& animation, const BhvSkeleton& skeleton, const char* path,
                   std::string& error) {
    BhvRef<BhvAnimationBinding> binding = BhvMake<BhvAnimationBinding>();
    binding->originalSkeletonName = skeleton.name;
    binding->animation = animation;
    BhvRef<BhvAnimationContainer> container = BhvMake<BhvAnimationContainer>();
    container->animations.push_back(animation);
    container->bindings.push_back(binding);
    BhvRef<BhvRootLevelContainer> root = BhvMake<BhvRootLevelContainer>();
    root->Add("Merged Animation Container", container.Get());
    if (!BhvWriteRootContainerFile(*root, path)) {
        error = std::string("cannot write ") + path;
        return false;
    }
    return true;
}

bool WriteClipPool(const ClipCatalogue& catalogue, const BhvSkeleton& skeleton, const std::string& folder,
                   std::string& error) {
    for (const ProceduralClip& clip : catalogue.clips) {
        BhvRef<BhvAnimation> animation = BhvMake<BhvAnimation>();
        if (!MakeProceduralAnimation(clip, skeleton, *animation, error) ||
            !WriteClipFile(animation, skeleton, (folder + "/" + BehaveHkxFileName(clip.name)).c_str(), error))
            return false;
    }
    for (const ImportedClip& clip : catalogue.imports) {
        BhvRef<BhvAnimation> animation = BhvMake<BhvAnimation>();
        if (!ImportBvhAnimation(clip.file.c_str(), clip.from, clip.to, catalogue.joints, skeleton, *animation, error) ||
            !WriteClipFile(animation, skeleton, (folder + "/" + BehaveHkxFileName(clip.name)).c_str(), error))
            return false;
    }
    return true;
}

namespace {

// Options after the positional arguments: --catalogue FILE, --from S, --to S.
struct AnimArguments {
    std::vector<const char*> positional;
    const char* catalogue = nullptr;
    float from = 0.0f;
    float to = -1.0f;
    bool ok = true;
};

AnimArguments ParseAnimArguments(int argc, char** argv) {
    AnimArguments a;
    for (int i = 0; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--catalogue") == 0 && hasValue) {
            a.catalogue = argv[++i];
        } else if ((std::strcmp(argv[i], "--from") == 0 || std::strcmp(argv[i], "--to") == 0) && hasValue) {
            float& v = argv[i][2] == 'f' ? a.from : a.to;
            a.ok &= ParseFloat(argv[i + 1], v);
            ++i;
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            a.ok = false;
        } else {
            a.positional.push_back(argv[i]);
        }
    }
    return a;
}

int Failed(const std::string& error) {
    std::fprintf(stderr, "qentara-behave: %s\n", error.c_str());
    return 1;
}

// Imports one time range and writes its clip file.
int ImportToFile(const char* bvh, float from, float to, const std::vector<JointPair>& joints,
                 const BhvSkeleton& skeleton, const char* out) {
    std::string error;
    BhvRef<BhvAnimation> animation = BhvMake<BhvAnimation>();
    if (!ImportBvhAnimation(bvh, from, to, joints, skeleton, *animation, error)) return Failed(error);
    if (!WriteClipFile(animation, skeleton, out, error)) return Failed(error);
    return 0;
}

}  // namespace

namespace {

// What both commands read: the catalogue and the skeleton file.
struct AnimInputs {
    ClipCatalogue catalogue;
    BhvRef<BhvResource> holder;
    BhvRef<BhvSkeleton> skeleton;
};

// -1 when read, else the exit status (a message printed).
int ReadAnimInputs(const AnimArguments& a, const char* usage, AnimInputs& in) {
    if (!a.ok || a.positional.size() != 3) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return kToolUsageError;
    }
    std::string error;
    if (!ReadClipCatalogue(a.catalogue ? a.catalogue : DefaultClipCataloguePath(), in.catalogue, error))
        return Failed(error);
    in.skeleton = LoadSkeletonFile(a.positional[1], in.holder, error);
    return in.skeleton ? -1 : Failed(error);
}

}  // namespace

int BehaveAnim(int argc, char** argv) {
    const AnimArguments a = ParseAnimArguments(argc, argv);
    AnimInputs in;
    if (int status = ReadAnimInputs(a, "qentara-behave anim NAME SKELETON OUT [--catalogue FILE]", in); status >= 0)
        return status;
    const std::string name = a.positional[0];
    if (const ImportedClip* imported = in.catalogue.FindImport(name))
        return ImportToFile(imported->file.c_str(), imported->from, imported->to, in.catalogue.joints, *in.skeleton,
                            a.positional[2]);
    const ProceduralClip* clip = in.catalogue.FindClip(name);
    if (!clip) return Failed("the catalogue has no clip \"" + name + "\"");
    std::string error;
    BhvRef<BhvAnimation> animation = BhvMake<BhvAnimation>();
    if (!MakeProceduralAnimation(*clip, *in.skeleton, *animation, error)) return Failed(error);
    if (!WriteClipFile(animation, *in.skeleton, a.positional[2], error)) return Failed(error);
    return 0;
}

int BehaveImport(int argc, char** argv) {
    const AnimArguments a = ParseAnimArguments(argc, argv);
    AnimInputs in;
    if (int status = ReadAnimInputs(a,
                                    "qentara-behave import FILE.bvh SKELETON OUT [--from SECONDS --to SECONDS] "
                                    "[--catalogue FILE]",
                                    in);
        status >= 0)
        return status;
    return ImportToFile(a.positional[0], a.from, a.to, in.catalogue.joints, *in.skeleton, a.positional[2]);
}
