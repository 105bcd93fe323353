#include "render/swap_chain.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "app/core/timeline.h"
#include "render/surface_capture.h"

namespace {

KLTextureDescription EmptyChainDescription() {
    KLTextureDescription d;
    d.poolKey = kTexturePoolKeyOwn;
    d.source = kTexSourceNone;
    return d;
}

KLTextureDescription FrameTextureDescription(const KLTextureDescription& chain) {
    KLTextureDescription d = chain;
    d.fileName = nullptr;
    return d;
}

struct MovieCaptureState {
    int32_t lastSwitch = 0;
    std::string root;
    std::string folder;
    uint32_t frames = 0;
};
MovieCaptureState g_capture;

std::time_t SystemClock() { return std::time(nullptr); }

// Starts a new folder when the switch has just turned on; true while capturing.
bool UpdateMovieCapture() {
    int32_t now = MovieCaptureSwitch;
    if (now == 1 && g_capture.lastSwitch == 0) {
        std::time_t t = MovieCaptureClock ? MovieCaptureClock() : SystemClock();
        g_capture.folder = MovieCaptureFolderName(GetMovieCaptureRoot(), t);
        g_capture.frames = 0;
        std::error_code error;
        std::filesystem::create_directories(g_capture.folder, error);
        if (error) {
            ConsolePrint("Movie capture: cannot create %s: %s\n", g_capture.folder.c_str(), error.message().c_str());
        } else {
            ConsolePrint("Movie capture into %s\n", g_capture.folder.c_str());
        }
    }
    g_capture.lastSwitch = now;
    return now != 0 && !g_capture.folder.empty();
}

}  // namespace

KLSwapChain MainSwapChain;
std::time_t (*MovieCaptureClock)() = nullptr;

KLSwapChainBase::KLSwapChainBase(const KLTextureDescription& description) : m_description(description) {
    if (MainDevice.device && MainDevice.device->GetSwapChain(0, &m_swapChain) < 0) m_swapChain = nullptr;
}

KLSwapChainBase& KLSwapChainBase::operator=(const KLSwapChainBase& other) {
    if (this == &other) return *this;
    KLDeviceUser::operator=(other);
    if (other.m_swapChain) other.m_swapChain->AddRef();
    ReleaseComSlot(m_swapChain);
    m_swapChain = other.m_swapChain;
    for (int i = 0; i < 2; ++i) {
        if (other.m_queries[i]) other.m_queries[i]->AddRef();
        ReleaseComSlot(m_queries[i]);
        m_queries[i] = other.m_queries[i];
    }
    m_queryIndex = other.m_queryIndex;
    m_description = other.m_description;
    return *this;
}

KLSwapChainBase::~KLSwapChainBase() {
    for (GfxQuery*& q : m_queries) ReleaseComSlot(q);
    ReleaseComSlot(m_swapChain);
}

int32_t KLSwapChainBase::ReleaseDeviceObjects(int32_t) {
    for (GfxQuery*& q : m_queries) ReleaseComSlot(q);
    ReleaseComSlot(m_swapChain);
    return 1;
}

void KLSwapChainBase::CreateDeviceObjects() {
    ReleaseComSlot(m_swapChain);
    if (MainDevice.device && MainDevice.device->GetSwapChain(0, &m_swapChain) < 0) m_swapChain = nullptr;
    m_queryIndex = 0;
}

void KLSwapChainBase::ShareDeviceObjects(KLDeviceUser* first) {
    // Only swap chains share an id with a swap chain.
    if (auto* other = dynamic_cast<KLSwapChainBase*>(first)) *this = *other;
}

KLSwapChain::KLSwapChain(const KLTextureDescription& description) : KLSwapChainBase(description) {
    KLTextureDescription frame = FrameTextureDescription(description);
    m_frames[0] = KLTextureObject(frame);
    m_frames[1] = KLTextureObject(frame);
}

KLSwapChain::KLSwapChain() : KLSwapChainBase(EmptyChainDescription()) {}

void SetMainSwapChain(const KLSwapChain& chain) {
    static_cast<KLSwapChainBase&>(MainSwapChain) = chain;
    MainSwapChain.m_frames[0] = chain.m_frames[0];
    MainSwapChain.m_frames[1] = chain.m_frames[1];
    MainSwapChain.m_current = chain.m_current;
}

void ClearMainSwapChain() {
    KLSwapChain empty;
    SetMainSwapChain(empty);
}

uint32_t SystemTickMs() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t WaitForEventQuery(GfxQuery* query, uint32_t timeoutMs, uint32_t (*tickMs)()) {
    if (!query || !tickMs) return 0;
    uint32_t first = tickMs();
    uint32_t polls = 0;
    for (;;) {
        ++polls;
        if (query->GetData(nullptr, 0, kGfxGetDataFlush) != kGfxFalse) break;
        if (tickMs() - first > timeoutMs) break;
    }
    return polls;
}

void PresentFrame() {
    KLSwapChain& chain = MainSwapChain;
    bool capturing = UpdateMovieCapture();
    int depth = StatsTimerPush("KLSwapChain:Swap");

    GfxSurface* backBuffer = nullptr;
    GfxSurface* frame = nullptr;
    do {
        if (!chain.m_swapChain || chain.m_swapChain->GetBackBuffer(0, 0, &backBuffer) < 0) break;
        if (chain.GetCurrentTexture().GetSurface(0, &frame) < 0) frame = nullptr;
        if (!frame) break;
        if (capturing) {
            char path[1024];
            std::snprintf(path, sizeof path, "%s/%04u.jpg", g_capture.folder.c_str(), g_capture.frames);
            // A frame that cannot be saved is skipped; the capture goes on.
            SaveSurfaceAsJpeg(MainDevice.device, frame, path);
            ++g_capture.frames;
        }
        if (MainDevice.device->StretchRect(frame, nullptr, backBuffer, nullptr, kGfxTexfNone) < 0) break;
        if (chain.m_swapChain->Present(nullptr, nullptr, nullptr, nullptr, 0) < 0) break;
        chain.m_current = (chain.m_current + 1) % 2;

        GfxQuery*& pacing = chain.m_queries[0];
        if (!pacing && MainDevice.device->CreateQuery(kGfxQueryEvent, &pacing) < 0) pacing = nullptr;
        if (ThreadTimeline::IsOn()) ThreadTimeline::Mark("KLSwapChain:Swap2");
        if (pacing) {
            WaitForEventQuery(pacing, 1000, SystemTickMs);
            pacing->Issue(kGfxIssueEnd);
        }
    } while (false);
    StatsTimerPop(depth);

    ReleaseComSlot(frame);
    ReleaseComSlot(backBuffer);
}

std::string RendererUserDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/qentara";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/qentara";
    return std::string();
}

void SetMovieCaptureRoot(const char* folder) { g_capture.root = folder ? folder : ""; }

std::string GetMovieCaptureRoot() {
    if (!g_capture.root.empty()) return g_capture.root;
    std::string data = RendererUserDataFolder();
    return data.empty() ? std::string("moviecapture") : data + "/moviecapture";
}

std::string MovieCaptureFolderName(const std::string& root, std::time_t utc) {
    std::tm t{};
    gmtime_r(&utc, &t);
    char name[96];
    std::snprintf(name, sizeof name, "ROVOZEDU_%d_%d_%d_%d_%d_%d", t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday,
                  t.tm_mon + 1, t.tm_year + 1900);
    return root.empty() ? std::string(name) : root + "/" + name;
}

std::string MovieCaptureFolder() { return MovieCaptureSwitch ? g_capture.folder : std::string(); }
uint32_t MovieCaptureFrameCount() { return g_capture.frames; }
