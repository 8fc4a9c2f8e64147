// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Writes the bytes to `path`, making its folder if need be, and returns the path.
QString writeFile(const QString& path, const QByteArray& bytes);
// The file's bytes, or "<unreadable>".
QByteArray readFile(const QString& path);
