// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/LineEndRecord.h"

#include <algorithm>

LineEndRecord::Form LineEndRecord::formOf(qsizetype line, Form main) const {
    // The last run starting at or before the line.
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), line,
                               [](qsizetype l, const Run& run) { return l < run.first; });
    if (it == m_runs.begin()) {
        return main;
    }
    --it;
    // Lines between runs have the main form, so being past the run's start is not enough.
    return line < it->first + it->count ? it->form : main;
}

// Only looks at the last run, so runs must come in ascending order for formOf()'s search to work.
void LineEndRecord::add(qsizetype first, qsizetype count, Form form) {
    // linesReplaced() passes zero or less for a part the edit leaves nothing of.
    if (count <= 0) {
        return;
    }
    if (!m_runs.empty()) {
        Run& last = m_runs.back();
        if (last.form == form && last.first + last.count == first) {
            last.count += count;
            return;
        }
    }
    m_runs.push_back({first, count, form});
}

void LineEndRecord::linesReplaced(qsizetype first, qsizetype removed, qsizetype added) {
    const qsizetype end = first + removed;
    const qsizetype shift = added - removed;
    // Runs wholly before the edit stay as they are.
    auto it =
        std::lower_bound(m_runs.begin(), m_runs.end(), first,
                         [](const Run& run, qsizetype l) { return run.first + run.count <= l; });
    // Copied out because add() changes m_runs.
    std::vector<Run> rest(it, m_runs.end());
    m_runs.erase(it, m_runs.end());
    for (const Run& run : rest) {
        const qsizetype runEnd = run.first + run.count;
        add(run.first, std::min(runEnd, first) - run.first, run.form);
        const qsizetype from = std::max(run.first, end);
        add(from + shift, runEnd - from, run.form);
    }
}
