// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/Dialogs.h"

namespace framework {

// Qt's own dialogs, each window-modal on the given window (a sheet on macOS).
class QtDialogService : public DialogService {
public:
    MessageAnswer showMessage(QWidget* parent, const MessageRequest& request) override;
    std::optional<QString> chooseFileToOpen(QWidget* parent,
                                            const FileDialogRequest& request) override;
    std::optional<QString> chooseFileToSave(QWidget* parent,
                                            const FileDialogRequest& request) override;
    bool pageSetup(QWidget* parent, PageSetup& record) override;
    std::unique_ptr<QPrinter> print(QWidget* parent, const PageSetup& record) override;

    // The name filter Qt's file dialog shows for a request, e.g. "text/plain (*.txt)".
    static QString nameFilter(const FileDialogRequest& request);
};

}  // namespace framework
