// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/qalgorithms.h>
#include <QChar>
#include <QStringView>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The case folding every search shares, and the matcher of one folded find string. Inline:
// they sit in the searches' innermost loops.
namespace textsearch {
// Simple folding, kept only where it preserves the UTF-16 length: a match must be exactly
// as long as the find string, and folded positions must line up with the text's.
inline char32_t foldCodePoint(char32_t c) {
    const char32_t folded = QChar::toCaseFolded(c);
    if (QChar::requiresSurrogates(folded) != QChar::requiresSurrogates(c) ||
        QChar::isSurrogate(folded)) {
        return c;
    }
    return folded;
}

struct FoldTables {
    FoldTables() {
        for (char32_t u = 0; u < 0x10000; ++u) {
            // Surrogates fold only as pairs, which the table cannot see.
            const auto folded = char16_t(QChar::isSurrogate(u) ? u : foldCodePoint(u));
            unit[u] = folded;
            if (folded != u) {
                preimages.emplace_back(folded, char16_t(u));
            }
        }
        std::sort(preimages.begin(), preimages.end());
    }

    std::array<char16_t, 0x10000> unit{};
    // (folded, original) for every unit that folding changes, sorted, to find every unit
    // that can begin a match.
    std::vector<std::pair<char16_t, char16_t>> preimages;
};

inline const FoldTables& foldTables() {
    static const FoldTables tables;
    return tables;
}

// The folded code point starting at s[i] of a string of n units; `length` gets its units.
// A surrogate without its partner stands for itself.
inline char32_t foldedAt(const char16_t* s, qsizetype i, qsizetype n, const char16_t* table,
                         qsizetype* length) {
    const char16_t c = s[i];
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
        *length = 2;
        return foldCodePoint(QChar::surrogateToUcs4(c, s[i + 1]));
    }
    *length = 1;
    return table[c];
}

inline bool splitsPair(const char16_t* s, qsizetype size, qsizetype pos) {
    return pos > 0 && pos < size && QChar::isHighSurrogate(s[pos - 1]) &&
           QChar::isLowSurrogate(s[pos]);
}

// One find string, folded once, matched against any number of text positions. A position
// matches when neither end splits a surrogate pair and the text there folds, code point by
// code point, to the folded find string. Folding keeps lengths, so that is a comparison of
// folded units at equal offsets.
class Matcher {
public:
    explicit Matcher(QStringView needle) : m_table(foldTables().unit.data()) {
        const char16_t* s = needle.utf16();
        const qsizetype n = needle.size();
        m_folded.reserve(n);
        for (qsizetype i = 0; i < n;) {
            qsizetype length = 0;
            const char32_t folded = foldedAt(s, i, n, m_table, &length);
            if (length == 2) {
                m_folded.append(QChar::highSurrogate(folded));
                m_folded.append(QChar::lowSurrogate(folded));
            } else {
                m_folded.append(char16_t(folded));
            }
            i += length;
        }
        prepareStartScan();
    }

    qsizetype size() const { return m_folded.size(); }

    // What the store's searches use, which read the text span by span.
    const char16_t* folded() const { return m_folded.constData(); }

private:
    // How candidates for the first unit are found: by the few exact units that fold to it, by
    // the fold table when there are more, or, for a surrogate, by its kind (high or low),
    // since a pair's folded high half need not be its own.
    enum class StartScan { Units, Table, Surrogate };
    static constexpr int kMaxStartUnits = 4;

    void prepareStartScan() {
        const char16_t first = m_folded[0];
        if (QChar::isSurrogate(first)) {
            m_scan = StartScan::Surrogate;
            m_surrogateKind = char16_t(first & 0xFC00);
            return;
        }
        const FoldTables& tables = foldTables();
        QVarLengthArray<char16_t, 8> units;
        if (m_table[first] == first) {
            units.append(first);
        }
        const auto& preimages = tables.preimages;
        for (auto it = std::lower_bound(preimages.begin(), preimages.end(),
                                        std::pair<char16_t, char16_t>(first, 0));
             it != preimages.end() && it->first == first; ++it) {
            units.append(it->second);
        }
        if (units.isEmpty() || units.size() > kMaxStartUnits) {
            m_scan = StartScan::Table;
            return;
        }
        m_scan = StartScan::Units;
        // Repeat the first unit into unused slots so the scan always compares all of them.
        m_startUnits.fill(units[0]);
        std::copy(units.begin(), units.end(), m_startUnits.begin());
    }

public:
    bool isStart(char16_t c) const {
        switch (m_scan) {
            case StartScan::Units:
                return c == m_startUnits[0] || c == m_startUnits[1] || c == m_startUnits[2] ||
                       c == m_startUnits[3];
            case StartScan::Table:
                return m_table[c] == m_folded[0];
            case StartScan::Surrogate:
                return (c & 0xFC00) == m_surrogateKind;
        }
        return false;
    }

#if defined(__SSE2__)
    // Bit 2k (and 2k+1) set when unit k of the 8 at `p` is a start unit.
    int startMask(const char16_t* p) const {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i a = _mm_cmpeq_epi16(v, _mm_set1_epi16(short(m_startUnits[0])));
        const __m128i b = _mm_cmpeq_epi16(v, _mm_set1_epi16(short(m_startUnits[1])));
        if (m_startUnits[2] == m_startUnits[0] && m_startUnits[3] == m_startUnits[0]) {
            return _mm_movemask_epi8(_mm_or_si128(a, b));  // the usual two cases of a letter
        }
        const __m128i c = _mm_cmpeq_epi16(v, _mm_set1_epi16(short(m_startUnits[2])));
        const __m128i d = _mm_cmpeq_epi16(v, _mm_set1_epi16(short(m_startUnits[3])));
        return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
    }
#endif

    // First candidate in [j, end), or end.
    qsizetype nextStart(const char16_t* s, qsizetype j, qsizetype end) const {
#if defined(__SSE2__)
        if (m_scan == StartScan::Units) {
            // Sixteen units a turn: a candidate is rare, the loop overhead is not.
            for (; j + 16 <= end; j += 16) {
                const quint32 mask =
                    quint32(startMask(s + j)) | (quint32(startMask(s + j + 8)) << 16);
                if (mask != 0) {
                    return j + qsizetype(qCountTrailingZeroBits(mask) / 2);
                }
            }
            for (; j + 8 <= end; j += 8) {
                if (const int mask = startMask(s + j)) {
                    return j + qsizetype(qCountTrailingZeroBits(quint32(mask)) / 2);
                }
            }
        }
#endif
        for (; j < end; ++j) {
            if (isStart(s[j])) {
                return j;
            }
        }
        return end;
    }

    // Last candidate in [0, j], or -1.
    qsizetype previousStart(const char16_t* s, qsizetype j) const {
#if defined(__SSE2__)
        if (m_scan == StartScan::Units) {
            // Sixteen units a turn, as forward.
            for (; j >= 15; j -= 16) {
                const quint32 mask =
                    quint32(startMask(s + j - 15)) | (quint32(startMask(s + j - 7)) << 16);
                if (mask != 0) {
                    return j - qsizetype(qCountLeadingZeroBits(mask) / 2);
                }
            }
            for (; j >= 7; j -= 8) {
                if (const int mask = startMask(s + j - 7)) {
                    return j - 7 + qsizetype((31 - qCountLeadingZeroBits(quint32(mask))) / 2);
                }
            }
        }
#endif
        for (; j >= 0; --j) {
            if (isStart(s[j])) {
                return j;
            }
        }
        return -1;
    }

    bool matchesAt(const char16_t* s, qsizetype size, qsizetype pos) const {
        const qsizetype n = m_folded.size();
        if (splitsPair(s, size, pos) || splitsPair(s, size, pos + n)) {
            return false;
        }
        const char16_t* t = s + pos;
        const char16_t* f = m_folded.constData();
        for (qsizetype i = 0; i < n;) {
            const char16_t c = t[i];
            if (!QChar::isSurrogate(c)) {
                if (m_table[c] != f[i]) {
                    return false;
                }
                ++i;
            } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(t[i + 1])) {
                const char32_t folded = foldCodePoint(QChar::surrogateToUcs4(c, t[i + 1]));
                if (QChar::highSurrogate(folded) != f[i] ||
                    QChar::lowSurrogate(folded) != f[i + 1]) {
                    return false;
                }
                i += 2;
            } else {
                // A lone surrogate; a pair cut by the end was ruled out above.
                if (c != f[i]) {
                    return false;
                }
                ++i;
            }
        }
        return true;
    }

private:
    const char16_t* m_table;
    QVarLengthArray<char16_t, 64> m_folded;
    StartScan m_scan = StartScan::Table;
    std::array<char16_t, kMaxStartUnits> m_startUnits{};
    char16_t m_surrogateKind = 0;
};

}  // namespace textsearch
