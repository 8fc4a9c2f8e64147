// SPDX-License-Identifier: GPL-3.0-or-later
// The text store run side by side with a plain QString: a seeded random sequence of edits,
// whole sets and kept snapshots goes to both, and after every step they must agree on every
// query, and the tree must keep its shape.
#include <QRandomGenerator>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "store/Document.h"
#include "store/ExternalLeaf.h"
#include "store/ExternalSource.h"
#include "store/Node.h"
#include "store/Text.h"
#include "store/TextBuilder.h"
#include "support/MixedLineEnds.h"
#include "support/Shrink.h"
#include "support/StoreLimits.h"

namespace {

using store::Text;

// Checks a persistent text tree against plain strings, first by random edits and then by tests
// aimed at one property each. Generator draws Steps as raw numbers; Runner cuts them to the
// current text, applies each to a Text and to a QString model, and compares the two after each
// step. A Failure goes back to randomSequences(), which has the sequence shrunk by running it
// again. FakeSource plays the part of a file behind external leaves and counts its decodes, so
// tests can tell what was read. Node limits and the decoded cache are shared by the whole process,
// so tests that change them hold guards.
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
    // For the replaces and Slice it is taken modulo what is left after the offset, plus one, so it
    // can reach the end but not pass it. For SetWhole it is a piece length and is not reduced.
    quint32 removed = 0;
    QString text;
};

// Long texts are cut: a report shows where they differ, not all of them.
QString quoted(const QString& text) {
    // The cut to 40 units may fall inside a surrogate pair. That does no harm here, because each
    // half is escaped as a unit of its own.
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
        // The count is that of the whole text, not of what was cut off.
        result += QStringLiteral("... (%1 units)").arg(text.size());
    }
    return result;
}

// Prints the raw numbers of the step, before Runner reduces them. The range an edit really touched
// therefore depends on the length of the text at that step.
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
            // With external leaves the offset is no position but the bit mask that builtMixed()
            // reads, hence base 16.
            return QStringLiteral("set %1 in pieces of %2 (external: bits of %3)")
                .arg(quoted(step.text))
                .arg(step.removed)
                .arg(step.offset, 0, 16);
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
    // The scale sets the longest runs, removals and pieces, so one generator fits both tiny and
    // default node limits.
    Generator(quint32 seed, qsizetype scale) : m_random(seed), m_scale(scale) {}

    // Draws a length from 0 to maxLength and adds runs until it is reached. The result can be up
    // to 4 units longer: at 3 of 4 units the five-unit "ab\ncd" still goes in whole and gives 8.
    QString text(qsizetype maxLength) {
        QString s;
        const qsizetype length = m_random.bounded(int(maxLength) + 1);
        while (s.size() < length) {
            // Three runs in four are 1 to 8 units or pieces long, the fourth 1 to m_scale. Short
            // runs make many changes of width, long ones fill whole leaves.
            const int run = 1 + m_random.bounded(m_random.bounded(4) == 0 ? int(m_scale) : 8);
            // Drawn once for the run, not for each unit, so that stretches of one width arise at
            // all.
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

    // The steps are drawn without knowing the text they will meet. Since Runner fits the numbers
    // to the text when a step runs, a sequence with steps left out is still a valid one, which
    // shrinking depends on.
    std::vector<Step> steps(int count) {
        std::vector<Step> result;
        for (int i = 0; i < count; ++i) {
            Step step;
            // Shares in percent: 55 Replace, 15 ReplaceText, 6 SetWhole, 6 Slice, 12 Keep and 6
            // Restore. Small edits dominate, while whole sets bring the text back to some length
            // after slices have cut it down.
            const int pick = m_random.bounded(100);
            step.offset = m_random.generate();
            if (pick < 55) {
                step.op = Step::Op::Replace;
                // One removal in four takes up to 4 * m_scale - 1 units and can span several
                // leaves; the others take 0 to 2, as typing does.
                step.removed = m_random.bounded(4) == 0 ? m_random.bounded(int(m_scale) * 4)
                                                        : m_random.bounded(3);
                step.text = text(m_random.bounded(3) == 0 ? m_scale * 2 : 4);
            } else if (pick < 70) {
                step.op = Step::Op::ReplaceText;
                step.removed = m_random.bounded(int(m_scale) * 8);
                step.text = text(m_scale * 16);
            } else if (pick < 76) {
                step.op = Step::Op::SetWhole;
                // At least 1, because the piece length is the step of the loops in built() and
                // builtMixed(). Up to twice the scale makes pieces both shorter and longer than
                // most runs.
                step.removed = 1 + m_random.bounded(int(m_scale) * 2);
                step.text = text(m_scale * 64);
            } else if (pick < 82) {
                step.op = Step::Op::Slice;
                // Any 32-bit number will do, as Runner takes it modulo the room after the offset.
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
    // Index, from 0, of the step after which the check failed; the steps after it were not run.
    int step = 0;
    QString message;
};

Text built(const QString& s, qsizetype piece) {
    // Narrow pieces go in as Latin-1 bytes, others as UTF-16, so both paths meet at seams.
    store::TextBuilder builder;
    for (qsizetype at = 0; at < s.size(); at += piece) {
        const QStringView part = QStringView(s).mid(at, piece);
        // The limit is what Latin-1 can hold, not ASCII: é (0xe9) is narrow and U+0100 is not. One
        // wide unit sends the whole piece down the UTF-16 path.
        const bool narrow =
            std::all_of(part.begin(), part.end(), [](QChar c) { return c.unicode() < 256; });
        if (narrow) {
            // Loses nothing, since the test above found no unit past 255.
            const QByteArray bytes = part.toLatin1();
            builder.appendLatin1(bytes.constData(), bytes.size());
        } else {
            builder.append(part);
        }
    }
    return builder.finish();
}

// Ranges of an in-memory byte array, as Latin-1 or as UTF-16 in the machine's order; a fault
// makes every read fail, or append too few or too many units. A direct source also gives its
// units straight into a wide leaf's room, as a file does, unless it is faulty.
class FakeSource : public store::ExternalSource {
public:
    enum class Fault { None, Fails, TooFew, TooMany };
    explicit FakeSource(bool latin1, Fault fault = Fault::None, bool direct = false)
        : m_latin1(latin1), m_fault(fault), m_direct(direct) {}

    // Appends the units to the bytes; returns their range.
    std::pair<qint64, qint64> add(QStringView units) {
        // The range counts bytes, not units. Bytes are only ever appended, so ranges given out
        // earlier stay valid: in a UTF-16 source a first piece of 3 units is {0, 6} and a second
        // of 2 units is {6, 10}.
        const qint64 begin = m_bytes.size();
        if (m_latin1) {
            // Latin-1 has no room for units past 255, so callers must give such a source narrow
            // text only; builtMixed() picks the source by the width of the piece.
            m_bytes += units.toLatin1();
        } else {
            m_bytes.append(reinterpret_cast<const char*>(units.utf16()), units.size() * 2);
        }
        return {begin, m_bytes.size()};
    }

    void decode(qint64 begin, qint64 end, QString& out) const override {
        // Counted before the fault is looked at, so a failed or short read is a decode as well.
        // Tests compare this number to prove that something was not read.
        ++decodes;
        const QString units = unitsAt(begin, end);
        switch (m_fault) {
            case Fault::None:
                out += units;
                break;
            case Fault::Fails:
                // The length is right but the breaks are gone, so a reader that checked only the
                // number of units would still lose lines.
                out += QString(units.size(), QChar::ReplacementCharacter);
                m_failed = true;
                break;
            case Fault::TooFew:
                // Eight stored units give four, so the length no longer fits the summary.
                out += units.left(units.size() / 2);
                break;
            case Fault::TooMany:
                // Adds six units, one of them a break. The units the summary promised still come
                // first, unchanged.
                out += units + QStringLiteral("\nextra");
                break;
        }
    }
    // Writes straight into the caller's room, which must hold every unit of the range. A faulty
    // source declines before it counts or writes anything, so the decline itself is not a decode.
    bool decodeWide(qint64 begin, qint64 end, char16_t* out, bool& narrow) const override {
        if (m_fault != Fault::None) {
            return false;
        }
        ++decodes;
        const QString units = unitsAt(begin, end);
        std::copy(units.utf16(), units.utf16() + units.size(), out);
        // Tells the caller whether all the units would also have fitted in Latin-1, although they
        // were written as UTF-16.
        narrow = std::all_of(units.begin(), units.end(), [](QChar c) { return c.unicode() < 256; });
        return true;
    }
    // A promise about the source, not about the read: a direct source with a fault answers true
    // here and then declines in decodeWide(). The row "a failed read, declined straight into the
    // leaf" uses just that.
    bool mayDecodeWide(qint64, qint64) const override { return m_direct; }
    bool failed() const override { return m_failed; }

    // Mutable because decoding is const, and atomic because readsFromManyThreads() decodes from
    // four threads at once.
    mutable std::atomic<int> decodes{0};

private:
    QString unitsAt(qint64 begin, qint64 end) const {
        const QByteArray bytes = m_bytes.mid(begin, end - begin);
        // Both branches copy the units into a new string, so nothing points into `bytes` after the
        // return. For UTF-16 the number of units is half the number of bytes.
        return m_latin1
                   ? QString::fromLatin1(bytes)
                   : QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
    }

    // Changed by add() alone. The test with threads adds all its ranges before it starts them, so
    // the bytes stay constant while they are read.
    QByteArray m_bytes;
    bool m_latin1;
    Fault m_fault;
    bool m_direct;
    // Set by the first failed read and never cleared.
    mutable std::atomic<bool> m_failed{false};
};

// Length in units and number of breaks, in that order. An external range carries them into the
// tree, so lengths and line numbers are known while it is still unread.
store::Summary summaryOf(QStringView s) {
    return {s.size(), s.count(u'\n')};
}

// As built(), with the pieces `choice` picks (bit i for piece i, round the 32 bits) in byte
// ranges of sources, Latin-1 and UTF-16, half of them (by the bit 16 on) direct.
Text builtMixed(const QString& s, qsizetype piece, quint32 choice) {
    using Fault = FakeSource::Fault;
    // Indexed by direct first and by narrow second: sources[0][1] is the Latin-1 source that is
    // not direct, sources[1][0] the direct UTF-16 one.
    const std::shared_ptr<FakeSource> sources[2][2] = {
        {std::make_shared<FakeSource>(false), std::make_shared<FakeSource>(true)},
        {std::make_shared<FakeSource>(false, Fault::None, true),
         std::make_shared<FakeSource>(true, Fault::None, true)}};
    store::TextBuilder builder;
    int i = 0;
    for (qsizetype at = 0; at < s.size(); at += piece, ++i) {
        const QStringView part = QStringView(s).mid(at, piece);
        const bool narrow =
            std::all_of(part.begin(), part.end(), [](QChar c) { return c.unicode() < 256; });
        // Bit i decides whether piece i is external, bit i + 16 whether its source is direct, both
        // round the 32 bits. With 0x00010001, piece 0 is external and direct, piece 1 is ordinary,
        // and piece 16 finds bits 16 and 0 set and is external and direct again. With ~0u every
        // piece is.
        if ((choice >> (i % 32)) & 1) {
            const std::shared_ptr<FakeSource>& source =
                sources[(choice >> ((i + 16) % 32)) & 1][narrow];
            const auto [begin, end] = source->add(part);
            builder.appendExternal(source, begin, end, summaryOf(part));
        } else if (narrow) {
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
    // The seed is changed so that the places the checks pick do not follow the same random
    // sequence that Generator drew from this seed.
    explicit Runner(quint32 seed, bool external = false)
        : m_random(seed ^ 0x9e3779b9u), m_external(external) {}

    // Stops at the first step whose check fails, so the index returned is that of the step that
    // showed the fault.
    std::optional<Failure> run(const std::vector<Step>& steps) {
        for (int i = 0; i < int(steps.size()); ++i) {
            apply(steps[size_t(i)]);
            if (std::optional<QString> fault = check()) {
                return Failure{i, *fault};
            }
        }
        // check() looks at one random snapshot a step; here each of them is read once more after
        // the last edit. An empty sequence keeps no snapshot, so the index below is never -1.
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
        // The modulus is size + 1 so that the end is a valid offset. With 10 units, offset 25
        // becomes 25 % 11 = 3 and a removal of 20 becomes 20 % 8 = 4, giving units 3 to 6. An
        // empty text gives 0 and 0.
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
                // The removed units come back between the two halves of the new text: on "abcdef"
                // with offset 1, removal 2 and "XY" the result is "aXbcYdef". It has to be put
                // together before m_model changes, as it reads the old units.
                const QString inserted = step.text.left(step.text.size() / 2) +
                                         m_model.mid(offset, removed) +
                                         step.text.mid(step.text.size() / 2);
                m_text = m_text.replaced(offset, removed, builder.finish());
                m_model.replace(offset, removed, inserted);
                break;
            }
            case Step::Op::SetWhole:
                // The lower bound of 1 keeps the builders' loops moving. In the external case the
                // step's raw offset serves as the mask of pieces to put in sources.
                m_text = m_external
                             ? builtMixed(step.text, qMax<qsizetype>(1, step.removed), step.offset)
                             : built(step.text, qMax<qsizetype>(1, step.removed));
                m_model = step.text;
                break;
            case Step::Op::Slice:
                m_text = m_text.slice(offset, removed);
                m_model = m_model.mid(offset, removed);
                break;
            case Step::Op::Keep:
                // The pair keeps text and model of the same moment, so a later edit that wrote
                // into shared nodes would show as a difference between them.
                m_kept.emplace_back(m_text, m_model);
                break;
            case Step::Op::Restore:
                // With nothing kept yet the step does nothing. A restored snapshot also stays in
                // the list, so later edits start from nodes it still uses.
                if (!m_kept.empty()) {
                    const auto& kept = m_kept[step.offset % m_kept.size()];
                    m_text = kept.first;
                    m_model = kept.second;
                }
                break;
        }
    }

    // The bound is included: callers pass n - 1 for a unit that must exist and n for an offset
    // that may be the end. It must not be negative.
    qsizetype pick(qsizetype bound) { return qsizetype(m_random.bounded(quint32(bound) + 1)); }

    // Returns what is wrong, or nothing. The tree's shape and length are looked at before its
    // contents, so a broken tree is reported as such and not as a wrong unit somewhere.
    std::optional<QString> check() {
        const QString shape = m_text.checkTree();
        if (!shape.isEmpty()) {
            return QStringLiteral("tree shape: ") + shape;
        }
        // The budget holds for the whole process and not for one text, so it must be kept however
        // many snapshots with external leaves are alive.
        if (store::decodedCacheBytes() > store::decodedCacheBudget()) {
            return QStringLiteral("decoded cache of %1 bytes").arg(store::decodedCacheBytes());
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
        // Four random places a step, which over the hundreds of steps of a run reach many leaves.
        // An empty text has no unit to ask for, so the loop is left out.
        for (int i = 0; i < 4 && n > 0; ++i) {
            const qsizetype at = pick(n - 1);
            if (m_text.at(at) != m_model.at(at).unicode()) {
                return QStringLiteral("at(%1)").arg(at);
            }
            // The start may be the end of the text; the count is then 0 and both sides are empty.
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
        // Read after edits that may share its nodes, and then compared with the current text,
        // which is where two trees with common nodes meet.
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
        // One past the last line is a valid argument and gives the end of the text, so the end of
        // any line can be had as the start of the next.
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
        // May fall inside a leaf, so the first span can be the rest of one, or be the end, where
        // no span comes at all.
        const qsizetype from = pick(m_model.size());
        QString forward;
        store::Span span;
        Text::ForwardIterator ahead = m_text.spansFrom(from);
        while (ahead.next(span)) {
            // Each span must begin where the last one ended and hold at least one unit. The last
            // condition is true when both or neither of the pointers are set; exactly one must be.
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
            // Going backward, a span must end where the one before it began, starting from `to`.
            // Offsets still count from the start of the text.
            if (span.offset + span.size != end || span.size <= 0) {
                return QStringLiteral("backward span at %1 before %2").arg(span.offset).arg(to);
            }
            QString part;
            for (qsizetype i = 0; i < span.size; ++i) {
                part += QChar(span.at(i));
            }
            // The spans come last to first, but the units inside each run forward, so every part
            // is built forward and put in front.
            backward.prepend(part);
            end = span.offset;
        }
        if (backward != m_model.left(to)) {
            return QStringLiteral("backward spans before %1").arg(to);
        }
        return std::nullopt;
    }

    // The plain loops here give the answers that the store's functions must match, for two texts
    // that may share nodes.
    std::optional<QString> compare(const Text& other, const QString& otherModel) {
        qsizetype prefix = 0;
        const qsizetype shorter = qMin(m_model.size(), otherModel.size());
        while (prefix < shorter && m_model.at(prefix) == otherModel.at(prefix)) {
            ++prefix;
        }
        // Asked both ways round, since the two trees may be cut into leaves at different places
        // and the answer must not depend on which one leads.
        if (store::commonPrefixLength(m_text, other) != prefix ||
            store::commonPrefixLength(other, m_text) != prefix) {
            return QStringLiteral("common prefix %1, model %2")
                .arg(store::commonPrefixLength(m_text, other))
                .arg(prefix);
        }
        // Keeps the common end from running into the common start. For "aaa" and "aa" the prefix
        // is 2 and the limit 0; without it the same two units would be counted from both sides.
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
        // Checks that the verdicts agree, whichever they are.
        if ((m_text == other) != (m_model == otherModel)) {
            return QStringLiteral("equality");
        }
        return std::nullopt;
    }

    QRandomGenerator m_random;
    bool m_external;
    // Every step must change this and m_model alike; all the checks rest on the two being the same
    // text.
    Text m_text;
    QString m_model;
    std::vector<std::pair<Text, QString>> m_kept;
};

// Uses a new Runner each time, so each run starts from an empty text with the same random picks.
// In a shortened sequence those picks fall on other steps and can ask at other places.
std::optional<Failure> run(quint32 seed, const std::vector<Step>& steps, bool external = false) {
    return Runner(seed, external).run(steps);
}

}  // namespace

// Qt Test calls the private slots in the order they are declared, and a slot named with _data
// first fills the table of rows for the one it belongs to. As Q_OBJECT stands in a source file,
// its moc output is included at the end.
class StoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // First: each of its leak checks walks every block the allocator holds, and after the
    // model runs that is many times as long.
    void failedAllocationLeavesNothing_data();
    void failedAllocationLeavesNothing();
    void randomSequences_data();
    void randomSequences();
    void memoryPerUnit_data();
    void memoryPerUnit();
    void commonEndsAroundAnEdit();
    void editArgumentsAreCut_data();
    void editArgumentsAreCut();
    void unreadableRangeKeepsItsLength_data();
    void unreadableRangeKeepsItsLength();
    void readingStaysWithinTheCacheBudget();
    void editsKeepUntouchedExternalLeaves_data();
    void editsKeepUntouchedExternalLeaves();
    void equalRangesCompareUnread();
    void aFreedSourceIsNotReadAgain();
    void readsFromManyThreads();
    void documentEditKeepsLineEnds_data();
    void documentEditKeepsLineEnds();
    void walkTellsExternalRangesUnread();
    void lineEndsWithin_data();
    void lineEndsWithin();
};

void StoreTest::randomSequences_data() {
    QTest::addColumn<bool>("small");
    QTest::addColumn<bool>("external");
    QTest::addColumn<quint32>("seed");
    // Two kinds of leaves, two sizes of nodes and four seeds make 16 rows. The seeds are fixed, so
    // a failing row can be run again by its name.
    for (bool external : {false, true}) {
        for (bool small : {true, false}) {
            for (quint32 seed : {1u, 20240611u, 0xC0FFEEu, 777u}) {
                QTest::addRow("%s nodes%s, seed %u", small ? "small" : "default",
                              external ? ", external leaves" : "", seed)
                    << small << external << seed;
            }
        }
    }
}

// With external leaves, whole texts are built partly of ranges of sources, and the decoded
// cache is too small to hold more than a few of them, or some of them at all.
void StoreTest::randomSequences() {
    QFETCH(bool, small);
    QFETCH(bool, external);
    QFETCH(quint32, seed);
    LimitsGuard guard;
    const ScopedDecodedCacheBudget budgetGuard(small ? 64 : 2048);
    if (small) {
        // Leaves of 16 bytes and nodes of 2-4 children give deep trees from short texts.
        store::detail::limits = {4, 2, 16, 4};
    }
    // Fitted to the node limits. With 12 a whole set draws up to 768 units, with 600 up to 38400,
    // so both sizes get texts of many leaves.
    const qsizetype scale = small ? 12 : 600;
    const std::vector<Step> steps = Generator(seed, scale).steps(small ? 3000 : 600);
    std::optional<Failure> failure = run(seed, steps, external);
    if (!failure) {
        return;
    }
    // The reruns happen inside this call, while the limits and the cache budget set above still
    // hold. The lambda passes on the same seed and kind of leaves, so that only the steps vary.
    QFAIL(qPrintable(shrunkFailure(
        QStringLiteral("seed %1%2")
            .arg(seed)
            .arg(external ? QStringLiteral(", external leaves") : QString()),
        steps, *failure, [&](const std::vector<Step>& s) { return run(seed, s, external); },
        [](const Step& step) { return describe(step); })));
}

// One unit beyond Latin-1 must not widen the stretch around it, and short narrow runs between
// wide text must not each cost a leaf.
void StoreTest::memoryPerUnit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("maxBytesPerUnit");
    const QString ascii = QString(200000, QLatin1Char('a'));
    QTest::newRow("ASCII") << ascii << 1.1;
    // Two wide units among 600000 narrow ones. Storing everything as UTF-16 would take 2 bytes a
    // unit, so 1.1 can only be met when the wide units stay apart from the rest.
    QTest::newRow("one CJK character in ASCII")
        << ascii + QChar(0x4e2d) + ascii + QChar(0x4e2d) + ascii << 1.1;
    QString alternating;
    while (alternating.size() < 400000) {
        // Each round is 301 units: 300 narrow bytes and one wide unit make 302 bytes. The bound of
        // 1.4 allows about 421, which leaves some 119 bytes a round for the nodes.
        alternating += QStringLiteral("\u4e2d") + QString(300, QLatin1Char('b'));
    }
    QTest::newRow("narrow runs just past the limit between CJK") << alternating << 1.4;
    QString shortRuns;
    while (shortRuns.size() < 400000) {
        // Six units a round, of which four are narrow. Kept all as UTF-16 they take 12 bytes,
        // exactly 2 a unit, and 2.2 leaves only a tenth more for nodes, too little for a leaf to
        // each short run.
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
    // Three units give way to two. Neither new unit occurs in the document, so the texts differ
    // exactly at both borders of the edit and the expected ends can't grow by chance.
    const Text after = before.replaced(middle, 3, QStringLiteral("\u4e2dX"));
    QString edited = big;
    edited.replace(middle, 3, QStringLiteral("\u4e2dX"));
    QCOMPARE(after.toString(), edited);
    QVERIFY(after.checkTree().isEmpty());
    QCOMPARE(store::commonPrefixLength(before, after), middle);
    // The limit is two units more than the right answer, so it is the X that has to stop the count
    // and not the limit.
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
    // The offset becomes 0 but the removal stays 2: it is not shortened by the three places before
    // the start, so "ab" goes.
    QTest::newRow("offset before the start")
        << qsizetype(-3) << qsizetype(2) << QStringLiteral("X") << QStringLiteral("Xcdef");
    QTest::newRow("offset past the end")
        << qsizetype(10) << qsizetype(2) << QStringLiteral("X") << QStringLiteral("abcdefX");
    QTest::newRow("removal past the end")
        << qsizetype(4) << qsizetype(100) << QStringLiteral("X") << QStringLiteral("abcdX");
    // Counts as removing nothing; it does not reach back before the offset.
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

// The columns of a test table travel as meta types, so types Qt does not know have to be declared
// before addColumn() and QFETCH use them.
Q_DECLARE_METATYPE(store::LineEnd)
Q_DECLARE_METATYPE(std::vector<store::LineEndRecord::Run>)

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
    // Offset 3 lies between b and its break. The new break now ends b in the main form, and the
    // old crlf moves on to end the empty line after it.
    QTest::newRow("a break typed at the end of a crlf line takes the main form")
        << u"a\r\nb\r\nc\r\n"_qs << LineEnd::LF << qsizetype(3) << qsizetype(0) << u"\n"_qs
        << u"a\r\nb\n\r\nc\r\n"_qs;
    QTest::newRow("a crlf break deleted: the joined line keeps the next one's end")
        << u"a\r\nb\rc"_qs << LineEnd::LF << qsizetype(1) << qsizetype(1) << QString()
        << u"ab\rc"_qs;
    // The text is "a\nb\nc\nd\n" and units 1 to 4 are "\nb\nc", so the breaks of a and b go. What
    // ends a afterwards is the crlf that ended c.
    QTest::newRow("across crlf and cr lines: the break after the edit stays")
        << u"a\r\nb\rc\r\nd\n"_qs << LineEnd::LF << qsizetype(1) << qsizetype(4) << QString()
        << u"a\r\nd\n"_qs;
    // Removes "b\nc" and with it the break of b. The two inserted breaks are cr, the main form,
    // and the line of 3 takes over the crlf of c.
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
    // Checks the way there and back first, so a difference after the edit can't come from the
    // conversion.
    QCOMPARE(fileOf(document, main), file);
    const store::Document withString = document.replaced(offset, removed, inserted);
    const store::Document withText = document.replaced(offset, removed, Text::fromString(inserted));
    QCOMPARE(fileOf(withString, main), expected);
    QCOMPARE(fileOf(withText, main), expected);
    QVERIFY(withString == withText);
    // The same document serves both edits above, so a change to it in place would show here.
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
    // The test function builds its own text from the same number of lines. The two numbers must
    // stay equal, or the expected strings no longer belong to the text that is edited.
    const QString model = mixedText(40);
    const QString wide = QStringLiteral("\u4e2d\u6587");
    auto replaced = [&](qsizetype at, qsizetype removed, const QString& inserted) {
        // Works on a copy, because QString::replace() changes its string and the model serves all
        // the rows.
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
    // The same nodes are the text being edited and the text put in, so both places hold on to them
    // while allocations fail.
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
    // Built inside, so the external leaves' own allocations fail in turn too.
    QTest::newRow("an edit inside an external leaf") << Operation([model](const Text&) {
        // With all bits set every piece of 100 units is external and direct. The edit at 150 lies
        // inside the second piece, so that range has to be read during the operation.
        return builtMixed(model, 100, ~0u).replaced(150, 10, QStringLiteral("xy"));
    }) << replaced(150, 10, QStringLiteral("xy"));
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
    // Round n lets n allocations through and fails the next one, so an operation with k
    // allocations fails k times and succeeds in round k + 1. That covers each point of failure
    // without knowing k.
    while (!result) {
        const int succeeding = failures;
        store::detail::allocationsBeforeFailure = succeeding;
        try {
            // If the operation throws, nothing is assigned and the result stays empty, which keeps
            // the loop going.
            result = operation(original);
        } catch (const std::bad_alloc&) {
            ++failures;
        }
        // Switched off before the checks below, whose own allocations must not be made to fail.
        store::detail::allocationsBeforeFailure = -1;
        QCOMPARE(original.toString(), model);
        QVERIFY(original.checkTree().isEmpty());
#if defined(__SANITIZE_ADDRESS__)
        // Run in every round, so a leak is reported together with the number of the allocation
        // that caused it.
        QVERIFY2(__lsan_do_recoverable_leak_check() == 0,
                 qPrintable(QStringLiteral("a leak with allocation %1 failing").arg(succeeding)));
#endif
    }
    // Without this the test would pass even if no allocation was ever made to fail.
    QVERIFY(failures > 0);
    QCOMPARE(result->toString(), expected);
    QVERIFY(result->checkTree().isEmpty());
}

namespace {

// External leaves of `source` for every `piece` units of `s`.
Text externalText(const std::shared_ptr<FakeSource>& source, const QString& s, qsizetype piece) {
    store::TextBuilder builder;
    for (qsizetype at = 0; at < s.size(); at += piece) {
        const QStringView part = QStringView(s).mid(at, piece);
        const auto [begin, end] = source->add(part);
        builder.appendExternal(source, begin, end, summaryOf(part));
    }
    return builder.finish();
}

// The external leaves of a text, as nodes.
std::set<const store::detail::Node*> externalLeaves(const Text& t) {
    // A set of addresses, so a leaf that appears at two places of one text counts once. They mean
    // something only while a text keeps the nodes alive.
    std::set<const store::detail::Node*> found;
    std::function<void(const store::detail::Node*)> walk = [&](const store::detail::Node* n) {
        if (n->isLeaf()) {
            if (n->external) {
                found.insert(n);
            }
            return;
        }
        const auto* inner = static_cast<const store::detail::Inner*>(n);
        for (int i = 0; i < inner->count; ++i) {
            walk(inner->child[i]);
        }
    };
    // A text without nodes has a null root and gives an empty set.
    if (const store::detail::Node* root = store::detail::TextAccess::root(t)) {
        walk(root);
    }
    return found;
}

QString unitsOf(const store::Span& span) {
    QString result;
    for (qsizetype i = 0; i < span.size; ++i) {
        result += QChar(span.at(i));
    }
    return result;
}

QString spansForward(const Text& t, qsizetype from) {
    QString result;
    store::Span span;
    Text::ForwardIterator it = t.spansFrom(from);
    while (it.next(span)) {
        result += unitsOf(span);
    }
    return result;
}

// Lines of mixed widths, every third with CJK.
QString mixedLines(qsizetype length) {
    QString s;
    // Adds whole lines, so the result can run past the asked length. Tests that need an exact
    // number of leaves cut it with left().
    for (int i = 0; s.size() < length; ++i) {
        s += i % 3 == 0 ? QStringLiteral("\u4e2d\u6587 line %1\n").arg(i)
                        : QStringLiteral("caf\u00e9 line %1\n").arg(i);
    }
    return s;
}

using StringOperation = std::function<QString(const QString&)>;

}  // namespace

Q_DECLARE_METATYPE(FakeSource::Fault)
Q_DECLARE_METATYPE(StringOperation)

// A source whose read fails, or gives a wrong number of units, still gives the summary's
// length and breaks: units that do not hold the breaks become U+FFFD with the breaks at the
// end, so line numbers and offsets agree with the units.
void StoreTest::unreadableRangeKeepsItsLength_data() {
    QTest::addColumn<FakeSource::Fault>("fault");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<QString>("expected");
    const QString fffd(1, QChar::ReplacementCharacter);
    // The range "ab\ncd\nef" has 8 units with 2 breaks, so 6 replacement characters and then the 2
    // breaks keep both numbers.
    const QString unreadable = fffd.repeated(6) + QStringLiteral("\n\n");
    QTest::newRow("a failed read") << FakeSource::Fault::Fails << false << unreadable;
    QTest::newRow("a failed read, declined straight into the leaf")
        << FakeSource::Fault::Fails << true << unreadable;
    // The source gives the four units "ab\nc". They are too few for the summary, so even these
    // readable units are not shown.
    QTest::newRow("too few units") << FakeSource::Fault::TooFew << false << unreadable;
    // Of the 14 units given, the first 8 hold just the 2 breaks the summary names, so they are
    // kept and the rest is dropped.
    QTest::newRow("too many units")
        << FakeSource::Fault::TooMany << false << QStringLiteral("ab\ncd\nef");
}

void StoreTest::unreadableRangeKeepsItsLength() {
    QFETCH(FakeSource::Fault, fault);
    QFETCH(bool, direct);
    QFETCH(QString, expected);
    const ScopedDecodedCacheBudget budgetGuard(1 << 20);
    const auto source = std::make_shared<FakeSource>(true, fault, direct);
    const QString stored = QStringLiteral("ab\ncd\nef");
    const auto [begin, end] = source->add(stored);
    store::TextBuilder builder;
    builder.append(QStringLiteral("head\n"));
    builder.appendExternal(source, begin, end, summaryOf(stored));
    builder.append(QStringLiteral("\ntail"));
    const Text text = builder.finish();
    const QString model = QStringLiteral("head\n") + expected + QStringLiteral("\ntail");

    QCOMPARE(text.length(), model.size());
    QCOMPARE(text.toString(), model);
    QCOMPARE(spansForward(text, 3), model.mid(3));
    for (qsizetype i = 0; i < model.size(); ++i) {
        QCOMPARE(text.at(i), model.at(i).unicode());
    }
    // The source reports only a read that failed. One that gave a wrong number of units says
    // nothing of it, so the store has to notice that from the summary.
    QCOMPARE(source->failed(), fault == FakeSource::Fault::Fails);
    // The summary's breaks are the units' breaks.
    QCOMPARE(text.lineCount(), 5);
    for (qsizetype offset = 0; offset <= text.length(); ++offset) {
        const qsizetype line = model.left(offset).count(u'\n');
        QCOMPARE(text.lineOf(offset), line);
        if (offset == 0 || model.at(offset - 1) == u'\n')
            QCOMPARE(text.lineStart(line), offset);
    }
    // Offset 7 is the third unit of the external range, which starts at 5. The edit must therefore
    // turn the repaired units, not the ones the source gave, into ordinary text.
    const Text edited = text.replaced(7, 1, QStringLiteral("XY"));
    QCOMPARE(edited.toString(), QString(model).replace(7, 1, QStringLiteral("XY")));
    QVERIFY(edited.checkTree().isEmpty());
}

// Whole reads forward, backward and at random places hold no more than the budget in the
// cache, and a range read again while it is cached is not decoded again.
void StoreTest::readingStaysWithinTheCacheBudget() {
    const qsizetype budget = 8 * 1024;
    const ScopedDecodedCacheBudget budgetGuard(budget);
    const QString model = mixedLines(200000);
    const auto source = std::make_shared<FakeSource>(false);
    // A piece of 1000 units is 2000 bytes in UTF-16, so the budget has room for four of some two
    // hundred.
    const Text text = externalText(source, model, 1000);

    QString forward;
    store::Span span;
    Text::ForwardIterator ahead = text.spansFrom(0);
    while (ahead.next(span)) {
        QVERIFY(store::decodedCacheBytes() <= budget);
        forward += unitsOf(span);
    }
    QCOMPARE(forward, model);
    // One decode for each piece, the number rounded up for a short last one: 200010 units give
    // 201. Reading straight through must not decode a range twice, even with so small a cache.
    QCOMPARE(source->decodes.load(), int((model.size() + 999) / 1000));

    QString backward;
    Text::BackwardIterator back = text.spansBefore(text.length());
    while (back.next(span)) {
        QVERIFY(store::decodedCacheBytes() <= budget);
        backward.prepend(unitsOf(span));
    }
    QCOMPARE(backward, model);

    QRandomGenerator random(7);
    for (int i = 0; i < 500; ++i) {
        const qsizetype at = random.bounded(int(model.size()));
        QCOMPARE(text.at(at), model.at(at).unicode());
        QVERIFY(store::decodedCacheBytes() <= budget);
    }
    // Shows that the cache was in use, as an empty one would pass all the checks of the budget.
    QVERIFY(store::decodedCacheBytes() > 0);

    store::clearDecodedCache();
    // Taken after the cache is emptied, so the first read below has to decode. Everything asked
    // for lies in the piece of units 123000 to 123999, the start of the line included, hence one
    // decode for all four.
    const int decodes = source->decodes.load();
    QCOMPARE(text.at(123456), model.at(123456).unicode());
    QCOMPARE(text.mid(123400, 200), model.mid(123400, 200));
    QCOMPARE(text.lineOf(123456), model.left(123456).count(u'\n'));
    // The search begins one unit before the offset, so a break at the offset itself would still
    // count as the end of its own line.
    QCOMPARE(text.lineStart(text.lineOf(123456)), model.lastIndexOf(u'\n', 123455) + 1);
    QCOMPARE(source->decodes.load(), decodes + 1);

    // With nothing cached, the span given before the last one (a search's look-ahead keeps
    // two) is held by the iterators alone.
    store::setDecodedCacheBudget(0);
    store::Span previous;
    Text::ForwardIterator onward = text.spansFrom(0);
    // The body looks at `previous` only after next() has moved on to `span`, so each span is read
    // one step late.
    for (bool more = onward.next(previous); more && onward.next(span); previous = span) {
        QCOMPARE(unitsOf(previous), model.mid(previous.offset, previous.size));
    }
    Text::BackwardIterator backwards = text.spansBefore(text.length());
    for (bool more = backwards.next(previous); more && backwards.next(span); previous = span) {
        QCOMPARE(unitsOf(previous), model.mid(previous.offset, previous.size));
    }
    QCOMPARE(store::decodedCacheBytes(), 0);
}

// An edit reads only the external leaves it cuts into and makes their units ordinary leaves;
// every other external leaf stays in the new text as the same node, unread.
void StoreTest::editsKeepUntouchedExternalLeaves_data() {
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<StringOperation>("expected");
    QTest::addColumn<int>("decodes");
    QTest::addColumn<int>("kept");
    // On 50 leaves of 600 units.
    QTest::newRow("typing inside a leaf") << Operation([](const Text& t) {
        // Unit 12150 lies in leaf 20, which holds 12000 to 12599. That leaf is read and becomes
        // ordinary, the other 49 stay.
        return t.replaced(12150, 1, QStringLiteral("xyz"));
    }) << StringOperation([](const QString& s) {
        return QString(s).replace(12150, 1, QStringLiteral("xyz"));
    }) << 1 << 49;
    QTest::newRow("typing at a seam") << Operation([](const Text& t) {
        // 12000 is 20 * 600, exactly between two leaves, so none has to be opened.
        return t.replaced(12000, 0, QStringLiteral("\u4e2d"));
    }) << StringOperation([](const QString& s) {
        return QString(s).insert(12000, QStringLiteral("\u4e2d"));
    }) << 0 << 50;
    QTest::newRow("a removal across three leaves")
        << Operation([](const Text& t) { return t.replaced(11950, 800, QString()); })
        << StringOperation([](const QString& s) { return QString(s).remove(11950, 800); }) << 2
        << 47;
    QTest::newRow("a stretch of whole leaves pasted into a leaf") << Operation([](const Text& t) {
        // The slice is leaves 10 to 19 in full, so only leaf 0, cut at 100, is read. The ten
        // pasted leaves are the same nodes at a second place and count once.
        return t.replaced(100, 0, t.slice(6000, 6000));
    }) << StringOperation([](const QString& s) {
        return QString(s).insert(100, s.mid(6000, 6000));
    }) << 1 << 49;
    QTest::newRow("a slice cut inside two leaves")
        << Operation([](const Text& t) { return t.slice(900, 18000); })
        << StringOperation([](const QString& s) { return s.mid(900, 18000); }) << 2 << 29;
    QTest::newRow("a build that shares a stretch") << Operation([](const Text& t) {
        store::TextBuilder builder;
        builder.append(QStringLiteral("head"));
        // 1200 and 25200 are both multiples of 600, so leaves 2 to 41 are shared whole and nothing
        // is read.
        builder.append(t, 1200, 24000);
        return builder.finish();
    }) << StringOperation([](const QString& s) {
        return QStringLiteral("head") + s.mid(1200, 24000);
    }) << 0 << 40;
}

void StoreTest::editsKeepUntouchedExternalLeaves() {
    QFETCH(Operation, operation);
    QFETCH(StringOperation, expected);
    QFETCH(int, decodes);
    QFETCH(int, kept);
    const ScopedDecodedCacheBudget budgetGuard(1 << 20);
    // Cut to exactly 30000 units, so that 600 a leaf gives the 50 leaves the rows count on.
    const QString model = mixedLines(30000).left(30000);
    const auto source = std::make_shared<FakeSource>(false);
    const Text before = externalText(source, model, 600);
    const std::set<const store::detail::Node*> leavesBefore = externalLeaves(before);
    QCOMPARE(int(leavesBefore.size()), 50);

    const Text after = operation(before);
    // Has to come before the text is compared at the end, as toString() reads the leaves that are
    // still external.
    QCOMPARE(source->decodes.load(), decodes);
    QVERIFY(after.checkTree().isEmpty());
    const std::set<const store::detail::Node*> leavesAfter = externalLeaves(after);
    QCOMPARE(int(leavesAfter.size()), kept);
    for (const store::detail::Node* n : leavesAfter) {
        // `before` is still alive, so no new node can have the address of one of its leaves: the
        // same address means the same node.
        QVERIFY(leavesBefore.count(n) == 1);
    }
    // Only the units made ordinary cost memory besides the nodes: a read leaf is 1200 bytes.
    const qsizetype held =
        after.memoryUsage() - qsizetype(kept) * qsizetype(sizeof(store::detail::ExternalLeaf));
    QVERIFY2(held < 1300 * decodes + 16 * qsizetype(sizeof(store::detail::Inner)),
             qPrintable(QStringLiteral("%1 bytes").arg(held)));
    QCOMPARE(after.toString(), expected(model));
}

// Texts built apart from the same ranges of one source are equal, and their common ends
// found, without reading a unit.
void StoreTest::equalRangesCompareUnread() {
    const ScopedDecodedCacheBudget budgetGuard(1 << 20);
    const QString model = mixedLines(15000);
    const auto source = std::make_shared<FakeSource>(false);
    const Text a = externalText(source, model, 300);
    store::TextBuilder again;
    for (qsizetype at = 0; at < model.size(); at += 300) {
        const QStringView part = QStringView(model).mid(at, 300);
        // Names the ranges that externalText() added, two bytes a unit, without adding them again.
        // The piece at unit 300 is bytes 600 to 1200.
        again.appendExternal(source, at * 2, (at + part.size()) * 2, summaryOf(part));
    }
    const Text b = again.finish();
    // Makes sure that the equality below is found by comparing ranges and not by a common root.
    QVERIFY(!a.sharesRootWith(b));
    QVERIFY(a == b);
    QCOMPARE(store::commonSuffixLength(a, b, a.length()), a.length());
    QCOMPARE(source->decodes.load(), 0);
    // The edit reads one leaf; comparing it with the other text's finds that leaf cached.
    const Text edited = b.replaced(7000, 2, QStringLiteral("\u4e2d"));
    const QString editedModel = QString(model).replace(7000, 2, QStringLiteral("\u4e2d"));
    qsizetype prefix = 0;
    while (model.at(prefix) == editedModel.at(prefix)) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (model.at(model.size() - 1 - suffix) == editedModel.at(editedModel.size() - 1 - suffix)) {
        ++suffix;
    }
    QCOMPARE(store::commonPrefixLength(a, edited), prefix);
    QCOMPARE(store::commonSuffixLength(a, edited, edited.length() - prefix), suffix);
    QCOMPARE(source->decodes.load(), 1);
}

// The cache keys ranges by their source's address: a new source at a freed one's address
// (separately allocated, as a plain `new` gives) must not be given the old units.
void StoreTest::aFreedSourceIsNotReadAgain() {
    const ScopedDecodedCacheBudget budgetGuard(1 << 20);
    // Both strings have 11 units and become the range 0 to 11 of their source, so with equal
    // addresses nothing in the key would tell them apart.
    const QString first = QStringLiteral("first text\n");
    const QString second = QStringLiteral("other text\n");
    const void* address = nullptr;
    {
        const std::shared_ptr<FakeSource> source(new FakeSource(true));
        // Kept only to be compared with the new source's address; nothing is read through it once
        // the source is gone.
        address = source.get();
        QCOMPARE(externalText(source, first, 100).toString(), first);
    }
    const std::shared_ptr<FakeSource> source(new FakeSource(true));
    QCOMPARE(externalText(source, second, 100).toString(), second);
    if (source.get() != address) {
        // Without a reused address the case was not met, so the test is marked as skipped and not
        // as passed.
        QSKIP("the new source was not put at the freed one's address");
    }
}

// Copies of one text read on several threads at once through one small cache.
void StoreTest::readsFromManyThreads() {
    const ScopedDecodedCacheBudget budgetGuard(16 * 1024);
    const QString model = mixedLines(100000);
    const auto source = std::make_shared<FakeSource>(false);
    const Text text = externalText(source, model, 700);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // Each thread gets its own copy of the text, and with it shares the nodes. The model and
        // the counter are taken by reference, which holds because all threads are joined before
        // they go out of scope.
        threads.emplace_back([text, &model, &wrong, i] {
            const qsizetype from = i * 1000;
            if (spansForward(text, from) != model.mid(from)) {
                // Only counted here, since QCOMPARE in a thread would merely return from the
                // lambda; the verdict is given after the joins.
                ++wrong;
            }
            const Text edited = text.replaced(from + 10, 5, QStringLiteral("\u4e2d"));
            if (edited.toString() !=
                QString(model).replace(from + 10, 5, QStringLiteral("\u4e2d"))) {
                ++wrong;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    QCOMPARE(wrong.load(), 0);
}

// A walk over an edited text tells each leaf still outside the tree by its range, reading
// none of them, and gives the units of the rest; one that starts inside a leaf reads it.
void StoreTest::walkTellsExternalRangesUnread() {
    const ScopedDecodedCacheBudget budgetGuard(1 << 20);
    const QString model = mixedLines(6000).left(6000);
    const auto source = std::make_shared<FakeSource>(false);
    const Text text = externalText(source, model, 300).replaced(1000, 10, u"edit\n");
    const QString expected = QString(model).replace(1000, 10, u"edit\n"_qs);
    // Taken after the edit, which itself had to read the leaf it cut, so the comparison at the end
    // counts the walk alone.
    const int decodesBefore = source->decodes.load();

    Text::ForwardIterator it = text.spansFrom(0);
    Text::ForwardIterator::ExternalRange range;
    store::Span span;
    QString units;
    qsizetype externals = 0;
    while (true) {
        if (it.external(range)) {
            QCOMPARE(range.source, source.get());
            const qsizetype from = range.begin / 2;  // two bytes a unit
            // Turns a place in the source into one in the edited text. Ten units became five, so
            // what lies behind the edit moved by 5: unit 1200 is now at 1195.
            const qsizetype at = from < 1000 ? from : from - 5;
            QCOMPARE(range.length, (range.end - range.begin) / 2);
            QCOMPARE(range.breaks, model.mid(from, range.length).count(u'\n'));
            // The units gathered so far must end just where this range starts, which shows that
            // nothing was left out or given twice.
            QCOMPARE(units.size(), at);
            units += model.mid(from, range.length);
            ++externals;
            // Passes the leaf without decoding it. The loop then asks again from the top, as the
            // next leaf may be external too.
            it.skip();
            continue;
        }
        if (!it.next(span))
            break;
        for (qsizetype i = 0; i < span.size; ++i)
            units += QChar(span.at(i));
    }
    QCOMPARE(units, expected);
    // Of the 20 leaves of 300 units only the one with units 900 to 1199 was made ordinary by the
    // edit.
    QCOMPARE(externals, qsizetype(model.size() / 300 - 1));
    QCOMPARE(source->decodes.load(), decodesBefore);

    // Behind the edit, the leaf of old units 2100 to 2399 covers 2095 to 2394. 2150 is inside it,
    // so there is no whole range to tell, while 2095 is its first unit.
    QVERIFY(!text.spansFrom(2150).external(range));
    QVERIFY(text.spansFrom(2095).external(range));
    QCOMPARE(range.begin, qint64(2 * 2100));
}

void StoreTest::lineEndsWithin_data() {
    using store::LineEnd;
    using Runs = std::vector<store::LineEndRecord::Run>;
    QTest::addColumn<Runs>("record");
    QTest::addColumn<LineEnd>("main");
    QTest::addColumn<qsizetype>("first");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<Runs>("within");
    const Runs mixed = {{2, 3, LineEnd::CR}, {5, 2, LineEnd::LF}, {9, 4, LineEnd::CR}};
    QTest::newRow("empty record") << Runs{} << LineEnd::CRLF << qsizetype(0) << qsizetype(10)
                                  << Runs{};
    QTest::newRow("lines before any run")
        << mixed << LineEnd::CRLF << qsizetype(0) << qsizetype(2) << Runs{};
    QTest::newRow("runs cut at both ends")
        << mixed << LineEnd::CRLF << qsizetype(3) << qsizetype(8)
        << Runs{{0, 2, LineEnd::CR}, {2, 2, LineEnd::LF}, {6, 2, LineEnd::CR}};
    QTest::newRow("runs of the main form left out")
        << mixed << LineEnd::LF << qsizetype(3) << qsizetype(8)
        << Runs{{0, 2, LineEnd::CR}, {6, 2, LineEnd::CR}};
    QTest::newRow("inside one run")
        << mixed << LineEnd::CRLF << qsizetype(10) << qsizetype(2) << Runs{{0, 2, LineEnd::CR}};
    QTest::newRow("no lines") << mixed << LineEnd::CRLF << qsizetype(3) << qsizetype(0) << Runs{};
}

// The ends of a stretch of lines, numbered from its first, so that stretches of two records
// compare; a run a record keeps of the main form ends its lines as the main form does.
void StoreTest::lineEndsWithin() {
    QFETCH(std::vector<store::LineEndRecord::Run>, record);
    QFETCH(store::LineEnd, main);
    QFETCH(qsizetype, first);
    QFETCH(qsizetype, count);
    QFETCH(std::vector<store::LineEndRecord::Run>, within);
    store::LineEndRecord lineEnds;
    // The runs go in by rising line number, and a run in the main form is added like any other;
    // leaving it out is up to within().
    for (const store::LineEndRecord::Run& run : record)
        lineEnds.add(run.first, run.count, run.form);
    QVERIFY(lineEnds.within(first, count, main) == within);
}

QTEST_MAIN(StoreTest)
#include "tst_store.moc"
