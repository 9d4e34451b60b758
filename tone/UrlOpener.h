#pragma once

class QUrl;

namespace quenvo {

// Hands a web address to the desktop's default handler. Failures are the handler's business.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl &url) = 0;
};

} // namespace quenvo
