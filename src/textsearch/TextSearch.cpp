// SPDX-License-Identifier: GPL-3.0-or-later
#include "textsearch/TextSearch.h"

#include <QtCore/qalgorithms.h>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "store/TextBuilder.h"
#include "textsearch/Matcher.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textsearch {

bool TextSearch::equalsIgnoringCase(QStringView a, QStringView b) {
    // Folding keeps lengths, so strings of different lengths never fold alike.
    if (a.size() != b.size()) {
        return false;
    }
    const char16_t* table = foldTables().unit.data();
    const char16_t* x = a.utf16();
    const char16_t* y = b.utf16();
    const qsizetype n = a.size();
    for (qsizetype i = 0; i < n;) {
        if (x[i] == y[i] && !QChar::isSurrogate(x[i])) {
            ++i;
            continue;
        }
        qsizetype lengthX = 0;
        qsizetype lengthY = 0;
        // Equal folds have equal lengths, so the offsets stay in step.
        if (foldedAt(x, i, n, table, &lengthX) != foldedAt(y, i, n, table, &lengthY)) {
            return false;
        }
        i += lengthX;
    }
    return true;
}

// The store's searches. Candidates are found and checked inside one span at a time; a match
// that reaches the span's end, or whose neighbour decides a surrogate pair there, is checked
// on a small window gathered across the seam.

namespace {

// Latin-1 spans fold through a table of 16-bit values (µ folds to μ beyond Latin-1) and skip
// ahead to the bytes that fold to the find string's first unit, a few at a time.
class LatinStarts {
public:
    explicit LatinStarts(const Matcher& matcher) : m_shift(matcher.size() - 1) {
        const char16_t* table = foldTables().unit.data();
        const char16_t first = matcher.folded()[0];
        const char16_t last = matcher.folded()[m_shift];
        for (int c = 0; c < 256; ++c) {
            m_fold[c] = table[c];
            if (table[c] == first && m_count < 4) {
                m_bytes[m_count++] = uchar(c);
            }
            if (table[c] == last && m_lastCount < 4) {
                m_last[m_lastCount++] = uchar(c);
            }
        }
        // Unused slots repeat a used one, so every comparison can be made.
        for (int i = m_count; i < 4; ++i) {
            m_bytes[i] = m_count > 0 ? m_bytes[0] : 0;
        }
        for (int i = m_lastCount; i < 4; ++i) {
            m_last[i] = m_lastCount > 0 ? m_last[0] : 0;
        }
    }

    const char16_t* fold() const { return m_fold; }

    // First candidate in [j, end) of a span of `size` bytes, or end. Where the span allows,
    // sixteen positions at a time are tested on both their first and their last unit.
    qsizetype next(const uchar* s, qsizetype j, qsizetype end, qsizetype size) const {
        if (m_count == 0) {
            return end;
        }
#if defined(__SSE2__)
        // Thirty-two positions a turn on the first unit; only a turn with a candidate looks at
        // the last unit too, which keeps Replace All of a common word from stopping often.
        if (m_lastCount > 0) {
            for (; j < end && j + m_shift + 32 <= size; j += 32) {
                const quint32 first = matches(s + j, m_bytes, m_count) |
                                      (matches(s + j + 16, m_bytes, m_count) << 16);
                if (first == 0) {
                    continue;
                }
                const quint32 mask =
                    first & (matches(s + j + m_shift, m_last, m_lastCount) |
                             (matches(s + j + m_shift + 16, m_last, m_lastCount) << 16));
                if (mask != 0) {
                    return std::min(end, j + qsizetype(qCountTrailingZeroBits(mask)));
                }
            }
        }
#else
        Q_UNUSED(size);
#endif
        for (; j < end; ++j) {
            if (isFirst(s[j])) {
                return j;
            }
        }
        return end;
    }

    // Last candidate in [0, j] of a span of `size` bytes, or -1: the forward scan run
    // backwards, thirty-two positions a turn, on the first unit and then the last.
    qsizetype previous(const uchar* s, qsizetype j, qsizetype size) const {
        if (m_count == 0) {
            return -1;
        }
#if defined(__SSE2__)
        if (m_lastCount > 0) {
            // Where the last unit lies past the span, the first one alone decides.
            for (; j >= 0 && j + m_shift >= size; --j) {
                if (isFirst(s[j])) {
                    return j;
                }
            }
            for (; j >= 31; j -= 32) {
                const uchar* p = s + j - 31;
                const quint32 first =
                    matches(p, m_bytes, m_count) | (matches(p + 16, m_bytes, m_count) << 16);
                if (first == 0) {
                    continue;
                }
                const quint32 mask =
                    first & (matches(p + m_shift, m_last, m_lastCount) |
                             (matches(p + m_shift + 16, m_last, m_lastCount) << 16));
                if (mask != 0) {
                    return j - qsizetype(qCountLeadingZeroBits(mask));
                }
            }
        }
#else
        Q_UNUSED(size);
#endif
        for (; j >= 0; --j) {
            if (isFirst(s[j])) {
                return j;
            }
        }
        return -1;
    }

private:
    bool isFirst(uchar u) const {
        return u == m_bytes[0] || u == m_bytes[1] || u == m_bytes[2] || u == m_bytes[3];
    }

#if defined(__SSE2__)
    // Bit k set when byte k of the sixteen at p is one of the `count` bytes.
    static quint32 matches(const uchar* p, const uchar* bytes, int count) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i a = _mm_cmpeq_epi8(x, _mm_set1_epi8(char(bytes[0])));
        const __m128i b = _mm_cmpeq_epi8(x, _mm_set1_epi8(char(bytes[1])));
        if (count <= 2) {
            return quint32(_mm_movemask_epi8(_mm_or_si128(a, b)));
        }
        const __m128i c = _mm_cmpeq_epi8(x, _mm_set1_epi8(char(bytes[2])));
        const __m128i d = _mm_cmpeq_epi8(x, _mm_set1_epi8(char(bytes[3])));
        return quint32(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))));
    }
#endif

    qsizetype m_shift;
    char16_t m_fold[256];
    uchar m_bytes[4] = {};
    uchar m_last[4] = {};
    int m_count = 0;
    int m_lastCount = 0;
};

class StoreSearch {
public:
    StoreSearch(const store::Text& text, QStringView needle)
        : m_text(text), m_matcher(needle), m_latin(m_matcher), m_length(text.length()) {}

    qsizetype size() const { return m_matcher.size(); }

    // Calls onMatch(pos, span) for each match at or after `from`, in order; it returns where
    // to go on searching, or -1 to stop. onSpan(span) follows the last match in each span.
    template <typename OnMatch, typename OnSpan>
    void forward(qsizetype from, OnMatch onMatch, OnSpan onSpan) const {
        const qsizetype m = size();
        const qsizetype lastStart = m_length - m;
        if (from > lastStart) {
            return;
        }
        store::Text::ForwardIterator it = m_text.spansFrom(from);
        store::Span cur;
        store::Span next;
        bool haveCur = it.next(cur);
        bool haveNext = haveCur && it.next(next);
        char16_t before = from > 0 ? m_text.at(from - 1) : 0;
        qsizetype pos = from;
        while (haveCur && pos <= lastStart) {
            const qsizetype s0 = cur.offset;
            const qsizetype end = std::min(s0 + cur.size, lastStart + 1);
            qsizetype j = std::max(pos, s0);
            while (j < end) {
                j = nextCandidate(cur, j, end);
                if (j >= end) {
                    break;
                }
                if (!matchesAt(j, cur, before, haveNext ? &next : nullptr)) {
                    ++j;
                    continue;
                }
                j = onMatch(j, cur);
                if (j < 0) {
                    return;
                }
            }
            pos = std::max(pos, j);
            onSpan(cur);
            before = cur.at(cur.size - 1);
            cur = next;
            haveCur = haveNext;
            haveNext = haveCur && it.next(next);
        }
    }

    // Last match that starts before `before`, or -1.
    qsizetype backward(qsizetype beforePos) const {
        const qsizetype first = std::min(beforePos - 1, m_length - size());
        if (first < 0) {
            return -1;
        }
        store::Text::BackwardIterator it = m_text.spansBefore(first + 1);
        store::Span cur;
        store::Span earlier;
        bool haveCur = it.next(cur);
        bool haveEarlier = haveCur && it.next(earlier);
        while (haveCur) {
            const qsizetype s0 = cur.offset;
            const char16_t unitBefore = haveEarlier ? earlier.at(earlier.size - 1) : 0;
            for (qsizetype j = s0 + cur.size - 1; j >= s0; --j) {
                j = previousCandidate(cur, j);
                if (j < s0) {
                    break;
                }
                // The span may be cut short at its end: what lies past it is read by window.
                if (matchesAt(j, cur, unitBefore, nullptr)) {
                    return j;
                }
            }
            cur = earlier;
            haveCur = haveEarlier;
            haveEarlier = haveCur && it.next(earlier);
        }
        return -1;
    }

private:
    qsizetype nextCandidate(const store::Span& span, qsizetype j, qsizetype end) const {
        const qsizetype s0 = span.offset;
        if (span.isLatin1()) {
            return s0 + m_latin.next(reinterpret_cast<const uchar*>(span.latin1), j - s0, end - s0,
                                     span.size);
        }
        return s0 + m_matcher.nextStart(span.utf16, j - s0, end - s0);
    }

    qsizetype previousCandidate(const store::Span& span, qsizetype j) const {
        const qsizetype s0 = span.offset;
        if (span.isLatin1()) {
            return s0 +
                   m_latin.previous(reinterpret_cast<const uchar*>(span.latin1), j - s0, span.size);
        }
        return s0 + m_matcher.previousStart(span.utf16, j - s0);
    }

    // `before` is the unit ahead of the span, `next` the span after it if known.
    bool matchesAt(qsizetype j, const store::Span& span, char16_t before,
                   const store::Span* next) const {
        const qsizetype m = size();
        const qsizetype s0 = span.offset;
        if (j + m >= s0 + span.size) {
            return matchesAcrossSeam(j, span, before, next);
        }
        const qsizetype i = j - s0;
        if (span.isLatin1()) {
            // No surrogate in Latin-1, so no pair to split.
            const uchar* t = reinterpret_cast<const uchar*>(span.latin1) + i;
            const char16_t* fold = m_latin.fold();
            const char16_t* f = m_matcher.folded();
            for (qsizetype k = 0; k < m; ++k) {
                if (fold[t[k]] != f[k]) {
                    return false;
                }
            }
            return true;
        }
        if (i == 0 && QChar::isHighSurrogate(before) && QChar::isLowSurrogate(span.utf16[0])) {
            return false;
        }
        return m_matcher.matchesAt(span.utf16, span.size, i);
    }

    // The match and one unit on either side, gathered across spans.
    bool matchesAcrossSeam(qsizetype j, const store::Span& span, char16_t before,
                           const store::Span* next) const {
        const qsizetype m = size();
        const qsizetype s0 = span.offset;
        QVarLengthArray<char16_t, 130> window;
        qsizetype lead = 0;
        if (j > 0) {
            window.append(j > s0 ? span.at(j - 1 - s0) : before);
            lead = 1;
        }
        const qsizetype wanted = lead + std::min(m_length, j + m + 1) - j;
        for (qsizetype p = j; p < s0 + span.size && window.size() < wanted; ++p) {
            window.append(span.at(p - s0));
        }
        if (next) {
            for (qsizetype p = 0; p < next->size && window.size() < wanted; ++p) {
                window.append(next->at(p));
            }
        }
        if (window.size() < wanted) {
            const qsizetype have = j - lead + window.size();
            const QString rest = m_text.mid(have, wanted - window.size());
            window.append(reinterpret_cast<const char16_t*>(rest.constData()), rest.size());
        }
        return m_matcher.matchesAt(window.constData(), window.size(), lead);
    }

    const store::Text& m_text;
    Matcher m_matcher;
    LatinStarts m_latin;
    qsizetype m_length;
};

// One character back from `pos`: a whole surrogate pair, otherwise one unit (also past the end).
qsizetype characterBefore(QStringView text, qsizetype pos) {
    if (pos >= 2 && pos <= text.size() && text[pos - 1].isLowSurrogate() &&
        text[pos - 2].isHighSurrogate()) {
        return pos - 2;
    }
    return pos - 1;
}

qsizetype characterCount(QStringView s) {
    qsizetype count = 0;
    for (qsizetype pos = s.size(); pos > 0; pos = characterBefore(s, pos)) {
        ++count;
    }
    return count;
}

// Reads a text's units backwards from a position, a character at a time as characterBefore()
// steps: a whole surrogate pair, otherwise one unit.
class CharactersBackward {
public:
    CharactersBackward(const store::Text& text, qsizetype pos)
        : m_it(text.spansBefore(pos)), m_pos(pos), m_length(text.length()) {
        fill();
    }

    qsizetype pos() const { return m_pos; }

    void step() {
        if (m_pos > m_length) {
            --m_pos;  // past the end every step is one unit
            return;
        }
        const int units =
            m_held >= 2 && QChar::isLowSurrogate(m_units[0]) && QChar::isHighSurrogate(m_units[1])
                ? 2
                : 1;
        m_pos -= units;
        for (int k = 0; k < units && m_held > 0; ++k) {
            m_units[0] = m_units[1];
            --m_held;
        }
        fill();
    }

private:
    // Keeps the two units before m_pos, nearest first.
    void fill() {
        while (m_held < 2) {
            if (m_index == 0) {
                if (!m_it.next(m_span)) {
                    return;
                }
                m_index = m_span.size;
            }
            m_units[m_held++] = m_span.at(--m_index);
        }
    }

    store::Text::BackwardIterator m_it;
    store::Span m_span;
    qsizetype m_index = 0;
    char16_t m_units[2] = {};
    int m_held = 0;
    qsizetype m_pos;
    qsizetype m_length;
};

// The characters between two positions, a surrogate pair counting as one and every step past
// the end as one unit, as CharactersBackward steps them; whole spans at a time, since the
// distance back from the end of a large text is most of it.
qsizetype charactersBetween(const store::Text& text, qsizetype from, qsizetype to) {
    const qsizetype end = qMin(to, text.length());
    qsizetype count = qMax<qsizetype>(0, to - end);
    if (from >= end) {
        return count;
    }
    count += end - from;
    char16_t previous = 0;
    auto spans = text.spansFrom(from);
    store::Span span;
    while (spans.next(span) && span.offset < end) {
        const qsizetype size = qMin(span.size, end - span.offset);
        if (span.isLatin1()) {
            previous = 0;
            continue;
        }
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = span.utf16[i];
            if (QChar::isLowSurrogate(c) && QChar::isHighSurrogate(previous)) {
                --count;
                previous = 0;
            } else {
                previous = c;
            }
        }
    }
    return count;
}

}  // namespace

qsizetype TextSearch::indexOf(const store::Text& text, QStringView needle, qsizetype from) {
    if (needle.isEmpty() || needle.size() > text.length()) {
        return -1;
    }
    qsizetype found = -1;
    StoreSearch(text, needle)
        .forward(
            std::clamp<qsizetype>(from, 0, text.length()),
            [&](qsizetype pos, const store::Span&) {
                found = pos;
                return qsizetype(-1);
            },
            [](const store::Span&) {});
    return found;
}

qsizetype TextSearch::findNext(const store::Text& text, QStringView needle, qsizetype selStart,
                               qsizetype selLength) {
    const qsizetype size = text.length();
    if (selStart >= size) {
        return indexOf(text, needle, 0);
    }
    const qsizetype from = selLength >= size - selStart ? size : selStart + selLength;
    return indexOf(text, needle, from);
}

qsizetype TextSearch::findPrevious(const store::Text& text, QStringView needle,
                                   qsizetype selStart) {
    if (needle.isEmpty() || needle.size() > text.length()) {
        return -1;
    }
    // As for a QString: the stride holding the last start before `bound` begins
    // (n - d mod n) mod n characters before it.
    const qsizetype n = characterCount(needle);
    const qsizetype bound = selStart == 0 ? text.length() : selStart;
    const qsizetype last = StoreSearch(text, needle).backward(bound);
    if (last < 0) {
        return -1;
    }
    const qsizetype distance = charactersBetween(text, last, bound);
    CharactersBackward stride(text, last);
    for (qsizetype k = (n - distance % n) % n; k > 0 && stride.pos() > 0; --k) {
        stride.step();
    }
    return indexOf(text, needle, stride.pos());
}

namespace {

// Past this many units after a match, the rest of the stretch up to the next is shared with the
// old text rather than copied, so a few matches in a long text, or one left on disk, add little
// more than their own leaves. About a leaf: sharing costs a descent and the two cut leaves.
constexpr qsizetype kShareFrom = 4096;

// The text Replace All makes, built as the search passes: the old text shared up to the first
// match and over every long stretch between matches, the rest copied from the spans read.
class ReplacedText {
public:
    ReplacedText(const store::Text& text, QStringView replacement)
        : m_text(text),
          m_replacement(replacement),
          m_latin1(std::all_of(replacement.begin(), replacement.end(),
                               [](QChar c) { return c.unicode() < 256; })
                       ? replacement.toLatin1()
                       : QByteArray()),
          m_narrow(m_latin1.size() == replacement.size()) {}

    qsizetype replaced() const { return m_replaced; }
    // The units it holds anew.
    qint64 newBytes() const { return m_newBytes; }

    // The search has passed `span` up to `to` without a match.
    void passed(const store::Span& span, qsizetype to) {
        // Nothing is copied before the first match: up to there the old text is shared.
        if (m_replaced == 0 || m_copied >= to || m_sharing) {
            return;
        }
        if (to - m_matchEnd > kShareFrom) {
            m_sharing = true;
            return;
        }
        const qsizetype at = m_copied - span.offset;
        if (span.isLatin1()) {
            m_builder.appendLatin1(span.latin1 + at, to - m_copied);
            m_newBytes += to - m_copied;
        } else {
            m_builder.append(QStringView(span.utf16 + at, to - m_copied));
            m_newBytes += 2 * (to - m_copied);
        }
        m_copied = to;
    }

    // The `length` units at `pos`, in `span`, are replaced.
    void replace(qsizetype pos, qsizetype length, const store::Span& span) {
        if (m_replaced == 0) {
            m_builder.append(m_text, 0, pos);
        } else if (m_sharing || pos - m_matchEnd > kShareFrom) {
            m_builder.append(m_text, m_copied, pos - m_copied);
            m_sharing = false;
        } else {
            passed(span, pos);
        }
        if (m_narrow) {
            m_builder.appendLatin1(m_latin1.constData(), m_latin1.size());
        } else {
            m_builder.append(m_replacement);
        }
        m_newBytes += m_narrow ? m_latin1.size() : 2 * m_replacement.size();
        m_copied = pos + length;
        m_matchEnd = m_copied;
        ++m_replaced;
    }

    // The text with every replacement made, or the old one when none was.
    store::Text finish() {
        if (m_replaced == 0) {
            return m_text;
        }
        m_builder.append(m_text, m_copied, m_text.length() - m_copied);
        return m_builder.finish();
    }

private:
    const store::Text& m_text;
    const QStringView m_replacement;
    const QByteArray m_latin1;
    const bool m_narrow;
    store::TextBuilder m_builder;
    qsizetype m_replaced = 0;
    qint64 m_newBytes = 0;
    qsizetype m_copied = 0;
    qsizetype m_matchEnd = 0;
    // Past kShareFrom units since the last match, the rest up to the next is shared.
    bool m_sharing = false;
};

// Replace All, also giving where each match started when `starts` is not null. Gives up, with
// -1 in `count` and the text as it was, once the units it would hold anew pass `maxNewBytes`
// (negative: no limit).
store::Text replaceEvery(const store::Text& text, QStringView needle, QStringView replacement,
                         qsizetype* count, std::vector<qsizetype>* starts, qint64 maxNewBytes) {
    if (needle.isEmpty() || needle.size() > text.length()) {
        if (count != nullptr) {
            *count = 0;
        }
        return text;
    }
    const qsizetype n = needle.size();
    ReplacedText replaced(text, replacement);
    bool overBudget = false;
    StoreSearch(text, needle)
        .forward(
            0,
            [&](qsizetype pos, const store::Span& span) {
                replaced.replace(pos, n, span);
                if (maxNewBytes >= 0 && replaced.newBytes() > maxNewBytes) {
                    overBudget = true;
                    return qsizetype(-1);
                }
                if (starts != nullptr) {
                    starts->push_back(pos);
                }
                return pos + n;
            },
            [&](const store::Span& span) { replaced.passed(span, span.offset + span.size); });
    if (overBudget) {
        if (count != nullptr) {
            *count = -1;
        }
        if (starts != nullptr) {
            starts->clear();
        }
        return text;
    }
    if (count != nullptr) {
        *count = replaced.replaced();
    }
    return replaced.finish();
}

}  // namespace

store::Text TextSearch::replaceAll(const store::Text& text, QStringView needle,
                                   QStringView replacement, qsizetype* count) {
    return replaceEvery(text, needle, replacement, count, nullptr, -1);
}

store::Document TextSearch::replaceAll(const store::Document& document, QStringView needle,
                                       QStringView replacement, qsizetype* count,
                                       qint64 maxNewBytes) {
    const qsizetype removed = needle.count(u'\n');
    const qsizetype added = replacement.count(u'\n');
    // With no break in either string every line keeps its number and its end.
    const bool follow = !document.lineEnds().isEmpty() && (removed > 0 || added > 0);
    std::vector<qsizetype> starts;
    const store::Text& before = document.text();
    store::Text after =
        replaceEvery(before, needle, replacement, count, follow ? &starts : nullptr, maxNewBytes);
    std::vector<store::LineEndRecord::LinesEdit> lines;
    lines.reserve(starts.size());
    for (const qsizetype at : starts) {
        lines.push_back({before.lineOf(at), removed, added});
    }
    return document.withText(std::move(after), lines);
}

}  // namespace textsearch
