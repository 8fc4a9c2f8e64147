// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QPrinter;
class QWidget;

namespace framework {

class PageSetup;

struct MessageRequest {
    enum class Icon { None, Information, Question, Warning, Critical };
    QString message;
    QString explanation;
    Icon icon = Icon::None;
    QString actionCaption = QCoreApplication::translate("framework::MessageRequest", "OK");
    QString cancelCaption = QCoreApplication::translate("framework::MessageRequest", "Cancel");
    bool cancelVisible = false;
    // Return answers Cancel: for questions where going on would lose something.
    bool cancelIsDefault = false;
};

enum class MessageAnswer { Action, Cancel };

struct FileDialogRequest {
    QString actionCaption;
    QString cancelCaption;
    QString prompt;
    QString title;
    QString filterName;      // shown to the user, e.g. "text/plain"
    QStringList extensions;  // without the dot: "txt"
    QString initialFolder;
    QString suggestedName;  // save dialogs only
    QString defaultSuffix;  // save dialogs: added to a name typed without an extension
};

// Every modal dialog the system shows, so tests can script the answers and see what was
// asked. The application uses the Qt implementation.
class DialogService {
public:
    virtual ~DialogService();
    virtual MessageAnswer showMessage(QWidget* parent, const MessageRequest& request) = 0;
    // The chosen file's path, or nothing when the user cancelled.
    virtual std::optional<QString> chooseFileToOpen(QWidget* parent,
                                                    const FileDialogRequest& request) = 0;
    virtual std::optional<QString> chooseFileToSave(QWidget* parent,
                                                    const FileDialogRequest& request) = 0;
    // True when the user confirmed; the record then holds the new settings.
    virtual bool pageSetup(QWidget* parent, PageSetup& record) = 0;
    // The printer to draw the job on, set up from the record; what the user changes in the
    // dialog is for this job only and leaves the record alone. Null when the user cancelled.
    virtual std::unique_ptr<QPrinter> print(QWidget* parent, const PageSetup& record) = 0;
};

}  // namespace framework
