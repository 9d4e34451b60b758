/*
 * Reads an integer from text: skips leading spaces and one sign, then reads hex digits after a
 * prefix or decimal digits otherwise. Each character is checked against the base, and the running
 * value against a limit before it can overflow. integerFromText turns a failed parse into
 * InvalidInteger.
 */
#include "tone/IntegerText.h"

namespace quenvo {

namespace {

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    // Starting at base makes any non-digit fail the final check, as does a hex letter in base 10:
    // 'a' gives 10, which is not below 10, so -1.
    int value = base;
    if (u >= u'0' && u <= u'9')
        value = u - u'0';
    else if (u >= u'a' && u <= u'f')
        value = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        value = u - u'A' + 10;
    return value < base ? value : -1;
}

// Accumulates digits in base `base` while the value stays within `limit`.
std::optional<std::uint64_t> digitsValue(QStringView digits, int base, std::uint64_t limit)
{
    if (digits.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : digits) {
        const int digit = digitValue(c, base);
        if (digit < 0)
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Checked after every digit, so value is at most limit * 16 + 15 and never leaves 64 bits.
        // Empty digits fail earlier, so a bare "0x" is rejected.
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

qsizetype hexPrefixLength(QStringView text)
{
    if (text.startsWith(u'$') || text.startsWith(u'x') || text.startsWith(u'X'))
        return 1;
    if (text.startsWith(u"0x") || text.startsWith(u"0X"))
        return 2;
    return 0;
}

} // namespace

std::optional<std::int32_t> parseInteger(QStringView text)
{
    qsizetype position = 0;
    while (position < text.size() && text[position] == u' ')
        ++position;
    bool negative = false;
    if (position < text.size() && (text[position] == u'+' || text[position] == u'-')) {
        negative = text[position] == u'-';
        ++position;
    }
    const QStringView rest = text.mid(position);

    if (const qsizetype prefix = hexPrefixLength(rest)) {
        const std::optional<std::uint64_t> value = digitsValue(rest.mid(prefix), 16, 0xFFFF'FFFFu);
        if (!value)
            return std::nullopt;
        const auto bits = static_cast<std::uint32_t>(*value);
        // Negation wraps in 32 bits: "-$1" gives 0xFFFFFFFF, which becomes -1.
        return static_cast<std::int32_t>(negative ? 0u - bits : bits);
    }

    // The negative limit is one more, so "-2147483648" passes; negating in 64 bits keeps it exact
    // before narrowing.
    const std::uint64_t limit = negative ? 2'147'483'648u : 2'147'483'647u;
    const std::optional<std::uint64_t> magnitude = digitsValue(rest, 10, limit);
    if (!magnitude)
        return std::nullopt;
    const auto value = static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
}

InvalidInteger::InvalidInteger(const QString &text)
    : TextError(QStringLiteral("'%1' is not a valid integer value").arg(text))
{ }

std::int32_t integerFromText(const QString &text)
{
    if (const std::optional<std::int32_t> value = parseInteger(text))
        return *value;
    throw InvalidInteger(text);
}

} // namespace quenvo
