// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "textview/SelectionMimeData.h"

namespace framework {

Clipboard::~Clipboard() = default;

bool QtClipboard::open() {
    return QGuiApplication::clipboard() != nullptr;
}

// open() only checks that there is a clipboard and takes hold of nothing, so there is nothing to
// release.
void QtClipboard::close() {}

bool QtClipboard::hasText() const {
    // Empty text is nothing to paste.
    return textview::clipboardHasText(QClipboard::Clipboard);
}

QString QtClipboard::text() const {
    return QGuiApplication::clipboard()->text();
}

void QtClipboard::setText(const QString& text) {
    // Gives Qt the whole string at once, while setTextValue() passes the stored value on through
    // the textview helper.
    QGuiApplication::clipboard()->setText(text);
}

store::Text QtClipboard::textValue() const {
    return textview::clipboardText(QClipboard::Clipboard);
}

void QtClipboard::setTextValue(const store::Text& text) {
    textview::setClipboardText(text, QClipboard::Clipboard);
}

}  // namespace framework
