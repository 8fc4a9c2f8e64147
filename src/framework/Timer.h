// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>

namespace framework {

// A timer that fires once, one period after it is armed. Arming it again while it
// waits restarts the wait.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);

    int period() const { return m_timer.interval(); }
    void setPeriod(int milliseconds) { m_timer.setInterval(milliseconds); }
    void fireOnce() { m_timer.start(); }
    void stop() { m_timer.stop(); }
    bool isArmed() const { return m_timer.isActive(); }

Q_SIGNALS:
    void action();

protected:
    virtual void actionEvent() {}

private:
    QTimer m_timer;
};

}  // namespace framework
