#include "search/rbc_edocSrch.h"

#include <exception>

#include "core/CommandCodes.h"
#include "core/MenuItems.h"
#include "framework/Window.h"
#include "search/TextSearch.h"
#include "search/wind_edocSrch.h"

namespace {
enum SearchItem { Find = 0, Next = 1, Previous = 2, ReplaceOne = 3, ReplaceEvery = 4 };
}  // namespace

rbc_edocSrch::rbc_edocSrch(QWidget* parent) : rbc_edocCore(Mode::MultiLine, parent) {}

bool rbc_edocSrch::_mi_srch_Action(int index) {
    static const QString* const values[] = {&value::findNew, &value::findNext, &value::findPrevious,
                                            &value::replace, &value::replaceAll};
    if (index < 0 || index >= int(std::size(values))) {
        return false;
    }
    signal(code::find, *values[index]);
    return true;
}

void rbc_edocSrch::coreInit() {
    coreArgs().insert(key::find, QString());
    coreArgs().insert(key::replace, QString());
    srchInit();
}

void rbc_edocSrch::coreMenuEnable() {
    if (!isEmpty()) {
        setItemEnabled(mi_srch(Find), true);
        const QVariantMap& arguments = coreArgs();
        if (arguments.contains(key::find)) {
            if (!arguments.value(key::find).toString().isEmpty()) {
                setItemEnabled(mi_srch(Next), true);
                setItemEnabled(mi_srch(Previous), true);
            }
            if (arguments.contains(key::replace) &&
                !arguments.value(key::replace).toString().isEmpty()) {
                setItemEnabled(mi_srch(ReplaceEvery), true);
                setItemEnabled(mi_srch(ReplaceOne), selectionLength() > 0);
            }
        }
    }
    srchMenuEnable();
}

void rbc_edocSrch::coreSignal(const QString& name, const QVariant& value) {
    if (name != code::find) {
        srchSignal(name, value);
        return;
    }
    const QString what = value.toString();
    if (what == value::replace) {
        edoc_rplc(coreArgs(), Replace);
    } else if (what == value::replaceAll) {
        edoc_rplc(coreArgs(), ReplaceAll);
    } else if (what == value::findNext) {
        edoc_find(coreArgs(), FindNext);
    } else if (what == value::findPrevious) {
        edoc_find(coreArgs(), FindPrevious);
    } else if (what == value::findNew) {
        exchange();
    }
}

void rbc_edocSrch::exchange() {
    QVariantMap request;
    request.insert(key::find, coreArgs().value(key::find));
    request.insert(key::replace, coreArgs().value(key::replace));
    request.insert(key::window, QVariant::fromValue<QObject*>(ownerWindow()));
    wind_edocSrch sheet;
    sheet.signal(code::show, request);
    const QVariantMap& answer = sheet.arguments();
    if (answer.isEmpty()) {
        return;
    }
    coreArgs().insert(key::find, answer.value(key::find));
    coreArgs().insert(key::replace, answer.value(key::replace));
    signal(code::find, value::findNext);
}

void rbc_edocSrch::edoc_find(const QVariantMap& arguments, int mode) {
    if (arguments.isEmpty() || (mode != FindNext && mode != FindPrevious)) {
        return;
    }
    try {
        const QString text = this->text();  // shares the field's cached text
        const QString needle = arguments.value(key::find).toString();
        const qsizetype found =
            mode == FindNext
                ? TextSearch::findNext(text, needle, selectionStart(), selectionLength())
                : TextSearch::findPrevious(text, needle, selectionStart());
        if (found >= 0) {
            setSelectionStart(found);
            setSelectionLength(needle.size());
        }
    } catch (const std::exception&) {
        // A search that fails ends the command; nothing is reported.
    }
}

void rbc_edocSrch::edoc_rplc(const QVariantMap& arguments, int mode) {
    if (arguments.isEmpty() || (mode != Replace && mode != ReplaceAll)) {
        return;
    }
    try {
        const QString needle = arguments.value(key::find).toString();
        const QString replacement = arguments.value(key::replace).toString();
        if (mode == Replace) {
            if (TextSearch::equalsIgnoringCase(selectedText(), needle) && !needle.isEmpty()) {
                signal(code::cache);
                replaceSelection(replacement);
            }
            return;
        }
        if (needle.isEmpty()) {
            return;  // an empty find string finds nothing, so nothing changes
        }
        signal(code::cache);
        setText(TextSearch::replaceAll(text(), needle, replacement));
    } catch (const std::exception&) {
        // A change made before the failure stays; nothing is reported.
    }
}
