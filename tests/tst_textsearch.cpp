// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/MixedLineEnds.h"
#include "support/Surrogates.h"
#include "textsearch/TextSearch.h"

#include <QList>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringList>
#include <QTest>

#include <algorithm>

#include "store/Node.h"
#include "store/TextBuilder.h"

using textsearch::TextSearch;

namespace {

// Positions are UTF-16 offsets; Find Previous steps back in characters, a surrogate pair being
// one. Past the end every unit counts as one.
qsizetype oneCharacterBack(QStringView text, qsizetype pos) {
    // The check against text.size() comes before the indexing, so a position past the end is not
    // read and falls through to a step of one. In a followed by 😀 (three units), position 3 has a
    // full pair before it and gives 1, while position 2 lies inside the pair and also gives 1.
    const bool pairBefore = pos >= 2 && pos <= text.size() && text[pos - 1].isLowSurrogate() &&
                            text[pos - 2].isHighSurrogate();
    return pos - (pairBefore ? 2 : 1);
}

// The walk stops at the top of the text even when count is not used up. A start that is already
// negative skips the loop, and the final max turns it into 0.
qsizetype charactersBack(QStringView text, qsizetype pos, qsizetype count) {
    for (; count > 0 && pos > 0; --count) {
        // The loop condition guarantees pos is at least 1 here. From 0 the step would give -1.
        pos = oneCharacterBack(text, pos);
    }
    return std::max<qsizetype>(pos, 0);
}

// Independent of the class under test: decode, fold every code point, compare lists.
QList<char32_t> foldedCodePoints(QStringView s) {
    // Comparing lists of code points rather than units lets case pairs outside the BMP match,
    // since their fold is defined on the whole character and not on its halves.
    QList<char32_t> result;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        // The bound on i + 1 comes first, so a high half at the very end of the string is not read
        // past; it goes to the other branch as a lone surrogate.
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            result.append(QChar::toCaseFolded(QChar::surrogateToUcs4(c, s[i + 1].unicode())));
            // The low half was used up with its high half. Without this step it would be added
            // again as a lone surrogate.
            ++i;
        } else {
            // A lone half goes into the list as its own value, so it equals only the same lone
            // half and never a whole character.
            result.append(QChar::isSurrogate(c) ? char32_t(c) : QChar::toCaseFolded(char32_t(c)));
        }
    }
    return result;
}

bool naiveMatchAt(QStringView text, QStringView needle, qsizetype pos) {
    // The length check must come first, because the calls after it take positions up to pos +
    // needle.size(). The two splitsPair checks turn away a match that begins or ends between the
    // halves of a pair. Since the slice has as many units as the needle, a fold that would change
    // the length, such as ß against SS, cannot match.
    return pos + needle.size() <= text.size() && !splitsPair(text, pos) &&
           !splitsPair(text, pos + needle.size()) &&
           foldedCodePoints(text.mid(pos, needle.size())) == foldedCodePoints(needle);
}

qsizetype naiveIndexOf(QStringView text, QStringView needle, qsizetype from) {
    // An empty needle would otherwise match at the first position tried, and naiveReplaceAll,
    // which moves on by the needle's length, would then loop forever on the same spot.
    if (needle.isEmpty()) {
        return -1;
    }
    // A negative start counts as 0. A start too close to the end for the needle to fit skips the
    // loop and gives -1.
    for (qsizetype p = std::max<qsizetype>(from, 0); p + needle.size() <= text.size(); ++p) {
        if (naiveMatchAt(text, needle, p)) {
            return p;
        }
    }
    return -1;
}

// Matches are taken left to right without overlap, because the search resumes at the end of the
// last one. For aaa with aa replaced by b: a match at 0, the next search from 2 finds nothing, the
// tail a is added, and the result is ba with a count of 1.
QString naiveReplaceAll(QStringView text, QStringView needle, QStringView replacement,
                        qsizetype* count) {
    QString result;
    *count = 0;
    // Everything before this offset is already in the result or was replaced. With no match it
    // stays 0, and the tail added after the loop is the whole text.
    qsizetype copied = 0;
    for (qsizetype p = naiveIndexOf(text, needle, 0); p >= 0;
         p = naiveIndexOf(text, needle, p + needle.size())) {
        result += text.mid(copied, p - copied);
        result += replacement;
        copied = p + needle.size();
        ++*count;
    }
    result += text.mid(copied);
    return result;
}

// The text with every code point folded, unit for unit: simple folding keeps each character's
// length. Lone surrogates stay as they are.
QString foldedUnits(QStringView s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            // The increment inside the index consumes the low half, so the loop's own step lands
            // on the next character. The fold is then split back into two units, which keeps
            // offsets in the folded string equal to offsets in the original.
            const char32_t folded =
                QChar::toCaseFolded(QChar::surrogateToUcs4(c, s[++i].unicode()));
            out += QChar(QChar::highSurrogate(folded));
            out += QChar(QChar::lowSurrogate(folded));
        } else {
            out += QChar::isSurrogate(c) ? QChar(c) : QChar(char16_t(QChar::toCaseFolded(c)));
        }
    }
    return out;
}

// The searches as plainly as they can be said, over a whole string folded once, fast enough
// for long texts: the reference the store's searches are held to.
class Reference {
public:
    // Folding happens once, here, so later searches are plain exact searches. Offsets found in
    // m_folded are used directly on m_text, which works only because foldedUnits keeps the length.
    Reference(QStringView text, QStringView needle)
        : m_text(text), m_folded(foldedUnits(text)), m_needle(foldedUnits(needle)) {}

    qsizetype indexOf(qsizetype from) const {
        // An exact search for an empty string would succeed at once, so the empty needle is
        // refused here. The other methods rely on that: findNext passes on the -1 and replaceAll
        // returns the text as it was.
        if (m_needle.isEmpty()) {
            return -1;
        }
        // The clamp is needed because QString::indexOf reads a negative start as counted from the
        // end. A candidate that cuts a pair is dropped and the search moves on by one unit, not by
        // the needle's length, so that an overlapping candidate right after it is still tried.
        for (qsizetype p =
                 m_folded.indexOf(m_needle, std::clamp<qsizetype>(from, 0, m_text.size()));
             p >= 0; p = m_folded.indexOf(m_needle, p + 1)) {
            if (!splitsPair(m_text, p) && !splitsPair(m_text, p + m_needle.size())) {
                return p;
            }
        }
        return -1;
    }
    // A selection start at or past the end wraps to the top; a selection that merely reaches the
    // end does not. In foo foo, a selection at 4 of length 3 searches from 7 and gives -1, while
    // an insertion point at 7 searches from 0 and gives 0.
    qsizetype findNext(qsizetype selStart, qsizetype selLength) const {
        if (selStart >= m_text.size()) {
            return indexOf(0);
        }
        // The length is compared with what remains after selStart, instead of adding the two
        // first, so a huge selLength cannot overflow. A selection running past the end is cut to
        // the end, where no match can begin.
        return indexOf(selLength >= m_text.size() - selStart ? m_text.size()
                                                             : selStart + selLength);
    }
    // The stepping rule itself, literally.
    qsizetype findPrevious(qsizetype selStart) const {
        if (m_needle.isEmpty()) {
            return -1;  // it would never end
        }
        // The stride is the needle's length in characters, not units: a needle of one emoji has
        // two units but gives n = 1.
        const qsizetype n = m_needle.toUcs4().size();
        // b stays fixed as the limit a match must begin before, while c walks back towards the
        // top.
        qsizetype b = selStart;
        qsizetype c = selStart;
        // At the top the search continues from the end of the text. The limit moves there too, so
        // an occurrence at 0 can be found again: ab in ab from 0 gives 0.
        if (selStart == 0) {
            c = b = m_text.size();
        }
        // Each round steps n characters back and searches forward from there. For ab ab ab and
        // needle ab from 6: c = 4 finds 6, which is not before 6; c = 2 finds 3, which is
        // returned.
        for (;;) {
            c = charactersBack(m_text, c, n);
            const qsizetype p = indexOf(c);
            // Only the start of the match has to lie before b; its end may reach past it. In xabc
            // from 3, abc at 1 is found although it ends at 4.
            if (p >= 0 && p < b) {
                return p;
            }
            // This test comes after the search, so the stretch starting at the top is still looked
            // at before giving up. A negative selStart ends here as well: c becomes 0 and no match
            // can begin before a negative limit.
            if (c == 0) {
                return -1;
            }
        }
    }
    // The pieces between matches are copied from m_text, not from m_folded, so the text that stays
    // keeps its own case. The search resumes at the end of the match in the old text, so the
    // replacement is not searched.
    QString replaceAll(QStringView replacement, qsizetype* count) const {
        QString result;
        *count = 0;
        qsizetype copied = 0;
        for (qsizetype p = indexOf(0); p >= 0; p = indexOf(p + m_needle.size())) {
            result += m_text.mid(copied, p - copied);
            result += replacement;
            copied = p + m_needle.size();
            ++*count;
        }
        result += m_text.mid(copied);
        return result;
    }

private:
    // This is a view, so the string handed to the constructor must outlive the object. The two
    // folded strings below are its own copies.
    QStringView m_text;
    QString m_folded;
    QString m_needle;
};

// Builds a Reference for one call, folding both strings again. That is fine for the short texts it
// is used with; the long ones keep a single Reference for many searches.
qsizetype steppingFindPrevious(QStringView text, QStringView needle, qsizetype selStart) {
    return Reference(text, needle).findPrevious(selStart);
}

// The table's texts as the product holds them.
store::Text stored(QStringView text) {
    return store::Text::fromString(text);
}

// Readable in a failure message: everything outside printable ASCII as \uXXXX.
QString describe(QStringView s) {
    // The loop goes over units, not characters, so lone halves show up in the message. 😀 comes out
    // as its two halves, d83d and de00, and é is padded to 00e9.
    QString out = u"\""_qs;
    for (QChar c : s) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
            out += c;
        } else {
            out += u"\\u"_qs + QString::number(c.unicode(), 16).rightJustified(4, u'0');
        }
    }
    return out + u'"';
}

// Strings are built from raw units because a literal cannot name a surrogate by its escape, and
// the tests need lone halves as well as pairs.
QString units(std::initializer_list<char16_t> list) {
    QString s;
    for (char16_t c : list) {
        s += QChar(c);
    }
    return s;
}

struct RandomCase {
    QString text;
    QString needle;
};

// Texts from whole alphabet entries; needles of 1-4 entries or, half the time, a slice of
// the text by code units (which may cut a surrogate pair).
RandomCase randomCase(QRandomGenerator& random, const QStringList& alphabet) {
    // The order of the draws below is part of each case. Adding, dropping or moving one changes
    // every later case of the same seed, so a case number from an older failure would no longer
    // lead to the same strings.
    RandomCase result;
    // Gives 0 to 40 entries, so an empty text does turn up.
    const int textEntries = random.bounded(41);
    for (int i = 0; i < textEntries; ++i) {
        result.text += alphabet[random.bounded(int(alphabet.size()))];
    }
    // An empty text has nothing to slice, so it takes the other branch. Neither branch yields an
    // empty needle as long as the alphabet's entries are not empty; that case is left to the
    // tables.
    if (!result.text.isEmpty() && random.bounded(2) == 0) {
        const auto length = qsizetype(1 + random.bounded(4));
        // The start is at most the last unit, and mid cuts a slice that runs over the end. With
        // length 4 and a start on the last unit, the needle is that one unit.
        const auto start = qsizetype(random.bounded(int(result.text.size())));
        result.needle = result.text.mid(start, length);
    } else {
        const int needleEntries = 1 + random.bounded(4);
        for (int i = 0; i < needleEntries; ++i) {
            result.needle += alphabet[random.bounded(int(alphabet.size()))];
        }
    }
    return result;
}

QString caseMessage(quint32 seed, int iteration, const RandomCase& c) {
    // The two strings go in through a single arg call, which fills %3 and %4 in one pass, so a
    // percent sign followed by a digit in the first is not taken for a place to fill.
    return u"seed %1, case %2: text %3, needle %4"_qs.arg(seed).arg(iteration).arg(
        describe(c.text), describe(c.needle));
}

const QString kGrinning = units({0xD83D, 0xDE00});  // 😀
const QString kBeaming = units({0xD83D, 0xDE01});   // 😁, same high half as 😀
// U+10400 and U+10428, a case pair outside the BMP. Both have the high half D801 and differ only
// in the low one, so they match only if the pair is folded as one character.
const QString kDeseretCapitalLongI = units({0xD801, 0xDC00});
const QString kDeseretSmallLongI = units({0xD801, 0xDC28});
// The high half of both emoji above, and below it the low half of kGrinning. Placed next to each
// other in a random text, the two join up into kGrinning.
const QString kLoneHigh = units({0xD83D});
const QString kLoneLow = units({0xDE00});

}  // namespace

// Qt Test runs the private slots as tests, filling the table of each from the slot of the same
// name ending in _data. The tables pin down single results worked out by hand; the tests with
// Agrees in their names run seeded random cases against the plain searches above.
class TextSearchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void indexOf_data();
    void indexOf();
    void findNext_data();
    void findNext();
    void findPrevious_data();
    void findPrevious();
    void replaceAll_data();
    void replaceAll();
    void replaceAllKeepsLineEnds_data();
    void replaceAllKeepsLineEnds();
    void replaceAllSharesLongStretches_data();
    void replaceAllSharesLongStretches();
    void replaceAllOverItsBudgetReplacesNothing();
    void equalsIgnoringCase_data();
    void equalsIgnoringCase();

    // This test and the next two share one set of rows and start from the same seeds, so a given
    // case number means the same text and needle in all three.
    void findPreviousAgreesWithStepping_data() { randomCases(); }
    void findPreviousAgreesWithStepping();
    void searchesAgreeWithNaiveFolding_data() { randomCases(); }
    void searchesAgreeWithNaiveFolding();
    void replaceAllAgreesWithNaiveFolding_data() { randomCases(); }
    void replaceAllAgreesWithNaiveFolding();
    // The store's searches against the reference, over texts cut into random leaves.
    void storeAgreesWithReference_data();
    void storeAgreesWithReference();

private:
    // Kept out of the slots section, or Qt Test would run it as a test of its own.
    static void randomCases();
};

void TextSearchTest::indexOf_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    // Positions in this table count UTF-16 units, and -1 stands for no match.
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("expected");

    QTest::newRow("exact") << u"say hello"_qs << u"hello"_qs << qsizetype(0) << qsizetype(4);
    QTest::newRow("other case") << u"say hello"_qs << u"HeLLo"_qs << qsizetype(0) << qsizetype(4);
    QTest::newRow("match at from") << u"abab"_qs << u"ab"_qs << qsizetype(2) << qsizetype(2);
    QTest::newRow("from past a match") << u"abab"_qs << u"ab"_qs << qsizetype(1) << qsizetype(2);
    QTest::newRow("negative from clamps to 0")
        << u"ab"_qs << u"a"_qs << qsizetype(-5) << qsizetype(0);
    QTest::newRow("from at end") << u"ab"_qs << u"b"_qs << qsizetype(2) << qsizetype(-1);
    QTest::newRow("from past end") << u"ab"_qs << u"b"_qs << qsizetype(9) << qsizetype(-1);
    QTest::newRow("match ending at end") << u"abc"_qs << u"BC"_qs << qsizetype(0) << qsizetype(1);
    QTest::newRow("empty needle") << u"abc"_qs << QString() << qsizetype(0) << qsizetype(-1);
    QTest::newRow("empty text") << QString() << u"a"_qs << qsizetype(0) << qsizetype(-1);
    QTest::newRow("needle longer than text")
        << u"ab"_qs << u"abc"_qs << qsizetype(0) << qsizetype(-1);
    // Each of the first 19 positions matches on the first letter and fails on the second, so the
    // search has to take up the scan again after a failed candidate.
    QTest::newRow("first unit matches, rest differs")
        << u"aaaaaaaaaaaaaaaaaaaab"_qs << u"AB"_qs << qsizetype(0) << qsizetype(19);
    // Long enough that the candidate scan goes through whole blocks before the match.
    QTest::newRow("far into a long text") << QString(u"x"_qs.repeated(1000) + u"Needle"_qs)
                                          << u"nEEDLE"_qs << qsizetype(0) << qsizetype(1000);
    QTest::newRow("accented letter") << u"CAFÉ"_qs << u"é"_qs << qsizetype(0) << qsizetype(3);
    QTest::newRow("accent is not ignored")
        << u"cafe"_qs << u"é"_qs << qsizetype(0) << qsizetype(-1);
    QTest::newRow("Greek capitals") << u"ΚΌΣΜΟΣ"_qs << u"κόσμος"_qs << qsizetype(0) << qsizetype(0);
    // The final and the capital sigma both fold to σ, so either finds the other.
    QTest::newRow("final sigma matches capital")
        << u"ΛΟΓΟΣ"_qs << u"ς"_qs << qsizetype(0) << qsizetype(4);
    QTest::newRow("Cyrillic") << u"ПРИВЕТ, мир"_qs << u"МИР"_qs << qsizetype(0) << qsizetype(8);
    // Simple folding maps one character to one character and leaves ß as it is. Only full folding
    // would make it ss.
    QTest::newRow("sharp s does not match SS")
        << u"STRASSE"_qs << u"straße"_qs << qsizetype(0) << qsizetype(-1);
    QTest::newRow("SS does not match sharp s")
        << u"straße"_qs << u"ss"_qs << qsizetype(0) << qsizetype(-1);
    QTest::newRow("capital sharp s")
        << u"STRAẞE"_qs << u"straße"_qs << qsizetype(0) << qsizetype(0);
    QTest::newRow("Kelvin sign folds to k")
        << u"10 \u212A"_qs << u"k"_qs << qsizetype(0) << qsizetype(3);
    // All four letters of the text fold to U+03B8, so the needle matches in four different forms,
    // after ten letters that do not.
    QTest::newRow("four forms of theta")
        << u"xxxxxxxxxx\u03F4\u03D1\u0398\u03B8"_qs << u"\u03B8\u03B8\u03B8\u03B8"_qs
        << qsizetype(0) << qsizetype(10);
    QTest::newRow("dotted capital I has no simple fold")
        << u"İ"_qs << u"i"_qs << qsizetype(0) << qsizetype(-1);
    QTest::newRow("Deseret capital by small")
        << QString(u"x"_qs + kDeseretCapitalLongI + u"y"_qs)
        << QString(u"X"_qs + kDeseretSmallLongI + u"Y"_qs) << qsizetype(0) << qsizetype(0);
    QTest::newRow("emoji") << QString(u"a"_qs + kGrinning + u"b"_qs) << kGrinning << qsizetype(0)
                           << qsizetype(1);
    // The first units agree at 0 but the second ones differ, so a match on the high half alone
    // must not be reported there.
    QTest::newRow("emoji with the same high half")
        << QString(kBeaming + kGrinning) << kGrinning << qsizetype(0) << qsizetype(2);
    QTest::newRow("high half of a pair") << kGrinning << kLoneHigh << qsizetype(0) << qsizetype(-1);
    QTest::newRow("low half of a pair") << kGrinning << kLoneLow << qsizetype(0) << qsizetype(-1);
    // The units at 0 and 1 are equal to the needle, but the match would end at 2, between the
    // halves of the emoji. The next row is the mirror case, where the match would begin inside the
    // pair.
    QTest::newRow("letter and high half across a pair")
        << QString(u"a"_qs + kGrinning) << QString(u"a"_qs + kLoneHigh) << qsizetype(0)
        << qsizetype(-1);
    QTest::newRow("low half and letter across a pair")
        << QString(kGrinning + u"a"_qs) << QString(kLoneLow + u"a"_qs) << qsizetype(0)
        << qsizetype(-1);
    // Here the high half is followed by a letter, so it belongs to no pair and may be found.
    QTest::newRow("lone high surrogate in text")
        << QString(kLoneHigh + u"a"_qs) << kLoneHigh << qsizetype(0) << qsizetype(0);
    QTest::newRow("lone low surrogate in text")
        << QString(u"a"_qs + kLoneLow) << kLoneLow << qsizetype(0) << qsizetype(1);
    // Position 1 is the low half of the first emoji, so the first place a match can begin is 2.
    QTest::newRow("from inside a pair skips it")
        << QString(kGrinning + kGrinning) << kGrinning << qsizetype(1) << qsizetype(2);
}

void TextSearchTest::indexOf() {
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, expected);
    QCOMPARE(TextSearch::indexOf(stored(text), needle, from), expected);
}

void TextSearchTest::findNext_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<qsizetype>("selStart");
    QTest::addColumn<qsizetype>("selLength");
    QTest::addColumn<qsizetype>("expected");

    // The search resumes at 0 + 2, where a single a is left. The occurrence at 1 overlaps the
    // selection and is passed over.
    QTest::newRow("overlapping occurrence passed over")
        << u"aaa"_qs << u"aa"_qs << qsizetype(0) << qsizetype(2) << qsizetype(-1);
    QTest::newRow("insertion point at end starts at top")
        << u"xfoo foo"_qs << u"foo"_qs << qsizetype(8) << qsizetype(0) << qsizetype(1);
    QTest::newRow("selection start past end starts at top")
        << u"xfoo foo"_qs << u"foo"_qs << qsizetype(20) << qsizetype(0) << qsizetype(1);
    // The selection starts at 4, before the end at 7, so there is no wrap to the top; the search
    // from 7 finds nothing.
    QTest::newRow("selection ending at end")
        << u"foo foo"_qs << u"foo"_qs << qsizetype(4) << qsizetype(3) << qsizetype(-1);
    QTest::newRow("insertion point at top")
        << u"foo foo"_qs << u"foo"_qs << qsizetype(0) << qsizetype(0) << qsizetype(0);
    QTest::newRow("selected occurrence skipped")
        << u"foo FOO"_qs << u"foo"_qs << qsizetype(0) << qsizetype(3) << qsizetype(4);
    QTest::newRow("insertion point inside a word")
        << u"foobar foo"_qs << u"foo"_qs << qsizetype(1) << qsizetype(0) << qsizetype(7);
    QTest::newRow("no occurrence after the selection")
        << u"foo bar"_qs << u"foo"_qs << qsizetype(1) << qsizetype(0) << qsizetype(-1);
    QTest::newRow("needle longer than text")
        << u"ab"_qs << u"abc"_qs << qsizetype(0) << qsizetype(0) << qsizetype(-1);
    QTest::newRow("empty needle") << u"ab"_qs << QString() << qsizetype(0) << qsizetype(0)
                                  << qsizetype(-1);
    QTest::newRow("empty text") << QString() << u"a"_qs << qsizetype(0) << qsizetype(0)
                                << qsizetype(-1);
    QTest::newRow("emoji after a selected emoji")
        << QString(kGrinning + u"a"_qs + kGrinning) << kGrinning << qsizetype(0) << qsizetype(2)
        << qsizetype(3);
}

void TextSearchTest::findNext() {
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(qsizetype, selStart);
    QFETCH(qsizetype, selLength);
    QFETCH(qsizetype, expected);
    QCOMPARE(TextSearch::findNext(stored(text), needle, selStart, selLength), expected);
}

void TextSearchTest::findPrevious_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<qsizetype>("selStart");
    QTest::addColumn<qsizetype>("expected");

    QTest::newRow("single letter before") << u"aa"_qs << u"a"_qs << qsizetype(1) << qsizetype(0);
    QTest::newRow("occurrence reaching past the selection start")
        << u"xabc"_qs << u"abc"_qs << qsizetype(3) << qsizetype(1);
    QTest::newRow("selection start inside the occurrence")
        << u"xabc"_qs << u"abc"_qs << qsizetype(2) << qsizetype(1);
    QTest::newRow("at top continues from the end")
        << u"abXab"_qs << u"ab"_qs << qsizetype(0) << qsizetype(3);
    QTest::newRow("at top the only occurrence is itself")
        << u"ab"_qs << u"ab"_qs << qsizetype(0) << qsizetype(0);
    QTest::newRow("previous of several")
        << u"ab ab ab"_qs << u"AB"_qs << qsizetype(6) << qsizetype(3);
    QTest::newRow("first of several") << u"ab ab ab"_qs << u"ab"_qs << qsizetype(3) << qsizetype(0);
    QTest::newRow("selection start at end")
        << u"ab ab"_qs << u"ab"_qs << qsizetype(5) << qsizetype(3);
    // Two characters back from 3 is 1, and the search forward from 1 finds the occurrence there.
    // The one at 2 also begins before 3, but it is not the first in the stretch.
    QTest::newRow("first occurrence in the stretch wins")
        << u"aaaa"_qs << u"aa"_qs << qsizetype(3) << qsizetype(1);
    QTest::newRow("overlaps from the end")
        << u"aaaa"_qs << u"aa"_qs << qsizetype(0) << qsizetype(2);
    // The step back is held at 0 and the search from there finds 2, which is not before 1. With
    // the top reached, the answer is -1.
    QTest::newRow("only occurrences after the selection")
        << u"xxab"_qs << u"ab"_qs << qsizetype(1) << qsizetype(-1);
    QTest::newRow("no occurrence") << u"abc"_qs << u"x"_qs << qsizetype(2) << qsizetype(-1);
    QTest::newRow("needle longer than text")
        << u"ab"_qs << u"abc"_qs << qsizetype(0) << qsizetype(-1);
    QTest::newRow("empty needle") << u"ab"_qs << QString() << qsizetype(1) << qsizetype(-1);
    QTest::newRow("empty text") << QString() << u"a"_qs << qsizetype(0) << qsizetype(-1);
    // The text has 21 units and the needle 6 characters, so the first stretch begins at 15, right
    // on the last word.
    QTest::newRow("capital sharp s, not SS")
        << u"Straße STRASSE STRAẞE"_qs << u"straße"_qs << qsizetype(0) << qsizetype(15);
    // One character back from 3 is 2, where the search finds only the emoji at 3 itself. The next
    // step crosses the whole first emoji to 0 and finds it.
    QTest::newRow("emoji before the selection")
        << QString(kGrinning + u"a"_qs + kGrinning) << kGrinning << qsizetype(3) << qsizetype(0);
    QTest::newRow("low half never found")
        << QString(kGrinning + kGrinning) << kLoneLow << qsizetype(0) << qsizetype(-1);
    // Two characters back from 5 cross the emoji and one a, reaching 2, where nothing matches; the
    // next stride reaches 0 and finds 0. Strides of two units would go 5, 3, 1 and give 1.
    QTest::newRow("strides in characters, not units")
        << QString(u"aaa"_qs + kGrinning + u"x"_qs) << u"aa"_qs << qsizetype(5) << qsizetype(0);
    QTest::newRow("Deseret from the end")
        << QString(kDeseretSmallLongI + u" "_qs + kDeseretCapitalLongI) << kDeseretSmallLongI
        << qsizetype(0) << qsizetype(3);
}

void TextSearchTest::findPrevious() {
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(qsizetype, selStart);
    QFETCH(qsizetype, expected);
    // The reference is held to the hand-made table first, since the random tests trust its
    // answers. If it fails here, the test ends before the class itself is compared.
    QCOMPARE(steppingFindPrevious(text, needle, selStart), expected);
    QCOMPARE(TextSearch::findPrevious(stored(text), needle, selStart), expected);
}

void TextSearchTest::replaceAll_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<qsizetype>("expectedCount");

    QTest::newRow("replacement containing the needle")
        << u"aXa"_qs << u"a"_qs << u"aa"_qs << u"aaXaa"_qs << qsizetype(2);
    QTest::newRow("any case") << u"Foo fOO"_qs << u"foo"_qs << u"bar"_qs << u"bar bar"_qs
                              << qsizetype(2);
    QTest::newRow("overlaps left to right")
        << u"aaa"_qs << u"aa"_qs << u"b"_qs << u"ba"_qs << qsizetype(1);
    // Matches at 0 and 2 leave aa, which is the needle again but stays as it is.
    QTest::newRow("result not searched again")
        << u"aaaa"_qs << u"aa"_qs << u"a"_qs << u"aa"_qs << qsizetype(2);
    QTest::newRow("replacement inserted as given")
        << u"x foo"_qs << u"FOO"_qs << u"BaR"_qs << u"x BaR"_qs << qsizetype(1);
    QTest::newRow("deleting") << u"a-b-c"_qs << u"-"_qs << QString() << u"abc"_qs << qsizetype(2);
    QTest::newRow("whole text") << u"abc"_qs << u"ABC"_qs << QString() << QString() << qsizetype(1);
    QTest::newRow("growing text") << u"ababab"_qs << u"b"_qs << u"[b]"_qs << u"a[b]a[b]a[b]"_qs
                                  << qsizetype(3);
    QTest::newRow("no occurrence") << u"abc"_qs << u"x"_qs << u"y"_qs << u"abc"_qs << qsizetype(0);
    QTest::newRow("empty needle") << u"abc"_qs << QString() << u"x"_qs << u"abc"_qs << qsizetype(0);
    QTest::newRow("empty text") << QString() << u"a"_qs << u"b"_qs << QString() << qsizetype(0);
    QTest::newRow("needle longer than text")
        << u"ab"_qs << u"abc"_qs << u"x"_qs << u"ab"_qs << qsizetype(0);
    QTest::newRow("sharp s only") << u"STRASSE straße"_qs << u"ß"_qs << u"ss"_qs
                                  << u"STRASSE strasse"_qs << qsizetype(1);
    QTest::newRow("emoji") << QString(u"a"_qs + kGrinning + u"b"_qs + kGrinning) << kGrinning
                           << u"-"_qs << u"a-b-"_qs << qsizetype(2);
    QTest::newRow("half an emoji left alone")
        << QString(u"a"_qs + kGrinning) << kLoneHigh << u"x"_qs << QString(u"a"_qs + kGrinning)
        << qsizetype(0);
}

void TextSearchTest::replaceAll() {
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    QFETCH(qsizetype, expectedCount);

    // Starts at a value no row expects, so a count that was not written cannot pass for 0.
    qsizetype count = -1;
    QCOMPARE(TextSearch::replaceAll(stored(text), needle, replacement, &count).toString(),
             expected);
    QCOMPARE(count, expectedCount);
    // The count is optional; leaving it out must not change the text.
    QCOMPARE(TextSearch::replaceAll(stored(text), needle, replacement).toString(), expected);
}

// Lets the type be used as a table column and fetched by QFETCH. The macro has to stand outside
// any namespace, hence its place between the functions.
Q_DECLARE_METATYPE(store::LineEnd)

// Every match is an edit of its own: only the breaks inside matches go, the replacement's take
// the main form, and the lines between the matches keep their ends.
void TextSearchTest::replaceAllKeepsLineEnds_data() {
    using store::LineEnd;
    QTest::addColumn<QString>("file");
    QTest::addColumn<LineEnd>("main");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");

    // The needle takes the break after a, a CRLF, along with the b. The CR that ended b's line is
    // not part of the match and now ends the line a-.
    QTest::newRow("a break found goes, the next line's end stays")
        << u"a\r\nb\rc\r\n"_qs << LineEnd::LF << u"\nb"_qs << u"-"_qs << u"a-\rc\r\n"_qs;
    QTest::newRow("found in any case across a break")
        << u"A\r\nb\rab\r"_qs << LineEnd::LF << u"a\nB"_qs << u"z"_qs << u"z\rab\r"_qs;
    QTest::newRow("the replacement's breaks take the main form")
        << u"a\rb\rc\n"_qs << LineEnd::LF << u"b"_qs << u"x\ny"_qs << u"a\rx\ny\rc\n"_qs;
    // Each x becomes one LF, the main form, in front of the break that was already there. The
    // CRLF, CR and CRLF of the file come through in their order.
    QTest::newRow("the lines between matches keep their ends")
        << u"x\r\ny\rx\r\n"_qs << LineEnd::LF << u"x"_qs << u"\n"_qs << u"\n\r\ny\r\n\r\n"_qs;
    // Three breaks are found and each becomes two, so six come out, all CRLF as the main form; the
    // two LF of the file were inside matches and go.
    QTest::newRow("matches next to each other") << u"\n\n\r\n"_qs << LineEnd::CRLF << u"\n"_qs
                                                << u"\n\n"_qs << u"\r\n\r\n\r\n\r\n\r\n\r\n"_qs;
    QTest::newRow("no break in either string")
        << u"ab\r\nb\rc"_qs << LineEnd::LF << u"b"_qs << u"xx"_qs << u"axx\r\nxx\rc"_qs;
    QTest::newRow("nothing found")
        << u"a\r\nb\r"_qs << LineEnd::LF << u"q\n"_qs << u"\n"_qs << u"a\r\nb\r"_qs;
}

void TextSearchTest::replaceAllKeepsLineEnds() {
    QFETCH(QString, file);
    QFETCH(store::LineEnd, main);
    QFETCH(QString, needle);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    const store::Document document = documentOf(file, main);
    const store::Document replaced = TextSearch::replaceAll(document, needle, replacement);
    QCOMPARE(fileOf(replaced, main), expected);
    // The characters must be the same as when replacing in the bare text. Only the line ends may
    // set the two forms of the call apart.
    QCOMPARE(replaced.text().toString(),
             TextSearch::replaceAll(document.text(), needle, replacement).toString());
    // Replacing returns a new document, and the one passed in must still give the file it was made
    // from.
    QCOMPARE(fileOf(document, main), file);
}

void TextSearchTest::replaceAllSharesLongStretches_data() {
    QTest::addColumn<QString>("filler");
    QTest::addColumn<int>("stretch");  // units of filler around each match
    QTest::addColumn<int>("matches");
    QTest::newRow("narrow, stretches longer than a leaf") << u"ab "_qs << 70000 << 3;
    QTest::newRow("wide, stretches of many leaves") << u"\u043C\u0438\u0440 "_qs << 200000 << 2;
    QTest::newRow("a match at each end of a long text") << u"x"_qs << 300000 << 1;
    // The only row below the 50000 mark in the test, so its odd stretches shrink to 10 units:
    // 40000, 10, 40000, 10, 40000, 10, and a last one of 40000 after the final match.
    QTest::newRow("short and long stretches in turn") << u"ab"_qs << 40000 << 6;
}

// Between far-apart matches the old text is shared, not copied: the new text holds little of its
// own, and reads the same as replacing in a string.
void TextSearchTest::replaceAllSharesLongStretches() {
    QFETCH(QString, filler);
    QFETCH(int, stretch);
    QFETCH(int, matches);
    QString flat;
    for (int k = 0; k < matches; ++k) {
        // Every other stretch short where the row asks for turns.
        const int length = (k % 2 == 1 && stretch < 50000) ? 10 : stretch;
        // The division rounds down, so one more copy is made and the surplus cut off: for 70000
        // units of a three-letter filler, 23334 copies make 70002 units, cut to 70000.
        flat += filler.repeated(length / filler.size() + 1).left(length) + u"Needle"_qs;
    }
    // The text ends with one more full stretch, so no match lies at its end.
    flat += filler.repeated(stretch / filler.size() + 1).left(stretch);
    const store::Text text = store::Text::fromString(flat);
    qsizetype count = 0;
    // Room for the replacements and a leaf or two copied at each, far from the text's size.
    const store::Document result = TextSearch::replaceAll(store::Document(text), u"needle", u"NEW",
                                                          &count, qint64(20000) * matches);
    // Passing the limit would give -1 here, as the next test shows, so the right count is also the
    // proof that the long stretches were not copied.
    QCOMPARE(count, qsizetype(matches));
    QString expected = flat;
    // This replace is case-sensitive, which is enough because the text holds the word in just this
    // form.
    expected.replace(u"Needle"_qs, u"NEW"_qs);
    QCOMPARE(result.text().toString(), expected);
    QCOMPARE(result.text().checkTree(), QString());
}

// Replace All that would hold more than it may of its own changes nothing, and says so.
void TextSearchTest::replaceAllOverItsBudgetReplacesNothing() {
    const store::Text text = store::Text::fromString(u"the cat and the hat\n"_qs.repeated(5000));
    // One break is recorded as CRLF so that the record is not empty and its loss would show in the
    // check below.
    const store::LineEndRecord lineEnds = [] {
        store::LineEndRecord record;
        record.add(3, store::LineEnd::CRLF);
        return record;
    }();
    const store::Document document(text, lineEnds);
    qsizetype count = 0;
    // There are 10000 matches of three letters each, so the replacements alone come to 30000 units
    // against a limit of 4096.
    const store::Document result =
        TextSearch::replaceAll(document, u"the", u"THE", &count, qint64(4) << 10);
    // -1 tells a refused replace from one that found nothing, which counts 0.
    QCOMPARE(count, qsizetype(-1));
    // Sharing the root shows that the old text itself came back, not an equal copy of it.
    QVERIFY(result.text().sharesRootWith(text));
    QVERIFY(result.lineEnds() == lineEnds);
    // Without a limit, the same replaces every one.
    TextSearch::replaceAll(document, u"the", u"THE", &count);
    QCOMPARE(count, qsizetype(10000));
}

void TextSearchTest::equalsIgnoringCase_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("expected");

    QTest::newRow("ASCII") << u"Hello"_qs << u"hELLO"_qs << true;
    QTest::newRow("different letters") << u"hello"_qs << u"hellp"_qs << false;
    QTest::newRow("accented") << u"café"_qs << u"CAFÉ"_qs << true;
    QTest::newRow("accent differs") << u"cafe"_qs << u"café"_qs << false;
    QTest::newRow("Greek with final sigma") << u"κόσμος"_qs << u"ΚΌΣΜΟΣ"_qs << true;
    QTest::newRow("Cyrillic") << u"Привет"_qs << u"пРИВЕТ"_qs << true;
    QTest::newRow("sharp s and SS") << u"straße"_qs << u"STRASSE"_qs << false;
    QTest::newRow("sharp s and capital sharp s") << u"ß"_qs << u"ẞ"_qs << true;
    QTest::newRow("Kelvin sign") << u"\u212A"_qs << u"k"_qs << true;
    QTest::newRow("dotted capital I") << u"İ"_qs << u"i"_qs << false;
    QTest::newRow("Deseret") << kDeseretCapitalLongI << kDeseretSmallLongI << true;
    QTest::newRow("emoji differing in the low half") << kGrinning << kBeaming << false;
    // Both strings have two units and begin with the same high half; they differ because one is a
    // lone half and a letter, the other a single character.
    QTest::newRow("lone surrogate and a pair")
        << QString(kLoneHigh + u"x"_qs) << kGrinning << false;
    QTest::newRow("lone surrogate itself") << kLoneHigh << kLoneHigh << true;
    QTest::newRow("both empty") << QString() << u""_qs << true;
    QTest::newRow("one empty") << u"a"_qs << QString() << false;
    QTest::newRow("prefix") << u"ab"_qs << u"ABC"_qs << false;
}

void TextSearchTest::equalsIgnoringCase() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, expected);
    QCOMPARE(TextSearch::equalsIgnoringCase(a, b), expected);
    // The comparison must not depend on which string comes first, so each row is checked both ways
    // round.
    QCOMPARE(TextSearch::equalsIgnoringCase(b, a), expected);
}

// The seeds are fixed, so a run can be repeated exactly. The cases of a row are drawn one after
// another from one generator; to see case 812 again, the ones before it must be drawn too.
void TextSearchTest::randomCases() {
    QTest::addColumn<QStringList>("alphabet");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("cases");

    // Few letters, so occurrences overlap often.
    QTest::newRow("letters") << QStringList{u"a"_qs, u"A"_qs, u"b"_qs, u"B"_qs} << quint32(20240611)
                             << 4000;
    // Pairs sharing a high half, case pairs outside the BMP, and lone halves that may join up.
    QTest::newRow("surrogates") << QStringList{u"a"_qs,
                                               u"A"_qs,
                                               kGrinning,
                                               kBeaming,
                                               kDeseretCapitalLongI,
                                               kDeseretSmallLongI,
                                               kLoneHigh,
                                               kLoneLow}
                                << quint32(7793) << 1500;
    // Overlapping letters with characters of two units between them.
    QTest::newRow("letters and emoji")
        << QStringList{u"a"_qs, u"A"_qs, u"b"_qs, kGrinning, kDeseretSmallLongI} << quint32(5081)
        << 4000;
}

void TextSearchTest::findPreviousAgreesWithStepping() {
    QFETCH(QStringList, alphabet);
    QFETCH(quint32, seed);
    QFETCH(int, cases);

    QRandomGenerator random(seed);
    for (int i = 0; i < cases; ++i) {
        const RandomCase c = randomCase(random, alphabet);
        // Runs two positions past the end, so the handling of a selection start outside the text
        // is compared as well.
        for (qsizetype selStart = 0; selStart <= c.text.size() + 2; ++selStart) {
            const qsizetype expected = steppingFindPrevious(c.text, c.needle, selStart);
            const qsizetype actual = TextSearch::findPrevious(stored(c.text), c.needle, selStart);
            if (actual != expected) {
                // The message carries seed, case number and both strings. QFAIL returns from the
                // test, so only the first mismatch of a row is reported.
                QFAIL(qPrintable(
                    u"%1, selStart %2: findPrevious %3, stepping %4"_qs.arg(caseMessage(seed, i, c))
                        .arg(selStart)
                        .arg(actual)
                        .arg(expected)));
            }
        }
    }
}

void TextSearchTest::searchesAgreeWithNaiveFolding() {
    QFETCH(QStringList, alphabet);
    QFETCH(quint32, seed);
    QFETCH(int, cases);

    QRandomGenerator random(seed);
    for (int i = 0; i < cases; ++i) {
        const RandomCase c = randomCase(random, alphabet);
        // Begins at -1 and ends one past the text to cover the clamping at both ends.
        for (qsizetype from = -1; from <= c.text.size() + 1; ++from) {
            const qsizetype expected = naiveIndexOf(c.text, c.needle, from);
            const qsizetype actual = TextSearch::indexOf(stored(c.text), c.needle, from);
            if (actual != expected) {
                QFAIL(
                    qPrintable(u"%1, from %2: indexOf %3, naive %4"_qs.arg(caseMessage(seed, i, c))
                                   .arg(from)
                                   .arg(actual)
                                   .arg(expected)));
            }
        }
        // Slices here may begin or end inside a pair. Unlike the searches, the comparison knows
        // nothing of the text around its strings, so the expected value comes from the folded
        // lists alone, without the splitsPair checks.
        for (qsizetype p = 0; p + c.needle.size() <= c.text.size(); ++p) {
            const QStringView slice = QStringView(c.text).mid(p, c.needle.size());
            const bool expected = foldedCodePoints(slice) == foldedCodePoints(c.needle);
            if (TextSearch::equalsIgnoringCase(slice, c.needle) != expected) {
                QFAIL(qPrintable(u"%1, slice at %2: equalsIgnoringCase should be %3"_qs
                                     .arg(caseMessage(seed, i, c))
                                     .arg(p)
                                     .arg(expected)));
            }
        }
    }
}

void TextSearchTest::replaceAllAgreesWithNaiveFolding() {
    QFETCH(QStringList, alphabet);
    QFETCH(quint32, seed);
    QFETCH(int, cases);

    QRandomGenerator random(seed);
    for (int i = 0; i < cases; ++i) {
        const RandomCase c = randomCase(random, alphabet);
        // The replacement holds the needle, so searching it again would show.
        const QString replacement = u"<"_qs + c.needle + u">"_qs;
        qsizetype expectedCount = 0;
        const QString expected = naiveReplaceAll(c.text, c.needle, replacement, &expectedCount);
        qsizetype count = -1;
        const QString actual =
            TextSearch::replaceAll(stored(c.text), c.needle, replacement, &count).toString();
        // The count is compared along with the text, so a replace that gives the right text but
        // reports the wrong number fails too.
        if (actual != expected || count != expectedCount) {
            QFAIL(qPrintable(u"%1: replaceAll gave %2 (%3), naive %4 (%5)"_qs
                                 .arg(caseMessage(seed, i, c), describe(actual))
                                 .arg(count)
                                 .arg(describe(expected))
                                 .arg(expectedCount)));
        }
    }
}

void TextSearchTest::storeAgreesWithReference_data() {
    QTest::addColumn<QStringList>("alphabet");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("cases");
    QTest::addColumn<bool>("longTexts");  // of default leaves, where the wide scans run

    // Characters whose folds leave Latin-1 or enter it: µ→μ, ÿ↔Ÿ, ſ→s, Kelvin→k, Angstrom→å,
    // ẞ→ß, and the final sigma; ASCII runs between them make narrow leaves.
    QTest::newRow("case-folding specials")
        << QStringList{u"s"_qs,      u"S"_qs,      u"k"_qs,      u"K"_qs,      u"\u00B5"_qs,
                       u"\u03BC"_qs, u"\u039C"_qs, u"\u00FF"_qs, u"\u0178"_qs, u"\u017F"_qs,
                       u"\u212A"_qs, u"\u212B"_qs, u"\u00E5"_qs, u"\u00C5"_qs, u"\u1E9E"_qs,
                       u"\u00DF"_qs, u"\u03C3"_qs, u"\u03C2"_qs, u"\u03A3"_qs, u"the "_qs}
        << quint32(31337) << 3000 << false;
    QTest::newRow("surrogates across leaves") << QStringList{u"a"_qs,
                                                             u"A"_qs,
                                                             kGrinning,
                                                             kBeaming,
                                                             kDeseretCapitalLongI,
                                                             kDeseretSmallLongI,
                                                             kLoneHigh,
                                                             kLoneLow,
                                                             u"\u00E9"_qs}
                                              << quint32(4242) << 3000 << false;
    QTest::newRow("letters") << QStringList{u"a"_qs, u"A"_qs, u"b"_qs, u"\u00C4"_qs, u"\u00E4"_qs}
                             << quint32(99) << 3000 << false;
    // Mostly Latin-1, so most leaves are narrow; now and then a character beyond it.
    QStringList words;
    // Makes 360 ordinary entries against the four specials added after the loop, so about one draw
    // in 91 leaves Latin-1.
    for (int k = 0; k < 60; ++k) {
        words << u"the "_qs << u"The "_qs << u"tHe"_qs << u"e"_qs << u"s"_qs << u"\u00FF"_qs;
    }
    words << u"\u017F"_qs << u"\u0178"_qs << kGrinning << u"\u212A"_qs;
    // Far fewer cases than the rows above, since each text is made of 401 random pieces and comes
    // to roughly 19000 units.
    QTest::newRow("long texts of words and specials") << words << quint32(2718) << 150 << true;
    // Wide leaves: Greek and Cyrillic words with their case pairs, and some ASCII.
    QStringList wide;
    // Makes 240 entries against the three added below, so the emoji and the two forms of sharp s
    // are rare among the words.
    for (int k = 0; k < 40; ++k) {
        wide << u"\u03C3\u03BF\u03C6\u03CC\u03C2 "_qs << u"\u03A3\u039F\u03A6\u038C\u03A3"_qs
             << u"\u043C\u0438\u0440 "_qs << u"\u041C\u0418\u0420"_qs << u"\u03C2"_qs << u"e "_qs;
    }
    wide << kGrinning << u"\u1E9E"_qs << u"\u00DF"_qs;
    QTest::newRow("long texts of wide words") << wide << quint32(1618) << 150 << true;
}

void TextSearchTest::storeAgreesWithReference() {
    QFETCH(QStringList, alphabet);
    QFETCH(quint32, seed);
    QFETCH(int, cases);

    // The limits are global and are changed for each short case. The guard puts them back on every
    // way out, including the early returns on failure; otherwise later tests would build their
    // texts with tiny leaves.
    const store::detail::Limits saved = store::detail::limits;
    const auto restore = qScopeGuard([&] { store::detail::limits = saved; });
    QFETCH(bool, longTexts);

    QRandomGenerator random(seed);
    for (int i = 0; i < cases; ++i) {
        RandomCase c = randomCase(random, alphabet);
        if (longTexts) {
            // Only the text of each further case is kept. The needle is still the one drawn with
            // the first piece, so it may occur many times or not at all.
            for (int k = 0; k < 400; ++k) {
                c.text += randomCase(random, alphabet).text;
            }
        } else {
            // Leaves of a few units, built from pieces of random size: seams fall anywhere.
            store::detail::limits = {4, 2, 2 + random.bounded(9), 1 + random.bounded(4)};
        }
        store::TextBuilder builder;
        // A piece may end between the halves of a pair, so the builder gets characters split over
        // two calls. The last piece is cut by mid, while at runs past the size and ends the loop.
        for (qsizetype at = 0; at < c.text.size();) {
            const qsizetype piece = longTexts ? 1 + random.bounded(3000) : 1 + random.bounded(5);
            builder.append(QStringView(c.text).mid(at, piece));
            at += piece;
        }
        const store::Text text = builder.finish();
        // Holds a view of c.text, which must not change from here on.
        const Reference reference(c.text, c.needle);
        // QFAIL returns from the function it stands in, here only the lambda. The callers
        // therefore write return fail(...), without which the test would carry on after a
        // mismatch.
        const auto fail = [&](const QString& what, qsizetype at, qsizetype got,
                              qsizetype expected) {
            QFAIL(qPrintable(u"%1: %2(%3) gave %4 over the store, %5 by the reference"_qs
                                 .arg(caseMessage(seed, i, c), what)
                                 .arg(at)
                                 .arg(got)
                                 .arg(expected)));
        };
        // Short texts are tried at every position. Long ones are sampled at about 40 places, since
        // the reference searches the whole string each time.
        const qsizetype step = longTexts ? 1 + c.text.size() / 40 : 1;
        for (qsizetype at = -1; at <= c.text.size() + 2; at += step) {
            const qsizetype next = reference.indexOf(at);
            if (TextSearch::indexOf(text, c.needle, at) != next) {
                return fail(u"indexOf"_qs, at, TextSearch::indexOf(text, c.needle, at), next);
            }
            // For the start at -1 the reference gives -1, and the store's search has to agree.
            const qsizetype previous = reference.findPrevious(at);
            if (TextSearch::findPrevious(text, c.needle, at) != previous) {
                return fail(u"findPrevious"_qs, at, TextSearch::findPrevious(text, c.needle, at),
                            previous);
            }
            // Drawn inside the loop from the same generator, so changing the range or step of the
            // loop also changes the cases that follow. Lengths of 0 to 3 let a selection end
            // inside a pair or past the end of the text.
            const qsizetype length = random.bounded(4);
            const qsizetype found = reference.findNext(at, length);
            if (TextSearch::findNext(text, c.needle, at, length) != found) {
                return fail(u"findNext"_qs, at, TextSearch::findNext(text, c.needle, at, length),
                            found);
            }
        }
        const QString replacement = u"<"_qs + c.needle + u">"_qs;
        qsizetype expectedCount = 0;
        const QString expected = reference.replaceAll(replacement, &expectedCount);
        qsizetype count = -1;
        // In the short rows the tiny limits are still in force, so the new text is built under
        // them too.
        const store::Text replaced = TextSearch::replaceAll(text, c.needle, replacement, &count);
        if (replaced.toString() != expected || count != expectedCount) {
            QFAIL(qPrintable(u"%1: replaceAll gave %2 (%3) over the store, %4 (%5)"_qs
                                 .arg(caseMessage(seed, i, c), describe(replaced.toString()))
                                 .arg(count)
                                 .arg(describe(expected))
                                 .arg(expectedCount)));
        }
        // With nothing replaced, the result must be the old tree itself and not a rebuilt one with
        // the same characters.
        QVERIFY(count > 0 || replaced.sharesRootWith(text));
    }
}

// No application object is needed, as the tests use neither an event loop nor windows. The moc
// output is included below because the class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_APPLESS_MAIN(TextSearchTest)
#include "tst_textsearch.moc"
