#include "BenchDialogs.h"

MessageAnswer BenchDialogs::showMessage(QWidget*, const MessageRequest& request) {
    messages.append(request.message);
    return MessageAnswer::Action;
}

std::optional<QString> BenchDialogs::chooseFileToOpen(QWidget*, const FileDialogRequest&) {
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return files.takeFirst();
}

std::optional<QString> BenchDialogs::chooseFileToSave(QWidget*, const FileDialogRequest&) {
    if (files.isEmpty()) {
        return std::nullopt;
    }
    return files.takeFirst();
}

bool BenchDialogs::pageSetup(QWidget*, PageSetup&) {
    return false;
}

QPagedPaintDevice* BenchDialogs::print(QWidget*, PageSetup&) {
    return nullptr;
}
