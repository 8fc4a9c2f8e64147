// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ScriptedDialogs.h"

#include <QPrinter>

#include "framework/PageSetup.h"

// Stands in for the user at each dialog: a request is logged in asked first, then the next answer
// is taken from the front of its list, or the default applies when the list is empty. Answers must
// therefore be queued in the order the dialogs will come up. Open and save dialogs draw on one
// shared list.
int ScriptedDialogs::count(Asked::Kind kind) const {
    int n = 0;
    for (const Asked& a : asked) {
        n += a.kind == kind ? 1 : 0;
    }
    return n;
}

// The pointer leads into asked, so the next dialog recorded may invalidate it.
const ScriptedDialogs::Asked* ScriptedDialogs::last(Asked::Kind kind) const {
    for (auto it = asked.crbegin(); it != asked.crend(); ++it) {
        if (it->kind == kind) {
            return &*it;
        }
    }
    return nullptr;
}

framework::MessageAnswer ScriptedDialogs::showMessage(QWidget* parent,
                                                      const framework::MessageRequest& request) {
    asked.append({Asked::Kind::Message, parent, request, {}});
    if (whileAsking) {
        // Taken out and cleared before it runs, so a message raised from inside it doesn't run it
        // again.
        const std::function<void()> meanwhile = std::move(whileAsking);
        whileAsking = nullptr;
        meanwhile();
    }
    // Taken after whileAsking has run: a message nested in it uses up the earlier answer.
    return messageAnswers.isEmpty() ? framework::MessageAnswer::Action : messageAnswers.takeFirst();
}

std::optional<QString> ScriptedDialogs::chooseFileToOpen(
    QWidget* parent, const framework::FileDialogRequest& request) {
    asked.append({Asked::Kind::Open, parent, {}, request});
    return fileAnswers.isEmpty() ? std::nullopt : fileAnswers.takeFirst();
}

std::optional<QString> ScriptedDialogs::chooseFileToSave(
    QWidget* parent, const framework::FileDialogRequest& request) {
    asked.append({Asked::Kind::Save, parent, {}, request});
    return fileAnswers.isEmpty() ? std::nullopt : fileAnswers.takeFirst();
}

bool ScriptedDialogs::pageSetup(QWidget* parent, framework::PageSetup& record) {
    asked.append({Asked::Kind::PageSetup, parent, {}, {}});
    const bool confirmed = !pageSetupAnswers.isEmpty() && pageSetupAnswers.takeFirst();
    if (confirmed && onPageSetup) {
        onPageSetup(record);
    }
    return confirmed;
}

std::unique_ptr<QPrinter> ScriptedDialogs::print(QWidget* parent,
                                                 const framework::PageSetup& record) {
    asked.append({Asked::Kind::Print, parent, {}, {}});
    const bool confirmed = !printAnswers.isEmpty() && printAnswers.takeFirst();
    // The job is made and shown to onPrint even when the script cancels; a cancelled job is
    // destroyed on return.
    std::unique_ptr<QPrinter> job = record.newPrintJob();
    if (onPrint) {
        onPrint(*job);
    }
    if (!confirmed) {
        return nullptr;
    }
    return job;
}
