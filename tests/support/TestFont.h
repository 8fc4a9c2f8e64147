// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The font the view suites lay text out in, so their pixels and Qt's agree. Header-only.
#include <QFont>
#include <QString>

namespace {

inline QFont testFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(11);
    return font;
}

}  // namespace
