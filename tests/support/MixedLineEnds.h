// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include "store/Document.h"

// A document written as its file would hold it, "\r\n", "\r" and "\n" each ending a line, so a
// table's rows show every line's own end.
inline store::Document documentOf(QStringView file, store::LineEnd main) {
    QString text;
    store::LineEndRecord lineEnds;
    qsizetype line = 0;
    for (qsizetype i = 0; i < file.size(); ++i) {
        store::LineEnd form = store::LineEnd::LF;
        if (file[i] == u'\r') {
            // The bounds check comes first, so a "\r" at the very end counts as CR.
            const bool crlf = i + 1 < file.size() && file[i + 1] == u'\n';
            form = crlf ? store::LineEnd::CRLF : store::LineEnd::CR;
            // Steps over the "\n" of the pair, which would otherwise end a second line.
            i += crlf ? 1 : 0;
        } else if (file[i] != u'\n') {
            text.append(file[i]);
            continue;
        }
        if (form != main) {
            lineEnds.add(line, form);
        }
        ++line;
        text.append(u'\n');
    }
    return store::Document(store::Text::fromString(text), lineEnds);
}

// Reverses documentOf() when given the same main, which stands in for each line without a record.
inline QString fileOf(const store::Document& document, store::LineEnd main) {
    QString file;
    qsizetype line = 0;
    for (const QChar c : document.text().toString()) {
        if (c != u'\n') {
            file.append(c);
            continue;
        }
        const store::LineEnd form = document.lineEnds().formOf(line++, main);
        file.append(form == store::LineEnd::LF   ? QStringLiteral("\n")
                    : form == store::LineEnd::CR ? QStringLiteral("\r")
                                                 : QStringLiteral("\r\n"));
    }
    return file;
}
