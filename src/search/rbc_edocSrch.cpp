// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/rbc_edocSrch.h"

#include <exception>
#include <optional>

#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "framework/BusyCursor.h"
#include "framework/Dialogs.h"
#include "framework/Services.h"
#include "framework/Window.h"
#include "search/wind_edocSrch.h"
#include "store/MemoryLimit.h"
#include "textsearch/TextSearch.h"

using textsearch::TextSearch;

namespace {
// Units a second a search and a Replace All get through, about, for the busy cursor.
constexpr qint64 kFindRate = qint64(2000) << 20;
constexpr qint64 kReplaceRate = qint64(300) << 20;
}  // namespace

// The mode is fixed to multi-line here, so a class built on this one cannot choose another through
// this constructor.
rbc_edocSrch::rbc_edocSrch(QWidget* parent) : rbc_edocCore(Mode::MultiLine, parent) {}

// Turns a Search menu index into the command value coreSignal tests for: 0 gives findNew, 4 gives
// replaceAll. The table's order is therefore the menu's order, and an index outside 0 to 4 returns
// false without raising a signal.
bool rbc_edocSrch::_mi_srch_Action(int index) {
    static const QString* const values[] = {&CommandValue::findNew, &CommandValue::findNext,
                                            &CommandValue::findPrevious, &CommandValue::replace,
                                            &CommandValue::replaceAll};
    if (index < 0 || index >= int(std::size(values))) {
        return false;
    }
    signal(Command::find, *values[index]);
    return true;
}

// Both keys exist from the start, so coreMenuEnable's contains tests pass while Find Next stays
// off until a find string is stored. The file layer's srchInit runs last and finds the keys in
// place.
void rbc_edocSrch::coreInit() {
    coreArgs().insert(RequestKey::find, QString());
    coreArgs().insert(RequestKey::replace, QString());
    srchInit();
}

// Only switches items on; one whose condition fails keeps the state it had. An empty text enables
// none of the items here, but srchMenuEnable still runs for the layer above.
void rbc_edocSrch::coreMenuEnable() {
    if (!isEmpty()) {
        setItemEnabled(mi_srch(SearchItem::Find), true);
        const QVariantMap& arguments = coreArgs();
        if (arguments.contains(RequestKey::find)) {
            if (!arguments.value(RequestKey::find).toString().isEmpty()) {
                setItemEnabled(mi_srch(SearchItem::FindNext), true);
                setItemEnabled(mi_srch(SearchItem::FindPrevious), true);
            }
            if (arguments.contains(RequestKey::replace) &&
                !arguments.value(RequestKey::replace).toString().isEmpty()) {
                setItemEnabled(mi_srch(SearchItem::ReplaceAll), true);
                // Replace acts on the selection alone, so it also needs one; Replace All does not.
                setItemEnabled(mi_srch(SearchItem::Replace), selectionLength() > 0);
            }
        }
    }
    srchMenuEnable();
}

// Handles find commands here and passes every other name to srchSignal. A find command with an
// unknown value is dropped, not passed on.
void rbc_edocSrch::coreSignal(const QString& name, const QVariant& value) {
    if (name != Command::find) {
        srchSignal(name, value);
        return;
    }
    const QString what = value.toString();
    if (what == CommandValue::replace) {
        edoc_rplc(coreArgs(), SearchItem::Replace);
    } else if (what == CommandValue::replaceAll) {
        edoc_rplc(coreArgs(), SearchItem::ReplaceAll);
    } else if (what == CommandValue::findNext) {
        edoc_find(coreArgs(), SearchItem::FindNext);
    } else if (what == CommandValue::findPrevious) {
        edoc_find(coreArgs(), SearchItem::FindPrevious);
    } else if (what == CommandValue::findNew) {
        exchange();
    }
}

void rbc_edocSrch::exchange() {
    QVariantMap request;
    request.insert(RequestKey::find, coreArgs().value(RequestKey::find));
    request.insert(RequestKey::replace, coreArgs().value(RequestKey::replace));
    request.insert(RequestKey::window, QVariant::fromValue<QObject*>(ownerWindow()));
    wind_edocSrch sheet;
    // The answer is read right after this call, so the call must not return before the user has
    // finished with the sheet.
    sheet.signal(Command::show, request);
    // Refers to the map inside the sheet, so it is valid only while the sheet lives.
    const QVariantMap& answer = sheet.arguments();
    // Empty means the user left without Find: the stored strings stay as they were and no search
    // starts.
    if (answer.isEmpty()) {
        return;
    }
    coreArgs().insert(RequestKey::find, answer.value(RequestKey::find));
    coreArgs().insert(RequestKey::replace, answer.value(RequestKey::replace));
    // Raised after both strings are stored, because the search reads them from coreArgs.
    signal(Command::find, CommandValue::findNext);
}

void rbc_edocSrch::edoc_find(const QVariantMap& arguments, SearchItem mode) {
    if (arguments.isEmpty() || (mode != SearchItem::FindNext && mode != SearchItem::FindPrevious)) {
        return;
    }
    try {
        const store::Text text = textValue();  // shares the field's tree
        const framework::BusyCursor busy(text.length(), kFindRate);
        const QString needle = arguments.value(RequestKey::find).toString();
        // Searching forward takes the selection's start and length, backward only its start.
        const qsizetype found =
            mode == SearchItem::FindNext
                ? TextSearch::findNext(text, needle, selectionStart(), selectionLength())
                : TextSearch::findPrevious(text, needle, selectionStart());
        // A negative result leaves the selection alone. A match at 12 for a three-unit needle
        // selects 12 up to 15.
        if (found >= 0) {
            setSelectionStart(found);
            setSelectionLength(needle.size());
        }
    } catch (const std::exception&) {
        // A search that fails ends the command; nothing is reported.
    }
}

void rbc_edocSrch::edoc_rplc(const QVariantMap& arguments, SearchItem mode) {
    if (arguments.isEmpty() || (mode != SearchItem::Replace && mode != SearchItem::ReplaceAll)) {
        return;
    }
    try {
        const QString needle = arguments.value(RequestKey::find).toString();
        const QString replacement = arguments.value(RequestKey::replace).toString();
        if (mode == SearchItem::Replace) {
            // Replaces only a selection that is itself a match: with the needle "cat", a selected
            // "Cat" is replaced and "cats" is not.
            if (TextSearch::equalsIgnoringCase(selectedText(), needle) && !needle.isEmpty()) {
                signal(Command::cache);
                replaceSelection(replacement);
            }
            return;
        }
        if (needle.isEmpty()) {
            return;  // an empty find string finds nothing, so nothing changes
        }
        // The result is built apart from the control's document, so a refusal or an exception
        // during the replacing leaves the control unchanged.
        const store::Document before = documentValue();
        std::optional<framework::BusyCursor> busy(std::in_place, textLength(), kReplaceRate);
        // What the new text holds of its own is held to the limit a document read has: it
        // must never take the machine's memory, and every window's unsaved work with it.
        qsizetype replaced = 0;
        store::Document after = TextSearch::replaceAll(before, needle, replacement, &replaced,
                                                       store::maxDocumentBytes());
        // Ends the busy cursor before the warning can open and wait for the user.
        busy.reset();
        if (replaced < 0) {
            framework::MessageRequest request;
            request.message =
                tr("Replace All would need more memory than a document may take, "
                   "so nothing was replaced.");
            request.icon = framework::MessageRequest::Icon::Warning;
            request.actionCaption = tr("OK");
            framework::Services::dialogs().showMessage(ownerWindow(), request);
            return;
        }
        // Raised before the document is swapped, as in the single Replace, and only once the
        // result is known to fit the limit.
        signal(Command::cache);
        setDocument(after);
    } catch (const std::exception&) {
        // A change made before the failure stays; nothing is reported.
    }
}
