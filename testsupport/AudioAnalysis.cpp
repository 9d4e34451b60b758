#include "testsupport/AudioAnalysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace quenvo::analysis {

namespace {

using Complex = std::complex<double>;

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
    // The sinusoid by a turning phasor rather than a cosine and a sine per sample: this runs for
    // every tone a recorder finds, while the coil plays. It strays from the exact phase by about
    // the sample index times the rounding of a double, a few 1e-11 after a second at 96 kHz.
    const Complex step = std::polar(1.0, 2.0 * std::numbers::pi * frequencyHz / sampleRateHz);
    Complex phasor = 1.0;
    double alongCos = 0.0;
    double alongSin = 0.0;
    double cosCos = 0.0;
    double sinSin = 0.0;
    double cosSin = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i, phasor *= step) {
        const double weight = window[i] * window[i];
        const double c = phasor.real();
        const double s = phasor.imag();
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
