// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/SmallestEdit.h"

#include <cstring>

#include "store/Text.h"

namespace store {

namespace {

// Length of the common start of two texts; compares in blocks, as memcmp does it fastest.
qsizetype commonPrefix(QStringView a, QStringView b) {
    const qsizetype shorter = qMin(a.size(), b.size());
    constexpr qsizetype block = 4096;
    qsizetype i = 0;
    // A block that differs ends this loop without being counted; the unit loop below then finds
    // the exact place inside it.
    while (i + block <= shorter &&
           std::memcmp(a.data() + i, b.data() + i, block * sizeof(QChar)) == 0) {
        i += block;
    }
    while (i < shorter && a[i] == b[i]) {
        ++i;
    }
    return i;
}

// Counts n back from each text's own end, so texts of different lengths still line up.
qsizetype commonSuffix(QStringView a, QStringView b) {
    const qsizetype shorter = qMin(a.size(), b.size());
    constexpr qsizetype block = 4096;
    qsizetype n = 0;
    while (n + block <= shorter &&
           std::memcmp(a.data() + a.size() - n - block, b.data() + b.size() - n - block,
                       block * sizeof(QChar)) == 0) {
        n += block;
    }
    while (n < shorter && a[a.size() - 1 - n] == b[b.size() - 1 - n]) {
        ++n;
    }
    return n;
}

}  // namespace

SmallestEdit SmallestEdit::between(QStringView from, QStringView to) {
    const qsizetype shorter = qMin(from.size(), to.size());
    SmallestEdit edit;
    qsizetype prefix = commonPrefix(from, to);
    // A prefix ending in a high surrogate would cut a pair whose low halves differ: from D83D DE00
    // to D83D DE01 it drops from 1 to 0.
    if (prefix > 0 && prefix < shorter && from.at(prefix - 1).isHighSurrogate()) {
        --prefix;
    }
    // Looking only past the prefix keeps the two from overlapping: "aa" to "aaa" gives prefix 2,
    // suffix 0, so one "a" is inserted.
    qsizetype suffix = commonSuffix(from.mid(prefix), to.mid(prefix));
    // Likewise, D83D DE00 to D83C DE00 shares only the low half, so the suffix drops from 1 to 0.
    if (suffix > 0 && suffix < shorter - prefix && from.at(from.size() - suffix).isLowSurrogate()) {
        --suffix;
    }
    edit.prefix = prefix;
    edit.suffix = suffix;
    return edit;
}

SmallestEdit SmallestEdit::between(const store::Text& from, const store::Text& to) {
    const qsizetype shorter = qMin(from.length(), to.length());
    SmallestEdit edit;
    // One root means equal texts: the prefix covers everything and the suffix stays 0.
    if (from.sharesRootWith(to)) {
        edit.prefix = shorter;
        return edit;
    }
    qsizetype prefix = store::commonPrefixLength(from, to);
    if (prefix > 0 && prefix < shorter && QChar::isHighSurrogate(from.at(prefix - 1))) {
        --prefix;
    }
    // The cap does here what mid(prefix) does for the string views.
    qsizetype suffix = store::commonSuffixLength(from, to, shorter - prefix);
    if (suffix > 0 && suffix < shorter - prefix &&
        QChar::isLowSurrogate(from.at(from.length() - suffix))) {
        --suffix;
    }
    edit.prefix = prefix;
    edit.suffix = suffix;
    return edit;
}

}  // namespace store
