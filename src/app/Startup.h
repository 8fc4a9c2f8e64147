#pragma once

// Sets the application up and runs it; returns the process's exit code.
int runQolm(int argc, char** argv);
