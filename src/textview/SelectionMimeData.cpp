// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/SelectionMimeData.h"

#include <QGuiApplication>
#include <algorithm>

namespace textview {

namespace {
// Offers a stretch of a store::Text to the clipboard without converting it in advance. The object
// keeps the text and two offsets, and retrieveData turns them into UTF-8 or a QString when a
// reader asks. The free functions below put such an object on the clipboard and, on reading, look
// for it first through ownData, so text copied within this process comes back as a store::Text
// with no conversion.
const QString kPlain = QStringLiteral("text/plain");
const QString kPlainUtf8 = QStringLiteral("text/plain;charset=utf-8");

// UTF-8 of a stretch, encoded a piece at a time so that no UTF-16 copy of all of it is made.
// A high surrogate that ends a piece waits for the next, so a pair is never split.
QByteArray utf8Of(const store::Text& text, qsizetype start, qsizetype length) {
    QByteArray out;
    out.reserve(length + length / 8);
    constexpr qsizetype kPiece = 8192;
    char16_t piece[kPiece + 1];
    qsizetype held = 0;
    // As QString::toUtf8 has it, a lone surrogate included.
    auto flush = [&](qsizetype n) { out.append(QStringView(piece, n).toUtf8()); };
    store::Text::ForwardIterator it = text.spansFrom(start);
    store::Span span;
    while (length > 0 && it.next(span)) {
        const qsizetype take = qMin(length, span.size);
        for (qsizetype done = 0; done < take;) {
            const qsizetype n = qMin(kPiece - held, take - done);
            if (span.isLatin1()) {
                // Through uchar, so bytes from 0x80 do not sign-extend.
                const auto* bytes = reinterpret_cast<const uchar*>(span.latin1) + done;
                std::copy(bytes, bytes + n, piece + held);
            } else {
                std::copy(span.utf16 + done, span.utf16 + done + n, piece + held);
            }
            held += n;
            done += n;
            // A high surrogate at the very end of the request has no partner to wait for and is
            // encoded as it is. Elsewhere it is held: with one at index 8191 of a full piece, 8191
            // units are flushed, it moves to index 0 and the next copy takes at most 8191.
            const bool last = done == take && take == length;
            if (!last && QChar::isHighSurrogate(piece[held - 1])) {
                flush(held - 1);
                piece[0] = piece[held - 1];
                held = 1;
            } else {
                flush(held);
                held = 0;
            }
        }
        length -= take;
    }
    // A unit is still held here only if the spans ran out before the requested length was read.
    if (held > 0) {
        flush(held);
    }
    return out;
}
}  // namespace

QStringList SelectionMimeData::formats() const {
    return {kPlain, kPlainUtf8};
}

bool SelectionMimeData::hasFormat(const QString& mimeType) const {
    return mimeType == kPlain || mimeType == kPlainUtf8;
}

store::Text SelectionMimeData::value() const {
    if (m_start == 0 && m_end == m_text.length()) {
        return m_text;
    }
    return m_text.slice(m_start, m_end - m_start);
}

QVariant SelectionMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (!hasFormat(mimeType)) {
        return QMimeData::retrieveData(mimeType, type);
    }
    // Any other type, QString among them, gets UTF-16 below, whichever of the two formats was
    // named.
    if (type.id() == QMetaType::QByteArray) {
        return utf8Of(m_text, m_start, m_end - m_start);
    }
    return m_text.mid(m_start, m_end - m_start);
}

namespace {
const SelectionMimeData* ownData(QClipboard::Mode mode) {
    // qobject_cast gives null for another program's data and for no data at all, so callers test
    // one pointer.
    return qobject_cast<const SelectionMimeData*>(QGuiApplication::clipboard()->mimeData(mode));
}
}  // namespace

store::Text clipboardText(QClipboard::Mode mode) {
    if (const SelectionMimeData* own = ownData(mode)) {
        return own->value();
    }
    return store::Text::fromString(QGuiApplication::clipboard()->text(mode));
}

bool clipboardHasText(QClipboard::Mode mode) {
    if (const SelectionMimeData* own = ownData(mode)) {
        return !own->isEmpty();
    }
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
    return data && data->hasText() && !data->text().isEmpty();
}

void setClipboardText(const store::Text& text, QClipboard::Mode mode) {
    // The clipboard takes ownership of the object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(new SelectionMimeData(text), mode);
}

}  // namespace textview
