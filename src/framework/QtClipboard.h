// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/Clipboard.h"

namespace framework {

class QtClipboard : public Clipboard {
public:
    bool open() override;
    void close() override;
    bool hasText() const override;
    QString text() const override;
    void setText(const QString& text) override;
};

}  // namespace framework
