// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/Services.h"

#include "framework/QtClipboard.h"
#include "framework/QtDialogService.h"

namespace framework {

namespace {
// Hands out the dialogs and the clipboard through two process-wide pointers. While a pointer is
// null, the Qt implementation serves, built on first use; an Override swaps the pointers and its
// destructor puts the former ones back.
DialogService* g_dialogs = nullptr;
Clipboard* g_clipboard = nullptr;
}  // namespace

DialogService& Services::dialogs() {
    static QtDialogService qtDialogs;
    return g_dialogs ? *g_dialogs : qtDialogs;
}

Clipboard& Services::clipboard() {
    static QtClipboard qtClipboard;
    return g_clipboard ? *g_clipboard : qtClipboard;
}

Services::Override::Override(DialogService* dialogs, Clipboard* clipboard)
    : m_previousDialogs(g_dialogs), m_previousClipboard(g_clipboard) {
    // Null leaves whatever is in force.
    if (dialogs)
        g_dialogs = dialogs;
    if (clipboard)
        g_clipboard = clipboard;
}

// Nested overrides must end in reverse order, since each restores what it found.
Services::Override::~Override() {
    g_dialogs = m_previousDialogs;
    g_clipboard = m_previousClipboard;
}

}  // namespace framework
