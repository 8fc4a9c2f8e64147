// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <vector>

namespace store {

// How a line ends in its file.
enum class LineEnd { LF, CRLF, CR };

// The lines of a document whose terminator is not the file's main one, so a file with mixed
// line ends is written back as it was. The text itself holds "\n" for every line end; line n
// here is the line that break number n ends. Runs of such lines are kept, not single lines, so
// a record costs nothing for a file with one kind of line end and little for long mixed
// stretches.
class LineEndRecord {
public:
    struct Run {
        qsizetype first = 0;
        qsizetype count = 0;
        LineEnd form = LineEnd::LF;
        bool operator==(const Run& o) const {
            return first == o.first && count == o.count && form == o.form;
        }
    };

    bool isEmpty() const { return m_runs.empty(); }
    const std::vector<Run>& runs() const { return m_runs; }

    // The terminator of `line`, the main form unless the record says otherwise.
    LineEnd formOf(qsizetype line, LineEnd main) const;

    // Line `line` ends in `form`; lines are added in increasing order.
    void add(qsizetype line, LineEnd form) { add(line, 1, form); }
    void add(qsizetype first, qsizetype count, LineEnd form);

    // An edit removed the breaks that ended lines first .. first + removed - 1 and put `added`
    // breaks in their place, which take the main form. The lines after move with the edit.
    void linesReplaced(qsizetype first, qsizetype removed, qsizetype added);
    struct LinesEdit {
        qsizetype first = 0;
        qsizetype removed = 0;
        qsizetype added = 0;
    };
    // Many such edits at once, numbered as the lines were before any of them, in increasing
    // order and removing no break twice: every other line keeps its end.
    void linesReplaced(const std::vector<LinesEdit>& edits);

    // The ends of lines first .. first + count - 1 that are not `main`, as runs numbered from
    // `first`, neighbours of one form joined: two stretches of lines end alike exactly when
    // these are equal.
    std::vector<Run> within(qsizetype first, qsizetype count, LineEnd main) const;

    bool operator==(const LineEndRecord& o) const { return m_runs == o.m_runs; }
    bool operator!=(const LineEndRecord& o) const { return !(*this == o); }

private:
    std::vector<Run> m_runs;
};

}  // namespace store
