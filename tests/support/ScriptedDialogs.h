// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "framework/Dialogs.h"

class QPrinter;

// A DialogService that answers from a script and records every request it was shown.
// An unscripted message is answered with its action button, an unscripted file dialog
// is cancelled, page setup and print are cancelled.
class ScriptedDialogs : public framework::DialogService {
public:
    struct Asked {
        enum class Kind { Message, Open, Save, PageSetup, Print } kind;
        QWidget* parent = nullptr;
        framework::MessageRequest message;
        framework::FileDialogRequest file;
    };

    QList<framework::MessageAnswer> messageAnswers;
    // Runs once inside the next message, while it waits for its answer: what the user does
    // elsewhere meanwhile.
    std::function<void()> whileAsking;
    QList<std::optional<QString>> fileAnswers;
    QList<bool> pageSetupAnswers;
    // Runs on the record when a page setup is confirmed, standing for the user's choice.
    std::function<void(framework::PageSetup&)> onPageSetup;
    QList<bool> printAnswers;
    // Runs on the printer the print dialog shows, standing for what the user changes there.
    std::function<void(QPrinter&)> onPrint;

    QList<Asked> asked;

    int count(Asked::Kind kind) const;
    const Asked* last(Asked::Kind kind) const;

    framework::MessageAnswer showMessage(QWidget* parent,
                                         const framework::MessageRequest& request) override;
    std::optional<QString> chooseFileToOpen(QWidget* parent,
                                            const framework::FileDialogRequest& request) override;
    std::optional<QString> chooseFileToSave(QWidget* parent,
                                            const framework::FileDialogRequest& request) override;
    bool pageSetup(QWidget* parent, framework::PageSetup& record) override;
    std::unique_ptr<QPrinter> print(QWidget* parent, const framework::PageSetup& record) override;
};
