/*
 * Compares the last character's code with '.' to decide on the stop.
 */
#include "ui/ErrorMessage.h"

namespace quenvo {

QString withFullStop(const QString &message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

} // namespace quenvo
