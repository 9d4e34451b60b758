#pragma once

#include "tone/ScheduledTone.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

namespace quenvo {

// Renders tones into a plain mono buffer, each at its own frame of an output stream's time line.
// Nothing here allocates, locks or blocks: it runs on the audio thread, or under its lock.
//
// The time line says which frame is heard when: frame f at at + (f - frame) / rate. The stream
// sets it from what its server says it plays, and moves it only when that is clearly off, so
// onsets keep the spacing of the start times to the sample. A tone that starts where the one
// before ends follows it without a gap. A tone whose place has already been rendered is dropped,
// never played late or squeezed against the next. Tones are kept until the server has played them
// to their end, so frames not yet heard can be rendered again.
class ToneRenderer
{
public:
    static constexpr float kPeak = 0.5f; // -6 dBFS
    static constexpr std::chrono::microseconds kRamp {2000}; // raised-cosine fade at each end
    static constexpr std::int32_t kLowestHz = 37;
    static constexpr std::int32_t kHighestHz = 32767;
    // Room for the tones handed over ahead and not yet heard, with the shortest tones back to
    // back: over two seconds of them.
    static constexpr std::size_t kMaxScheduled = 256;

    explicit ToneRenderer(int sampleRateHz);

    // Frame `frame` is heard at `at`. Tones waiting for a time line take their places; a tone not
    // yet begun moves with the line, and is dropped if its new place has been rendered.
    void setTimeLine(SteadyTime at, std::int64_t frame) noexcept;
    // The stream stopped playing: tones handed over wait for its next time line.
    void forgetTimeLine() noexcept;
    // A new stream, from its frame 0: a tone begun on the old one is dropped, the others wait
    // for the new one's time line.
    void startAfresh() noexcept;
    // A new stream at another rate, from its frame 0: the tones held are dropped.
    void setSampleRate(int sampleRateHz) noexcept;
    bool timeLineKnown() const noexcept { return m_timeLine.known; }
    // The frame heard at `at`, on the time line; 0 without one.
    std::int64_t frameAt(SteadyTime at) const noexcept;

    // False when too many tones are waiting; the tone is dropped.
    bool schedule(const ScheduledTone &tone) noexcept;
    // Nothing begins at or after `frame` (with no time line: nothing at all); a tone sounding
    // there fades out from it. Returns how many tones were taken back: the last ones scheduled.
    std::size_t withdrawFrom(std::int64_t frame) noexcept;
    // The next frame rendered. Back: frames not yet heard are rendered again. Forward: the frames
    // skipped are silence, a tone that had not begun there is dropped, and one that had is
    // broken off.
    void seek(std::int64_t frame) noexcept;
    void render(std::span<float> out) noexcept;
    // The server has played every frame before `frame`: tones that end by then are heard.
    void played(std::int64_t frame) noexcept;
    // The output was away: tones that end before `before` are over, unheard.
    void dropEndedBefore(SteadyTime before) noexcept;
    // The server ran dry: what was rendered may have come after it had passed those frames, so
    // the tones rendered so far, whole or in part, count as dropped once played.
    void underran() noexcept;

    // Where the last tone kept ends; the epoch when none is.
    SteadyTime lastEnd() const noexcept;
    // A tone not yet known to be heard ends by `frame`.
    bool toneEndsBy(std::int64_t frame) const noexcept
    {
        return m_count > 0 && at(0).placed && at(0).endFrame() <= frame;
    }

    int sampleRateHz() const noexcept { return m_sampleRateHz; }
    std::int64_t nextFrame() const noexcept { return m_nextFrame; }
    std::uint64_t tonesScheduled() const noexcept { return m_tonesScheduled; }
    std::uint64_t tonesHeard() const noexcept { return m_tonesHeard; }
    // Handed over after their place had been rendered: dropped.
    std::uint64_t lateTones() const noexcept { return m_lateTones; }
    // Placed in time, then overtaken by a stall or a loss of the output: dropped.
    std::uint64_t droppedTones() const noexcept { return m_droppedTones; }
    // Of the tones scheduled and not taken back, those over: heard or dropped.
    std::uint64_t tonesOver() const noexcept { return m_tonesHeard + m_lateTones + m_droppedTones; }
    // Frames in a duration, to the nearest.
    std::int64_t framesFor(std::chrono::nanoseconds duration) const noexcept;

private:
    struct PlacedTone
    {
        std::int64_t startNs = 0;
        std::int64_t endNs = 0;
        bool placed = false; // onsetFrame holds its place on the time line
        bool unsure = false; // rendered before an underrun: maybe not heard
        std::int64_t onsetFrame = 0;
        std::int64_t lengthFrames = 0;
        std::int64_t rampFrames = 0;
        double radiansPerFrame = 0.0;
        float peak = 0.0f; // 0 for a frequency that cannot be sounded

        std::int64_t endFrame() const noexcept { return onsetFrame + lengthFrames; }
    };
    struct TimeLine
    {
        bool known = false;
        std::int64_t ns = 0;
        std::int64_t frame = 0;
    };

    bool audible(std::int32_t frequencyHz) const noexcept;
    float sample(const PlacedTone &tone, std::int64_t index) const noexcept;
    PlacedTone &at(std::size_t i) noexcept { return m_tones[(m_first + i) % kMaxScheduled]; }
    const PlacedTone &at(std::size_t i) const noexcept
    {
        return m_tones[(m_first + i) % kMaxScheduled];
    }
    bool begun(const PlacedTone &tone) const noexcept
    {
        return tone.placed && tone.onsetFrame < m_nextFrame;
    }
    std::int64_t onsetAfter(const PlacedTone *before, const PlacedTone &tone) const noexcept;
    void placeAll() noexcept;
    void removeAt(std::size_t i) noexcept;

    int m_sampleRateHz;
    TimeLine m_timeLine;
    std::int64_t m_nextFrame = 0;
    std::array<PlacedTone, kMaxScheduled> m_tones {};
    std::size_t m_first = 0;
    std::size_t m_count = 0;
    std::uint64_t m_tonesScheduled = 0;
    std::uint64_t m_tonesHeard = 0;
    std::uint64_t m_lateTones = 0;
    std::uint64_t m_droppedTones = 0;
};

} // namespace quenvo
