// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

class appl_qolm;

// The start-up sequence, in its order: the translations for the user's language, the
// document file type, the application object with the shared menu bar installed,
// registered with the framework, its File handler.
// The benchmarks and tests start the application the same way.
std::unique_ptr<appl_qolm> startQolm();
// Releases what start-up made, after the event loop has ended.
void finishQolm(std::unique_ptr<appl_qolm> application);

// Sets the application up and runs it; returns the process's exit code.
int runQolm(int argc, char** argv);
