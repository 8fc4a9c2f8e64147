// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <vector>

// Characters that some text engines take for line breaks. qolm's fields hold each as it is,
// so a search string matches the document as typed and a file keeps its bytes.
struct BreakLike {
    const char* name;
    QString character;

    static const std::vector<BreakLike>& all();
};
