#pragma once

#include "tone/TextError.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace quenvo {

// The integer a text holds, by these rules and no others:
//   text    = space* sign? (decimal | hex)
//   sign    = "+" | "-"
//   decimal = digit+                           -2147483648 .. 2147483647
//   hex     = ("$" | "x" | "X" | "0x" | "0X") hexdigit+
//                                              up to FFFFFFFF; 80000000 and above wrap to
//                                              negative; "-" negates the wrapped value
// Nothing may follow the digits. Only the space character counts as a space.
std::optional<std::int32_t> parseInteger(QStringView text);

class InvalidInteger : public TextError
{
public:
    explicit InvalidInteger(const QString &text);
};

// parseInteger's value; throws InvalidInteger, quoting the text as it was typed.
std::int32_t integerFromText(const QString &text);

} // namespace quenvo
