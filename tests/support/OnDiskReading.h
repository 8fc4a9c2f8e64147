// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "fileio/TextFile.h"

// How files are left on disk, changed by `change` while this lives; what was before comes back.
class ScopedOnDiskReading {
public:
    explicit ScopedOnDiskReading(
        const std::function<void(fileio::TextFile::OnDiskReading&)>& change)
        : m_old(fileio::TextFile::onDiskReading()) {
        fileio::TextFile::OnDiskReading reading = m_old;
        change(reading);
        fileio::TextFile::setOnDiskReading(reading);
    }
    ~ScopedOnDiskReading() { fileio::TextFile::setOnDiskReading(m_old); }
    ScopedOnDiskReading(const ScopedOnDiskReading&) = delete;
    ScopedOnDiskReading& operator=(const ScopedOnDiskReading&) = delete;

private:
    fileio::TextFile::OnDiskReading m_old;
};
