// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>
#include <memory>
#include <vector>

#include "store/LineEndRecord.h"
#include "store/Text.h"

namespace store {

// A document as the editor holds it: its text, with "\n" for every line end, and the record of
// the lines whose end in the file is not the main one. The two are one value so that what the
// view shows, what the undo buffer keeps and what a save writes can never be out of step.
//
// Copies share the text's tree and the record. An edit gives a new value whose record follows
// it: the lines whose break the edit removed leave the record, the breaks it inserts take the
// main form (they are not recorded), every other line keeps its own end. With an empty record,
// the usual case, an edit costs what the text's edit costs.
class Document {
public:
    Document() = default;
    explicit Document(Text text, const LineEndRecord& lineEnds = LineEndRecord());

    const Text& text() const { return m_text; }
    const LineEndRecord& lineEnds() const;

    // Arguments are taken as Text::replaced takes them.
    Document replaced(qsizetype offset, qsizetype removed, QStringView inserted) const;
    Document replaced(qsizetype offset, qsizetype removed, const Text& inserted) const;
    // This document's line ends over `text`, which this document's text became by edits that
    // replaced the lines `edits` names (numbered as before any of them, in increasing order,
    // each edit on its own): only the breaks the edits removed go. With no edits, `text` holds
    // the same lines, and the record is shared.
    Document withText(Text text, const std::vector<LineEndRecord::LinesEdit>& edits = {}) const;

    bool operator==(const Document& o) const {
        return m_text == o.m_text && lineEnds() == o.lineEnds();
    }
    bool operator!=(const Document& o) const { return !(*this == o); }

private:
    template <typename Inserted>
    Document replacedWith(qsizetype offset, qsizetype removed, const Inserted& inserted,
                          qsizetype insertedBreaks) const;

    Text m_text;
    std::shared_ptr<const LineEndRecord> m_lineEnds;  // null when empty
};

}  // namespace store
