#include "BenchDialogs.h"

framework::MessageAnswer BenchDialogs::showMessage(QWidget*,
                                                   const framework::MessageRequest& request) {
    messages.append(request.message);
    return framework::MessageAnswer::Action;
}

std::optional<QString> BenchDialogs::chooseFileToOpen(QWidget*,
                                                      const framework::FileDialogRequest&) {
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
    return false;
}

QPagedPaintDevice* BenchDialogs::print(QWidget*, framework::PageSetup&) {
    return nullptr;
}
