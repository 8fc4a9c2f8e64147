// SPDX-License-Identifier: GPL-3.0-or-later
// The text store run side by side with a plain QString: a seeded random sequence of edits,
// whole sets and kept snapshots goes to both, and after every step they must agree on every
// query, and the tree must keep its shape.
#include <QRandomGenerator>
#include <QTest>
#include <functional>
#include <new>
#include <optional>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "store/Document.h"
#include "store/Node.h"
#include "store/Text.h"
#include "store/TextBuilder.h"
#include "support/MixedLineEnds.h"
#include "support/Shrink.h"

namespace {

using store::Text;

struct Step {
    enum class Op {
        Replace,      // replaced(offset, removed, text) with a string
        ReplaceText,  // the same with a Text built in pieces
        SetWhole,     // a new text from the builder, in pieces of `removed` units
        Slice,        // the current text becomes a slice of itself
        Keep,         // the current text is kept as a snapshot
        Restore,      // snapshot number `offset` becomes current again
    };
    Op op = Op::Replace;
    quint32 offset = 0;  // taken modulo what is valid when the step runs
    quint32 removed = 0;
    QString text;
};

// Long texts are cut: a report shows where they differ, not all of them.
QString quoted(const QString& text) {
    QString result = QStringLiteral("\"");
    for (QChar ch : text.left(40)) {
        if (ch.unicode() >= 0x20 && ch.unicode() < 0x7f && ch != u'"' && ch != u'\\') {
            result += ch;
        } else {
            result += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    result += QLatin1Char('"');
    if (text.size() > 40) {
        result += QStringLiteral("... (%1 units)").arg(text.size());
    }
    return result;
}

QString describe(const Step& step) {
    switch (step.op) {
        case Step::Op::Replace:
            return QStringLiteral("replace(%1, %2, %3)")
                .arg(step.offset)
                .arg(step.removed)
                .arg(quoted(step.text));
        case Step::Op::ReplaceText:
            return QStringLiteral("replace(%1, %2, Text %3)")
                .arg(step.offset)
                .arg(step.removed)
                .arg(quoted(step.text));
        case Step::Op::SetWhole:
            return QStringLiteral("set %1 in pieces of %2")
                .arg(quoted(step.text))
                .arg(step.removed);
        case Step::Op::Slice:
            return QStringLiteral("slice(%1, %2)").arg(step.offset).arg(step.removed);
        case Step::Op::Keep:
            return QStringLiteral("keep");
        case Step::Op::Restore:
            return QStringLiteral("restore %1").arg(step.offset);
    }
    return QString();
}

// Texts with every kind of unit, in runs long enough to cross the narrow-run and leaf limits.
class Generator {
public:
    Generator(quint32 seed, qsizetype scale) : m_random(seed), m_scale(scale) {}

    QString text(qsizetype maxLength) {
        QString s;
        const qsizetype length = m_random.bounded(int(maxLength) + 1);
        while (s.size() < length) {
            const int run = 1 + m_random.bounded(m_random.bounded(4) == 0 ? int(m_scale) : 8);
            const int kind = m_random.bounded(7);
            for (int i = 0; i < run && s.size() < length; ++i) {
                switch (kind) {
                    case 0:
                        s += QLatin1Char(char('a' + m_random.bounded(26)));
                        break;
                    case 1:
                        s += QLatin1Char('\n');
                        break;
                    case 2:
                        s += QChar(char16_t(0x80 + m_random.bounded(0x80)));  // é, ÿ ...
                        break;
                    case 3:
                        s += QChar(char16_t(0x100 + m_random.bounded(0x200)));  // just past 255
                        break;
                    case 4:
                        s += QChar(char16_t(0x4e00 + m_random.bounded(0x100)));
                        break;
                    case 5:
                        s += QString::fromUcs4(U"\U0001F600");  // a surrogate pair
                        break;
                    default:
                        s += m_random.bounded(2) ? QStringLiteral("ab\ncd") : QStringLiteral("x");
                        break;
                }
            }
        }
        return s;
    }

    std::vector<Step> steps(int count) {
        std::vector<Step> result;
        for (int i = 0; i < count; ++i) {
            Step step;
            const int pick = m_random.bounded(100);
            step.offset = m_random.generate();
            if (pick < 55) {
                step.op = Step::Op::Replace;
                step.removed = m_random.bounded(4) == 0 ? m_random.bounded(int(m_scale) * 4)
                                                        : m_random.bounded(3);
                step.text = text(m_random.bounded(3) == 0 ? m_scale * 2 : 4);
            } else if (pick < 70) {
                step.op = Step::Op::ReplaceText;
                step.removed = m_random.bounded(int(m_scale) * 8);
                step.text = text(m_scale * 16);
            } else if (pick < 76) {
                step.op = Step::Op::SetWhole;
                step.removed = 1 + m_random.bounded(int(m_scale) * 2);
                step.text = text(m_scale * 64);
            } else if (pick < 82) {
                step.op = Step::Op::Slice;
                step.removed = m_random.generate();
            } else if (pick < 94) {
                step.op = Step::Op::Keep;
            } else {
                step.op = Step::Op::Restore;
            }
            result.push_back(step);
        }
        return result;
    }

private:
    QRandomGenerator m_random;
    qsizetype m_scale;
};

struct Failure {
    int step = 0;
    QString message;
};

Text built(const QString& s, qsizetype piece) {
    // Narrow pieces go in as Latin-1 bytes, others as UTF-16, so both paths meet at seams.
    store::TextBuilder builder;
    for (qsizetype at = 0; at < s.size(); at += piece) {
        const QStringView part = QStringView(s).mid(at, piece);
        const bool narrow =
            std::all_of(part.begin(), part.end(), [](QChar c) { return c.unicode() < 256; });
        if (narrow) {
            const QByteArray bytes = part.toLatin1();
            builder.appendLatin1(bytes.constData(), bytes.size());
        } else {
            builder.append(part);
        }
    }
    return builder.finish();
}

class Runner {
public:
    explicit Runner(quint32 seed) : m_random(seed ^ 0x9e3779b9u) {}

    std::optional<Failure> run(const std::vector<Step>& steps) {
        for (int i = 0; i < int(steps.size()); ++i) {
            apply(steps[size_t(i)]);
            if (std::optional<QString> fault = check()) {
                return Failure{i, *fault};
            }
        }
        for (size_t i = 0; i < m_kept.size(); ++i) {
            if (m_kept[i].first.toString() != m_kept[i].second) {
                return Failure{int(steps.size()) - 1,
                               QStringLiteral("snapshot %1 changed by later edits").arg(i)};
            }
        }
        return std::nullopt;
    }

private:
    void apply(const Step& step) {
        const quint32 size = quint32(m_model.size());
        const qsizetype offset = qsizetype(step.offset % (size + 1));
        const qsizetype removed = qsizetype(step.removed % (size - quint32(offset) + 1));
        switch (step.op) {
            case Step::Op::Replace:
                m_text = m_text.replaced(offset, removed, step.text);
                m_model.replace(offset, removed, step.text);
                break;
            case Step::Op::ReplaceText: {
                // Built from a slice of the current text around the new piece, to share leaves.
                store::TextBuilder builder;
                builder.append(step.text.left(step.text.size() / 2));
                builder.append(m_text, offset, removed);
                builder.append(step.text.mid(step.text.size() / 2));
                const QString inserted = step.text.left(step.text.size() / 2) +
                                         m_model.mid(offset, removed) +
                                         step.text.mid(step.text.size() / 2);
                m_text = m_text.replaced(offset, removed, builder.finish());
                m_model.replace(offset, removed, inserted);
                break;
            }
            case Step::Op::SetWhole:
                m_text = built(step.text, qMax<qsizetype>(1, step.removed));
                m_model = step.text;
                break;
            case Step::Op::Slice:
                m_text = m_text.slice(offset, removed);
                m_model = m_model.mid(offset, removed);
                break;
            case Step::Op::Keep:
                m_kept.emplace_back(m_text, m_model);
                break;
            case Step::Op::Restore:
                if (!m_kept.empty()) {
                    const auto& kept = m_kept[step.offset % m_kept.size()];
                    m_text = kept.first;
                    m_model = kept.second;
                }
                break;
        }
    }

    qsizetype pick(qsizetype bound) { return qsizetype(m_random.bounded(quint32(bound) + 1)); }

    std::optional<QString> check() {
        const QString shape = m_text.checkTree();
        if (!shape.isEmpty()) {
            return QStringLiteral("tree shape: ") + shape;
        }
        const qsizetype n = m_model.size();
        if (m_text.length() != n) {
            return QStringLiteral("length %1, model %2").arg(m_text.length()).arg(n);
        }
        const QString whole = m_text.toString();
        if (whole != m_model) {
            qsizetype at = 0;
            while (whole.at(at) == m_model.at(at)) {
                ++at;
            }
            return QStringLiteral("text from %1: %2, model %3")
                .arg(at)
                .arg(quoted(whole.mid(at)), quoted(m_model.mid(at)));
        }
        for (int i = 0; i < 4 && n > 0; ++i) {
            const qsizetype at = pick(n - 1);
            if (m_text.at(at) != m_model.at(at).unicode()) {
                return QStringLiteral("at(%1)").arg(at);
            }
            const qsizetype from = pick(n);
            const qsizetype count = pick(n - from);
            if (m_text.mid(from, count) != m_model.mid(from, count)) {
                return QStringLiteral("mid(%1, %2)").arg(from).arg(count);
            }
        }
        if (std::optional<QString> fault = checkLines()) {
            return fault;
        }
        if (std::optional<QString> fault = checkSpans()) {
            return fault;
        }
        if (!m_kept.empty()) {
            const auto& kept = m_kept[size_t(m_random.bounded(quint32(m_kept.size())))];
            if (kept.first.toString() != kept.second) {
                return QStringLiteral("a snapshot changed");
            }
            if (std::optional<QString> fault = compare(kept.first, kept.second)) {
                return fault;
            }
        }
        return std::nullopt;
    }

    std::optional<QString> checkLines() {
        std::vector<qsizetype> starts{0};
        for (qsizetype i = 0; i < m_model.size(); ++i) {
            if (m_model.at(i) == u'\n') {
                starts.push_back(i + 1);
            }
        }
        const qsizetype lines = qsizetype(starts.size());
        if (m_text.lineCount() != lines) {
            return QStringLiteral("lineCount %1, model %2").arg(m_text.lineCount()).arg(lines);
        }
        if (m_text.lineStart(lines) != m_model.size()) {
            return QStringLiteral("lineStart(lineCount()) is not the length");
        }
        for (int i = 0; i < 4; ++i) {
            const qsizetype line = pick(lines - 1);
            if (m_text.lineStart(line) != starts[size_t(line)]) {
                return QStringLiteral("lineStart(%1) %2, model %3")
                    .arg(line)
                    .arg(m_text.lineStart(line))
                    .arg(starts[size_t(line)]);
            }
            const qsizetype offset = pick(m_model.size());
            const qsizetype expected =
                qsizetype(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) -
                1;
            if (m_text.lineOf(offset) != expected) {
                return QStringLiteral("lineOf(%1) %2, model %3")
                    .arg(offset)
                    .arg(m_text.lineOf(offset))
                    .arg(expected);
            }
        }
        return std::nullopt;
    }

    std::optional<QString> checkSpans() {
        const qsizetype from = pick(m_model.size());
        QString forward;
        store::Span span;
        Text::ForwardIterator ahead = m_text.spansFrom(from);
        while (ahead.next(span)) {
            if (span.offset != from + forward.size() || span.size <= 0 ||
                (span.latin1 == nullptr) == (span.utf16 == nullptr)) {
                return QStringLiteral("forward span at %1 from %2").arg(span.offset).arg(from);
            }
            for (qsizetype i = 0; i < span.size; ++i) {
                forward += QChar(span.at(i));
            }
        }
        if (forward != m_model.mid(from)) {
            return QStringLiteral("forward spans from %1").arg(from);
        }
        const qsizetype to = pick(m_model.size());
        QString backward;
        Text::BackwardIterator back = m_text.spansBefore(to);
        qsizetype end = to;
        while (back.next(span)) {
            if (span.offset + span.size != end || span.size <= 0) {
                return QStringLiteral("backward span at %1 before %2").arg(span.offset).arg(to);
            }
            QString part;
            for (qsizetype i = 0; i < span.size; ++i) {
                part += QChar(span.at(i));
            }
            backward.prepend(part);
            end = span.offset;
        }
        if (backward != m_model.left(to)) {
            return QStringLiteral("backward spans before %1").arg(to);
        }
        return std::nullopt;
    }

    std::optional<QString> compare(const Text& other, const QString& otherModel) {
        qsizetype prefix = 0;
        const qsizetype shorter = qMin(m_model.size(), otherModel.size());
        while (prefix < shorter && m_model.at(prefix) == otherModel.at(prefix)) {
            ++prefix;
        }
        if (store::commonPrefixLength(m_text, other) != prefix ||
            store::commonPrefixLength(other, m_text) != prefix) {
            return QStringLiteral("common prefix %1, model %2")
                .arg(store::commonPrefixLength(m_text, other))
                .arg(prefix);
        }
        const qsizetype limit = shorter - prefix;
        qsizetype suffix = 0;
        while (suffix < limit && m_model.at(m_model.size() - 1 - suffix) ==
                                     otherModel.at(otherModel.size() - 1 - suffix)) {
            ++suffix;
        }
        if (store::commonSuffixLength(m_text, other, limit) != suffix) {
            return QStringLiteral("common suffix %1, model %2")
                .arg(store::commonSuffixLength(m_text, other, limit))
                .arg(suffix);
        }
        if ((m_text == other) != (m_model == otherModel)) {
            return QStringLiteral("equality");
        }
        return std::nullopt;
    }

    QRandomGenerator m_random;
    Text m_text;
    QString m_model;
    std::vector<std::pair<Text, QString>> m_kept;
};

std::optional<Failure> run(quint32 seed, const std::vector<Step>& steps) {
    return Runner(seed).run(steps);
}

// Restores the store's node limits when a test that shrank them ends.
struct LimitsGuard {
    store::detail::Limits saved = store::detail::limits;
    ~LimitsGuard() { store::detail::limits = saved; }
};

}  // namespace

class StoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void randomSequences_data();
    void randomSequences();
    void memoryPerUnit_data();
    void memoryPerUnit();
    void commonEndsAroundAnEdit();
    void editArgumentsAreCut_data();
    void editArgumentsAreCut();
    void documentEditKeepsLineEnds_data();
    void documentEditKeepsLineEnds();
    void failedAllocationLeavesNothing_data();
    void failedAllocationLeavesNothing();
};

void StoreTest::randomSequences_data() {
    QTest::addColumn<bool>("small");
    QTest::addColumn<quint32>("seed");
    for (bool small : {true, false}) {
        for (quint32 seed : {1u, 20240611u, 0xC0FFEEu, 777u}) {
            QTest::addRow("%s nodes, seed %u", small ? "small" : "default", seed) << small << seed;
        }
    }
}

void StoreTest::randomSequences() {
    QFETCH(bool, small);
    QFETCH(quint32, seed);
    LimitsGuard guard;
    if (small) {
        // Leaves of 16 bytes and nodes of 2-4 children give deep trees from short texts.
        store::detail::limits = {4, 2, 16, 4};
    }
    const qsizetype scale = small ? 12 : 600;
    const std::vector<Step> steps = Generator(seed, scale).steps(small ? 3000 : 600);
    std::optional<Failure> failure = run(seed, steps);
    if (!failure) {
        return;
    }
    QFAIL(qPrintable(shrunkFailure(
        QStringLiteral("seed %1").arg(seed), steps, *failure,
        [&](const std::vector<Step>& s) { return run(seed, s); },
        [](const Step& step) { return describe(step); })));
}

// One unit beyond Latin-1 must not widen the stretch around it, and short narrow runs between
// wide text must not each cost a leaf.
void StoreTest::memoryPerUnit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("maxBytesPerUnit");
    const QString ascii = QString(200000, QLatin1Char('a'));
    QTest::newRow("ASCII") << ascii << 1.1;
    QTest::newRow("one CJK character in ASCII")
        << ascii + QChar(0x4e2d) + ascii + QChar(0x4e2d) + ascii << 1.1;
    QString alternating;
    while (alternating.size() < 400000) {
        alternating += QStringLiteral("\u4e2d") + QString(300, QLatin1Char('b'));
    }
    QTest::newRow("narrow runs just past the limit between CJK") << alternating << 1.4;
    QString shortRuns;
    while (shortRuns.size() < 400000) {
        shortRuns += QStringLiteral("\u4e2d\u6587 ab ");
    }
    QTest::newRow("CJK with short ASCII runs") << shortRuns << 2.2;
}

void StoreTest::memoryPerUnit() {
    QFETCH(QString, text);
    QFETCH(double, maxBytesPerUnit);
    const Text built = Text::fromString(text);
    QCOMPARE(built.toString(), text);
    QVERIFY2(
        built.memoryUsage() <= maxBytesPerUnit * double(text.size()),
        qPrintable(
            QStringLiteral("%1 bytes for %2 units").arg(built.memoryUsage()).arg(text.size())));
}

// The common ends of a text and its edited copy, which share all but one path.
void StoreTest::commonEndsAroundAnEdit() {
    QString big;
    for (int i = 0; big.size() < 3000000; ++i) {
        big += QStringLiteral("line %1 of the document\n").arg(i);
    }
    const Text before = Text::fromString(big);
    const qsizetype middle = big.size() / 2;
    const Text after = before.replaced(middle, 3, QStringLiteral("\u4e2dX"));
    QString edited = big;
    edited.replace(middle, 3, QStringLiteral("\u4e2dX"));
    QCOMPARE(after.toString(), edited);
    QVERIFY(after.checkTree().isEmpty());
    QCOMPARE(store::commonPrefixLength(before, after), middle);
    QCOMPARE(store::commonSuffixLength(before, after, edited.size() - middle),
             big.size() - middle - 3);
    QVERIFY(before != after);
    QVERIFY(Text(after) == after);
}

// Offsets and counts outside the text are cut to it, the same way with a string or a text.
void StoreTest::editArgumentsAreCut_data() {
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<qsizetype>("removed");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("inside") << qsizetype(2) << qsizetype(2) << QStringLiteral("XY")
                            << QStringLiteral("abXYef");
    QTest::newRow("offset before the start")
        << qsizetype(-3) << qsizetype(2) << QStringLiteral("X") << QStringLiteral("Xcdef");
    QTest::newRow("offset past the end")
        << qsizetype(10) << qsizetype(2) << QStringLiteral("X") << QStringLiteral("abcdefX");
    QTest::newRow("removal past the end")
        << qsizetype(4) << qsizetype(100) << QStringLiteral("X") << QStringLiteral("abcdX");
    QTest::newRow("negative removal")
        << qsizetype(3) << qsizetype(-2) << QStringLiteral("X") << QStringLiteral("abcXdef");
    QTest::newRow("the whole text")
        << qsizetype(0) << qsizetype(6) << QStringLiteral("\u4e2d") << QStringLiteral("\u4e2d");
    QTest::newRow("nothing removed past the end, nothing inserted")
        << qsizetype(9) << qsizetype(3) << QString() << QStringLiteral("abcdef");
}

void StoreTest::editArgumentsAreCut() {
    QFETCH(qsizetype, offset);
    QFETCH(qsizetype, removed);
    QFETCH(QString, inserted);
    QFETCH(QString, expected);
    const Text text = Text::fromString(QStringLiteral("abcdef"));
    const Text withString = text.replaced(offset, removed, inserted);
    const Text withText = text.replaced(offset, removed, Text::fromString(inserted));
    QCOMPARE(withString.toString(), expected);
    QCOMPARE(withText.toString(), expected);
    QVERIFY(withString.checkTree().isEmpty());
    QVERIFY(withText.checkTree().isEmpty());
    // An edit that changes nothing gives the same text back, not a copy.
    QCOMPARE(withString.sharesRootWith(text), expected == text.toString());
}

Q_DECLARE_METATYPE(store::LineEnd)

// An edit of a document: the lines whose break it removed leave the record, the breaks it
// inserts take the main form, every other line keeps its own end. Files are written as they
// would be saved.
void StoreTest::documentEditKeepsLineEnds_data() {
    using store::LineEnd;
    QTest::addColumn<QString>("file");
    QTest::addColumn<LineEnd>("main");
    QTest::addColumn<qsizetype>("offset");  // in the text, where every line end is one "\n"
    QTest::addColumn<qsizetype>("removed");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("typed inside a crlf line") << u"a\r\nb\rc\n"_qs << LineEnd::LF << qsizetype(0)
                                              << qsizetype(0) << u"x"_qs << u"xa\r\nb\rc\n"_qs;
    QTest::newRow("a break typed before a cr line moves it down")
        << u"a\nb\rc\n"_qs << LineEnd::LF << qsizetype(2) << qsizetype(0) << u"\n"_qs
        << u"a\n\nb\rc\n"_qs;
    QTest::newRow("a break typed at the end of a crlf line takes the main form")
        << u"a\r\nb\r\nc\r\n"_qs << LineEnd::LF << qsizetype(3) << qsizetype(0) << u"\n"_qs
        << u"a\r\nb\n\r\nc\r\n"_qs;
    QTest::newRow("a crlf break deleted: the joined line keeps the next one's end")
        << u"a\r\nb\rc"_qs << LineEnd::LF << qsizetype(1) << qsizetype(1) << QString()
        << u"ab\rc"_qs;
    QTest::newRow("across crlf and cr lines: the break after the edit stays")
        << u"a\r\nb\rc\r\nd\n"_qs << LineEnd::LF << qsizetype(1) << qsizetype(4) << QString()
        << u"a\r\nd\n"_qs;
    QTest::newRow("replaced across runs by new lines")
        << u"a\rb\rc\r\nd\r\n"_qs << LineEnd::CR << qsizetype(2) << qsizetype(3) << u"1\n2\n3"_qs
        << u"a\r1\r2\r3\r\nd\r\n"_qs;
    QTest::newRow("crlf file: a new line is crlf, a stray lf stays")
        << u"a\r\nb\nc\r\n"_qs << LineEnd::CRLF << qsizetype(0) << qsizetype(0) << u"x\n"_qs
        << u"x\r\na\r\nb\nc\r\n"_qs;
    QTest::newRow("the last break of a file without a final one")
        << u"a\rb"_qs << LineEnd::LF << qsizetype(1) << qsizetype(1) << u"-"_qs << u"a-b"_qs;
    QTest::newRow("offset and removal past the end are cut")
        << u"a\rb"_qs << LineEnd::LF << qsizetype(10) << qsizetype(5) << u"\nc"_qs << u"a\rb\nc"_qs;
    QTest::newRow("the whole text replaced") << u"a\r\nb\r"_qs << LineEnd::LF << qsizetype(0)
                                             << qsizetype(4) << u"x\ny"_qs << u"x\ny"_qs;
}

void StoreTest::documentEditKeepsLineEnds() {
    QFETCH(QString, file);
    QFETCH(store::LineEnd, main);
    QFETCH(qsizetype, offset);
    QFETCH(qsizetype, removed);
    QFETCH(QString, inserted);
    QFETCH(QString, expected);
    const store::Document document = documentOf(file, main);
    QCOMPARE(fileOf(document, main), file);
    const store::Document withString = document.replaced(offset, removed, inserted);
    const store::Document withText = document.replaced(offset, removed, Text::fromString(inserted));
    QCOMPARE(fileOf(withString, main), expected);
    QCOMPARE(fileOf(withText, main), expected);
    QVERIFY(withString == withText);
    QCOMPARE(fileOf(document, main), file);  // a value: the edit made a new one
    // With only the main form left nothing is recorded, as for a file read that way.
    QCOMPARE(withString.lineEnds().isEmpty(), documentOf(expected, main).lineEnds().isEmpty());
}

namespace {

// Mixed widths and breaks, long enough for several levels at the small limits.
QString mixedText(int lines) {
    QString s;
    for (int i = 0; i < lines; ++i) {
        s += QStringLiteral("line %1 caf\u00e9 ").arg(i);
        if (i % 3 == 0) {
            s += QStringLiteral("\u4e2d\u6587\U0001F600");
        }
        s += QLatin1Char('\n');
    }
    return s;
}

using Operation = std::function<Text(const Text&)>;

}  // namespace

Q_DECLARE_METATYPE(Operation)

// Every allocation an operation makes is made to fail in turn: the operation throws, the text
// it started from is untouched, and no node is left behind (the sanitizers' leak check sees
// them; a node released twice is a use after free there).
void StoreTest::failedAllocationLeavesNothing_data() {
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("expected");
    const QString model = mixedText(40);
    const QString wide = QStringLiteral("\u4e2d\u6587");
    auto replaced = [&](qsizetype at, qsizetype removed, const QString& inserted) {
        return QString(model).replace(at, removed, inserted);
    };
    QTest::newRow("typing splits a full leaf")
        << Operation([](const Text& t) { return t.replaced(7, 0, QStringLiteral("xy")); })
        << replaced(7, 0, QStringLiteral("xy"));
    QTest::newRow("a wide unit into a narrow leaf")
        << Operation([wide](const Text& t) { return t.replaced(30, 2, wide); })
        << replaced(30, 2, wide);
    QTest::newRow("a long string over many leaves")
        << Operation([model](const Text& t) { return t.replaced(20, 300, model.left(200)); })
        << replaced(20, 300, model.left(200));
    QTest::newRow("a text inserted into itself")
        << Operation([](const Text& t) { return t.replaced(100, 50, t); })
        << replaced(100, 50, model);
    QTest::newRow("a slice across levels")
        << Operation([](const Text& t) { return t.slice(13, 500); }) << model.mid(13, 500);
    QTest::newRow("a whole text from a string")
        << Operation([model](const Text&) { return Text::fromString(model); }) << model;
    QTest::newRow("a build that shares a stretch") << Operation([wide](const Text& t) {
        store::TextBuilder builder;
        builder.append(wide);
        builder.append(t, 5, 400);
        builder.appendLatin1("tail", 4);
        return builder.finish();
    }) << wide + model.mid(5, 400) + QStringLiteral("tail");
}

void StoreTest::failedAllocationLeavesNothing() {
    QFETCH(Operation, operation);
    QFETCH(QString, expected);
    LimitsGuard guard;
    store::detail::limits = {4, 2, 16, 4};
    const QString model = mixedText(40);
    const Text original = Text::fromString(model);
    int failures = 0;
    std::optional<Text> result;
    while (!result) {
        const int succeeding = failures;
        store::detail::allocationsBeforeFailure = succeeding;
        try {
            result = operation(original);
        } catch (const std::bad_alloc&) {
            ++failures;
        }
        store::detail::allocationsBeforeFailure = -1;
        QCOMPARE(original.toString(), model);
        QVERIFY(original.checkTree().isEmpty());
#if defined(__SANITIZE_ADDRESS__)
        QVERIFY2(__lsan_do_recoverable_leak_check() == 0,
                 qPrintable(QStringLiteral("a leak with allocation %1 failing").arg(succeeding)));
#endif
    }
    QVERIFY(failures > 0);
    QCOMPARE(result->toString(), expected);
    QVERIFY(result->checkTree().isEmpty());
}

QTEST_MAIN(StoreTest)
#include "tst_store.moc"
