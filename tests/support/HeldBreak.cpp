// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/HeldBreak.h"

// Looks up what a backend holds for a line break and applies that to whole texts. held() walks the
// table from all() and asks heldBy() for the column of the given backend.
QString HeldBreak::heldBy(framework::TextField::Backend backend) const {
    switch (backend) {
        case framework::TextField::Backend::QtLine:
            return qtLine;
        case framework::TextField::Backend::View:
            return view;
    }
    return QString();
}

const std::vector<HeldBreak>& HeldBreak::all() {
    const QString lf = QStringLiteral("\n");
    // Both hold every character as it is, so search strings match the document as typed.
    static const std::vector<HeldBreak> breaks = {
        {"CR LF", QStringLiteral("\r\n"), QStringLiteral("\r\n"), QStringLiteral("\r\n")},
        {"CR", QStringLiteral("\r"), QStringLiteral("\r"), QStringLiteral("\r")},
        {"paragraph separator", QString(QChar(0x2029)), QString(QChar(0x2029)),
         QString(QChar(0x2029))},
        {"frame start", QString(QChar(0xFDD0)), QString(QChar(0xFDD0)), QString(QChar(0xFDD0))},
        {"frame end", QString(QChar(0xFDD1)), QString(QChar(0xFDD1)), QString(QChar(0xFDD1))},
        {"line separator", QString(QChar(0x2028)), QString(QChar(0x2028)), QString(QChar(0x2028))},
        {"LF", lf, lf, lf},
        {"U+FDD2", QString(QChar(0xFDD2)), QString(QChar(0xFDD2)), QString(QChar(0xFDD2))},
    };
    return breaks;
}

QString HeldBreak::held(framework::TextField::Backend backend, QString text) {
    for (const HeldBreak& brk : all()) {
        // Each row works on the result of the rows before it, so order matters: CR LF stands first
        // to be matched as a pair before CR and LF are looked at singly. In "a\r\nb" the CR row
        // then meets the "\r" again, and as it maps to itself the text stays the same.
        text.replace(brk.given, brk.heldBy(backend));
    }
    return text;
}
