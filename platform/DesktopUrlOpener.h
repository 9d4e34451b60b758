/*
 * Opens addresses through the desktop's default handler.
 */
#pragma once

#include "tone/UrlOpener.h"

namespace quenvo {

class DesktopUrlOpener final : public UrlOpener
{
public:
    void open(const QUrl &url) override;
};

} // namespace quenvo
