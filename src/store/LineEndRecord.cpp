// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/LineEndRecord.h"

#include <algorithm>

namespace store {

LineEnd LineEndRecord::formOf(qsizetype line, LineEnd main) const {
    // The last run starting at or before the line.
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), line,
                               [](qsizetype l, const Run& run) { return l < run.first; });
    if (it == m_runs.begin()) {
        return main;
    }
    --it;
    return line < it->first + it->count ? it->form : main;
}

std::vector<LineEndRecord::Run> LineEndRecord::within(qsizetype first, qsizetype count,
                                                      LineEnd main) const {
    LineEndRecord out;
    const qsizetype end = first + count;
    auto it =
        std::lower_bound(m_runs.begin(), m_runs.end(), first,
                         [](const Run& run, qsizetype l) { return run.first + run.count <= l; });
    for (; it != m_runs.end() && it->first < end; ++it) {
        if (it->form != main) {
            const qsizetype from = std::max(it->first, first);
            out.add(from - first, std::min(it->first + it->count, end) - from, it->form);
        }
    }
    return std::move(out.m_runs);
}

void LineEndRecord::add(qsizetype first, qsizetype count, LineEnd form) {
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
    linesReplaced(std::vector<LinesEdit>{{first, removed, added}});
}

void LineEndRecord::linesReplaced(const std::vector<LinesEdit>& edits) {
    if (edits.empty() || m_runs.empty()) {
        return;
    }
    // Runs wholly before the first edit stay as they are.
    const qsizetype firstLine = edits.front().first;
    auto it =
        std::lower_bound(m_runs.begin(), m_runs.end(), firstLine,
                         [](const Run& run, qsizetype l) { return run.first + run.count <= l; });
    const std::vector<Run> rest(it, m_runs.end());
    m_runs.erase(it, m_runs.end());
    size_t next = 0;      // the first edit not yet behind the lines looked at
    qsizetype shift = 0;  // what the edits behind them added, less what they removed
    for (const Run& run : rest) {
        const qsizetype runEnd = run.first + run.count;
        qsizetype from = run.first;
        while (from < runEnd) {
            // An edit ending at or before the line moves it; one that inserts just before the
            // line's break (removing none) does too.
            while (next < edits.size() && edits[next].first + edits[next].removed <= from) {
                shift += edits[next].added - edits[next].removed;
                ++next;
            }
            if (next < edits.size() && edits[next].first <= from) {
                from = edits[next].first + edits[next].removed;  // removed with its break
                continue;
            }
            const qsizetype to = next < edits.size() ? std::min(runEnd, edits[next].first) : runEnd;
            add(from + shift, to - from, run.form);
            from = to;
        }
    }
}

}  // namespace store
