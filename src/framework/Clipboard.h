// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "store/Text.h"

namespace framework {

// The system clipboard as the editor uses it: it has to be opened, and opening can fail.
class Clipboard {
public:
    virtual ~Clipboard();
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool hasText() const = 0;
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
    // The same as a value: a clipboard that can hold one keeps it as it is, so a large copy
    // costs no string.
    virtual store::Text textValue() const { return store::Text::fromString(text()); }
    virtual void setTextValue(const store::Text& text) { setText(text.toString()); }
};

}  // namespace framework
