// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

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
};

}  // namespace framework
