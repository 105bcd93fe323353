#include "tools/qentara-model/creator_kit.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "anim/anim_file_writer.h"
#include "anim/coreskeleton.h"
#include "app/core/byte_io.h"
#include "models/creator/creator_textures.h"
#include "platform/gfx/image_codecs.h"
#include "tools/qentara-model/model_shapes.h"

namespace {

// The bones the kit's models hang on (the body skeleton's names; a hand rides on its forearm), and their indices.
const std::vector<std::string> kKitBones = {"Bip01 Spine1",     "Bip01 Head",      "Bip01 L UpperArm", "Bip01 L Forearm",
                                            "Bip01 R UpperArm", "Bip01 R Forearm", "Bip01 L Thigh",    "Bip01 L Calf",
                                            "Bip01 R Thigh",    "Bip01 R Calf"};
enum { kSpine1, kHead, kLUpper, kLFore, kRUpper, kRFore, kLThigh, kLCalf, kRThigh, kRCalf };
constexpr int kLHand = kLFore, kRHand = kRFore;
// How far the tall body lifts the top of the trunk and the head bone (game units).
constexpr float kTallLift = 8.0f;

// Engine path of a name the game asks for ("a\\b") under root.
std::string Under(const std::string& root, const std::string& name) {
    std::string p = name;
    for (char& c : p)
        if (c == '\\') c = '/';
    return root + "/" + p;
}

ModelFileData Model(const std::vector<BodyBox>& boxes, const std::string& texture) {
    ShapeOptions o;
    o.boneNames = kKitBones;
    o.texture = texture;
    o.strip = true;
    return MakeBodyModel(o, boxes);
}

// A body: trunk in the shirt, the waistcoat's front and back panels (parts 3-5 and 6-8, so part 7 is the back's),
// arms, hands and the legs in the trousers: nine boxes of three parts, within the 32 parts an instance draws.
ModelFileData Body(const std::string& shirt, float chest) {
    const std::vector<BodyBox> boxes = {
        {{-chest, -10, -158}, {chest, 10, -98}, kSpine1, shirt},
        {{-chest + 2, 10, -150}, {chest - 2, 12, -100}, kSpine1, "TQ3_waistcoatfront_diff"},
        {{-chest + 2, -12, -150}, {chest - 2, -10, -100}, kSpine1, "TQ3_waistcoatback_diff"},
        {{-chest - 8, -5, -156}, {-chest, 5, -102}, kLUpper, "VQ3_Arm_Diff"},
        {{-chest - 8, -4, -102}, {-chest, 4, -88}, kLHand, "TQ3_Hand_Diff"},
        {{chest, -5, -156}, {chest + 8, 5, -102}, kRUpper, "VQ3_Arm_Diff"},
        {{chest, -4, -102}, {chest + 8, 4, -88}, kRHand, "TQ3_Hand_Diff"},
        {{-16, -9, -100}, {-2, 9, 0}, kLThigh, "TQ3_trousers_diff"},
        {{2, -9, -100}, {16, 9, 0}, kRThigh, "TQ3_trousers_diff"}};
    return Model(boxes, shirt);
}

// The morph target file of records {vertex, delta}: 16 bytes each, little-endian.
std::vector<uint8_t> MorphFile(const std::vector<std::pair<int32_t, std::array<float, 3>>>& records) {
    ByteWriter w;
    for (const auto& [index, d] : records) {
        w.U32(uint32_t(index));
        for (float f : d) w.F32(f);
    }
    return w.Bytes();
}

// Every vertex of the box at `first` (24 vertices) pushed out from its centre line by `amount` in x and y, or
// raised by `amount` when tall.
std::vector<uint8_t> BoxMorph(const ModelFileData& model, int32_t first, float amount, bool tall) {
    std::vector<std::pair<int32_t, std::array<float, 3>>> records;
    float cx = 0, cy = 0;
    for (int32_t i = first; i < first + 24; ++i) cx += model.vertices[size_t(i)].position[0], cy += model.vertices[size_t(i)].position[1];
    cx /= 24.0f, cy /= 24.0f;
    for (int32_t i = first; i < first + 24; ++i) {
        const float* p = model.vertices[size_t(i)].position;
        if (tall) records.push_back({i, {0.0f, 0.0f, p[2] < -128.0f ? -amount : 0.0f}});
        else records.push_back({i, {p[0] > cx ? amount : -amount, p[1] > cy ? amount * 0.6f : -amount * 0.6f, 0.0f}});
    }
    return MorphFile(records);
}

// An image of the layer: a colour ground with soft bands and a darker border (so composition and mips show), as
// RGBA rows; grey images are one byte a pixel.
std::vector<uint8_t> Pattern(int side, uint32_t rgb, int bands) {
    std::vector<uint8_t> px(size_t(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float band = 0.85f + 0.15f * std::sin(float(y) * float(bands) * 6.2832f / float(side));
            const bool edge = x < side / 16 || y < side / 16 || x >= side - side / 16 || y >= side - side / 16;
            const float f = edge ? 0.6f * band : band;
            uint8_t* p = &px[(size_t(y) * side + x) * 4];
            p[0] = uint8_t(float((rgb >> 16) & 0xFF) * f);
            p[1] = uint8_t(float((rgb >> 8) & 0xFF) * f);
            p[2] = uint8_t(float(rgb & 0xFF) * f);
            p[3] = 255;
        }
    return px;
}

// A face: skin ground with two eyes, brows and a mouth.
std::vector<uint8_t> Face(int side, uint32_t skin) {
    std::vector<uint8_t> px = Pattern(side, skin, 1);
    auto spot = [&](float cx, float cy, float rx, float ry, uint32_t rgb) {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const float u = (float(x) / float(side) - cx) / rx, v = (float(y) / float(side) - cy) / ry;
                if (u * u + v * v > 1.0f) continue;
                uint8_t* p = &px[(size_t(y) * side + x) * 4];
                p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb);
            }
    };
    spot(0.32f, 0.40f, 0.08f, 0.05f, 0xF0F0F0), spot(0.68f, 0.40f, 0.08f, 0.05f, 0xF0F0F0);
    spot(0.32f, 0.40f, 0.03f, 0.03f, 0x302010), spot(0.68f, 0.40f, 0.03f, 0.03f, 0x302010);
    spot(0.32f, 0.31f, 0.10f, 0.015f, 0x403020), spot(0.68f, 0.31f, 0.10f, 0.015f, 0x403020);
    spot(0.50f, 0.72f, 0.14f, 0.03f, 0x903838);
    return px;
}

// A grey mask: full inside the ellipse (centre, radii as fractions), falling off over its rim.
std::vector<uint8_t> Mask(int side, float cx, float cy, float rx, float ry) {
    std::vector<uint8_t> px(size_t(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float u = (float(x) / float(side) - cx) / rx, v = (float(y) / float(side) - cy) / ry;
            const float d = std::sqrt(u * u + v * v);
            px[size_t(y) * side + x] = uint8_t(d < 0.8f ? 255 : d > 1.0f ? 0 : int((1.0f - d) * 5.0f * 255.0f));
        }
    return px;
}


// The bones of a skeleton file as sources (relative transforms); empty for a file the runtime would refuse.
std::vector<KinBoneSource> SkeletonSources(const std::vector<uint8_t>& file) {
    KinCoreSkeleton s;
    if (file.size() < 8 || !s.buildFromImage(file.data() + 8, file.size() - 8)) return {};
    s.computeBindPose();
    std::vector<KinBoneSource> out;
    for (int32_t i = 0; i < s.boneCount; ++i) {
        const KinCoreBone* b = s.bones[i];
        out.push_back({b->name, b->parent, b->translation, b->rotation});
    }
    return out;
}

std::vector<uint8_t> SkeletonFile(const std::vector<KinBoneSource>& bones) {
    KinCoreSkeleton s;
    ByteWriter w;
    if (BuildSkeletonFromSources(bones, s)) WriteSkeletonFile(s, 1, w);
    return w.Bytes();
}

// The absolute translation of a bone of the sources (their rotations are the identity in the kit's skeletons).
KinVector AbsoluteOf(const std::vector<KinBoneSource>& bones, int32_t i) {
    KinVector t = MakeVec3(0, 0, 0);
    for (int depth = 0; i >= 0 && i < int32_t(bones.size()) && depth < kMaxBoneDepth; i = bones[size_t(i)].parent, ++depth)
        t = MakeVec3(t.x + bones[size_t(i)].translation.x, t.y + bones[size_t(i)].translation.y,
                     t.z + bones[size_t(i)].translation.z);
    return t;
}

int32_t BoneNamed(const std::vector<KinBoneSource>& bones, const char* name) {
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return int32_t(i);
    return -1;
}

// A head skeleton: the body's head bone as its root where the body has it, with a jaw and a brow in front of it
// (skeleton axes, z up, y forward), the jaw moved by `jaw` and the brow by `brow`. The template the body skeleton is
// mapped onto is one too, so the runtime skeleton carries the face bones under its head bone.
std::vector<KinBoneSource> HeadSkeleton(const KinVector& head, float unit, const KinVector& jaw, const KinVector& brow) {
    const KinQuaternion q = QuaternionIdentity();
    return {{"Bip01 Head", -1, head, q},
            {"Face Jaw", 0, MakeVec3(jaw.x, 0.05f * unit + jaw.y, -0.05f * unit + jaw.z), q},
            {"Face Brow", 0, MakeVec3(brow.x, 0.07f * unit + brow.y, 0.06f * unit + brow.z), q}};
}

struct KitWriter {
    std::string root;
    bool ok = true;
    void Bytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        if (!name.empty()) ok = ok && WriteBytes(Under(root, name), bytes);
    }
    void Colour(const std::string& name, int side, const std::vector<uint8_t>& rgba) {
        std::vector<uint8_t> jpeg;
        ok = ok && GfxEncodeJpeg(rgba.data(), uint32_t(side), uint32_t(side), 85, &jpeg);
        Bytes(name, jpeg);
    }
    void Grey(const std::string& name, int side, const std::vector<uint8_t>& grey) {
        std::vector<uint8_t> jpeg;
        ok = ok && GfxEncodeGreyJpeg(grey.data(), uint32_t(side), uint32_t(side), 90, &jpeg);
        Bytes(name, jpeg);
    }
    void Model(const std::string& name, const ModelFileData& data) {
        ok = ok && WriteModelFiles(Under(root, name) + ".ngm", data);
    }
};

}  // namespace

bool WriteCreatorKit(const std::string& root, const std::string& bodySkeleton) {
    KitWriter k{root};
    std::vector<uint8_t> skeleton;
    {
        std::FILE* f = std::fopen(bodySkeleton.c_str(), "rb");
        if (!f) {
            std::fprintf(stderr, "qentara-model: cannot read the body skeleton %s\n", bodySkeleton.c_str());
            return false;
        }
        uint8_t buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) skeleton.insert(skeleton.end(), buffer, buffer + n);
        std::fclose(f);
    }
    // Skeletons. The head skeletons (four tones, their morphs, the template, the preset's) are the body's head bone
    // with a jaw and a brow; sizes follow the body skeleton's own head height.
    const std::vector<KinBoneSource> body = SkeletonSources(skeleton);
    const int32_t headBone = BoneNamed(body, "Bip01 Head");
    if (headBone < 0) {
        std::fprintf(stderr, "qentara-model: the body skeleton %s has no bone \"Bip01 Head\"\n", bodySkeleton.c_str());
        return false;
    }
    const KinVector headAt = AbsoluteOf(body, headBone);
    const float unit = std::fabs(headAt.z) > 0.0f ? std::fabs(headAt.z) / 1.7f : 1.0f;  // 1 for a figure 1.7 high
    const KinVector none = MakeVec3(0, 0, 0);
    const char* const tones[4] = {"white", "chinese", "black", "arab"};
    for (int t = 0; t < 4; ++t) {
        const KinVector jaw = MakeVec3(0, 0, -0.004f * unit * float(t));
        k.Bytes(std::string("CharCreate\\qbr2010\\") + tones[t] + "_base.csf", SkeletonFile(HeadSkeleton(headAt, unit, jaw, none)));
    }
    k.Bytes("CharCreate\\skeletons\\template.csf", SkeletonFile(HeadSkeleton(headAt, unit, none, none)));
    k.Bytes("charcreate\\presetheads\\guard.csf",
            SkeletonFile(HeadSkeleton(headAt, unit, MakeVec3(0, 0.01f * unit, -0.01f * unit), none)));
    // Morph skeletons of the white tone beside its face morphs: the jaw (2) forward and down, the brow (3) up.
    k.Bytes("CharCreate\\qbr2010\\white_morph2.csf",
            SkeletonFile(HeadSkeleton(headAt, unit, MakeVec3(0, 0.02f * unit, -0.02f * unit), none)));
    k.Bytes("CharCreate\\qbr2010\\white_morph3.csf",
            SkeletonFile(HeadSkeleton(headAt, unit, none, MakeVec3(0, 0, 0.015f * unit))));
    // The tall body: the head bone lifted by as much as the tall morph lifts the trunk's top, so the head parts,
    // which follow that bone, stay on the trunk.
    std::vector<KinBoneSource> tall = body;
    tall[size_t(headBone)].translation.z += kTallLift;
    k.Bytes("animations\\characterskeletons\\tq3_bodytall.csf", SkeletonFile(tall));

    // Bodies: the shirt body, the polo body (a little broader) and the referee.
    const ModelFileData shirtBody = Body("TQ3_shirt_diff", 18), poloBody = Body("VQ3_Bluepolo_diff", 19);
    k.Model("models\\bodies\\nextgen\\tq3_ng_bodydefault", shirtBody);
    k.Model("models\\bodies\\nextgen\\vq3_ng_bodydefault", poloBody);
    k.Model("models\\referee\\ref_ng_bodydefault", Body("TQ3_shirt_diff", 20));
    // The body morphs move the trunk (the first box): fat pushes it out, tall lifts its top.
    k.Bytes("CharCreate\\bodies\\snfat.mtc", BoxMorph(shirtBody, 0, 6.0f, false));
    k.Bytes("CharCreate\\bodies\\sntall.mtc", BoxMorph(shirtBody, 0, kTallLift, true));
    k.Bytes("CharCreate\\bodies\\poolfat.mtc", BoxMorph(poloBody, 0, 6.0f, false));
    k.Bytes("CharCreate\\bodies\\pooltall.mtc", BoxMorph(poloBody, 0, kTallLift, true));

    // The head and its parts on the head bone, facing +y.
    const ModelFileData head = Model({{{-10, -11, -190}, {10, 11, -160}, kHead, ""}}, "BASE_WHITE_HEAD");
    k.Model("CharCreate\\qbr2010\\whitehead_base", head);
    k.Model("CharCreate\\qbr2010\\corwin_eye_left", Model({{{-7, 11, -179}, {-3, 12.5f, -175}, kHead, ""}}, "Eyes_Black"));
    k.Model("CharCreate\\qbr2010\\corwin_eye_right", Model({{{3, 11, -179}, {7, 12.5f, -175}, kHead, ""}}, "Eyes_Black"));
    k.Model("CharCreate\\BaseModels\\corwin_teeth_upper", Model({{{-4, 10, -169}, {4, 11.5f, -167}, kHead, ""}}, ""));
    k.Model("CharCreate\\BaseModels\\corwin_teeth_lower", Model({{{-4, 10, -167}, {4, 11.5f, -165}, kHead, ""}}, ""));
    // A few face morphs of the white tone: jaw (2), brow (3), nose (4), each moving one face of the head box.
    const int32_t face[3][2] = {{2, 8}, {3, 12}, {4, 16}};
    for (const auto& [j, first] : face) {
        std::vector<std::pair<int32_t, std::array<float, 3>>> r;
        for (int32_t i = first; i < first + 4; ++i) r.push_back({i, {j == 2 ? 2.0f : 0.0f, j == 4 ? 2.0f : 0.0f, j == 3 ? -1.5f : 0.0f}});
        char name[96];
        std::snprintf(name, sizeof name, "CharCreate\\qbr2010\\white_morph%d_head.mtc", j);
        k.Bytes(name, MorphFile(r));
    }

    // Hair models: eight caps of their own shapes, each drawn with the hair layer under its own name.
    struct Hair {
        const char* model;
        const char* texture;
        BodyBox box;
    };
    const Hair hairs[8] = {
        {"hair_whitehead_crewcut", "CREWCUT_Blonde", {{-10.5f, -11.5f, -192}, {10.5f, 11.5f, -186}, kHead, ""}},
        {"hair_whitehead_afro", "AFRO_blonde", {{-15, -15, -200}, {15, 9, -180}, kHead, ""}},
        {"hair_whitehead_crown", "CROWN_blonde", {{-9, -9, -195}, {9, 9, -188}, kHead, ""}},
        {"hair_whitehead_floppy", "FLOPPY_blonde", {{-12, -13, -194}, {12, 9, -176}, kHead, ""}},
        {"hair_whitehead_fringe", "FRINGE_blonde", {{-11, -12, -193}, {11, 12, -184}, kHead, ""}},
        {"hair_Whitehead_mowhawk", "MOWHAWK_blonde", {{-2.5f, -13, -200}, {2.5f, 11, -186}, kHead, ""}},
        {"hair_whitehead_peak", "WIDOWSPEAK_blonde", {{-11, -12, -193}, {11, 11, -184}, kHead, ""}},
        {"hair_whitehead_sidie", "BASEN_blonde", {{-12, -12, -192}, {12, 8, -168}, kHead, ""}}};
    for (const Hair& h : hairs) k.Model(std::string("CharCreate\\qbr2010\\") + h.model, Model({h.box}, h.texture));

    // The preset head "guard_v2": its own head, eyes, teeth and tongue, and a helmet as its hair.
    const std::string preset = "charcreate\\presetheads\\";
    k.Model(preset + "guard_v2_HEAD", Model({{{-10.5f, -11, -191}, {10.5f, 11, -159}, kHead, ""}}, "guard_head"));
    k.Model(preset + "guard_v2_EYE_LEFT", Model({{{-7, 11, -180}, {-3, 12.5f, -176}, kHead, ""}}, "Eyes_Black"));
    k.Model(preset + "guard_v2_EYE_RIGHT", Model({{{3, 11, -180}, {7, 12.5f, -176}, kHead, ""}}, "Eyes_Black"));
    k.Model(preset + "guard_v2_TEETH_LOWER", Model({{{-4, 10, -167}, {4, 11.5f, -165}, kHead, ""}}, ""));
    k.Model(preset + "guard_v2_TEETH_UPPER", Model({{{-4, 10, -169}, {4, 11.5f, -167}, kHead, ""}}, ""));
    k.Model(preset + "guard_v2_TONGUE", Model({{{-2, 9, -167}, {2, 10.5f, -166}, kHead, ""}}, ""));
    k.Model(preset + "guard_helmet", Model({{{-13, -13, -198}, {13, 13, -182}, kHead, ""}}, "guard_helmet"));
    k.Bytes(preset + "textures\\guard_head.p32", MakeCheckerTexture(32, 32, 0xFFB08468u, 0xFF98705Au, 8));
    k.Bytes(preset + "textures\\guard_helmet.p32", MakeCheckerTexture(32, 32, 0xFF3C4C30u, 0xFF2C3824u, 4));

    // Images. Skin: head (1), arm (2), hand (3) of the four morph heads in their three shades.
    const uint32_t skins[4][3] = {{0xE0B090, 0xF0C8A8, 0xB08060},
                                  {0xE8C090, 0xF4D4A8, 0xC09868},
                                  {0x8A5A3C, 0xA07050, 0x604028},
                                  {0xC89870, 0xD8AC88, 0x987050}};
    for (int h = 0; h < 4; ++h)
        for (int s = 0; s < 3; ++s) {
            k.Colour(CreatorJpegPath(1, h, s), 1024, Face(1024, skins[h][s]));
            k.Colour(CreatorJpegPath(2, h, s), 128, Pattern(128, skins[h][s], 2));
            k.Colour(CreatorJpegPath(3, h, s), 128, Pattern(128, skins[h][s], 4));
        }
    // The preset's hand and arm.
    k.Colour(preset + "bodytextures\\guard_hand.jpg", 128, Pattern(128, 0x705848, 4));
    k.Colour(preset + "bodytextures\\guard_arm.jpg", 128, Pattern(128, 0x605040, 2));
    // Eyes of every set and colour.
    const uint32_t irises[3] = {0x40A050, 0x704020, 0x4060C0};
    for (int set = 0; set < 3; ++set)
        for (int c = 0; c < 3; ++c) k.Colour(CreatorJpegPath(9, set, c), 64, Pattern(64, irises[c], 1));
    // Hair: each style's mask and its four colours.
    const uint32_t hairColours[4] = {0x202020, 0x604020, 0xE0C060, 0xC05020};
    for (int style = 0; style < 8; ++style) {
        k.Grey(CreatorJpegPath(10, style, 0), 256, Mask(256, 0.5f, 0.5f, 0.45f + 0.01f * float(style), 0.45f));
        for (int c = 0; c < 4; ++c) k.Colour(CreatorJpegPath(11, style, c), 256, Pattern(256, hairColours[c], 16 + style));
    }
    // Two beards over the head (its side): a full beard and a goatee.
    k.Grey(CreatorJpegPath(12, 1, 0), 1024, Mask(1024, 0.5f, 0.80f, 0.40f, 0.22f));
    k.Grey(CreatorJpegPath(12, 2, 0), 1024, Mask(1024, 0.5f, 0.84f, 0.16f, 0.14f));
    for (int b = 1; b <= 2; ++b)
        for (int c = 0; c < 4; ++c) k.Colour(CreatorJpegPath(13, b, c), 1024, Pattern(1024, hairColours[c], 64));
    // Clothes: each image and its white form for the tints, the shirt's patterns and the scar.
    const struct {
        int kind;
        uint32_t rgb;
    } clothes[] = {{4, 0x3050A0}, {5, 0xD0D0D0}, {6, 0x806040}, {7, 0x705030}, {8, 0x303848}};
    for (const auto& c : clothes) {
        k.Colour(CreatorJpegPath(c.kind, 0, 0), 256, Pattern(256, c.rgb, 6));
        k.Colour(CreatorJpegPath(c.kind, 1, 0), 256, Pattern(256, 0xFFFFFF, 6));
    }
    for (int p = 0; p < 5; ++p) k.Grey(CreatorJpegPath(14, p, 0), 256, Mask(256, 0.5f, 0.5f, 0.1f + 0.08f * float(p), 0.5f));
    k.Colour(CreatorJpegPath(15, 0, 0), 256, Pattern(256, 0xC08070, 3));
    return k.ok;
}
