#pragma once

#include "platform/UrlOpener.h"

namespace quenvo::bench {

// Stands in for the desktop's URL opener: a bench measures the window, not the browser.
class NoUrlOpener final : public UrlOpener
{
public:
    void open(const QUrl &) override { }
};

} // namespace quenvo::bench
