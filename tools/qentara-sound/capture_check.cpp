#include "tools/qentara-sound/capture_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The amplitude of a sine at hz in one channel over [from, to) frames (a Goertzel bin).
float Amplitude(const std::vector<float>& s, uint32_t channels, uint32_t channel, uint32_t rate, float hz, size_t from,
                size_t to) {
    const size_t frames = s.size() / channels;
    to = std::min(to, frames);
    if (to <= from) return 0.0f;
    const double w = 2.0 * M_PI * hz / rate, c = 2.0 * std::cos(w);
    double a = 0, b = 0;
    for (size_t i = from; i < to; ++i) {
        const double x = s[i * channels + channel] + c * a - b;
        b = a;
        a = x;
    }
    const double re = a - b * std::cos(w), im = b * std::sin(w);
    return float(2.0 * std::sqrt(re * re + im * im) / double(to - from));
}

// The RMS of one channel over [from, to) frames after a second-order high-pass at hz (Butterworth), the filter run
// over the 20 ms before the stretch first.
float HighPassRms(const std::vector<float>& s, uint32_t channels, uint32_t channel, uint32_t rate, float hz, size_t from,
                  size_t to) {
    const size_t frames = s.size() / channels;
    to = std::min(to, frames);
    if (to <= from) return 0.0f;
    const double w = 2.0 * M_PI * hz / rate, alpha = std::sin(w) / (2.0 * M_SQRT1_2), cw = std::cos(w);
    const double a0 = 1.0 + alpha, b0 = (1.0 + cw) / 2.0 / a0, b1 = -(1.0 + cw) / a0, b2 = b0;
    const double a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, sum = 0;
    const size_t warm = std::min(from, size_t(rate / 50));
    for (size_t i = from - warm; i < to; ++i) {
        const double x = s[i * channels + channel];
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        if (i >= from) sum += y * y;
    }
    return float(std::sqrt(sum / double(to - from)));
}

std::string Line(bool ok, const char* format, double a = 0, double b = 0, double c = 0, double d = 0, double f = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c, d, f);
    return std::string(ok ? "ok: " : "FAIL: ") + text;
}

// The first frame from which the band holds above the level for a quarter of a second.
size_t Onset(const std::vector<float>& s, const CaptureExpectations& e, float hz, float level, size_t from = 0) {
    const size_t frames = s.size() / e.channels, window = e.rate / 50;
    for (size_t at = from; at + e.rate / 4 < frames; at += window) {
        bool holds = true;
        for (size_t k = at; k < at + e.rate / 4 && holds; k += window)
            for (uint32_t ch = 0; ch < std::min(e.channels, 2u); ++ch)
                holds = holds && Amplitude(s, e.channels, ch, e.rate, hz, k, k + window) > level;
        if (holds) return at;
    }
    return frames;
}

}  // namespace

bool CheckCapture(const std::vector<float>& s, const CaptureExpectations& e, std::vector<std::string>* report) {
    const uint32_t ch = e.channels;
    const size_t frames = ch ? s.size() / ch : 0;
    bool all = true;
    auto add = [&](bool ok, const char* format, double a = 0, double b = 0, double c = 0, double d = 0, double f = 0) {
        report->push_back(Line(ok, format, a, b, c, d, f));
        all = all && ok;
    };
    add(frames > e.rate * 20, "%.1f s captured (20 s wanted)", double(frames) / e.rate);
    if (ch < 2 || frames < e.rate) return false;

    // No click: no sample that leaves the line of its two neighbours by more than 0.05 and by 8 times as much as
    // the samples of the 5 ms before it or of the 5 ms after it do (a step of a cut note or a sample out of place
    // stands out from both; the world's noise sounds and their onsets do not: a rising noise is as rough after).
    float click = 0.0f, clickRatio = 0.0f;
    size_t clickAt = 0;
    const size_t around = e.rate / 200;
    for (uint32_t c = 0; c < ch; ++c) {
        std::vector<double> sums(frames + 1, 0.0);
        auto off = [&](size_t i) { return s[i * ch + c] - 0.5 * (double(s[(i - 1) * ch + c]) + s[(i + 1) * ch + c]); };
        for (size_t i = 1; i + 1 < frames; ++i) sums[i + 1] = sums[i] + off(i) * off(i);
        for (size_t i = around + 2; i + around + 2 < frames; ++i) {
            const double d = std::fabs(off(i));
            if (d <= 0.05) continue;
            const double before = std::sqrt((sums[i - 1] - sums[i - 1 - around]) / double(around));
            const double after = std::sqrt((sums[i + 2 + around] - sums[i + 2]) / double(around));
            const float ratio = float(d / std::max(std::max(before, after), 1e-9));
            if (ratio > clickRatio) clickRatio = ratio, click = float(d), clickAt = i;
        }
    }
    add(clickRatio <= 8.0f, "the largest click: a sample %.3f off its neighbours at %.4f s, %.1f times the samples around it (8 at most)",
        click, double(clickAt) / e.rate, clickRatio);

    // The movie's tone before play.
    float movie = 0.0f;
    for (size_t at = 0; at + e.rate / 10 < frames; at += e.rate / 10)
        movie = std::max(movie, Amplitude(s, ch, 0, e.rate, e.movieHz, at, at + e.rate / 10));
    add(movie > 0.02f, "the movie's %.0f Hz tone reaches %.3f", e.movieHz, movie);

    // The emitter from its start to the end of play (the game's shut-down stops its sounds before the device).
    const size_t hum = Onset(s, e, e.emitterHz, 0.01f);
    add(hum < frames, "the %.0f Hz emitter band starts at %.2f s", e.emitterHz, double(hum) / e.rate);
    size_t end = frames;
    while (hum < frames && end > hum + e.rate / 50 && Amplitude(s, ch, 1, e.rate, e.emitterHz, end - e.rate / 50, end) < 0.01f)
        end -= e.rate / 50;
    if (hum < frames && !e.emitterLines.empty()) {
        // Each half second is on the side of the line it follows, or on the next line's side, which it then
        // follows; while the view turns between them a window may be on neither (at most two a turn).
        const size_t lines = e.emitterLines.size();
        size_t line = 0;
        float worst = 1e9f;
        double level = 0;
        int windows = 0, turning = 0;
        for (size_t at = hum + e.rate / 2; at + e.rate / 2 <= end; at += e.rate / 2) {
            // Another sound of the emitter's band (the opening pan's tone) plays over it: not the emitter's.
            bool shared = false;
            for (const auto& [from, to] : e.sameBand) shared = shared || (at + e.rate / 2 > from && at < to + e.rate / 4);
            if (shared) continue;
            const float l = Amplitude(s, ch, 0, e.rate, e.emitterHz, at, at + e.rate / 2);
            const float r = Amplitude(s, ch, 1, e.rate, e.emitterHz, at, at + e.rate / 2);
            auto over = [&](int side) { return side > 0 ? r / std::max(l, 1e-9f) : l / std::max(r, 1e-9f); };
            if (line + 1 < lines && over(e.emitterLines[line + 1].side) >= 1.5f) ++line;
            const float ratio = over(e.emitterLines[line].side);
            if (ratio < 1.5f && line + 1 < lines && turning < 2 * int(lines - 1)) {
                ++turning;
                continue;
            }
            worst = std::min(worst, ratio);
            // The engine pans by amplitude: the two channels' amplitudes add up to the sound's at its gain.
            level += (double(l) + double(r)) / e.emitterAmplitude / std::max(e.emitterLines[line].gain, 1e-6f);
            ++windows;
        }
        add(line + 1 == lines, "the emitter follows its %.0f reported sides: %.0f reached", double(lines), double(line + 1));
        add(windows > 0 && worst >= 1.5f,
            "the emitter's side over the other: at least %.2f (1.5 wanted) in %.0f windows (%.0f more while it turns)",
            worst, windows, turning);
        const double gain = windows ? level / windows : 0.0;
        const double db = gain > 0 ? 20.0 * std::log10(gain) : -99.0;
        add(std::fabs(db) <= 3.0, "the emitter's level against its reported gains: %.1f dB", db);
    }

    // The music's bass: fading in over its fade time, then never a 20 ms gap, past its loop points, until the
    // override music takes over. The music starts with the first update of play, as the emitter does.
    const size_t bass = Onset(s, e, e.bassHz, 0.002f, hum < frames ? (hum > e.rate / 5 ? hum - e.rate / 5 : 0) : 0);
    add(bass < frames, "the %.0f Hz bass starts at %.2f s", e.bassHz, double(bass) / e.rate);
    // The chord's onset at a level of its own (it comes up to some 0.05): a 20-ms bin of the world's broadband
    // sounds (the water ambience, the crate's landing) reaches 0.004.
    const size_t alert = bass < frames ? Onset(s, e, e.alertHz, 0.01f, bass) : frames;
    add(alert < frames, "the override music's %.0f Hz chord starts at %.2f s", e.alertHz, double(alert) / e.rate);
    if (bass < frames && alert < frames && alert > bass + e.rate) {
        // The crossfade: the chord rises and the bass falls within its time, and the two together, each against its
        // own full level, never drop below 30 % (no hole between them).
        const size_t half = e.rate / 2, fade = size_t(e.crossfadeSeconds * e.rate), window = e.rate / 50;
        const size_t start = alert > e.rate / 5 ? alert - e.rate / 5 : 0;
        const float bassBefore = Amplitude(s, ch, 0, e.rate, e.bassHz, start - std::min(start, half), start);
        // The chord's full level is its peak: it is ended as soon as it is up.
        float chordFull = 0.0f;
        size_t peak = alert;
        for (size_t at = alert; at + window <= alert + 2 * fade + half; at += window) {
            const float a = Amplitude(s, ch, 0, e.rate, e.alertHz, at, at + window);
            if (a > chordFull) chordFull = a, peak = at;
        }
        const float bassAfter = Amplitude(s, ch, 0, e.rate, e.bassHz, alert + fade, alert + fade + half);
        add(chordFull > 0.0f && peak <= alert + fade, "the chord is up within %.1f s: at its full %.3f after %.2f s",
            e.crossfadeSeconds, chordFull, double(peak - alert) / e.rate);
        add(bassBefore > 0.0f && bassAfter <= 0.2f * bassBefore,
            "the bass is down within %.1f s: %.3f against %.3f before", e.crossfadeSeconds, bassAfter, bassBefore);
        float lowest = 1e9f;
        size_t lowestAt = start;
        for (size_t at = start; at + window <= alert + fade + half && chordFull > 0.0f && bassBefore > 0.0f; at += window) {
            const float both = Amplitude(s, ch, 0, e.rate, e.bassHz, at, at + window) / bassBefore +
                               Amplitude(s, ch, 0, e.rate, e.alertHz, at, at + window) / chordFull;
            if (both < lowest) lowest = both, lowestAt = at;
        }
        add(lowest >= 0.3f, "no hole in the crossfade: the two together at least %.2f (at %.2f s)", lowest,
            double(lowestAt) / e.rate);
        // The end: the chord falls linearly over its end fade, then the bass comes back over the return fade.
        const size_t out = size_t(e.alertEndSeconds * e.rate), back = size_t(e.returnSeconds * e.rate), q = e.rate / 8;
        auto chord = [&](size_t at) { return Amplitude(s, ch, 0, e.rate, e.alertHz, at - q, at + q) / chordFull; };
        auto bass = [&](size_t at) {
            return bassBefore > 0.0f ? Amplitude(s, ch, 0, e.rate, e.bassHz, at - q, at + q) / bassBefore : 0.0f;
        };
        // Timed from the output frame of the game's end order: the chord's loudest window is no mark of it (the
        // chord's notes beat, moving that maximum along its plateau, and under load the order comes frames later).
        const size_t ended = size_t(e.alertEndFrame);
        if (out + back > 0 && (ended <= alert || ended + out + back + 2 * q > frames)) {
            add(false, "the override music's end order at output frame %.0f: not within the chord's %.2f..%.2f s",
                double(e.alertEndFrame), double(alert) / e.rate, double(frames - out - back - 2 * q) / e.rate);
        } else if (out + back > 0) {
            const float chordAtEnd = chord(ended), chordHalf = chord(ended + out / 2), chordGone = chord(ended + out + 2 * q);
            add(chordAtEnd >= 0.7f && chordHalf >= 0.3f && chordHalf <= 0.7f && chordGone <= 0.1f,
                "the chord fades out over %.1f s from its end at %.2f s: %.2f of its full level there, %.2f halfway, "
                "%.2f after",
                e.alertEndSeconds, double(ended) / e.rate, chordAtEnd, chordHalf, chordGone);
            const float bassStart = bass(ended + out + 2 * q), bassHalf = bass(ended + out + back / 2),
                        bassBack = bass(ended + out + back + 2 * q);
            add(bassStart <= 0.25f && bassHalf >= 0.3f && bassHalf <= 0.7f && bassBack >= 0.8f,
                "the bass fades back in over %.1f s: %.2f of its level as it starts, %.2f halfway, %.2f after",
                e.returnSeconds, bassStart, bassHalf, bassBack);
        }
    }
    if (alert < end) end = alert;
    if (bass < frames) {
        const size_t q = e.rate / 4;
        const float early = Amplitude(s, ch, 0, e.rate, e.bassHz, bass, bass + q);
        const float full = Amplitude(s, ch, 0, e.rate, e.bassHz, bass + size_t(e.fadeSeconds * e.rate) + q,
                                     bass + size_t(e.fadeSeconds * e.rate) + 2 * q);
        add(early < 0.5f * full, "the bass fades in: %.3f in its first quarter second, %.3f after the fade", early, full);
        const size_t window = e.rate / 50, from = bass + size_t(e.fadeSeconds * e.rate) + window;
        std::vector<float> levels;
        for (size_t at = from; at + window <= end; at += window)
            levels.push_back(Amplitude(s, ch, 0, e.rate, e.bassHz, at, at + window));
        std::vector<float> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        const float median = sorted.empty() ? 0.0f : sorted[sorted.size() / 2];
        const float lowest = sorted.empty() ? 0.0f : sorted.front();
        const double seconds = double(end - bass) / e.rate;
        size_t lowestAt = 0;
        for (size_t k = 0; k < levels.size(); ++k)
            if (levels[k] == lowest) lowestAt = from + k * window;
        add(!levels.empty() && lowest >= 0.1f * median,
            "the bass never gaps: its lowest 20 ms window %.3f (at %.2f s) against the median %.3f", lowest,
            double(lowestAt) / e.rate, median);
        // Until the override music, which comes once the music has looped.
        const double loops = alert < frames ? 1.0 : 2.0;
        add(seconds > loops * e.loopSeconds, "the bass plays past its %.0f-s loop points (%.1f s, %.0f wanted)",
            e.loopSeconds, seconds, loops * e.loopSeconds);
    }
    if (!e.doorStarts.empty()) {
        // At each start the door's band over 0.6 s, in 0.1-s windows: its loudest window reaches the floor and
        // twice the band's median level over the second before (the ambience and the steam sound in the band too).
        const size_t window = e.rate / 10;
        auto band = [&](size_t at) {
            return Amplitude(s, ch, 0, e.rate, e.doorHz, at, at + window) +
                   Amplitude(s, ch, 1, e.rate, e.doorHz, at, at + window);
        };
        int heard = 0;
        double right = 0, left = 0;
        std::string missed;
        for (const uint64_t start : e.doorStarts) {
            if (start + 6 * window > frames) continue;  // the capture ended before the burst could be heard
            float peak = 0.0f;
            for (size_t at = size_t(start); at < size_t(start) + 6 * window; at += window / 2) {
                peak = std::max(peak, band(at));
                left += Amplitude(s, ch, 0, e.rate, e.doorHz, at, at + window);
                right += Amplitude(s, ch, 1, e.rate, e.doorHz, at, at + window);
            }
            std::vector<float> before;
            for (size_t at = start > e.rate ? size_t(start) - e.rate : 0; at + window <= start; at += window)
                before.push_back(band(at));
            std::sort(before.begin(), before.end());
            const float floor = before.empty() ? 0.0f : before[before.size() / 2];
            if (peak >= 0.01f && peak >= 2.0f * floor) {
                ++heard;
            } else {
                char buf[96];
                std::snprintf(buf, sizeof buf, " at %.2f s: %.4f against %.4f before", double(start) / e.rate, peak,
                              floor);
                missed += buf;
            }
        }
        const int due = int(std::count_if(e.doorStarts.begin(), e.doorStarts.end(),
                                           [&](uint64_t f) { return f + 6 * window <= frames; }));
        const bool allHeard = due > 0 && heard == due;
        report->push_back(Line(allHeard, "the door's %.0f Hz burst at its machinery starts: %.0f of %.0f heard", e.doorHz,
                               heard, due) +
                          missed);
        all = all && allHeard;
        add(heard > 0 && right > left, "the door sounds right of centre: right %.2f against left %.2f", right, left);
    }
    return all;
}

bool CheckSoundWindows(const std::vector<float>& s, uint32_t channels, uint32_t rate,
                       const std::vector<SoundWindow>& windows, std::vector<std::string>* report) {
    bool all = channels >= 2;
    const size_t frames = channels ? s.size() / channels : 0;
    for (const SoundWindow& w : windows) {
        const size_t length = size_t(double(w.seconds) * rate);
        const size_t from = size_t(w.frame);
        auto band = [&](size_t a, size_t b) {
            float most = 0.0f;
            for (uint32_t ch = 0; ch < std::min(channels, 2u); ++ch)
                most = std::max(most, w.above ? HighPassRms(s, channels, ch, rate, w.hz, a, b)
                                              : Amplitude(s, channels, ch, rate, w.hz, a, b));
            return most;
        };
        const bool inside = channels >= 2 && from + length <= frames;
        const float here = inside ? band(from, from + length) : 0.0f;
        const float before = inside && from >= length ? band(from - length, from) : 0.0f;
        const bool ok = inside && here > w.floor && here >= w.ratio * before;
        char text[256];
        std::snprintf(text, sizeof text, "%s: %s%.0f Hz at %.2f s: %.4f (before %.4f, floor %.4f)", w.name.c_str(),
                      w.above ? "above " : "", double(w.hz), double(w.frame) / rate, double(here), double(before),
                      double(w.floor));
        report->push_back(std::string(ok ? "ok: " : "FAIL: ") + text);
        all = all && ok;
    }
    return all;
}
