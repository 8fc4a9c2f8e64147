// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

#include "codec/DocumentCodec.h"

namespace fileio {
class FileReading;
}  // namespace fileio
class rbc_edocCore;

// A file left on disk as the document field shows it while it is read: more of it as it comes,
// its start or its end for the user's move there, then the whole. What to make of the outcome
// (the format, what to tell the user) is the file layer's.
class ReadingOnScreen {
public:
    // Bytes a second of loading, about, for the busy cursor.
    static constexpr qint64 loadRate = qint64(600) << 20;

    struct Outcome {
        // Called inside the field's lock: `read` with the format before the whole document is
        // shown, `shown` once it is, or once only its start is, with the reason.
        std::function<void(const codec::TextFormat& read)> read;
        std::function<void(bool whole, const QString& reason)> shown;
    };

    ReadingOnScreen(rbc_edocCore& field, Outcome outcome);
    ~ReadingOnScreen();

    // Shows the start of `reading`, dropping any reading before; null shows nothing.
    void start(std::shared_ptr<fileio::FileReading> reading);
    bool isReading() const { return m_reading != nullptr; }
    // More of it, then the whole.
    void showMoreRead();

private:
    // Its start, or its end read from the end, for the user's move there.
    void showPartRead(bool end);
    void finishReading();

    rbc_edocCore& m_field;
    Outcome m_outcome;
    // The file still being read, shown so far; gone once the whole document is shown.
    std::shared_ptr<fileio::FileReading> m_reading;
    bool m_showingEnd = false;  // of the file still read, its end instead of its start
};
