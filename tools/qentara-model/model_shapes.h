#pragma once
// Simple shapes as model file data, in engine units with Y up, and the paletted textures they wear.
#include <cstdint>
#include <string>
#include <vector>

#include "models/files/model_formats.h"

struct ShapeOptions {
    int32_t form = kModelFormPackedStatic;
    bool zUp = false;      // plain and split forms: store Z up (read back at 1/100 of the stored units)
    float size[3] = {60.0f, 60.0f, 60.0f};
    std::string texture;   // diffuse name
    uint8_t tint[3] = {};
    int32_t bones = 0;     // skinned forms: bones along the height
    std::vector<std::string> boneNames;  // packed skinned form: names bottom to top (else "bone0", "bone1", ...)
    bool strip = false;    // parts as triangle strips, else lists
    std::vector<std::string> partTextures;  // when given: one part per face, face f drawn with entry f (mod size)
    std::vector<std::string> pairTextures;  // when given (and no part textures): the part of face pair p drawn with entry p
};

// A box standing on y = 0, centred on x and z: one part per pair of opposite faces (three parts), or one per
// face (six) with the options' part textures.
ModelFileData MakeBoxModel(const ShapeOptions& options);
// A box of a figure on the body skeleton, between two corners in engine axes (x right, y forward, up towards -z:
// the base is the larger z), every vertex on bone `bone` of the options' bone names; texture empty: the options'.
struct BodyBox {
    float min[3], max[3];
    int32_t bone = 0;
    std::string texture;
};
// The packed skinned model of the boxes, each built as MakeBoxModel builds one (the first with the options' part
// textures when given) and stood up in place, so the model lies in the bind pose of the skeleton it names.
ModelFileData MakeBodyModel(const ShapeOptions& options, const std::vector<BodyBox>& boxes);
// Boxes of one static packed model: each of that size built as MakeBoxModel builds one (standing on y = 0, centred
// on x and z, the options' texture) and moved by `at`.
struct ModelBoxAt {
    float size[3];
    float at[3];
};
ModelFileData MakeStaticBoxesModel(const ShapeOptions& options, const std::vector<ModelBoxAt>& boxes);
// A straight flight of `steps` steps in one static packed part of the options' texture, in game units (up towards
// -z), centred on its box: it rises `rise` over `run` along +x, `width` across y; each riser leans back by
// `chamfer` along x (a sloped face a walker slides up, as on a ramp), then its tread runs level to the next one.
// Its sides reach the floor; it has no back and no underside.
struct StairShape {
    int32_t steps = 5;
    float rise = 90.0f, run = 217.0f, width = 198.0f, chamfer = 18.0f;
};
ModelFileData MakeStairModel(const ShapeOptions& options, const StairShape& stair);
// Her hand-held device: a static model of three boxes (body, grip, screen), nine parts; part kDeviceScreenPart is
// the screen's faces along y, in its own texture.
inline constexpr int32_t kDeviceScreenPart = 7;
ModelFileData MakeDeviceModel();
// The same boxes as one packed skinned model on the options' bone names: box k's vertices all on bone bones[k].
ModelFileData MakeSkinnedBoxesModel(const ShapeOptions& options, const std::vector<ModelBoxAt>& boxes,
                                    const std::vector<int32_t>& bones);
// The player's pistol "LP5" under root (assets/props/): its model of a grip and a slide on two bones of its own
// skeleton "LP5.csf" ("LP5 Grip", the root, and "LP5 Slide"), and its shot clip "LP5_1.anm" (its animation 1): the
// slide kicked back kLp5SlideTravel along the barrel at kLp5SlideBackAt seconds and home again at kLp5ShotClipLength.
constexpr float kLp5SlideTravel = 4.0f;
constexpr float kLp5SlideBackAt = 0.04f;
constexpr float kLp5ShotClipLength = 0.16f;
bool WritePistolModels(const std::string& root);
// A ball of radius r standing on y = 0, centred on x and z: one list part in `rings` bands of `segments` quads,
// its normals outwards. chrome non-empty: the part reflects (that environment texture, at strength amount).
ModelFileData MakeSphereModel(const ShapeOptions& options, float radius, int32_t rings, int32_t segments,
                              const std::string& chrome, float amount);
// An environment probe cube: a DXT1 DDS cube of six square faces of edge `edge` with their full mip chains, face f
// (+x, -x, +y, -y, +z, -z) flat in colours[f] (0xAARRGGBB). Empty for an edge that is not a power of two >= 4.
std::vector<uint8_t> MakeProbeCube(uint32_t edge, const uint32_t colours[6]);
// The demo's probe cubes under outDir: room 1's probe (six distinct faces) and the default probe (neutral grey).
bool WriteProbeCubes(const std::string& outDir);
// A paletted ".p32" image: a checker of two A8R8G8B8 colours in squares of `cell` pixels.
std::vector<uint8_t> MakeCheckerTexture(uint16_t width, uint16_t height, uint32_t colourA, uint32_t colourB,
                                        uint16_t cell);
// Frame `frame` of `frames` of the looping caustic pattern: a tileable web of bright lines on a dark ground, as a
// paletted ".p32" of grey levels.
std::vector<uint8_t> MakeCausticTexture(uint16_t size, int32_t frame, int32_t frames);
// The caustic frames "textures\caustics\c01" to "c32" under outDir.
bool WriteCausticTextures(const std::string& outDir, uint16_t size);
// A soft round sprite: white at its centre, colour and alpha falling from the centre of each cell of a cells x cells sheet; the
// cells grow softer in turn, so the frames of a sheet differ.
std::vector<uint8_t> MakeSpriteTexture(uint16_t size, int32_t cells);
// The droplets' atlas sheets, cells x cells: a dome's tangent-space normals (x, y as 0.5 + 0.5 n), and its glint
// strength as a grey level.
std::vector<uint8_t> MakeDropletNormalTexture(uint16_t size, int32_t cells);
std::vector<uint8_t> MakeDropletSpecularTexture(uint16_t size, int32_t cells);
// A blast's soot: near-black whose alpha falls off unevenly from the middle (entry i is alpha i).
std::vector<uint8_t> MakeScorchTexture(uint16_t size);
// The deck's steel streaked with rust: rust-brown runs down the texture, their alpha from clear to dense.
std::vector<uint8_t> MakeRustStreaksTexture(uint16_t size);
// A 256 x 4 contrast lookup: index x is the input level, its palette entry the graded level, an S-curve of that
// strength about the middle (0 the identity grade).
std::vector<uint8_t> MakeContrastTexture(float strength);
// A radial normal map: x and y (red and green as 0.5 + 0.5 n, 16 levels each) pointing out from the centre.
std::vector<uint8_t> MakeRadialNormalTexture(uint16_t size);
// The post chain's textures: "textures\game_contrast" (identity), "textures\fear_contrast" (stronger) and
// "textures\fear_normal" (the vignette's radial normal map).
bool WritePostTextures(const std::string& outDir);
// The particle sprites textures\particles\steam (a 2 x 2 sheet), dust and splash.
bool WriteParticleTextures(const std::string& outDir);
// A lens-water normal map of a screen-water layer (kind 0 a bead, 1 a splat, 2 a ring, 3 a sheet): red and green the
// normal's x and y as 0.5 + 0.5 n, alpha the shape's coverage.
std::vector<uint8_t> MakeLensWaterTexture(uint16_t size, int32_t kind);
// The screen water's layers: "textures\ScreenWash", "ScreenSplats", "ScreenDrops" and "ScoreRipple".
bool WriteLensWaterTextures(const std::string& outDir);
// The glass panes' normal maps as paletted ".p32" images (the normal's x and y in red and green as 0.5 + 0.5 n):
// kind 0 the crack stamp (seven wavering rays and two rings from the middle, clear between them), 1 the shattered
// pane (a web of cracks over all of it, each piece tilted its own way), 2 the damage (chips whose alpha is the
// damage at which each shows).
std::vector<uint8_t> MakeGlassNormalTexture(uint16_t size, int32_t kind);
// The glass maps and the blast's scorch under textures\Decals and the wall water's normal map "textures\wall_water_texture_nrm".
bool WriteGlassAndWetTextures(const std::string& outDir);
// The HUD's eleven breath-bar textures under textures/HUD/BreatheBar/.
bool WriteHudBarTextures(const std::string& outDir);
// A tiling grey value-noise texture of cells x cells lattice points.
std::vector<uint8_t> MakeNoiseTexture(uint16_t size, int32_t cells, uint32_t seed);
// Horizontal screen lines: white in the first half of every period rows, black in the rest.
std::vector<uint8_t> MakeScreenLinesTexture(uint16_t width, uint16_t height, uint16_t period);
// The light effects' textures: textures\\fog\\fog_05 (a tiling noise), textures\\particles\\lensflare and the ten
// textures\\lensflares\\ sprites of the sun flare, the device's textures\\screenlines and the boss head beam's smoke
// textures\\RaySmoke (a tiling noise).
bool WriteLightEffectTextures(const std::string& outDir);
// Writes the form's file (a split model: OUT.hdr, OUT.vtx and OUT.xbx), making its folders.
bool WriteModelFiles(const std::string& out, const ModelFileData& data);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// The demo act's models and textures under outDir, named as the act and the game look for them.
// The Cindral soldier's base models and textures under root ("models\\characters\\Cindrals\\").
bool WriteCindralModels(const std::string& root);
// The construction robot's arm, boxes on its own five bones.
bool WriteRobotModels(const std::string& root);
bool WritePyraModels(const std::string& root);
bool WritePyraHeadModels(const std::string& root);
// The player's models and textures under root ("models\\characters\\Marra\\").
bool WriteMarraModels(const std::string& root);
bool WriteDemoModels(const std::string& outDir);
