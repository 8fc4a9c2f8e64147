// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/QtDialogService.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include "framework/Application.h"
#include "framework/PageSetup.h"

namespace framework {

DialogService::~DialogService() = default;

namespace {

QMessageBox::Icon qtIcon(MessageRequest::Icon icon) {
    switch (icon) {
        case MessageRequest::Icon::Information:
            return QMessageBox::Information;
        case MessageRequest::Icon::Question:
            return QMessageBox::Question;
        case MessageRequest::Icon::Warning:
            return QMessageBox::Warning;
        case MessageRequest::Icon::Critical:
            return QMessageBox::Critical;
        case MessageRequest::Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// Qt's own save dialog with the extension rule, decided on the name as typed when the user
// accepts. Set while typing, the suffix would have Qt's completion select "notes.txt" for
// "notes", and that file would be taken even when "notes" itself is there.
class SaveDialog : public QFileDialog {
public:
    SaveDialog(QWidget* parent, const QString& title, const QString& suffix)
        : QFileDialog(parent, title), m_suffix(suffix) {
        // Before anything else: the base class may have taken up a platform dialog.
        setOption(QFileDialog::DontUseNativeDialog, true);
    }

    void accept() override {
        if (!m_suffix.isEmpty()) {
            setDefaultSuffix(QString());
            const QStringList typed = selectedFiles();
            const QFileInfo file(typed.value(0));
            // A name typed without an extension gets the suffix, except the name of a file
            // that is there: that file is the one meant, and the dialog asks before
            // replacing it.
            const bool existing =
                typed.size() == 1 && !file.fileName().contains(u'.') && file.isFile();
            setDefaultSuffix(existing ? QString() : m_suffix);
        }
        QFileDialog::accept();
        if (isVisible()) {
            setDefaultSuffix(QString());  // No to the question: back to the name as typed
        }
    }

private:
    QString m_suffix;
};

// As Qt decides to load its portal theme.
bool runsConfined() {
    return QFileInfo::exists(QStringLiteral("/.flatpak-info")) || qEnvironmentVariableIsSet("SNAP");
}

std::optional<QString> runFileDialog(QFileDialog& dialog, const FileDialogRequest& request,
                                     QFileDialog::AcceptMode mode) {
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::Accept, request.actionCaption);
    dialog.setLabelText(QFileDialog::Reject, request.cancelCaption);
    dialog.setNameFilter(QtDialogService::nameFilter(request));
    if (!request.initialFolder.isEmpty()) {
        dialog.setDirectory(request.initialFolder);
    }
    if (!request.suggestedName.isEmpty()) {
        dialog.selectFile(request.suggestedName);
    }
    // Only Qt's dialog has a place for the prompt; a platform dialog has no layout of Qt's.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* prompt = new QLabel(request.prompt, &dialog);
        grid->addWidget(prompt, grid->rowCount(), 0, 1, grid->columnCount());
    }
    dialog.setWindowModality(Qt::WindowModal);
    const Application::ModalLoop modal;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

}  // namespace

QString QtDialogService::nameFilter(const FileDialogRequest& request) {
    QStringList patterns;
    for (const QString& extension : request.extensions) {
        patterns.append(QStringLiteral("*.") + extension);
    }
    if (patterns.isEmpty()) {
        return request.filterName;
    }
    return QStringLiteral("%1 (%2)").arg(request.filterName, patterns.join(u' '));
}

MessageAnswer QtDialogService::showMessage(QWidget* parent, const MessageRequest& request) {
    QMessageBox box(parent);
    box.setIcon(qtIcon(request.icon));
    box.setText(request.message);
    box.setInformativeText(request.explanation);
    QPushButton* action = box.addButton(request.actionCaption, QMessageBox::AcceptRole);
    QPushButton* cancel = nullptr;
    if (request.cancelVisible) {
        cancel = box.addButton(request.cancelCaption, QMessageBox::RejectRole);
        box.setEscapeButton(cancel);
    }
    box.setDefaultButton(cancel && request.cancelIsDefault ? cancel : action);
    box.setWindowModality(Qt::WindowModal);
    {
        const Application::ModalLoop modal;
        box.exec();
    }
    if (cancel && box.clickedButton() == cancel) {
        return MessageAnswer::Cancel;
    }
    return box.clickedButton() == action ? MessageAnswer::Action : MessageAnswer::Cancel;
}

bool QtDialogService::openInPlatformDialog(const FileDialogPlatform& platform) {
    // No platform dialog has a place for the prompt: Qt's, which shows it, is kept wherever
    // it reaches the user's files. In a sandbox only the portal's does.
    return platform.offersDialog && platform.confined;
}

std::optional<QString> QtDialogService::chooseFileToOpen(QWidget* parent,
                                                         const FileDialogRequest& request) {
    QFileDialog dialog(parent, request.title);
    // Qt has asked its platform theme for a dialog already; with one it made no widgets.
    const FileDialogPlatform platform{dialog.layout() == nullptr, runsConfined()};
    if (!openInPlatformDialog(platform)) {
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    }
    return runFileDialog(dialog, request, QFileDialog::AcceptOpen);
}

std::optional<QString> QtDialogService::chooseFileToSave(QWidget* parent,
                                                         const FileDialogRequest& request) {
    SaveDialog dialog(parent, request.title, request.defaultSuffix);
    return runFileDialog(dialog, request, QFileDialog::AcceptSave);
}

bool QtDialogService::pageSetup(QWidget* parent, PageSetup& record) {
    QPageSetupDialog dialog(record.printer(), parent);
    dialog.setWindowModality(Qt::WindowModal);
    const Application::ModalLoop modal;
    return dialog.exec() == QDialog::Accepted;
}

std::unique_ptr<QPrinter> QtDialogService::print(QWidget* parent, const PageSetup& record) {
    std::unique_ptr<QPrinter> job = record.newPrintJob();
    QPrintDialog dialog(job.get(), parent);
    dialog.setWindowModality(Qt::WindowModal);
    {
        const Application::ModalLoop modal;
        if (dialog.exec() != QDialog::Accepted) {
            return nullptr;
        }
    }
    return job;
}

}  // namespace framework
