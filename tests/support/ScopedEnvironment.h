// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An environment variable set while this lives; what it was, or its absence, comes back.
// Header-only, so suites that link only the layer they test can use it.
#include <QByteArray>
#include <QtGlobal>

namespace {

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name), m_old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (m_old.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_old);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    QByteArray m_old;
};

}  // namespace
