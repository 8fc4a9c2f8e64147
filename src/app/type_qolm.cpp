// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/type_qolm.h"

#include <memory>

namespace {
// Holds one shared plain-text file type, built by the first init() or Text(). release() destroys
// it, ending references Text() gave out earlier; a later Text() builds a new one.
std::unique_ptr<framework::FileType> pText;
}  // namespace

void type_qolm::init() {
    if (pText) {
        return;
    }
    pText = std::make_unique<framework::FileType>();
    pText->setName(QStringLiteral("text/plain"));
    pText->setExtensions(QStringLiteral(".asc;.ascii;.text;.txt"));
    pText->setMacType(QStringLiteral("TEXT"));
    pText->setMacCreator(QStringLiteral("????"));
}

void type_qolm::release() {
    pText.reset();
}

const framework::FileType& type_qolm::Text() {
    init();
    return *pText;
}
