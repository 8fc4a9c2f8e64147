// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/Clipboard.h"

namespace framework {

// The system clipboard; what the editor copies is held as a value and turned into bytes only
// when another program asks for them.
class QtClipboard : public Clipboard {
public:
    bool open() override;
    void close() override;
    bool hasText() const override;
    QString text() const override;
    void setText(const QString& text) override;
    store::Text textValue() const override;
    void setTextValue(const store::Text& text) override;
};

}  // namespace framework
