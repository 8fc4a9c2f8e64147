// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchDialogs.h"

#include <QPrinter>

// Answers each dialog at once without showing anything, so a timed command never waits for a user;
// opening and saving take their paths from the same queue.
framework::MessageAnswer BenchDialogs::showMessage(QWidget*,
                                                   const framework::MessageRequest& request) {
    messages.append(request.message);
    return framework::MessageAnswer::Action;
}

std::optional<QString> BenchDialogs::chooseFileToOpen(QWidget*,
                                                      const framework::FileDialogRequest&) {
    // takeFirst() needs a non-empty list; with one path queued, the first dialog removes it and a
    // second gets nullopt.
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return files.takeFirst();
}

std::optional<QString> BenchDialogs::chooseFileToSave(QWidget*,
                                                      const framework::FileDialogRequest&) {
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return files.takeFirst();
}

bool BenchDialogs::pageSetup(QWidget*, framework::PageSetup&) {
    // The caller's page setup record is left as it was.
    return false;
}

std::unique_ptr<QPrinter> BenchDialogs::print(QWidget*, const framework::PageSetup&) {
    return nullptr;
}
