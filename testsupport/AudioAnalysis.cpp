#include "testsupport/AudioAnalysis.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>

namespace quenvo::analysis {

namespace {

using Complex = std::complex<double>;

std::uint32_t littleEndian32(const char *bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return std::uint32_t {b[0]} | std::uint32_t {b[1]} << 8 | std::uint32_t {b[2]} << 16
        | std::uint32_t {b[3]} << 24;
}

std::uint16_t littleEndian16(const char *bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

struct PcmFormat
{
    int channels = 0;
    int sampleRateHz = 0;
    int blockAlign = 0;
};

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xfffe;

std::optional<PcmFormat> parseFormat(const char *body, std::uint32_t size)
{
    if (size < 16)
        return std::nullopt;
    std::uint16_t tag = littleEndian16(body);
    // The extensible header names the real format in the first two bytes of its sub-format GUID.
    if (tag == kFormatExtensible && size >= 40)
        tag = littleEndian16(body + 24);
    const PcmFormat format {littleEndian16(body + 2), static_cast<int>(littleEndian32(body + 4)),
                            littleEndian16(body + 12)};
    const int bitsPerSample = littleEndian16(body + 14);
    if (tag != kFormatPcm || bitsPerSample != 16 || format.channels < 1 || format.sampleRateHz <= 0
        || format.blockAlign != 2 * format.channels)
        return std::nullopt;
    return format;
}

// In-place radix-2 transform; values.size() is a power of two.
void fft(std::vector<Complex> &values)
{
    const std::size_t size = values.size();
    for (std::size_t i = 1, j = 0; i < size; ++i) {
        std::size_t bit = size >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(values[i], values[j]);
    }
    // Each twiddle computed directly: a running product would lose precision over long transforms.
    std::vector<Complex> twiddles(size / 2);
    for (std::size_t k = 0; k < twiddles.size(); ++k)
        twiddles[k] = std::polar(
            1.0, -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size));
    for (std::size_t length = 2; length <= size; length <<= 1) {
        const std::size_t half = length / 2;
        const std::size_t stride = size / length;
        for (std::size_t start = 0; start < size; start += length) {
            for (std::size_t k = 0; k < half; ++k) {
                const Complex odd = values[start + k + half] * twiddles[k * stride];
                values[start + k + half] = values[start + k] - odd;
                values[start + k] += odd;
            }
        }
    }
}

std::vector<Complex> zeroPadded(std::span<const float> samples, std::size_t size,
                                std::span<const double> window = {})
{
    std::vector<Complex> values(size);
    for (std::size_t i = 0; i < samples.size(); ++i)
        values[i] = window.empty() ? samples[i] : samples[i] * window[i];
    return values;
}

std::vector<double> hannWindow(std::size_t size)
{
    std::vector<double> window(size, 1.0);
    if (size < 2)
        return window;
    for (std::size_t i = 0; i < size; ++i)
        window[i] = 0.5
            - 0.5
                * std::cos(2.0 * std::numbers::pi * static_cast<double>(i)
                           / static_cast<double>(size - 1));
    return window;
}

// How much of the windowed signal a sinusoid of this frequency explains: a weighted least-squares
// fit of a cos + b sin. Unlike the plain transform's peak, it is not pulled by the sinusoid's
// mirror image at the negative frequency.
double fittedPower(std::span<const float> samples, std::span<const double> window,
                   double frequencyHz, int sampleRateHz)
{
    const double radiansPerFrame = 2.0 * std::numbers::pi * frequencyHz / sampleRateHz;
    double alongCos = 0.0;
    double alongSin = 0.0;
    double cosCos = 0.0;
    double sinSin = 0.0;
    double cosSin = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = radiansPerFrame * static_cast<double>(i);
        const double weight = window[i] * window[i];
        const double c = std::cos(phase);
        const double s = std::sin(phase);
        alongCos += weight * samples[i] * c;
        alongSin += weight * samples[i] * s;
        cosCos += weight * c * c;
        sinSin += weight * s * s;
        cosSin += weight * c * s;
    }
    const double determinant = cosCos * sinSin - cosSin * cosSin;
    // At 0 Hz and half the rate the sine vanishes: only the cosine is left to fit.
    if (determinant <= 1e-12 * (cosCos + sinSin) * (cosCos + sinSin))
        return cosCos > 0.0 ? alongCos * alongCos / cosCos : 0.0;
    return (alongCos * alongCos * sinSin - 2.0 * alongCos * alongSin * cosSin
            + alongSin * alongSin * cosCos)
        / determinant;
}

} // namespace

std::optional<Recording> readWav(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    const char *data = bytes.constData();
    const auto fileSize = static_cast<std::size_t>(bytes.size());
    if (fileSize < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return std::nullopt;

    std::optional<PcmFormat> format;
    std::size_t offset = 12;
    while (offset + 8 <= fileSize) {
        const char *id = data + offset;
        const std::size_t declared = littleEndian32(data + offset + 4);
        const std::size_t bodyStart = offset + 8;
        const std::size_t available = fileSize - bodyStart;
        if (std::memcmp(id, "data", 4) == 0) {
            if (!format)
                return std::nullopt;
            // A recorder writes 0 (or a placeholder) until it is stopped cleanly: take what is
            // there.
            const std::size_t size = declared == 0 || declared > available ? available : declared;
            const auto frames = size / static_cast<std::size_t>(format->blockAlign);
            Recording recording {format->sampleRateHz, std::vector<float>(frames)};
            for (std::size_t i = 0; i < frames; ++i) {
                const auto value = static_cast<std::int16_t>(littleEndian16(
                    data + bodyStart + i * static_cast<std::size_t>(format->blockAlign)));
                recording.samples[i] = static_cast<float>(value) / 32768.0f;
            }
            return recording;
        }
        if (declared > available)
            return std::nullopt;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            format = parseFormat(data + bodyStart, static_cast<std::uint32_t>(declared));
            if (!format)
                return std::nullopt;
        }
        offset = bodyStart + declared + (declared & 1); // chunks are padded to even sizes
    }
    return std::nullopt;
}

std::vector<DetectedTone> findTones(std::span<const float> samples, int sampleRateHz,
                                    std::int64_t nominalLengthFrames, float threshold,
                                    std::int64_t minGapFrames)
{
    std::vector<DetectedTone> tones;
    const auto size = static_cast<std::int64_t>(samples.size());
    const auto above = [&](std::int64_t i) {
        return std::abs(samples[static_cast<std::size_t>(i)]) > threshold;
    };
    // Half the smallest gap: the margins of neighbouring tones never overlap.
    const std::int64_t margin = std::max<std::int64_t>(minGapFrames / 2, 0);

    std::int64_t i = 0;
    while (i < size) {
        if (!above(i)) {
            ++i;
            continue;
        }
        const std::int64_t first = i;
        std::int64_t last = i;
        std::int64_t j = i + 1;
        for (; j < size; ++j) {
            if (above(j))
                last = j;
            else if (j - last >= minGapFrames)
                break;
        }
        i = j;

        DetectedTone tone;
        tone.firstFrame = first;
        tone.lengthFrames = last - first + 1;
        const std::int64_t from = std::max<std::int64_t>(first - margin, 0);
        const std::int64_t to = std::min(last + margin, size - 1);
        double energy = 0.0;
        double moment = 0.0; // about `from`, to keep the sum's precision in long recordings
        for (std::int64_t k = from; k <= to; ++k) {
            const double x = samples[static_cast<std::size_t>(k)];
            energy += x * x;
            moment += static_cast<double>(k - from) * x * x;
        }
        tone.onsetFrame = static_cast<double>(from) + moment / energy
            - static_cast<double>(nominalLengthFrames - 1) / 2.0;
        const auto run = samples.subspan(static_cast<std::size_t>(first),
                                         static_cast<std::size_t>(tone.lengthFrames));
        tone.frequencyHz = dominantFrequencyHz(run, sampleRateHz);
        for (const float x : run)
            tone.peak = std::max(tone.peak, static_cast<double>(std::abs(x)));
        tones.push_back(tone);
    }
    return tones;
}

double dominantFrequencyHz(std::span<const float> samples, int sampleRateHz)
{
    if (samples.size() < 2 || sampleRateHz <= 0)
        return 0.0;
    // The window keeps other sinusoids' side lobes, and the signal's own edges, out of the fit.
    const std::vector<double> window = hannWindow(samples.size());

    // Coarse: a transform padded to four times the length puts several bins inside the main lobe.
    const std::size_t size = std::bit_ceil(samples.size()) * 4;
    std::vector<Complex> spectrum = zeroPadded(samples, size, window);
    fft(spectrum);
    std::size_t best = 0;
    for (std::size_t k = 1; k <= size / 2; ++k) {
        if (std::norm(spectrum[k]) > std::norm(spectrum[best]))
            best = k;
    }
    const double binHz = static_cast<double>(sampleRateHz) / static_cast<double>(size);

    // Fine: golden-section search for the maximum over the neighbouring bins, all inside the lobe.
    double low = std::max(0.0, (static_cast<double>(best) - 1.0) * binHz);
    double high = std::min(sampleRateHz / 2.0, (static_cast<double>(best) + 1.0) * binHz);
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double left = high - ratio * (high - low);
    double right = low + ratio * (high - low);
    double powerLeft = fittedPower(samples, window, left, sampleRateHz);
    double powerRight = fittedPower(samples, window, right, sampleRateHz);
    while (high - low > 1e-4) {
        if (powerLeft < powerRight) {
            low = left;
            left = right;
            powerLeft = powerRight;
            right = low + ratio * (high - low);
            powerRight = fittedPower(samples, window, right, sampleRateHz);
        } else {
            high = right;
            right = left;
            powerRight = powerLeft;
            left = high - ratio * (high - low);
            powerLeft = fittedPower(samples, window, left, sampleRateHz);
        }
    }
    return (low + high) / 2.0;
}

double energyBelowDb(std::span<const float> samples, int sampleRateHz, double cutoffHz)
{
    if (samples.empty() || sampleRateHz <= 0)
        return -std::numeric_limits<double>::infinity();
    const std::size_t size = std::bit_ceil(samples.size());
    std::vector<Complex> spectrum = zeroPadded(samples, size);
    fft(spectrum);
    double below = 0.0;
    double total = 0.0;
    for (std::size_t k = 0; k < size; ++k) {
        // Bins past the middle are the negative frequencies.
        const double bin = k <= size / 2 ? static_cast<double>(k) : static_cast<double>(size - k);
        const double power = std::norm(spectrum[k]);
        total += power;
        if (bin * sampleRateHz / static_cast<double>(size) < cutoffHz)
            below += power;
    }
    if (total == 0.0)
        return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(below / total);
}

} // namespace quenvo::analysis
