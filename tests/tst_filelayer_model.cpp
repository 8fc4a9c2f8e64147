// SPDX-License-Identifier: GPL-3.0-or-later
// A plain model of a document's lines and the end each one has in its file, run beside a real
// document window: a seeded random sequence of typing, deleting, Cut, Paste, Replace, Replace
// All and Undo goes to both, and after every step the saved file must be the model's bytes.
// Every line keeps its own end unless an edit removed that very break; a break the user makes
// takes the file's main form.
#include <QApplication>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <vector>

#include "app/wind_main.h"
#include "codec/DocumentCodec.h"
#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "files/rbc_edocIO.h"
#include "framework/MenuItem.h"
#include "search/fld_srch.h"
#include "search/wind_edocSrch.h"
#include "support/AppFixture.h"
#include "support/FieldUser.h"
#include "support/SheetDriver.h"
#include "support/Shrink.h"
#include "support/TestFiles.h"

namespace {

using store::LineEnd;

// Find and replace strings the steps choose from: with and without line breaks on either side.
const std::pair<const char*, const char*> kStrings[] = {
    {"a", "x"},      {"b", "\n"}, {"\n", "y"},    {"a\nb", "z"},
    {"\na", "\n\n"}, {"B", "b"},  {"ab", "a\nb"},
};

// One action for both the document and the model. The fields are plain draws that mean something
// only against the text at hand, so a step stays valid whatever ran before it.
struct Step {
    enum class Op { Type, Delete, Cut, Paste, ReplaceAll, Replace, Undo };
    Op op = Op::Type;
    int start = 0;  // taken modulo what the text has when the step runs
    int length = 0;
    int strings = 0;  // into kStrings
    QString typed;
};

QString shown(const QString& text) {
    QString out = text;
    out.replace(u'\r', QLatin1String("\\r")).replace(u'\n', QLatin1String("\\n"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString shown(const QByteArray& bytes) {
    return shown(QString::fromLatin1(bytes));
}

// Positions are printed as drawn, before they are reduced to the text's size: "at 57" on a text of
// 10 units means position 57 % 11 = 2.
QString describe(const Step& step) {
    const auto& [find, replace] = kStrings[step.strings];
    switch (step.op) {
        case Step::Op::Type:
            return QStringLiteral("type %1 at %2").arg(shown(step.typed)).arg(step.start);
        case Step::Op::Delete:
            return QStringLiteral("Backspace over %1+%2").arg(step.start).arg(step.length);
        case Step::Op::Cut:
            return QStringLiteral("Cut %1+%2").arg(step.start).arg(step.length);
        case Step::Op::Paste:
            return QStringLiteral("Paste at %1").arg(step.start);
        case Step::Op::ReplaceAll:
            return QStringLiteral("Replace All %1 by %2")
                .arg(shown(QString::fromLatin1(find)), shown(QString::fromLatin1(replace)));
        case Step::Op::Replace:
            return QStringLiteral("Replace the first %1 by %2")
                .arg(shown(QString::fromLatin1(find)), shown(QString::fromLatin1(replace)));
        case Step::Op::Undo:
            return QStringLiteral("Undo");
    }
    return {};
}

// The document as its file holds it: the text with "\n" for every break, and each break's end.
struct Lines {
    QString text;
    // One entry for each "\n" in text, in the same order; replace() and parse() keep the two in
    // step, and bytes() relies on it.
    std::vector<LineEnd> ends;

    // Replaces `length` units at `start`; the breaks inserted take `main`.
    void replace(qsizetype start, qsizetype length, const QString& inserted, LineEnd main) {
        // The breaks before the start give the index of the first end affected. In "a\nb\nc",
        // replacing 1 unit at 1 counts 0 before and 1 inside, so ends[0] goes and ends[1] stays
        // with its line.
        const auto first = ends.begin() + text.left(start).count(u'\n');
        const auto removed = first + text.mid(start, length).count(u'\n');
        // Erasing invalidates the iterators, so the new ends go in at the position erase returns,
        // also when nothing was removed.
        const auto at = ends.erase(first, removed);
        ends.insert(at, inserted.count(u'\n'), main);
        // The text changes last, because the counts above must see the breaks as they were.
        text.replace(start, length, inserted);
    }
    QByteArray bytes() const {
        QByteArray out;
        qsizetype line = 0;
        for (const QChar c : text) {
            if (c != u'\n') {
                out.append(char(c.unicode()));
                continue;
            }
            const LineEnd form = ends[size_t(line++)];
            out.append(form == LineEnd::LF ? "\n" : form == LineEnd::CR ? "\r" : "\r\n");
        }
        return out;
    }
};

// A file of a few short lines with every kind of end, one of them most common.
QByteArray randomFile(QRandomGenerator& random) {
    // CRLF fills three of the five places, so it is the likeliest end, though a short file may
    // still turn out otherwise.
    static const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\n", "\r"};
    QByteArray bytes;
    const int lines = random.bounded(2, 9);
    for (int i = 0; i < lines; ++i) {
        for (int n = random.bounded(0, 4); n > 0; --n) {
            // Both cases of the letters occur, so that a find string also meets text that matches
            // it only when case is ignored.
            bytes.append("abAB"[random.bounded(4)]);
        }
        // A CR before an empty LF line would read as one CRLF.
        const char* end = kEnds[random.bounded(5)];
        if (bytes.endsWith('\r') && qstrcmp(end, "\n") == 0) {
            end = "\r\n";
        }
        bytes.append(end);
    }
    return bytes;
}

// The inverse of Lines::bytes(). A last line without a break adds text but no end: "a\r\r\nb"
// becomes "a\n\nb" with the ends CR and CRLF.
Lines parse(const QByteArray& bytes) {
    Lines lines;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        // CRLF is tested before a lone CR, and its second byte is skipped; otherwise one break
        // would count as two.
        if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n') {
            lines.ends.push_back(LineEnd::CRLF);
            ++i;
        } else if (c == '\r' || c == '\n') {
            lines.ends.push_back(c == '\r' ? LineEnd::CR : LineEnd::LF);
        } else {
            lines.text.append(QLatin1Char(c));
            continue;
        }
        lines.text.append(u'\n');
    }
    return lines;
}

// Fills all the fields whatever the operation is, so strings is a valid index in each step, as
// describe() and step() need.
std::vector<Step> randomSteps(QRandomGenerator& random, int count) {
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        Step step;
        step.op = Step::Op(random.bounded(7));
        step.start = random.bounded(1000);
        step.length = random.bounded(1, 4);
        step.strings = random.bounded(int(std::size(kStrings)));
        for (int n = random.bounded(1, 4); n > 0; --n) {
            step.typed.append(QLatin1Char("ab\nB"[random.bounded(4)]));
        }
        steps.push_back(step);
    }
    return steps;
}

struct Failure {
    // Stays -1 when the file did not open, before any step ran.
    int step = -1;
    QString message;
};

// Case is ignored as Find ignores it; the strings are ASCII.
qsizetype findIn(const QString& text, const QString& needle, qsizetype from) {
    return text.indexOf(needle, from, Qt::CaseInsensitive);
}

// Plays one list of steps on a new window and a new copy of the file. Nothing carries over in its
// members, so a list can be replayed by making another Run.
class Run {
public:
    Run(const QByteArray& file) : m_lines(parse(file)) {
        m_window = m_app.newWindow();
        // A missing window leaves the editor null, which steps() reports as a file that did not
        // open.
        m_editor = m_window ? m_window->efld_main() : nullptr;
        m_path = writeFile(m_dir.filePath(QStringLiteral("mixed.txt")), file);
    }

    std::optional<Failure> steps(const std::vector<Step>& steps) {
        m_app.dialogs.fileAnswers = {m_path};
        if (!m_editor || !m_app.choose(mi_file(int(FileItem::Open)))) {
            return Failure{-1, QStringLiteral("the file did not open")};
        }
        // Asked of the document once it is open, not counted from the bytes, so where two ends are
        // equally common the model follows the document's choice.
        m_main = m_editor->documentFormat().lineEnd;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (std::optional<QString> wrong = step(steps[i])) {
                return Failure{int(i), *wrong};
            }
            // Saving after each step also means that the next one, Undo included, works on a
            // document that has just been saved.
            m_editor->signal(Command::save, CommandValue::output);
            const QByteArray saved = readFile(m_path);
            // The text compared in step() has "\n" for all breaks, so a CR line saved as CRLF
            // shows up only here.
            if (saved != m_lines.bytes()) {
                return Failure{int(i), QStringLiteral("the file holds %1, not %2")
                                           .arg(shown(saved), shown(m_lines.bytes()))};
            }
        }
        return std::nullopt;
    }

private:
    // Runs one step on both; a message when the document disagrees with the model on the way.
    std::optional<QString> step(const Step& step) {
        const qsizetype size = m_lines.text.size();
        // The extra 1 admits the position after the last character, and keeps the modulo valid on
        // an empty text, where the start becomes 0.
        const qsizetype start = step.start % (size + 1);
        const qsizetype length = std::min<qsizetype>(step.length, size - start);
        const QString find = QString::fromLatin1(kStrings[step.strings].first);
        const QString replace = QString::fromLatin1(kStrings[step.strings].second);
        switch (step.op) {
            case Step::Op::Type:
                m_editor->setSelection(start, 0);
                FieldUser::type(m_editor, step.typed);
                m_lines.replace(start, 0, step.typed, m_main);
                break;
            case Step::Op::Delete:
                // At the end of the text the length is cut to 0. Backspace without a selection
                // would then take the character before the caret, which the model's empty range
                // would not.
                if (length > 0) {
                    m_editor->setSelection(start, length);
                    FieldUser::key(m_editor, Qt::Key_Backspace);
                    m_lines.replace(start, length, QString(), m_main);
                }
                break;
            case Step::Op::Cut:
                m_editor->setSelection(start, length);
                // The model follows the menu: if Cut cannot be chosen, neither the text, the
                // buffer nor the clipboard changes. Paste is handled the same way.
                if (m_app.choose(mi_edit(int(EditItem::Cut)))) {
                    m_buffer = m_lines;
                    m_clipboard = m_lines.text.mid(start, length);
                    m_lines.replace(start, length, QString(), m_main);
                }
                break;
            case Step::Op::Paste:
                m_editor->setSelection(start, 0);
                if (m_app.choose(mi_edit(int(EditItem::Paste)))) {
                    m_buffer = m_lines;
                    m_lines.replace(start, 0, m_clipboard, m_main);
                }
                break;
            case Step::Op::ReplaceAll:
                if (!useStrings(step.strings)) {
                    return QStringLiteral("the Search and Replace window did not take the strings");
                }
                if (m_app.choose(mi_srch(int(SearchItem::ReplaceAll)))) {
                    // Set even when nothing matches; an Undo then swaps two equal states.
                    m_buffer = m_lines;
                    // The search goes on after the inserted text. Replacing "\na" by "\n\n" in
                    // "\naa" gives "\n\na", and resuming at 2 passes over the "\na" now at 1.
                    // Replacing "B" by "b" would never end if it resumed at the match, as case is
                    // ignored.
                    for (qsizetype at = findIn(m_lines.text, find, 0); at >= 0;
                         at = findIn(m_lines.text, find, at + replace.size())) {
                        // A break inside the match loses its own end, even if the replacement has
                        // a break in the same place.
                        m_lines.replace(at, find.size(), replace, m_main);
                    }
                }
                break;
            case Step::Op::Replace: {
                if (!useStrings(step.strings)) {
                    return QStringLiteral("the Search and Replace window did not take the strings");
                }
                const qsizetype at = findIn(m_lines.text, find, 0);
                if (at < 0) {
                    break;
                }
                m_editor->setSelection(at, find.size());
                // With a match selected the item must be available, so a refusal is a failure
                // here, not something the model follows as with Cut.
                if (!m_app.choose(mi_srch(int(SearchItem::Replace)))) {
                    return QStringLiteral("Replace was not enabled on a match");
                }
                m_buffer = m_lines;
                m_lines.replace(at, find.size(), replace, m_main);
                break;
            }
            case Step::Op::Undo:
                // Typing and Backspace do not fill the buffer, so Undo must be refused until a
                // Cut, Paste, Replace or Replace All has gone through.
                if (m_app.choose(mi_edit(int(EditItem::Undo))) != m_buffer.has_value()) {
                    return QStringLiteral("Undo was enabled with an empty buffer, or not with one");
                }
                if (m_buffer) {
                    // A second Undo brings back what the first took away. After cutting "a" from
                    // "ab" and typing "x" before the "b", Undo turns "xb" into "ab", and another
                    // gives "xb" again.
                    std::swap(*m_buffer, m_lines);
                }
                break;
        }
        if (m_editor->text() != m_lines.text) {
            return QStringLiteral("the text is %1, not %2")
                .arg(shown(m_editor->text()), shown(m_lines.text));
        }
        return std::nullopt;
    }

    // Confirms the strings through the sheet, as the user would, unless they are the ones set.
    bool useStrings(int strings) {
        if (m_strings == strings) {
            return true;
        }
        // Noted before the outcome is known; both callers end the run when this returns false, so
        // a failed attempt is not taken for strings already set.
        m_strings = strings;
        rbc_edocIO* editor = m_editor;
        const bool shown = SheetDriver::drive(
            m_window, [&] { editor->signal(Command::find, CommandValue::findNew); },
            [&](wind_edocSrch& sheet) {
                sheet.field(0)->setText(QString::fromLatin1(kStrings[strings].first));
                sheet.field(1)->setText(QString::fromLatin1(kStrings[strings].second));
                sheet.btn_bar_Action(0);
            });
        // Activation comes first in the condition, so the document window is made active again
        // even if the sheet did not show.
        return AppFixture::activate(m_window) && shown;
    }

    AppFixture m_app;
    QTemporaryDir m_dir;
    wind_main* m_window = nullptr;
    rbc_edocIO* m_editor = nullptr;
    QString m_path;
    Lines m_lines;
    std::optional<Lines> m_buffer;
    // Text without its ends: a break cut as CR comes back from Paste in the main form.
    QString m_clipboard;
    LineEnd m_main = LineEnd::LF;
    // No index into kStrings, so the first use goes through the sheet.
    int m_strings = -1;
};

}  // namespace

class FileLayerModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void lineEndsAfterRandomEdits_data();
    void lineEndsAfterRandomEdits();
};

void FileLayerModelTest::lineEndsAfterRandomEdits_data() {
    QTest::addColumn<quint32>("seed");
    // Fixed seeds, so a failing row fails again with the same files and steps.
    for (quint32 seed : {1u, 42u, 20261221u, 0xBEEFu, 9001u, 31337u}) {
        QTest::addRow("seed %u", seed) << seed;
    }
}

void FileLayerModelTest::lineEndsAfterRandomEdits() {
    QFETCH(quint32, seed);
    // One generator serves all eight sequences, so a later one can be reached only by drawing
    // those before it.
    QRandomGenerator random(seed);
    for (int sequence = 0; sequence < 8; ++sequence) {
        const QByteArray file = randomFile(random);
        const std::vector<Step> steps = randomSteps(random, 25);
        const auto run = [&](const std::vector<Step>& s) { return Run(file).steps(s); };
        std::optional<Failure> failure = run(steps);
        if (!failure) {
            continue;
        }
        const QString label =
            QStringLiteral("seed %1, sequence %2, on the file %3")
                .arg(QString::number(seed), QString::number(sequence), shown(file));
        // Returns from the test, so the first failing sequence ends the row. The run function goes
        // along so that other lists of steps can be tried on the same file.
        QFAIL(qPrintable(shrunkFailure(label, steps, *failure, run, describe)));
    }
}

QTEST_MAIN(FileLayerModelTest)
#include "tst_filelayer_model.moc"
