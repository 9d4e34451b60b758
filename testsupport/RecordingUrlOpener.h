/*
 * Opens nothing: keeps each URL it is asked to open in `opened`, in call order.
 */
#pragma once

#include "tone/UrlOpener.h"

#include <QUrl>

#include <vector>

namespace quenvo::testing {

class RecordingUrlOpener final : public UrlOpener
{
public:
    void open(const QUrl &url) override { opened.push_back(url); }

    std::vector<QUrl> opened;
};

} // namespace quenvo::testing
