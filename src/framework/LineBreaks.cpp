#include "framework/LineBreaks.h"

#include <cstring>

#include "store/TextBuilder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace framework {

namespace {

constexpr char16_t kBeginningOfFrame = 0xFDD0;
constexpr char16_t kEndOfFrame = 0xFDD1;

bool isBlockBreak(QChar ch) {
    return ch == u'\n' || ch == u'\r' || ch == QChar::ParagraphSeparator ||
           ch == QChar(kBeginningOfFrame) || ch == QChar(kEndOfFrame);
}

bool needsConverting(char16_t c) {
    return c == u'\r' ||
           (c >= 0x2029 && (c == 0x2029 || c == kBeginningOfFrame || c == kEndOfFrame));
}

// Where the first character is that the document would turn into a line break, other
// than "\n"; the text's size when there is none. Every whole-text change scans the text,
// so it goes eight characters at a time where it can.
qsizetype firstBreakToConvert(QStringView text) {
    const char16_t* data = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16(0x0D);
    const __m128i belowSeparator = _mm_set1_epi16(0x2028);
    for (; i + 8 <= size; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // Nonzero lanes: a CR, or a unit above U+2028 (unsigned saturation keeps the rest 0).
        const __m128i suspects =
            _mm_or_si128(_mm_cmpeq_epi16(chunk, cr), _mm_subs_epu16(chunk, belowSeparator));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(suspects, _mm_setzero_si128())) != 0xFFFF) {
            for (qsizetype j = i; j < i + 8; ++j) {
                if (needsConverting(data[j])) {
                    return j;
                }
            }
        }
    }
#endif
    for (; i < size; ++i) {
        if (needsConverting(data[i])) {
            return i;
        }
    }
    return size;
}

}  // namespace

QString withQtDocumentBreaks(const QString& text) {
    // "\n" stays as it is: a text that has no other break is returned shared, not copied.
    qsizetype i = firstBreakToConvert(text);
    if (i == text.size()) {
        return text;
    }
    QString result;
    result.reserve(text.size());
    result.append(QStringView(text).left(i));
    for (; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            continue;
        }
        result.append(isBlockBreak(ch) ? QChar(u'\n') : ch);
    }
    return result;
}

store::Text withQtDocumentBreaks(const store::Text& text) {
    qsizetype first = -1;
    store::Span span;
    for (auto spans = text.spansFrom(0); first < 0 && spans.next(span);) {
        if (span.isLatin1()) {
            // Of the breaks to convert only CR is below 256.
            const void* cr = std::memchr(span.latin1, '\r', size_t(span.size));
            if (cr) {
                first = span.offset + (static_cast<const char*>(cr) - span.latin1);
            }
        } else {
            const qsizetype i = firstBreakToConvert(QStringView(span.utf16, span.size));
            if (i < span.size) {
                first = span.offset + i;
            }
        }
    }
    if (first < 0) {
        return text;
    }
    store::TextBuilder builder;
    builder.append(text, 0, first);
    builder.append(withQtDocumentBreaks(text.mid(first, text.length() - first)));
    return builder.finish();
}

}  // namespace framework
