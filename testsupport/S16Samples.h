#pragma once

#include <QByteArrayView>

#include <optional>
#include <vector>

namespace quenvo::analysis {

// 16-bit little-endian samples, as a recorder writes them, scaled to [-1, 1). The bytes may come
// in pieces of any size: a byte left over from one piece begins the next sample.
class S16Samples
{
public:
    std::vector<float> decode(QByteArrayView bytes);

private:
    std::optional<unsigned char> m_lowByte; // of a sample whose high byte has not come yet
};

} // namespace quenvo::analysis
