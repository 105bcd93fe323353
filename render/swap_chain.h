#pragma once
// The main swap chain: each frame is drawn into one of two frame textures, then PresentFrame copies it to the
// back buffer, presents, switches textures and keeps the processor at most one frame ahead of the card. While
// movie capture is on, every presented frame is also written as a numbered JPEG file.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/gfx/gfx.h"
#include "render/com_slot.h"
#include "render/device_user.h"
#include "render/texture_object.h"

class KLSwapChainBase : public KLDeviceUser {
public:
    explicit KLSwapChainBase(const KLTextureDescription& description);
    KLSwapChainBase(const KLSwapChainBase&) = delete;
    KLSwapChainBase& operator=(const KLSwapChainBase& other);
    ~KLSwapChainBase() override;

    int32_t ReleaseDeviceObjects(int32_t reason) override;
    void CreateDeviceObjects() override;
    void ShareDeviceObjects(KLDeviceUser* first) override;

    GfxSwapChain* GetDeviceSwapChain() const { return m_swapChain; }
    GfxQuery* GetPacingQuery() const { return m_queries[0]; }
    const KLTextureDescription& GetDescription() const { return m_description; }

protected:
    friend void PresentFrame();

    GfxSwapChain* m_swapChain = nullptr;
    GfxQuery* m_queries[2] = {};  // only the first paces presents
    uint32_t m_queryIndex = 0;
    KLTextureDescription m_description;
};

class KLSwapChain : public KLSwapChainBase {
public:
    explicit KLSwapChain(const KLTextureDescription& description);
    // Empty: frame textures without a format (the main swap chain before start-up).
    KLSwapChain();

    // The frame texture being drawn.
    KLTextureObject& GetCurrentTexture() { return m_frames[m_current & 1]; }
    KLTextureObject& GetFrameTexture(uint32_t index) { return m_frames[index & 1]; }
    uint32_t GetCurrentIndex() const { return m_current; }

private:
    friend void PresentFrame();
    friend void SetMainSwapChain(const KLSwapChain& chain);

    KLTextureObject m_frames[2];
    uint32_t m_current = 0;
};

extern KLSwapChain MainSwapChain;
// Assigns the swap chain built at start-up to the main one: base part, frame textures and current index.
void SetMainSwapChain(const KLSwapChain& chain);
// Releases everything the main swap chain holds (shut-down, tests).
void ClearMainSwapChain();

// Copies the current frame texture to the back buffer and presents. Main thread.
void PresentFrame();

// Polls an event query (flushing) while it is not yet signalled and no more than timeoutMs have passed on the
// given millisecond clock since the first poll. Returns the number of polls.
uint32_t WaitForEventQuery(GfxQuery* query, uint32_t timeoutMs, uint32_t (*tickMs)());
// The system tick count in milliseconds.
uint32_t SystemTickMs();

// Movie capture: a new folder under the capture root each time MovieCaptureSwitch turns on.
// The root is a setting; by default "moviecapture" in the user's data folder.
void SetMovieCaptureRoot(const char* folder);
std::string GetMovieCaptureRoot();
// "<root>/ROVOZEDU_<second>_<minute>_<hour>_<day>_<month>_<year>" for a UTC time.
std::string MovieCaptureFolderName(const std::string& root, std::time_t utc);
// The folder of the running capture ("" when none) and the number of the next frame file.
std::string MovieCaptureFolder();
uint32_t MovieCaptureFrameCount();
// Clock of the capture folder names; tests replace it. Null means the system clock.
extern std::time_t (*MovieCaptureClock)();

// The user's data folder: $XDG_DATA_HOME/qentara, else ~/.local/share/qentara; "" when neither is set.
std::string RendererUserDataFolder();
