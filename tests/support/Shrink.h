// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>
#include <vector>

// For random sequence tests: the failing prefix, then chunks of it and single steps left out
// for as long as the rest still fails (any failure counts: a shorter sequence may fail another
// way). `run` returns the failure of a sequence, if any; a failure names its step in `.step`.
template <typename Step, typename Failure, typename Run>
std::vector<Step> shrinkSteps(std::vector<Step> steps, Failure& failure, Run run) {
    steps.erase(steps.begin() + failure.step + 1, steps.end());
    // Single steps are tried again until none can go: leaving one out may make another
    // one unnecessary that was needed before.
    std::size_t before = 0;
    for (std::size_t chunk = steps.size() / 2; chunk >= 1 && before != steps.size();
         chunk = chunk > 1 ? chunk / 2 : 1) {
        if (chunk == 1) {
            before = steps.size();
        }
        std::size_t at = 0;
        while (at < steps.size()) {
            std::vector<Step> candidate;
            candidate.reserve(steps.size());
            for (std::size_t i = 0; i < steps.size(); ++i) {
                if (i < at || i >= at + chunk) {
                    candidate.push_back(steps[i]);
                }
            }
            if (std::optional<Failure> found = run(candidate)) {
                candidate.erase(candidate.begin() + found->step + 1, candidate.end());
                steps = std::move(candidate);
                failure = *found;
            } else {
                at += chunk;
            }
        }
    }
    return steps;
}

// The message for a failed random sequence: `label` (the seed) and the step it failed at, then
// the shortest sequence that still fails, step by step, and how it fails.
template <typename Step, typename Failure, typename Run, typename Describe>
QString shrunkFailure(const QString& label, const std::vector<Step>& steps, const Failure& failure,
                      Run run, Describe describe) {
    Failure shortest = failure;
    const std::vector<Step> sequence =
        failure.step < 0 ? std::vector<Step>() : shrinkSteps(steps, shortest, run);
    QString report =
        QStringLiteral("%1 fails at step %2 of %3; shortest failing sequence, %4 steps:")
            .arg(label)
            .arg(failure.step)
            .arg(steps.size())
            .arg(sequence.size());
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        report += QStringLiteral("\n  %1. %2").arg(i + 1).arg(describe(sequence[i]));
    }
    report += QStringLiteral("\n  then %1").arg(shortest.message);
    return report;
}
