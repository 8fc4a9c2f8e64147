// SPDX-License-Identifier: GPL-3.0-or-later
// The row cache run beside a model: after each of a seeded random sequence of edits, jumps and
// scrolls, the rows it keeps must be rows of the whole text wrapped from scratch, one after
// another, and the top row must still show the text it showed before an edit. This is what
// the cache's convergence rule promises: re-wrapping stops early, yet no row is left stale.
#include <QRandomGenerator>
#include <QtTest>
#include <optional>

#include "support/Shrink.h"
#include "textview/RowCache.h"
#include "textview/RowWrapper.h"

using textview::Row;
using textview::RowCache;
using textview::RowWrapper;

namespace {

struct Step {
    enum Kind { Edit, Jump, Scroll } kind = Edit;
    // Taken modulo the text's length when the step runs, so any subsequence still runs.
    quint32 position = 0;
    // An edit a few units into the top row, as typing at the caret a jump left there, or into
    // the first kept row, which may begin inside a line too.
    enum Anchor { Anywhere, TopRow, FirstRow } anchor = Anywhere;
    quint32 removed = 0;
    QString inserted;
    int rows = 0;
};

constexpr quint32 kRowReach = 6;

struct Failure {
    int step = 0;
    QString message;
};

QString placeOf(const Step& step) {
    const quint32 into = step.position % kRowReach;
    switch (step.anchor) {
        case Step::TopRow:
            return QStringLiteral("the top row's start + %1").arg(into);
        case Step::FirstRow:
            return QStringLiteral("the first kept row's start + %1").arg(into);
        case Step::Anywhere:
            break;
    }
    return QString::number(step.position);
}

QString describe(const Step& step) {
    switch (step.kind) {
        case Step::Edit:
            return QStringLiteral("edit at %1: remove %2, insert \"%3\"")
                .arg(placeOf(step))
                .arg(step.removed)
                .arg(QString(step.inserted).replace(u'\n', QStringLiteral("\\n")));
        case Step::Jump:
            return QStringLiteral("bring the row of %1 to the top").arg(step.position);
        case Step::Scroll:
            return QStringLiteral("scroll %1 rows").arg(step.rows);
    }
    return QString();
}

class Generator {
public:
    Generator(quint32 seed, const QString& alphabet) : m_random(seed), m_alphabet(alphabet) {}

    std::vector<Step> steps(int count) {
        std::vector<Step> steps;
        for (int i = 0; i < count; ++i) {
            Step step;
            const int kind = m_random.bounded(10);
            step.position = m_random.generate();
            if (kind < 7 || i < 10) {
                // Mostly typing and deleting a few units; now and then a pasted block.
                const bool block = m_random.bounded(8) == 0;
                const int anchor = m_random.bounded(6);
                step.anchor = anchor == 0   ? Step::TopRow
                              : anchor == 1 ? Step::FirstRow
                                            : Step::Anywhere;
                step.removed = m_random.bounded(block ? 120 : 4);
                step.inserted = words(block ? 1 + m_random.bounded(30) : m_random.bounded(3));
            } else if (kind < 9) {
                step.kind = Step::Jump;
            } else {
                step.kind = Step::Scroll;
                step.rows = m_random.bounded(-12, 13);
            }
            steps.push_back(step);
        }
        return steps;
    }

private:
    QString words(int count) {
        QString s;
        for (int w = 0; w < count; ++w) {
            // Now and then a word longer than a row, which breaks between its graphemes.
            const int length =
                m_random.bounded(12) == 0 ? 30 + m_random.bounded(40) : 1 + m_random.bounded(9);
            for (int i = 0; i < length; ++i) {
                s += m_alphabet.at(m_random.bounded(int(m_alphabet.size())));
            }
            const int gap = m_random.bounded(10);
            s += gap == 0   ? QStringLiteral("\n")
                 : gap == 1 ? QStringLiteral("  ")
                            : QStringLiteral(" ");
        }
        return s;
    }

    QRandomGenerator m_random;
    QString m_alphabet;
};

// A line runs right to left when its first letter is a Hebrew one.
Qt::LayoutDirection modelDirection(const QString& text, qsizetype lineStart) {
    for (qsizetype i = lineStart; i < text.size() && text.at(i) != u'\n'; ++i) {
        const QChar c = text.at(i);
        if (c.isLetter()) {
            return c.unicode() >= 0x05d0 && c.unicode() <= 0x05ea ? Qt::RightToLeft
                                                                  : Qt::LeftToRight;
        }
    }
    return Qt::LeftToRight;
}

// The whole text wrapped from its start, each line in its own direction.
std::vector<Row> wrapWhole(const RowWrapper& wrapper, const QString& model,
                           const store::Text& text) {
    std::vector<Row> rows;
    qsizetype start = 0;
    qsizetype lineStart = 0;
    while (true) {
        const Row row = wrapper.wrap(text, start, modelDirection(model, lineStart));
        rows.push_back(row);
        if (row.end == text.length()) {
            return rows;
        }
        if (row.endsLine()) {
            lineStart = row.next;
        }
        start = row.next;
    }
}

QString describe(const Row& row) {
    return QStringLiteral("[%1, %2) next %3").arg(row.start).arg(row.end).arg(row.next);
}

const textview::ScreenRows kScreen{4, 5};

class Runner {
public:
    Runner(const QFont& font, qreal width, const RowCache::Limits& limits) {
        m_wrapper.setFont(font);
        m_wrapper.setWidth(width);
        m_cache.setLimits(limits);
        m_cache.rebuild();
        m_cache.settle(kScreen);
    }

    std::optional<Failure> run(const std::vector<Step>& steps) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (std::optional<QString> message = apply(steps[i])) {
                return Failure{int(i), *message};
            }
            if (std::optional<QString> message = check()) {
                return Failure{int(i), *message};
            }
        }
        return std::nullopt;
    }

private:
    std::optional<QString> apply(const Step& step) {
        const qsizetype length = m_text.length();
        const qsizetype anchor =
            step.anchor == Step::TopRow ? m_cache.topRowStart() : m_cache.front().start;
        const qsizetype position = step.anchor == Step::Anywhere
                                       ? qsizetype(step.position % quint32(length + 1))
                                       : qMin(length, anchor + step.position % kRowReach);
        switch (step.kind) {
            case Step::Edit: {
                const qsizetype removed = qMin<qsizetype>(step.removed, length - position);
                const qsizetype oldTop = m_cache.topRowStart();
                m_text = m_text.replaced(position, removed, QStringView(step.inserted));
                m_model.replace(position, removed, step.inserted);
                m_cache.forgetDirection();
                const store::Edit edit{position, removed, step.inserted.size()};
                m_cache.applyEdit(edit, kScreen.visible);
                const qsizetype top = edit.offsetAfterEdit(oldTop);
                if (!m_cache.row(m_cache.top()).contains(top, m_text.length())) {
                    return QStringLiteral("the top row %1 does not hold %2, where the top went")
                        .arg(describe(m_cache.row(m_cache.top())))
                        .arg(top);
                }
                break;
            }
            case Step::Jump:
                m_cache.setTop(m_cache.ensureRowOf(position, kScreen.visible));
                break;
            case Step::Scroll:
                m_cache.scrollRows(step.rows);
                break;
        }
        m_cache.settle(kScreen);
        return std::nullopt;
    }

    std::optional<QString> check() const {
        // Every kept row is a row of the whole wrap, the first one too when it starts inside
        // a line: an edit on it can pull a word back onto the row above.
        const std::vector<Row> whole = wrapWhole(m_wrapper, m_model, m_text);
        const qsizetype first = m_cache.row(0).start;
        auto at =
            std::lower_bound(whole.begin(), whole.end(), first,
                             [](const Row& row, qsizetype start) { return row.start < start; });
        if (at == whole.end() || at->start != first) {
            return QStringLiteral("the first kept row %1 starts where no row starts")
                .arg(describe(m_cache.row(0)));
        }
        const std::size_t offset = std::size_t(at - whole.begin());
        for (int i = 0; i < m_cache.size(); ++i) {
            const Row& kept = m_cache.row(i);
            if (offset + i >= whole.size()) {
                return QStringLiteral("kept row %1 %2 is past the text's last row")
                    .arg(i)
                    .arg(describe(kept));
            }
            const Row& fresh = whole[offset + i];
            if (kept.start != fresh.start || kept.end != fresh.end || kept.next != fresh.next) {
                return QStringLiteral("kept row %1 is %2, wrapped from scratch %3")
                    .arg(i)
                    .arg(describe(kept))
                    .arg(describe(fresh));
            }
        }
        const int top = m_cache.top();
        if (top < 0 || top >= m_cache.size()) {
            return QStringLiteral("top row %1 of %2 kept").arg(top).arg(m_cache.size());
        }
        // The rows below the top fill the screen unless the text ends first.
        const int shown = m_cache.size() - top;
        if (shown <= kScreen.visible && !m_cache.isLastRow(m_cache.back())) {
            return QStringLiteral("only %1 rows from the top are kept").arg(shown);
        }
        if (m_cache.coversWholeText() && m_cache.size() != int(whole.size())) {
            return QStringLiteral("%1 rows kept of %2").arg(m_cache.size()).arg(whole.size());
        }
        return std::nullopt;
    }

    store::Text m_text;
    QString m_model;
    RowWrapper m_wrapper;
    RowCache m_cache{m_text, m_wrapper};
};

}  // namespace

class TextViewRowsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowsMatchWrappingFromScratch_data();
    void rowsMatchWrappingFromScratch();
    void editPullsWordOntoRowAbove_data();
    void editPullsWordOntoRowAbove();
    void lineDirectionFromFirstStrongCharacter_data();
    void lineDirectionFromFirstStrongCharacter();
};

void TextViewRowsTest::rowsMatchWrappingFromScratch_data() {
    QTest::addColumn<bool>("windowed");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<QString>("alphabet");
    QTest::addColumn<quint32>("seed");
    const QString latin = QStringLiteral("abcdefghijklmnopqrstuvwxyzWM.,");
    // Lines of either direction, so an edit can turn a line's first letter around.
    const QString mixed = QStringLiteral("abcdefgh") + QString::fromUtf8("אבגדהוזחטי");
    // Wider rows reach past the first word of a row, where an edit leaves the row above alone.
    struct Run {
        bool windowed;
        qreal width;
        const char* kept;
    };
    for (const Run& run : {Run{false, 180, "whole text"}, Run{true, 180, "rows around the top"},
                           Run{true, 400, "rows around the top, wide"}}) {
        for (quint32 seed : {1u, 20261221u, 0xBADC0DEu}) {
            QTest::addRow("%s, latin, seed %u", run.kept, seed)
                << run.windowed << run.width << latin << seed;
            QTest::addRow("%s, both directions, seed %u", run.kept, seed)
                << run.windowed << run.width << mixed << seed;
        }
    }
}

void TextViewRowsTest::rowsMatchWrappingFromScratch() {
    QFETCH(bool, windowed);
    QFETCH(qreal, width);
    QFETCH(QString, alphabet);
    QFETCH(quint32, seed);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(11);
    RowCache::Limits limits;
    if (windowed) {
        // Every text is large and few rows are kept, so rows are trimmed, re-found above the
        // top and left unwrapped below the screen. Lines stay short enough to be wrapped from
        // their start, which is what makes every kept row exact.
        limits.wholeText = 64;
        limits.keptRows = 6;
    }
    auto run = [&](const std::vector<Step>& steps) {
        return Runner(font, width, limits).run(steps);
    };
    const std::vector<Step> steps = Generator(seed, alphabet).steps(200);
    std::optional<Failure> failure = run(steps);
    if (!failure) {
        return;
    }
    QFAIL(qPrintable(shrunkFailure(QStringLiteral("seed %1").arg(seed), steps, *failure, run,
                                   [](const Step& step) { return describe(step); })));
}

void TextViewRowsTest::editPullsWordOntoRowAbove_data() {
    QTest::addColumn<qsizetype>("nearLine");
    QTest::addColumn<bool>("firstKept");
    QTest::addRow("top row, line wrapped from its start") << qsizetype(16384) << false;
    QTest::addRow("top row, long line wrapped from a word start") << qsizetype(256) << false;
    QTest::addRow("first kept row, line wrapped from its start") << qsizetype(16384) << true;
    QTest::addRow("first kept row, long line wrapped from a word start") << qsizetype(256) << true;
}

// A jump to the middle of one line keeps rows from the one above the top row; shortening a
// row's first word to a letter moves it onto the row above. For the top row that row is kept;
// for the first kept row it must be wrapped again, on a long line only a bounded stretch above
// the edit, not the line from its start.
void TextViewRowsTest::editPullsWordOntoRowAbove() {
    QFETCH(qsizetype, nearLine);
    QFETCH(bool, firstKept);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(11);
    RowWrapper wrapper;
    wrapper.setFont(font);
    wrapper.setWidth(180);
    // One word over and over, so every row holds the same words wherever the wrap began; its
    // length is one that leaves room for a letter at a row's end.
    QString word;
    for (int length = 3; length < 12 && word.isEmpty(); ++length) {
        const QString line = QString(length, u'n') + u' ';
        const qsizetype full = wrapper.wrap(store::Text::fromString(line.repeated(40)), 0).end;
        const QString withLetter = line.repeated(40).left(full) + QStringLiteral("n ") + line;
        if (wrapper.wrap(store::Text::fromString(withLetter), 0).end > full) {
            word = line;
        }
    }
    QVERIFY(!word.isEmpty());
    QString model = word.repeated(3000 / word.size());
    store::Text text = store::Text::fromString(model);
    RowCache cache(text, wrapper);
    RowCache::Limits limits;
    limits.wholeText = 64;
    limits.keptRows = 6;
    limits.nearLine = nearLine;
    limits.backStep = 128;
    cache.setLimits(limits);
    cache.rebuild();
    cache.settle(kScreen);
    cache.setTop(cache.ensureRowOf(model.size() / 2, kScreen.visible));
    cache.settle(kScreen);
    QCOMPARE(cache.top(), 1);
    const qsizetype front = cache.front().start;
    const qsizetype top = firstKept ? front : cache.row(1).start;
    const qsizetype removed = word.size() - 2;
    QVERIFY(front > 0 && model.at(front - 1) == u' ');

    text = text.replaced(top + 1, removed, QStringView());
    model.remove(top + 1, removed);
    cache.forgetDirection();
    cache.applyEdit({top + 1, removed, 0}, kScreen.visible);

    // The letter left of the word now ends the row above.
    const int at = cache.indexOf(top);
    QVERIFY(at >= 0);
    QVERIFY2(cache.row(at).start < top, qPrintable(describe(cache.row(at))));
    for (int i = 0; i + 1 < cache.size(); ++i) {
        QCOMPARE(cache.row(i).next, cache.row(i + 1).start);
    }
    if (!firstKept) {
        QCOMPARE(cache.front().start, front);
    }
    if (nearLine < model.size()) {
        QVERIFY2(top - cache.front().start <= 2 * limits.backStep,
                 qPrintable(describe(cache.front())));
        return;
    }
    const std::vector<Row> whole = wrapWhole(wrapper, model, text);
    for (int i = 0; i < cache.size(); ++i) {
        const Row& kept = cache.row(i);
        auto fresh = std::find_if(whole.begin(), whole.end(),
                                  [&](const Row& row) { return row.start == kept.start; });
        QVERIFY2(fresh != whole.end() && fresh->end == kept.end && fresh->next == kept.next,
                 qPrintable(describe(kept)));
    }
}

void TextViewRowsTest::lineDirectionFromFirstStrongCharacter_data() {
    QTest::addColumn<QString>("line");
    QTest::newRow("emoji before hebrew") << QString::fromUtf8("😀 שלום עולם");
    QTest::newRow("emoji before arabic") << QString::fromUtf8("😀😃 مرحبا بالعالم");
    QTest::newRow("flag before hebrew") << QString::fromUtf8("🇮🇱 שלום abc");
    QTest::newRow("phoenician, beyond the BMP") << QString::fromUtf8("𐤀𐤁𐤂 abc");
    QTest::newRow("adlam, beyond the BMP") << QString::fromUtf8("𞤀𞤁𞤂 abc");
    QTest::newRow("bold latin beyond the BMP before hebrew") << QString::fromUtf8("𝐀𝐁 שלום");
    QTest::newRow("hebrew inside an isolate, latin after")
        << QString::fromUtf8("\u2067שלום\u2069 abc");
    QTest::newRow("latin inside a first-strong isolate, hebrew after")
        << QString::fromUtf8("\u2068abc\u2069 שלום");
    QTest::newRow("isolate never closed") << QString::fromUtf8("\u2066abc שלום");
    QTest::newRow("digits and emoji only") << QString::fromUtf8("123 😀 456");
}

// A line's direction is its first strong character's, read by code point and skipping
// isolates, as Qt finds a paragraph's; each line of the text on its own.
void TextViewRowsTest::lineDirectionFromFirstStrongCharacter() {
    QFETCH(QString, line);
    RowWrapper wrapper;
    for (const QString& before :
         {QString(), QStringLiteral("abc\n"), QString::fromUtf8("שלום\n")}) {
        const QString model = before + line + QStringLiteral("\nabc");
        const store::Text text = store::Text::fromString(model);
        RowCache cache(text, wrapper);
        const Qt::LayoutDirection expected =
            line.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        for (const qsizetype at : {before.size(), before.size() + line.size()}) {
            QVERIFY2(cache.lineDirection(at) == expected,
                     qPrintable(QStringLiteral("after \"%1\", at %2").arg(before).arg(at)));
        }
    }
}

QTEST_MAIN(TextViewRowsTest)
#include "tst_textview_rows.moc"
