/*
 * A UrlOpener that opens nothing and keeps each requested URL in call order.
 */
#pragma once

#include "platform/UrlOpener.h"

#include <QUrl>

#include <vector>

namespace quenvo {

class RecordingUrlOpener final : public UrlOpener
{
public:
    void open(const QUrl &url) override { opened.push_back(url); }

    // Repeated URLs are kept once per call.
    std::vector<QUrl> opened;
};

} // namespace quenvo
