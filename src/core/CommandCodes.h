// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Every command code and argument key of the system, spelled once.

// Names sent to an editor control's signal().
namespace Command {
inline const QString undo = QStringLiteral("undo");
inline const QString cut = QStringLiteral("cut");
inline const QString copy = QStringLiteral("copy");
inline const QString paste = QStringLiteral("past");
inline const QString clear = QStringLiteral("clea");
inline const QString selectAll = QStringLiteral("sall");
inline const QString selectNone = QStringLiteral("snil");
inline const QString changed = QStringLiteral("chng");
inline const QString cache = QStringLiteral("cach");
inline const QString lock = QStringLiteral("lock");
inline const QString setDocument = QStringLiteral("setd");
inline const QString find = QStringLiteral("find");
inline const QString open = QStringLiteral("open");
inline const QString save = QStringLiteral("save");
inline const QString print = QStringLiteral("prnt");

// Names sent to the Search and Replace window's signal(); "save" is shared with the editor.
inline const QString show = QStringLiteral("show");
inline const QString cancel = QStringLiteral("cncl");
}  // namespace Command

// Values that go with "find", "open", "save" and "prnt".
namespace CommandValue {
inline const QString findNew = QStringLiteral("new");
inline const QString findNext = QStringLiteral("next");
inline const QString findPrevious = QStringLiteral("prev");
inline const QString replace = QStringLiteral("rplc");
inline const QString replaceAll = QStringLiteral("rpla");
inline const QString chooseDocument = QStringLiteral("ndoc");
inline const QString load = QStringLiteral("load");
inline const QString output = QStringLiteral("outp");
inline const QString setup = QStringLiteral("setp");
}  // namespace CommandValue

// Keys of the argument dictionaries.
namespace RequestKey {
inline const QString find = QStringLiteral("find");
inline const QString replace = QStringLiteral("rplc");
inline const QString window = QStringLiteral("wind");
}  // namespace RequestKey
