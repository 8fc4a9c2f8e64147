// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/ReadingOnScreen.h"

#include <optional>
#include <utility>

#include "core/CommandCodes.h"
#include "core/rbc_edocCore.h"
#include "fileio/FileReading.h"
#include "framework/BusyCursor.h"
#include "store/Document.h"

namespace {

// Of a file still read, the end shown at once: a few screens; read from the end when more than
// a moment's reading is left.
constexpr qint64 kEndBytes = qint64(1) << 20;
constexpr qint64 kEndAtOnceBytes = 4 * kEndBytes;

}  // namespace

ReadingOnScreen::ReadingOnScreen(rbc_edocCore& field, Outcome outcome)
    : m_field(field), m_outcome(std::move(outcome)) {}

ReadingOnScreen::~ReadingOnScreen() = default;

void ReadingOnScreen::start(std::shared_ptr<fileio::FileReading> reading) {
    // A file still read before goes with its reading.
    m_reading = std::move(reading);
    m_showingEnd = false;
    if (m_reading) {
        showPartRead(false);
    }
}

void ReadingOnScreen::showMoreRead() {
    if (!m_reading) {
        return;
    }
    if (m_field.isDocumentWhole()) {
        // Another document replaced the one being read.
        m_reading.reset();
        return;
    }
    if (m_reading->isDone()) {
        finishReading();
        return;
    }
    if (!m_showingEnd) {
        showPartRead(false);
    }
}

void ReadingOnScreen::showPartRead(bool end) {
    if (!m_reading) {
        return;
    }
    store::Text part;
    if (end) {
        // Near its end the index is as soon there as the end is read.
        if (m_reading->size() - m_reading->bytesRead() < kEndAtOnceBytes) {
            finishReading();
            return;
        }
        part = m_reading->endSoFar(kEndBytes);
        if (part.isEmpty()) {
            finishReading();
            return;
        }
    } else {
        part = m_reading->textSoFar();
    }
    m_showingEnd = end;
    // Showing more is no change the user made.
    m_field.signal(Command::lock, true);
    m_field.setDocumentSoFar(
        store::Document(part), [this] { finishReading(); },
        [this](bool toEnd) {
            if (toEnd != m_showingEnd) {
                showPartRead(toEnd);
            }
        });
    m_field.signal(Command::lock, false);
}

void ReadingOnScreen::finishReading() {
    if (!m_reading) {
        return;
    }
    const std::shared_ptr<fileio::FileReading> reading = std::move(m_reading);
    std::optional<framework::BusyCursor> busy;
    if (!reading->isDone()) {
        busy.emplace(reading->size() - reading->bytesRead(), loadRate);
    }
    fileio::FileReading::Outcome whole = reading->wait();
    // Shown from its end, the selection keeps its place from the end.
    const bool fromEnd = std::exchange(m_showingEnd, false);
    const qsizetype afterSelection = m_field.textLength() - m_field.selectionStart();
    const qsizetype selected = m_field.selectionLength();
    m_field.signal(Command::lock, true);
    if (whole.ok) {
        m_outcome.read(whole.format);
        m_field.setDocumentSoFar(store::Document(std::move(whole.text), std::move(whole.lineEnds)),
                                 nullptr);
        if (fromEnd) {
            m_field.setSelection(m_field.textLength() - afterSelection, selected);
            m_field.showSelection();
        }
        m_outcome.shown(true, QString());
    } else {
        // What was read stays to be seen and copied; its source has failed, so no save takes it.
        m_field.setDocumentSoFar(store::Document(reading->textSoFar()), nullptr);
        m_outcome.shown(false, whole.reason);
    }
    m_field.signal(Command::lock, false);
}
