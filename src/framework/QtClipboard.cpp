// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace framework {

Clipboard::~Clipboard() = default;

bool QtClipboard::open() {
    return QGuiApplication::clipboard() != nullptr;
}

void QtClipboard::close() {}

bool QtClipboard::hasText() const {
    // Empty text is nothing to paste.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText() && !data->text().isEmpty();
}

QString QtClipboard::text() const {
    return QGuiApplication::clipboard()->text();
}

void QtClipboard::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

}  // namespace framework
