// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/QtDialogService.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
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

std::optional<QString> runFileDialog(QWidget* parent, const FileDialogRequest& request,
                                     QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, request.title);
    // Qt's own dialog, so the prompt and the button captions are shown as given.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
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
    if (!request.defaultSuffix.isEmpty()) {
        dialog.setDefaultSuffix(request.defaultSuffix);
        // A name typed without an extension gets the suffix, except the name of a file that
        // is there: that file is the one meant, and the dialog asks before replacing it.
        if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            const auto update = [&dialog, name, suffix = request.defaultSuffix] {
                const QString typed = name->text();
                const QFileInfo file(dialog.directory().filePath(typed));
                const bool existing =
                    !typed.isEmpty() && !file.fileName().contains(u'.') && file.isFile();
                dialog.setDefaultSuffix(existing ? QString() : suffix);
            };
            QObject::connect(name, &QLineEdit::textChanged, &dialog, update);
            QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, update);
        }
    }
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

std::optional<QString> QtDialogService::chooseFileToOpen(QWidget* parent,
                                                         const FileDialogRequest& request) {
    return runFileDialog(parent, request, QFileDialog::AcceptOpen);
}

std::optional<QString> QtDialogService::chooseFileToSave(QWidget* parent,
                                                         const FileDialogRequest& request) {
    return runFileDialog(parent, request, QFileDialog::AcceptSave);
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
