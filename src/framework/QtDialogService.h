// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/Dialogs.h"

namespace framework {

// What the platform offers for choosing a file, as Qt reports it at run time.
struct FileDialogPlatform {
    bool offersDialog = false;  // Qt's platform theme brings a dialog (portal, GTK, KDE)
    bool confined = false;      // Flatpak or Snap: only the portal reaches the user's files
};

// Qt's dialogs, the open dialog the platform's where openInPlatformDialog says so; each
// window-modal on the given window (a sheet on macOS).
class QtDialogService : public DialogService {
public:
    MessageAnswer showMessage(QWidget* parent, const MessageRequest& request) override;
    std::optional<QString> chooseFileToOpen(QWidget* parent,
                                            const FileDialogRequest& request) override;
    std::optional<QString> chooseFileToSave(QWidget* parent,
                                            const FileDialogRequest& request) override;
    bool pageSetup(QWidget* parent, PageSetup& record) override;
    std::unique_ptr<QPrinter> print(QWidget* parent, const PageSetup& record) override;

    // Whether the platform's dialog asks for the file to open. The save dialog is always Qt's:
    // a platform dialog asks before replacing the name as typed, in its own words, before
    // the extension rule could give that name its suffix.
    static bool openInPlatformDialog(const FileDialogPlatform& platform);

    // The name filter Qt's file dialog shows for a request, e.g. "text/plain (*.txt)".
    static QString nameFilter(const FileDialogRequest& request);
};

}  // namespace framework
