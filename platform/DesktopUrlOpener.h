#pragma once

#include "core/UrlOpener.h"

namespace quenvo {

class DesktopUrlOpener final : public UrlOpener
{
public:
    void open(const QUrl &url) override;
};

} // namespace quenvo
