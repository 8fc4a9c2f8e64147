// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>

#include "framework/Control.h"

namespace framework {

// A push button. In its window, Return and Enter press the default button while it is
// enabled, and Escape presses the cancel button.
class PushButton : public QPushButton, public Control {
    Q_OBJECT
public:
    explicit PushButton(QWidget* parent = nullptr);
    QWidget* widget() override { return this; }

    bool isDefaultButton() const { return m_default; }
    void setDefaultButton(bool on);
    bool isCancelButton() const { return m_cancel; }
    void setCancelButton(bool on) { m_cancel = on; }

Q_SIGNALS:
    // Clicked, or pressed through its key; carries the button's index in its set.
    void action(int index);

private:
    bool m_default = false;
    bool m_cancel = false;
};

}  // namespace framework
