// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/DiscardQuestion.h"

#include "framework/Dialogs.h"
#include "framework/Services.h"

bool DiscardQuestion::ask(QWidget* window) {
    framework::MessageRequest request;
    request.actionCaption = QStringLiteral("Discard");
    request.cancelCaption = QStringLiteral("Cancel");
    request.cancelVisible = true;
    request.message = QStringLiteral(
        "You have changes in your displayed document.  Do you want to discard them?");
    request.explanation = QStringLiteral("All your changes will be lost if you continue.");
    request.icon = framework::MessageRequest::Icon::Question;
    return framework::Services::dialogs().showMessage(window, request) !=
           framework::MessageAnswer::Cancel;
}
