// Fuzzes quenvo::parseInteger (and integerFromText, its throwing form) against a second,
// separately written reading of the integer rules, and stops at the first text on which the
// two disagree.
//
// How the input bytes become a text: the first byte picks a decoding by its value modulo 3,
// and the remaining bytes are decoded with it. Seed files start with the letter shown.
//   0  'W'  UTF-16 little-endian: each pair of bytes is one code unit (an odd last byte is
//           ignored). Reaches every code unit, lone surrogates included.
//   1  'L'  Latin-1: each byte is one code unit U+0000..U+00FF, so the seeds stay readable and
//           NUL, tab and the no-break space are near at hand.
//   2  '8'  UTF-8, decoded by Qt (malformed sequences become U+FFFD). Byte mutations of these
//           seeds produce full-width digits, other spaces and signs among ASCII characters.
// An empty input is the empty text.

#include "tone/IntegerText.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The rules, read once more in a different way: a state machine that only collects the
// digits, then bounds checked by comparing digit strings and values computed in 128 bits.
namespace model {

enum class Stage {
    Spaces,    // only spaces so far
    Signed,    // a sign was just read
    FirstZero, // a lone "0": decimal zero, or the start of "0x"
    Decimal,
    HexMark,   // "$", "x", "X", "0x" or "0X" read, no digit yet
    Hex,
};

struct Number
{
    bool minus = false;
    bool hex = false;
    std::string digits; // ASCII, hexadecimal letters in upper case
};

bool isDecimalDigit(char16_t u)
{
    return u >= u'0' && u <= u'9';
}

bool isHexDigit(char16_t u)
{
    return isDecimalDigit(u) || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

char upper(char16_t u)
{
    return static_cast<char>(u >= u'a' ? u - u'a' + u'A' : u);
}

std::optional<Number> scan(const char16_t *units, std::size_t count)
{
    Number number;
    Stage stage = Stage::Spaces;
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t u = units[i];
        switch (stage) {
        case Stage::Spaces:
            if (u == u' ')
                continue;
            if (u == u'+' || u == u'-') {
                number.minus = u == u'-';
                stage = Stage::Signed;
                continue;
            }
            [[fallthrough]];
        case Stage::Signed:
            if (u == u'$' || u == u'x' || u == u'X') {
                number.hex = true;
                stage = Stage::HexMark;
            } else if (u == u'0') {
                number.digits += '0';
                stage = Stage::FirstZero;
            } else if (isDecimalDigit(u)) {
                number.digits += upper(u);
                stage = Stage::Decimal;
            } else {
                return std::nullopt;
            }
            continue;
        case Stage::FirstZero:
            if (u == u'x' || u == u'X') {
                number.digits.clear();
                number.hex = true;
                stage = Stage::HexMark;
                continue;
            }
            [[fallthrough]];
        case Stage::Decimal:
            if (!isDecimalDigit(u))
                return std::nullopt;
            number.digits += upper(u);
            stage = Stage::Decimal;
            continue;
        case Stage::HexMark:
        case Stage::Hex:
            if (!isHexDigit(u))
                return std::nullopt;
            number.digits += upper(u);
            stage = Stage::Hex;
            continue;
        }
    }
    if (stage == Stage::FirstZero || stage == Stage::Decimal || stage == Stage::Hex)
        return number;
    return std::nullopt;
}

std::string_view withoutLeadingZeros(std::string_view digits)
{
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view("0") : digits.substr(first);
}

// Both without leading zeros and in upper case, so that for equal lengths the ASCII order
// is the numeric order.
bool notAbove(std::string_view digits, std::string_view bound)
{
    return digits.size() != bound.size() ? digits.size() < bound.size() : digits <= bound;
}

__int128 valueOf(std::string_view digits, int base)
{
    __int128 value = 0;
    for (const char c : digits)
        value = value * base + (c <= '9' ? c - '0' : c - 'A' + 10);
    return value;
}

std::optional<std::int32_t> parseInteger(const char16_t *units, std::size_t count)
{
    const std::optional<Number> number = scan(units, count);
    if (!number)
        return std::nullopt;
    const std::string_view digits = withoutLeadingZeros(number->digits);
    if (number->hex) {
        if (!notAbove(digits, "FFFFFFFF"))
            return std::nullopt;
        // 32-bit arithmetic: negating and wrapping modulo 2^32 may be done in either order.
        constexpr __int128 modulus = __int128(1) << 32;
        const __int128 signedValue = number->minus ? -valueOf(digits, 16) : valueOf(digits, 16);
        __int128 wrapped = ((signedValue % modulus) + modulus) % modulus;
        if (wrapped >= modulus / 2)
            wrapped -= modulus;
        return static_cast<std::int32_t>(wrapped);
    }
    if (!notAbove(digits, number->minus ? "2147483648" : "2147483647"))
        return std::nullopt;
    const __int128 magnitude = valueOf(digits, 10);
    return static_cast<std::int32_t>(number->minus ? -magnitude : magnitude);
}

} // namespace model

enum class Decoding { Utf16, Latin1, Utf8 };

const char *nameOf(Decoding decoding)
{
    switch (decoding) {
    case Decoding::Utf16:
        return "UTF-16LE";
    case Decoding::Latin1:
        return "Latin-1";
    case Decoding::Utf8:
        return "UTF-8";
    }
    return "?";
}

std::vector<char16_t> decode(const std::uint8_t *data, std::size_t size, Decoding &decoding)
{
    decoding = Decoding::Latin1;
    if (size == 0)
        return {};
    decoding = static_cast<Decoding>(data[0] % 3);
    const std::uint8_t *bytes = data + 1;
    const std::size_t count = size - 1;
    std::vector<char16_t> units;
    switch (decoding) {
    case Decoding::Utf16:
        for (std::size_t i = 0; i + 1 < count; i += 2)
            units.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
        break;
    case Decoding::Latin1:
        units.assign(bytes, bytes + count);
        break;
    case Decoding::Utf8: {
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(bytes),
                                               static_cast<qsizetype>(count));
        units.assign(text.utf16(), text.utf16() + text.size());
        break;
    }
    }
    return units;
}

void printText(const char16_t *units, std::size_t count)
{
    std::fputc('"', stderr);
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t u = units[i];
        if (u >= 0x20 && u < 0x7F && u != u'"' && u != u'\\')
            std::fputc(static_cast<int>(u), stderr);
        else
            std::fprintf(stderr, "\\u%04X", static_cast<unsigned>(u));
    }
    std::fputc('"', stderr);
}

void printResult(const char *label, std::optional<std::int32_t> result)
{
    if (result)
        std::fprintf(stderr, "  %-14s %ld\n", label, static_cast<long>(*result));
    else
        std::fprintf(stderr, "  %-14s rejected\n", label);
}

[[noreturn]] void disagree(const char *function, const std::uint8_t *data, std::size_t size,
                           Decoding decoding, const char16_t *units, std::size_t count,
                           std::optional<std::int32_t> actual,
                           std::optional<std::int32_t> expected)
{
    std::fprintf(stderr, "\nintegerTextFuzzer: DISAGREEMENT in %s\n  input bytes (%zu):", function,
                 size);
    for (std::size_t i = 0; i < size; ++i)
        std::fprintf(stderr, " %02x", data[i]);
    std::fprintf(stderr, "\n  decoded as %s to %zu code units: ", nameOf(decoding), count);
    printText(units, count);
    std::fputc('\n', stderr);
    printResult(function, actual);
    printResult("rules", expected);
    std::fflush(stderr);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Decoding decoding;
    const std::vector<char16_t> decoded = decode(data, size, decoding);

    // A buffer of exactly the text's length, unlike a QString's, which is followed by a NUL
    // and often spare capacity: a read past the end is then caught by the address sanitizer.
    const std::size_t count = decoded.size();
    const std::unique_ptr<char16_t[]> units(new char16_t[count]);
    std::copy(decoded.begin(), decoded.end(), units.get());

    const std::optional<std::int32_t> expected = model::parseInteger(units.get(), count);
    const std::optional<std::int32_t> actual =
        quenvo::parseInteger(QStringView(units.get(), static_cast<qsizetype>(count)));
    if (actual != expected)
        disagree("parseInteger", data, size, decoding, units.get(), count, actual, expected);

    std::optional<std::int32_t> thrown;
    try {
        thrown = quenvo::integerFromText(
            QString(reinterpret_cast<const QChar *>(units.get()), static_cast<qsizetype>(count)));
    } catch (const quenvo::InvalidInteger &) {
        thrown = std::nullopt;
    }
    if (thrown != expected)
        disagree("integerFromText", data, size, decoding, units.get(), count, thrown, expected);
    return 0;
}
