// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include "framework/Dialogs.h"

// Answers the file dialogs from a queue of paths and confirms every message, keeping the
// messages so a failed open or save shows up in the results.
class BenchDialogs : public framework::DialogService {
public:
    QStringList files;
    QStringList messages;

    framework::MessageAnswer showMessage(QWidget* parent,
                                         const framework::MessageRequest& request) override;
    std::optional<QString> chooseFileToOpen(QWidget* parent,
                                            const framework::FileDialogRequest& request) override;
    std::optional<QString> chooseFileToSave(QWidget* parent,
                                            const framework::FileDialogRequest& request) override;
    bool pageSetup(QWidget* parent, framework::PageSetup& record) override;
    std::unique_ptr<QPrinter> print(QWidget* parent, const framework::PageSetup& record) override;
};
