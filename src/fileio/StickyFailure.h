// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <mutex>

namespace fileio {

// A failure that stays, with the first reason given: later errors follow from it.
class StickyFailure {
public:
    using Listener = std::function<void(const QString& reason)>;

    void fail(const QString& why) {
        Listener told;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            if (m_failed)
                return;
            m_failed = true;
            m_reason = why;
            told = m_listener;
        }
        // Outside the lock: the listener may ask for the reason.
        if (told)
            told(why);
    }
    // Told once, on the failing thread, when the failure comes; at once if it has come.
    void listen(Listener listener) {
        QString reason;
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            if (!m_failed) {
                m_listener = std::move(listener);
                return;
            }
            reason = m_reason;
        }
        if (listener)
            listener(reason);
    }
    bool failed() const {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_failed;
    }
    QString reason() const {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_reason;
    }

private:
    mutable std::mutex m_lock;
    bool m_failed = false;
    QString m_reason;
    Listener m_listener;
};

}  // namespace fileio
