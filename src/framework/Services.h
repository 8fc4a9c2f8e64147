// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace framework {

class Clipboard;
class DialogService;

// Where the system finds its dialogs and the clipboard. Qt's by default; tests put
// scripted ones in place (and back) with a Services::Override.
class Services {
public:
    static DialogService& dialogs();
    static Clipboard& clipboard();

    class Override {
    public:
        Override(DialogService* dialogs, Clipboard* clipboard);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        DialogService* m_previousDialogs;
        Clipboard* m_previousClipboard;
    };
};

}  // namespace framework
