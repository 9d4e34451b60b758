#pragma once

#include <QString>

#include <stdexcept>

namespace quenvo {

// An error whose message is kept whole. what() is a C string and ends at the first NUL, which a
// quoted text may hold; message() keeps every character.
class TextError : public std::runtime_error
{
public:
    explicit TextError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    { }

    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace quenvo
