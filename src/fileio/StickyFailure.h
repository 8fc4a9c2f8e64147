// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <mutex>

// A failure that stays, with the first reason given: later errors follow from it.
class StickyFailure {
public:
    void fail(const QString& why) {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (!m_failed) {
            m_failed = true;
            m_reason = why;
        }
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
};
