// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/DiscardQuestion.h"

#include <QCoreApplication>

#include "framework/Dialogs.h"
#include "framework/Services.h"

// Builds a two-choice message request, passes it to the shared dialog service and turns the answer
// into a bool; discarding anything is left to the caller.
bool DiscardQuestion::ask(QWidget* window) {
    framework::MessageRequest request;
    request.actionCaption = QCoreApplication::translate("DiscardQuestion", "Discard");
    request.cancelCaption = QCoreApplication::translate("DiscardQuestion", "Cancel");
    request.cancelVisible = true;
    request.message = QCoreApplication::translate(
        "DiscardQuestion",
        "You have changes in your displayed document.  Do you want to discard them?");
    request.explanation = QCoreApplication::translate(
        "DiscardQuestion", "All your changes will be lost if you continue.");
    request.icon = framework::MessageRequest::Icon::Question;
    // Only Cancel keeps the changes: any other answer, including a value later added to
    // MessageAnswer, counts as consent to discard.
    return framework::Services::dialogs().showMessage(window, request) !=
           framework::MessageAnswer::Cancel;
}
