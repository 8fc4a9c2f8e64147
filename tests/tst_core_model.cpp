// SPDX-License-Identifier: GPL-3.0-or-later
// A plain model of the core editing layer run side by side with a real control: a
// seeded random sequence of commands and edits goes to both, and after every step the
// two must agree on text, selection, change flag, clipboard and the Edit menu.
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <optional>
#include <vector>

#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "core/rbc_edocCore.h"
#include "framework/MenuItem.h"
#include "support/AppFixture.h"
#include "support/CoreHost.h"
#include "support/FieldUser.h"
#include "support/Shrink.h"
#include "support/Surrogates.h"

namespace {

using Field = CoreHost::Field;

// The position in this table is the Edit item index, and Model::items() puts its letters in the
// same order, so a reordering here must be repeated there. It holds addresses, so building it does
// not read the strings themselves.
const QString* const kEditCodes[] = {&Command::undo,      &Command::cut,   &Command::copy,
                                     &Command::paste,     &Command::clear, &Command::selectAll,
                                     &Command::selectNone};

// One flat record serves all kinds of step; the fields a kind does not use keep their defaults. A
// step carries only its input and no expected result, so a sequence still runs after steps have
// been taken out of it, which the shrinking of a failure needs.
struct Step {
    enum class Op {
        Signal,           // name, value
        EditHandler,      // _mi_edit_Action(index), any index
        MenuChoice,       // the Edit item `index` chosen from the menu, if enabled
        Select,           // setSelection(start, length)
        Type,             // key strokes
        Compose,          // input-method composition, committed (flag) or cancelled
        Replace,          // replaceSelection(text), standing for any other typed input
        SetText,          // setText(text), as the later layers set the whole text
        ClipboardText,    // another program puts text on the clipboard
        ClipboardEmpty,   // ... or something that is not text
        ClipboardRefuse,  // the clipboard starts or stops refusing to open
    };
    explicit Step(Op kind) : op(kind) {}

    Op op;
    QString name;
    QVariant value;
    int index = 0;
    int length = 0;
    QString text;
    bool flag = false;
};

QString quoted(const QString& text) {
    QString result = QStringLiteral("\"");
    for (QChar ch : text) {
        if (ch.unicode() >= 0x20 && ch.unicode() < 0x7f && ch != u'"' && ch != u'\\') {
            result += ch;
        } else {
            result += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return result + QLatin1Char('"');
}

QString describe(const Step& step) {
    switch (step.op) {
        case Step::Op::Signal: {
            QString value;
            // A command without a value has an invalid QVariant, which matches neither type and
            // leaves only the name. With a string the result reads like signal("zzzz", "bogus").
            if (step.value.typeId() == QMetaType::Bool) {
                value = step.value.toBool() ? QStringLiteral(", true") : QStringLiteral(", false");
            } else if (step.value.typeId() == QMetaType::QString) {
                value = QStringLiteral(", ") + quoted(step.value.toString());
            }
            return QStringLiteral("signal(%1%2)").arg(quoted(step.name), value);
        }
        case Step::Op::EditHandler:
            return QStringLiteral("_mi_edit_Action(%1)").arg(step.index);
        case Step::Op::MenuChoice:
            return QStringLiteral("choose mi_edit(%1)").arg(step.index);
        case Step::Op::Select:
            return QStringLiteral("setSelection(%1, %2)").arg(step.index).arg(step.length);
        case Step::Op::Type:
            return QStringLiteral("type %1").arg(quoted(step.text));
        case Step::Op::Compose:
            return QStringLiteral("compose %1, %2")
                .arg(quoted(step.text),
                     step.flag ? QStringLiteral("commit") : QStringLiteral("cancel"));
        case Step::Op::Replace:
            return QStringLiteral("replaceSelection(%1)").arg(quoted(step.text));
        case Step::Op::SetText:
            return QStringLiteral("setText(%1)").arg(quoted(step.text));
        case Step::Op::ClipboardText:
            return QStringLiteral("clipboard holds %1").arg(quoted(step.text));
        case Step::Op::ClipboardEmpty:
            return QStringLiteral("clipboard holds no text");
        case Step::Op::ClipboardRefuse:
            return step.flag ? QStringLiteral("clipboard refuses to open")
                             : QStringLiteral("clipboard opens again");
    }
    // The switch has no default, so a compiler can warn when a new kind of step is not described;
    // this line is reached only for a value outside the enumeration.
    return QString();
}

// What the core layer promises, written down without the field behind it.
class Model {
public:
    QString text;
    // Start and length count UTF-16 units, not characters. After a whole-text assignment they may
    // be stale until the runner has taken over the control's selection.
    qsizetype start = 0;
    qsizetype length = 0;
    // The one text undo can bring back. Cut, paste, clear and cache store the current text here;
    // typing and other replacements leave it alone.
    QString buffer;
    bool changed = false;
    // While set, edits still alter the text and the selection but neither set the change flag nor
    // count as a notice.
    bool locked = false;
    QString clipboard;
    bool clipboardHolds = false;
    bool refuse = false;

    // Set by the last step: whether coreChanged had to be raised, and whether the text
    // was replaced as a whole, after which the field decides where the selection is.
    bool noticed = false;
    bool selectionOpen = false;

    // Has to run before each step: the two flags only ever get set while a step is applied, so
    // without this a notice from an earlier step would be expected again.
    void begin() {
        noticed = false;
        selectionOpen = false;
    }

    QString selected() const { return text.mid(start, length); }

    // Never inside a surrogate pair: a start moves back, an end moves on.
    qsizetype boundary(qsizetype position, bool forward) const {
        // Clamping comes first, so the lookups below stay inside the text; the two ends of the
        // text cannot lie within a pair and are left as they are.
        position = qBound<qsizetype>(0, position, text.size());
        if (position > 0 && position < text.size() && text.at(position).isLowSurrogate() &&
            text.at(position - 1).isHighSurrogate()) {
            // In "a" followed by U+1F600, three units long, position 2 lies between the halves: it
            // goes back to 1 as a start and on to 3 as an end.
            position += forward ? 1 : -1;
        }
        return position;
    }

    void select(qsizetype from, qsizetype count) {
        const qsizetype begin = boundary(from, false);
        // The end is counted from the adjusted start, not from the requested one. With U+1F600
        // followed by "b", select(1, 1) starts at 0, gets a raw end of 1 and moves it to 2, so the
        // whole pair is selected. A negative start likewise does not shorten the selection, and a
        // negative count selects nothing.
        const qsizetype end = boundary(begin + qMax<qsizetype>(0, count), true);
        moveSelection(begin, end - begin);
    }

    // Setting the selection to what it already is raises no notice. The values are taken as given,
    // without the boundary adjustment select() makes.
    void moveSelection(qsizetype newStart, qsizetype newLength) {
        if (newStart != start || newLength != length) {
            start = newStart;
            length = newLength;
            notice();
        }
    }

    void notice() {
        if (!locked) {
            noticed = true;
        }
    }

    // Differs from notice() in that it also sets the change flag; a mere move of the selection
    // must not do that.
    void textChange() {
        if (!locked) {
            changed = true;
            noticed = true;
        }
    }

    void replaceSelection(const QString& value) {
        // Only this case is free of effects. Replacing a selection with the same text still counts
        // as a change.
        if (value.isEmpty() && length == 0) {
            return;  // nothing changes
        }
        text.replace(start, length, value);
        // The cursor ends up behind the inserted text with nothing selected: "abcd" with start 1
        // and length 2, replaced by "xyz", gives "axyzd" and start 4.
        start += value.size();
        length = 0;
        textChange();
    }

    // Every whole-text assignment is a text change, even to the same text.
    void setWhole(const QString& value) {
        text = value;
        textChange();
        // An empty text allows only one selection, so the model can settle it here; for other text
        // the runner reads the position from the control.
        if (text.isEmpty()) {
            start = 0;
            length = 0;
        } else {
            selectionOpen = true;
        }
    }

    // A name that matches no branch changes nothing, and the generator sends such names on
    // purpose. Commands sent here take effect even when their menu item would be disabled.
    void signal(const QString& name, const QVariant& value) {
        if (name == Command::undo) {
            // Undo swaps text and buffer, so a second undo restores the first state: text "ab"
            // with buffer "x" becomes "x" with "ab". The copy is needed because setWhole()
            // overwrites the text before the buffer takes it.
            const QString kept = text;
            setWhole(buffer);
            buffer = kept;
        } else if (name == Command::cut) {
            // With the clipboard refusing, cut does nothing at all: the selected text stays and
            // the buffer keeps its earlier content.
            if (!refuse) {
                // The buffer is taken before the selection is removed, or undo would bring back
                // the shortened text. With nothing selected, cut still overwrites the buffer and
                // empties the clipboard, but the text counts as unchanged.
                buffer = text;
                clipboard = selected();
                clipboardHolds = !clipboard.isEmpty();  // empty text is no text
                replaceSelection(QString());
            }
        } else if (name == Command::copy) {
            if (!refuse) {
                clipboard = selected();
                clipboardHolds = !clipboard.isEmpty();
            }
        } else if (name == Command::paste) {
            if (!refuse) {
                // The buffer is stored even if the paste then changes nothing. Pasting from an
                // empty clipboard deletes the selection.
                buffer = text;
                replaceSelection(clipboard);
            }
        } else if (name == Command::clear) {
            // Clearing an already empty text counts as a change too, and it empties the buffer, so
            // the text from before the first clear is lost to undo.
            buffer = text;
            setWhole(QString());
        } else if (name == Command::selectAll) {
            moveSelection(0, text.size());
        } else if (name == Command::selectNone) {
            moveSelection(0, 0);
        } else if (name == Command::changed) {
            // Sets the flag directly, also while locked, and without a notice.
            changed = value.toBool();
        } else if (name == Command::cache) {
            buffer = text;
        } else if (name == Command::lock) {
            locked = value.toBool();
        } else if (name == Command::setDocument) {
            // The lock keeps the new text from setting the change flag or raising a notice, so the
            // flag keeps whatever value it had. The lock is released at the end even if it was on
            // before the command.
            locked = true;
            setWhole(value.toString());
            buffer.clear();
            moveSelection(0, 0);
            // setWhole() leaves the selection open for a text that is not empty, but here it is
            // known to be 0, 0. Closing it makes the runner check that instead of accepting the
            // control's position.
            selectionOpen = false;
            locked = false;
        }
    }

    // The Edit items, as CoreTest's letters: Undo, cuT, Copy, Paste, cLear, select All,
    // select None; '-' for a disabled one.
    QString items() const {
        QString result = QStringLiteral("-------");
        auto enable = [&result](int index, char letter) { result[index] = QLatin1Char(letter); };
        if (!buffer.isEmpty()) {
            enable(0, 'U');
        }
        // Paste depends on the clipboard alone, so it can be enabled for an empty text; the items
        // below all need some text.
        if (!refuse && clipboardHolds) {
            enable(3, 'P');
        }
        if (!text.isEmpty()) {
            if (length > 0) {
                enable(1, 'T');
                enable(2, 'C');
                enable(6, 'N');
            }
            // Select All stays enabled until everything is selected. With "abcd", two characters
            // selected, an empty buffer and text on the clipboard, the result is "-TCPLAN".
            if (length < text.size()) {
                enable(5, 'A');
            }
            enable(4, 'L');
        }
        return result;
    }
};

// ---------------------------------------------------------------------------------------
// Random sequences

class Generator {
public:
    // Within one build, equal seeds give equal sequences. All draws come from this one source in
    // turn, so adding or removing a draw anywhere alters what follows it for every seed.
    explicit Generator(quint32 seed) : m_random(seed) {}

    std::vector<Step> steps(int count) {
        std::vector<Step> result;
        result.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            result.push_back(step());
        }
        return result;
    }

private:
    // Gives 0 to bound - 1; the bound has to be positive.
    int below(int bound) { return int(m_random.bounded(bound)); }
    bool chance(int percent) { return below(100) < percent; }

    // Short texts of the characters that trip up text fields: line breaks, tabs, NUL,
    // non-breaking space, U+2028, and pairs (two of which share a low half).
    QString text(int maximum) {
        static const std::u32string_view pieces[] = {
            U"a",      U"b",      U"c",  U" ",          U"\n",         U"\t",         U"\u00a0",
            U"\u2028", U"\u00e9", U"\0", U"\U0001F600", U"\U0001F601", U"\U0001FA00",
        };
        QString result;
        // The maximum counts pieces, not units, and an empty text is possible. A piece outside the
        // basic plane takes two units, so text(10) can be up to 20 units long.
        const int size = below(maximum + 1);
        for (int i = 0; i < size; ++i) {
            const std::u32string_view piece = pieces[below(int(std::size(pieces)))];
            result += QString::fromUcs4(piece.data(), qsizetype(piece.size()));
        }
        return result;
    }

    // Line breaks in all the forms the field turns into "\n".
    QString foreignText(int maximum) {
        QString result = text(maximum);
        if (chance(20)) {
            static const char16_t breaks[] = {u'\r', u'\x2029'};
            // Positions count units, so a break can land between the halves of a pair and leave
            // each half on its own. The two insertions add three units beyond what text()
            // returned.
            result.insert(below(int(result.size()) + 1), QChar(breaks[below(2)]));
            result.insert(below(int(result.size()) + 1), QStringLiteral("\r\n"));
        }
        return result;
    }

    QString typed() {
        static const char keys[] = "abcxyz ";
        QString result;
        const int size = 1 + below(3);
        for (int i = 0; i < size; ++i) {
            // The array size includes the terminating zero, hence the subtraction: seven keys,
            // indexes 0 to 6. At least one key is always drawn, so a typing or composing step is
            // never empty.
            result += QLatin1Char(keys[below(int(sizeof(keys)) - 1)]);
        }
        return result;
    }

    Step signal(const QString& name, const QVariant& value = QVariant()) {
        Step step{Step::Op::Signal};
        step.name = name;
        step.value = value;
        return step;
    }

    // One roll is held against rising limits, so the share of a step is the distance to the limit
    // before it: rolls 36 to 39 give cache, four in a hundred. The checks must stay in ascending
    // order.
    Step step() {
        const int roll = below(100);
        if (roll < 36) {
            return signal(*kEditCodes[below(7)]);
        }
        if (roll < 40) {
            return signal(Command::cache);
        }
        if (roll < 44) {
            // Mostly resets the flag, so that later edits have to set it again and a missing
            // change shows up.
            return signal(Command::changed, chance(70) ? false : true);
        }
        if (roll < 47) {
            // Mostly unlocking, so a lock does not silence long stretches.
            return signal(Command::lock, chance(30));
        }
        if (roll < 52) {
            return signal(Command::setDocument, foreignText(12));
        }
        if (roll < 54) {
            // Neither name has a branch in the model, so the control must ignore both, including
            // the value that comes with them.
            return signal(chance(50) ? QStringLiteral("zzzz") : Command::find,
                          QStringLiteral("bogus"));
        }
        if (roll < 60) {
            Step step{Step::Op::EditHandler};
            // Gives -1 to 7, one step beyond the valid indexes 0 to 6 on either side.
            step.index = below(9) - 1;
            return step;
        }
        if (roll < 68) {
            Step step{Step::Op::MenuChoice};
            step.index = below(7);
            return step;
        }
        if (roll < 80) {
            Step step{Step::Op::Select};
            // Start and length each range from -2 to 13, which covers negative values as well as
            // positions past the end of shorter texts.
            step.index = below(16) - 2;
            step.length = below(16) - 2;
            return step;
        }
        if (roll < 85) {
            Step step{Step::Op::Type};
            step.text = typed();
            return step;
        }
        if (roll < 86) {
            Step step{Step::Op::Compose};
            step.text = typed();
            step.flag = chance(60);
            return step;
        }
        if (roll < 90) {
            Step step{Step::Op::Replace};
            step.text = foreignText(3);
            return step;
        }
        if (roll < 92) {
            Step step{Step::Op::SetText};
            step.text = text(10);
            return step;
        }
        if (roll < 96) {
            Step step{Step::Op::ClipboardText};
            step.text = foreignText(4);
            return step;
        }
        if (roll < 98) {
            return Step{Step::Op::ClipboardEmpty};
        }
        Step step{Step::Op::ClipboardRefuse};
        step.flag = chance(50);
        return step;
    }

    QRandomGenerator m_random;
};

// ---------------------------------------------------------------------------------------
// Running a sequence on the model and on a real control

struct Failure {
    int step = -1;  // -1: the fresh control already disagrees
    QString message;
};

// Both values must have the same type, or the call does not compile. They are printed through
// QVariant, so the type needs a conversion to string for the message to be of use.
template <typename T>
QString mismatch(const char* what, const T& actual, const T& expected) {
    return QStringLiteral("%1: control %2, model %3")
        .arg(QLatin1String(what), QVariant::fromValue(actual).toString(),
             QVariant::fromValue(expected).toString());
}

// Owns a complete application fixture, a control and a model, so each sequence starts from a fresh
// state. It applies one step to both sides, then compares everything that can be observed.
class Runner {
public:
    explicit Runner(const Field& field) : m_host(m_fixture, field), m_core(m_host.core()) {
        // Only counts; apply() resets the counter at each step and later asks whether it moved.
        m_core->setCoreChangedHandler([this] { ++m_raised; });
    }

    std::optional<Failure> run(const std::vector<Step>& steps) {
        // Checked before the first step, so that a difference in the starting state is not blamed
        // on a command.
        if (std::optional<QString> message = compare()) {
            return Failure{-1, *message};
        }
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (std::optional<QString> message = apply(steps[i])) {
                return Failure{int(i), *message};
            }
        }
        return std::nullopt;
    }

private:
    std::optional<QString> apply(const Step& step) {
        FakeClipboard& clipboard = m_fixture.clipboard;
        // The fake clipboard counts over the whole sequence, so the step is judged by the
        // difference from these values.
        const int opens = clipboard.opens;
        const int closes = clipboard.closes;
        m_raised = 0;
        m_model.begin();
        switch (step.op) {
            case Step::Op::Signal:
                m_core->signal(step.name, step.value);
                m_model.signal(step.name, step.value);
                break;
            case Step::Op::EditHandler: {
                const bool taken = m_core->_mi_edit_Action(step.index);
                const bool known = step.index >= 0 && step.index < 7;
                // An index outside the table has to be turned down by the handler, and the model
                // then stays as it is. Unlike a menu choice, the handler runs its command without
                // regard to whether the item is enabled.
                if (taken != known) {
                    return mismatch("handler took the index", taken, known);
                }
                if (known) {
                    m_model.signal(*kEditCodes[step.index], QVariant());
                }
                break;
            }
            case Step::Op::MenuChoice: {
                // Read before the choice, because the command itself can change which items are
                // enabled.
                const bool enabled = m_model.items().at(step.index) != u'-';
                const bool chosen = m_fixture.choose(mi_edit(step.index));
                if (chosen != enabled) {
                    return mismatch("item enabled when chosen", chosen, enabled);
                }
                if (enabled) {
                    m_model.signal(*kEditCodes[step.index], QVariant());
                }
                break;
            }
            case Step::Op::Select:
                m_core->setSelection(step.index, step.length);
                m_model.select(step.index, step.length);
                break;
            case Step::Op::Type:
                m_host.type(step.text);
                // The first key replaces the selection and the others are inserted behind it, just
                // as separate strokes do in the field.
                for (QChar ch : step.text) {
                    m_model.replaceSelection(QString(ch));
                }
                break;
            case Step::Op::Compose: {
                QInputMethodEvent preedit(step.text, {});
                FieldUser::send(m_core, &preedit);
                // An event with neither preedit nor commit text ends the composition. The preedit
                // text never enters the model, so a cancelled composition leaves only the deletion
                // of the selection behind.
                QInputMethodEvent end;
                if (step.flag) {
                    end.setCommitString(step.text);
                }
                FieldUser::send(m_core, &end);
                // Composing starts by deleting the selection, as typing does.
                m_model.replaceSelection(QString());
                if (step.flag) {
                    m_model.replaceSelection(step.text);
                }
                break;
            }
            case Step::Op::Replace:
                m_core->replaceSelection(step.text);
                m_model.replaceSelection(step.text);
                break;
            case Step::Op::SetText:
                m_core->setText(step.text);
                m_model.setWhole(step.text);
                break;
            case Step::Op::ClipboardText:
                clipboard.setText(step.text);
                // The model takes this over even while the clipboard refuses to open. No notice is
                // set for the clipboard steps, so they also check that the control stays silent.
                m_model.clipboard = step.text;
                m_model.clipboardHolds = !step.text.isEmpty();
                break;
            case Step::Op::ClipboardEmpty:
                clipboard.content.clear();
                clipboard.holdsText = false;
                m_model.clipboard.clear();
                m_model.clipboardHolds = false;
                break;
            case Step::Op::ClipboardRefuse:
                clipboard.refuseOpen = step.flag;
                m_model.refuse = step.flag;
                break;
        }
        // Compared as yes or no, since a single step such as typing three keys may raise the
        // notice several times.
        if ((m_raised > 0) != m_model.noticed) {
            return mismatch("coreChanged raised", m_raised > 0, m_model.noticed);
        }
        if (m_model.selectionOpen) {
            // The field places the selection after a whole-text assignment; it has to be
            // a proper one, and from here on the model follows it.
            const qsizetype start = m_core->selectionStart();
            const qsizetype end = start + m_core->selectionLength();
            // The range is tested first, so that the pair checks only get positions within the
            // text.
            if (start < 0 || end > m_model.text.size() || splitsPair(m_model.text, start) ||
                splitsPair(m_model.text, end)) {
                return QStringLiteral("selection %1..%2 after a whole-text assignment")
                    .arg(start)
                    .arg(end);
            }
            // Has to happen before compare(), which would otherwise hold the control against the
            // selection from before the assignment.
            m_model.start = start;
            m_model.length = end - start;
        }
        // Runs before the clipboard count is taken, so openings made while the menus are prepared
        // are included in it.
        std::optional<QString> message = compare();
        if (!message) {
            // Every opening that succeeded was matched by a close.
            const int opened = clipboard.opens - opens;
            const int closed = clipboard.closes - closes;
            // While the clipboard refuses, attempts may be counted but none may be followed by a
            // close. The current refusal state holds for the whole step, because a step that
            // switches it does so before compare() runs.
            if (closed != (m_model.refuse ? 0 : opened)) {
                message =
                    QStringLiteral("clipboard opened %1 times, closed %2").arg(opened).arg(closed);
            }
        }
        return message;
    }

    // Returns the first difference found. The text comes first because length, selection and menu
    // items all follow from it, and a wrong text would otherwise be reported as one of those.
    std::optional<QString> compare() {
        if (m_core->text() != m_model.text) {
            return QStringLiteral("text: control %1, model %2")
                .arg(quoted(m_core->text()), quoted(m_model.text));
        }
        // Reads the text a second way, so a control whose own copy is right but whose backend has
        // drifted is noticed.
        const QString held = FieldUser::held(m_core);
        if (held != m_model.text) {
            return QStringLiteral("backend holds %1").arg(quoted(held));
        }
        if (m_core->textLength() != m_model.text.size()) {
            return mismatch("text length", m_core->textLength(), m_model.text.size());
        }
        if (m_core->selectionStart() != m_model.start) {
            return mismatch("selection start", m_core->selectionStart(), m_model.start);
        }
        if (m_core->selectionLength() != m_model.length) {
            return mismatch("selection length", m_core->selectionLength(), m_model.length);
        }
        if (m_core->selectedText() != m_model.selected()) {
            return QStringLiteral("selected text: control %1, model %2")
                .arg(quoted(m_core->selectedText()), quoted(m_model.selected()));
        }
        if (m_core->hasChanged() != m_model.changed) {
            return mismatch("change flag", m_core->hasChanged(), m_model.changed);
        }
        if (m_core->isEmpty() != m_model.text.isEmpty()) {
            return mismatch("isEmpty", m_core->isEmpty(), m_model.text.isEmpty());
        }
        const FakeClipboard& clipboard = m_fixture.clipboard;
        if (clipboard.content != m_model.clipboard ||
            clipboard.holdsText != m_model.clipboardHolds) {
            return QStringLiteral("clipboard: control %1 (%2), model %3 (%4)")
                .arg(quoted(clipboard.content))
                .arg(clipboard.holdsText)
                .arg(quoted(m_model.clipboard))
                .arg(m_model.clipboardHolds);
        }
        // Preparing the menus is no change of the control.
        const int raised = m_raised;
        // The items are brought up to date before they are read; without this they would show the
        // state of an earlier step.
        m_fixture.prepare();
        if (AppFixture::editItems() != m_model.items()) {
            return mismatch("Edit items", AppFixture::editItems(), m_model.items());
        }
        if (m_raised != raised) {
            return QStringLiteral("menu preparation raised coreChanged");
        }
        return std::nullopt;
    }

    AppFixture m_fixture;
    CoreHost m_host;
    rbc_edocCore* m_core;
    Model m_model;
    int m_raised = 0;
};

// Builds a new runner for every call, so repeated runs of shortened sequences cannot influence
// each other.
std::optional<Failure> run(const Field& field, const std::vector<Step>& steps) {
    Runner runner(field);
    return runner.run(steps);
}

}  // namespace

class CoreModelTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every data row and sends the standard paths to test locations, away from the
    // user's own settings.
    void init() { QStandardPaths::setTestModeEnabled(true); }
    void randomSequences_data();
    void randomSequences();
};

void CoreModelTest::randomSequences_data() {
    QTest::addColumn<Field>("field");
    QTest::addColumn<quint32>("seed");
    for (const Field& field : CoreHost::fields()) {
        // The seeds are fixed, so a failing row can be run again by its name; every kind of field
        // gets all four.
        for (quint32 seed : {1u, 20240611u, 0xC0FFEEu, 777u}) {
            QTest::addRow("%s, seed %u", qPrintable(field.name()), seed) << field << seed;
        }
    }
}

void CoreModelTest::randomSequences() {
    QFETCH(Field, field);
    QFETCH(quint32, seed);
    const std::vector<Step> steps = Generator(seed).steps(4000);
    std::optional<Failure> failure = run(field, steps);
    if (!failure) {
        return;
    }
    QFAIL(qPrintable(shrunkFailure(
        QStringLiteral("seed %1 (%2)").arg(seed).arg(field.name()), steps, *failure,
        [&](const std::vector<Step>& s) { return run(field, s); },
        [](const Step& step) { return describe(step); })));
}

QTEST_MAIN(CoreModelTest)
#include "tst_core_model.moc"
