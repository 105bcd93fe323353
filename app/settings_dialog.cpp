#include "app/settings_dialog.h"

#include "app/core/console.h"
#include "platform/gfx/gfx_device.h"

#include <SDL2/SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

const char* const kDialogLanguages[8] = {"English", "French", "Italian", "German", "Spanish", "Japanese", "Korean",
                                         "Traditional Chinese"};
const char* const kDialogQualityNames[5] = {"Off", "Low", "Medium", "High", "Very high"};
const char* const kDialogAntiAliasingNames[4] = {"Off", "Low", "Medium", "High"};
const char* const kDialogDetailNames[3] = {"Low", "Medium", "High"};
const char* const kDialogRenderPresetNames[3] = {"Chosen by the device", "Low (the scene at half size)", "Full"};
// Quality 2 draws the fewest particle layers.
const char* const kDialogParticleNames[3] = {"High", "Medium", "Low"};

void (*SettingsDialogFrameHook)(int frame, const float* startRect) = nullptr;

namespace {

SDL_Window* g_dialogWindow = nullptr;

const int32_t kWindowedSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 960},
                                     {1280, 1024}, {1600, 1200}, {1920, 1440}};

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool AddMode(SettingsDialogModel& m, int w, int h, int hz, int fullScreen) {
    for (int i = 0; i < m.modeCount; ++i) {
        const auto& e = m.modes[i];
        if (e.width == w && e.height == h && e.fullScreen == fullScreen && (!fullScreen || e.refreshRate == hz)) return true;
    }
    if (m.modeCount >= kDialogMaxModes || w <= 0 || h <= 0) return false;
    auto& e = m.modes[m.modeCount++];
    e.width = w;
    e.height = h;
    e.refreshRate = fullScreen ? hz : 0;
    e.fullScreen = fullScreen;
    if (fullScreen) std::snprintf(e.label, sizeof e.label, "%d x %d     %dHz", w, h, hz);
    else std::snprintf(e.label, sizeof e.label, "%d x %d", w, h);
    return true;
}

} // namespace

void SettingsDialogModel::Init(const PlatformDisplayMode* displayModes, int displayModeCount,
                               const char* const* audioNames, int audioCount) {
    std::memset(this, 0, sizeof *this);
    for (const auto& s : kWindowedSizes) AddMode(*this, s[0], s[1], 0, 0);
    for (int i = 0; displayModes && i < displayModeCount; ++i)
        AddMode(*this, displayModes[i].width, displayModes[i].height, displayModes[i].refreshRate, 1);
    std::snprintf(audioDevices[0], kDialogNameChars, "Automatic");
    audioDeviceCount = 1;
    for (int i = 0; audioNames && i < audioCount && audioDeviceCount < kDialogMaxAudioDevices; ++i)
        std::snprintf(audioDevices[audioDeviceCount++], kDialogNameChars, "%s", audioNames[i] ? audioNames[i] : "?");
}

void SettingsDialogModel::SetRenderDevices(const char* openGLName, int32_t setting) {
    std::snprintf(renderDevices[0], kDialogNameChars, "%s", openGLName && *openGLName ? openGLName : "OpenGL");
    std::snprintf(renderDevices[1], kDialogNameChars, "%s", "No output");
    renderDevice = setting == kRenderDeviceNone ? 1 : 0;
}

void SettingsDialogModel::FromSettings(const StartupSettings& s) {
    language = Clamp(s.LANGUAGE, 0, 7);
    // AUDIODEVICE -1 is automatic, entry 0; device n is entry n + 1.
    audioDevice = s.AUDIODEVICE + 1 >= 0 && s.AUDIODEVICE + 1 < audioDeviceCount ? s.AUDIODEVICE + 1 : 0;
    antiAliasing = Clamp(s.ANTIALIASING, 0, 3);
    shadowQuality = Clamp(s.SHADOWS, 0, 4);
    characterShadow = Clamp(s.CHARACTERSHADOW, 0, 4);
    waterDetail = Clamp(s.WATERDETAIL, 0, 2);
    particleQuality = Clamp(s.PARTICLEQUALITY, 0, 2);
    ambientOcclusion = s.AMBIENTOCC ? 1 : 0;
    vsync = s.VSYNC ? 1 : 0;
    depthOfField = s.DEPTHOFFIELD ? 1 : 0;
    hiresTextures = s.HIRESTEXTURES ? 1 : 0;
    int fs = s.FULLSCREEN ? 1 : 0;
    if (!fs) AddMode(*this, s.REQW, s.REQH, 0, 0);
    mode = 0;
    bool found = false;
    for (int i = 0; i < modeCount && !found; ++i) {
        const auto& e = modes[i];
        if (e.width == s.REQW && e.height == s.REQH && e.fullScreen == fs && (!fs || e.refreshRate == s.REFRESHRATE)) {
            mode = i;
            found = true;
        }
    }
    // A full-screen mode the display no longer offers falls back to the same size windowed.
    if (!found) {
        AddMode(*this, s.REQW, s.REQH, 0, 0);
        for (int i = 0; i < modeCount; ++i)
            if (!modes[i].fullScreen && modes[i].width == s.REQW && modes[i].height == s.REQH) mode = i;
    }
}

int SettingsDialogModel::LargestFittingSize(int width, int height, int32_t* outWidth, int32_t* outHeight) const {
    int64_t best = 0;
    for (int i = 0; i < modeCount; ++i) {
        const Mode& e = modes[i];
        const int64_t area = int64_t(e.width) * e.height;
        if (e.width > width || e.height > height || area <= best) continue;
        best = area;
        *outWidth = e.width;
        *outHeight = e.height;
    }
    return best > 0 ? 1 : 0;
}

int FitDefaultDisplayMode(const RegistryStore& store, StartupSettings* s) {
    uint32_t stored = 0;
    if (!s || store.GetDword(kRegistryStartupKey, "REQW", &stored) == 1 ||
        store.GetDword(kRegistryStartupKey, "REQH", &stored) == 1 || PlatformIsHeadless())
        return 0;
    int screenW = 0, screenH = 0;
    if (!PlatformGetUsableDisplaySize(&screenW, &screenH)) return 0;
    PlatformDisplayMode displayModes[kDialogMaxModes];
    const int displayModeCount = PlatformGetDisplayModes(displayModes, kDialogMaxModes);
    std::unique_ptr<SettingsDialogModel> model(new SettingsDialogModel);
    model->Init(displayModes, displayModeCount, nullptr, 0);
    int32_t w = 0, h = 0;
    if (!model->LargestFittingSize(screenW, screenH, &w, &h)) return 0;
    s->REQW = w;
    s->REQH = h;
    s->FULLSCREEN = 0;
    s->CHECKSUM = StartupChecksum(*s);
    ConsolePrint("Display: %d x %d windowed, the largest size that fits the screen's %d x %d\n", w, h, screenW,
                 screenH);
    return 1;
}

StartupSettings SettingsDialogModel::ToSettings(const StartupSettings& base) const {
    StartupSettings s = base;
    s.LANGUAGE = language;
    s.AUDIODEVICE = audioDevice > 0 && audioDevice < audioDeviceCount ? audioDevice - 1 : -1;
    if (mode >= 0 && mode < modeCount) {
        const auto& e = modes[mode];
        s.REQW = e.width;
        s.REQH = e.height;
        s.FULLSCREEN = e.fullScreen;
        if (e.fullScreen) s.REFRESHRATE = e.refreshRate;
        s.INDEX = mode;
    }
    s.ANTIALIASING = antiAliasing;
    s.SHADOWS = shadowQuality;
    s.CHARACTERSHADOW = characterShadow;
    s.WATERDETAIL = waterDetail;
    s.PARTICLEQUALITY = particleQuality;
    s.AMBIENTOCC = ambientOcclusion;
    s.VSYNC = vsync;
    s.DEPTHOFFIELD = depthOfField;
    s.HIRESTEXTURES = hiresTextures;
    s.CHECKSUM = StartupChecksum(s);
    return s;
}

namespace {

// Draws ImGui's lists with SDL_RenderGeometry.
void RenderDrawData(SDL_Renderer* renderer, ImDrawData* data) {
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        vertices.resize(size_t(list->VtxBuffer.Size));
        for (int v = 0; v < list->VtxBuffer.Size; ++v) {
            const ImDrawVert& src = list->VtxBuffer[v];
            SDL_Vertex& dst = vertices[size_t(v)];
            dst.position = {src.pos.x - data->DisplayPos.x, src.pos.y - data->DisplayPos.y};
            dst.color = {Uint8(src.col), Uint8(src.col >> 8), Uint8(src.col >> 16), Uint8(src.col >> 24)};
            dst.tex_coord = {src.uv.x, src.uv.y};
        }
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            if (cmd.UserCallback) {
                cmd.UserCallback(list, &cmd);
                continue;
            }
            SDL_Rect clip = {int(cmd.ClipRect.x - data->DisplayPos.x), int(cmd.ClipRect.y - data->DisplayPos.y),
                             int(cmd.ClipRect.z - cmd.ClipRect.x), int(cmd.ClipRect.w - cmd.ClipRect.y)};
            if (clip.w <= 0 || clip.h <= 0) continue;
            SDL_RenderSetClipRect(renderer, &clip);
            if (cmd.VtxOffset + cmd.IdxOffset + cmd.ElemCount == 0) continue;
            indices.resize(cmd.ElemCount);
            for (unsigned i = 0; i < cmd.ElemCount; ++i) indices[i] = int(list->IdxBuffer[int(cmd.IdxOffset + i)]);
            SDL_RenderGeometry(renderer, static_cast<SDL_Texture*>(cmd.GetTexID()), vertices.data() + cmd.VtxOffset,
                               int(vertices.size() - cmd.VtxOffset), indices.data(), int(cmd.ElemCount));
        }
    }
    SDL_RenderSetClipRect(renderer, nullptr);
}

void Combo(const char* label, int32_t* value, const char* const* names, int count) {
    int v = Clamp(*value, 0, count - 1);
    if (ImGui::BeginCombo(label, names[v])) {
        for (int i = 0; i < count; ++i)
            if (ImGui::Selectable(names[i], i == v)) v = i;
        ImGui::EndCombo();
    }
    *value = v;
}

void Check(const char* label, int32_t* value) {
    bool b = *value != 0;
    ImGui::Checkbox(label, &b);
    *value = b ? 1 : 0;
}

} // namespace

int RunSettingsDialog(SettingsDialogModel& model) {
    if (PlatformIsHeadless()) return -1;
    SDL_Window* window = SDL_CreateWindow("Qentara", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 520, 560,
                                          SDL_WINDOW_SHOWN);
    if (!window) {
        ConsolePrint("Settings dialog: %s\n", SDL_GetError());
        return -1;
    }
    g_dialogWindow = window;
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        ConsolePrint("Settings dialog: %s\n", SDL_GetError());
        SDL_DestroyWindow(window);
        g_dialogWindow = nullptr;
        return -1;
    }
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    unsigned char* pixels = nullptr;
    int fontW = 0, fontH = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &fontW, &fontH);
    SDL_Texture* font = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, fontW, fontH);
    if (font) {
        SDL_UpdateTexture(font, nullptr, pixels, fontW * 4);
        SDL_SetTextureBlendMode(font, SDL_BLENDMODE_BLEND);
    }
    io.Fonts->SetTexID(font);
    // Start-up waits here for the player; the terminal says so.
    ConsolePrint("Settings dialog open: choose the settings and press Start (\"-nodialog\" starts with the stored ones)\n");

    std::vector<const char*> modeNames, audioNames;
    for (int i = 0; i < model.modeCount; ++i) modeNames.push_back(model.modes[i].label);
    for (int i = 0; i < model.audioDeviceCount; ++i) audioNames.push_back(model.audioDevices[i]);
    const char* renderDevices[2] = {model.renderDevices[0], model.renderDevices[1]};

    int result = -2;
    for (int frame = 0; result == -2; ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            ImGui_ImplSDL2_ProcessEvent(&e);
            if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) result = 0;
        }
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("Settings", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        Combo("Language", &model.language, kDialogLanguages, 8);
        Combo("Render device", &model.renderDevice, renderDevices, 2);
        Combo("Audio device", &model.audioDevice, audioNames.data(), model.audioDeviceCount);
        if (model.modeCount > 0) Combo("Display mode", &model.mode, modeNames.data(), model.modeCount);
        Combo("Anti-aliasing", &model.antiAliasing, kDialogAntiAliasingNames, 4);
        Combo("Shadow quality", &model.shadowQuality, kDialogQualityNames, 5);
        Combo("Character shadows", &model.characterShadow, kDialogQualityNames, 5);
        Combo("Water detail", &model.waterDetail, kDialogDetailNames, 3);
        Combo("Particle system quality", &model.particleQuality, kDialogParticleNames, 3);
        Check("Ambient occlusion", &model.ambientOcclusion);
        Check("V-sync", &model.vsync);
        Check("Depth of field", &model.depthOfField);
        Check("High-detail textures", &model.hiresTextures);
        Combo("Render preset", &model.renderPreset, kDialogRenderPresetNames, 3);
        Check("Deferred lighting", &model.deferredLighting);
        ImGui::Separator();
        if (ImGui::Button("Start", ImVec2(120, 0))) result = 1;
        ImVec2 pos = ImGui::GetItemRectMin(), size = ImGui::GetItemRectSize();
        float startRect[4] = {pos.x, pos.y, size.x, size.y};
        ImGui::SameLine();
        if (ImGui::Button("Quit", ImVec2(120, 0))) result = 0;
        ImGui::End();
        ImGui::Render();
        SDL_SetRenderDrawColor(renderer, 30, 30, 30, 255);
        SDL_RenderClear(renderer);
        RenderDrawData(renderer, ImGui::GetDrawData());
        SDL_RenderPresent(renderer);
        if (SettingsDialogFrameHook) SettingsDialogFrameHook(frame, startRect);
        SDL_Delay(16);
    }

    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    if (font) SDL_DestroyTexture(font);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    g_dialogWindow = nullptr;
    return result;
}

void* SettingsDialogWindow() { return g_dialogWindow; }

int RunStartupSettingsDialog(RegistryStore& store, const char* path, StartupSettings* s) {
    if (!s) return -1;
    // Without a display there is no dialog: nothing below is asked for (the OpenGL name needs a probe context).
    if (PlatformIsHeadless()) return -1;
    PlatformDisplayMode modes[kDialogMaxModes];
    int modeCount = PlatformGetDisplayModes(modes, kDialogMaxModes);
    const char* audio[kDialogMaxAudioDevices];
    int audioCount = std::min(PlatformGetAudioDeviceCount(), int(kDialogMaxAudioDevices) - 1);
    for (int i = 0; i < audioCount; ++i) audio[i] = PlatformGetAudioDeviceName(i);
    static SettingsDialogModel model;
    model.Init(modes, modeCount, audio, audioCount);
    model.FromSettings(*s);
    char openGL[kDialogNameChars];
    GfxBackendName(kGfxBackendOpenGL, openGL, sizeof openGL);
    model.SetRenderDevices(openGL, g_RenderDevice);
    model.deferredLighting = g_DeferredLighting;
    model.renderPreset = g_RenderPreset;
    int result = RunSettingsDialog(model);
    if (result != 1) return result;
    *s = model.ToSettings(*s);
    g_RenderDevice = model.renderDevice == 1 ? kRenderDeviceNone : kRenderDeviceOpenGL;
    WriteStartupSettings(store, *s);
    WriteRenderDeviceSetting(store, g_RenderDevice);
    g_DeferredLighting = model.deferredLighting ? 1 : 0;
    WriteDeferredLightingSetting(store, g_DeferredLighting);
    g_RenderPreset = model.renderPreset;
    WriteRenderPresetSetting(store, g_RenderPreset);
    if (path) store.Save(path);
    return 1;
}
