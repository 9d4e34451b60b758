/*
 * Turns little-endian 16-bit bytes into floats, carrying an odd trailing byte over to the next
 * decode call as the low byte of its sample.
 */
#include "testsupport/S16Samples.h"

#include <cstdint>

namespace quenvo::analysis {

std::vector<float> S16Samples::decode(QByteArrayView bytes)
{
    std::vector<float> samples;
    samples.reserve(static_cast<std::size_t>(bytes.size() + 1) / 2);
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (!m_lowByte) {
            m_lowByte = value;
            continue;
        }
        // Bytes 0x00 then 0x80 make 0x8000, read as -32768, which scales to -1.0.
        const auto sample = static_cast<std::int16_t>(*m_lowByte | value << 8);
        samples.push_back(static_cast<float>(sample) / 32768.0f);
        m_lowByte.reset();
    }
    return samples;
}

} // namespace quenvo::analysis
