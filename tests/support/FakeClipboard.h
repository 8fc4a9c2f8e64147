// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "framework/Clipboard.h"

// A clipboard in memory that can be told to refuse opening; counts what was done to it.
class FakeClipboard : public framework::Clipboard {
public:
    bool refuseOpen = false;
    bool holdsText = false;
    QString content;
    int opens = 0;
    int closes = 0;
    int writes = 0;

    bool open() override {
        ++opens;
        return !refuseOpen;
    }
    void close() override { ++closes; }
    bool hasText() const override { return holdsText; }
    QString text() const override { return content; }
    void setText(const QString& text) override {
        ++writes;
        content = text;
        holdsText = !text.isEmpty();  // as the system clipboard has it
    }
};
