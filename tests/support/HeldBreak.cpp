#include "support/HeldBreak.h"

QString HeldBreak::heldBy(framework::TextField::Backend backend) const {
    switch (backend) {
        case framework::TextField::Backend::QtDocument:
            return qtDocument;
        case framework::TextField::Backend::QtLine:
            return qtLine;
    }
    return QString();
}

const std::vector<HeldBreak>& HeldBreak::all() {
    const QString lf = QStringLiteral("\n");
    // The single-line backend holds what the document does, so search strings match it.
    static const std::vector<HeldBreak> breaks = {
        {"CR LF", QStringLiteral("\r\n"), lf, lf},
        {"CR", QStringLiteral("\r"), lf, lf},
        {"paragraph separator", QString(QChar(0x2029)), lf, lf},
        {"frame start", QString(QChar(0xFDD0)), lf, lf},
        {"frame end", QString(QChar(0xFDD1)), lf, lf},
        {"line separator", QString(QChar(0x2028)), QString(QChar(0x2028)), QString(QChar(0x2028))},
        {"LF", lf, lf, lf},
        {"U+FDD2", QString(QChar(0xFDD2)), QString(QChar(0xFDD2)), QString(QChar(0xFDD2))},
    };
    return breaks;
}

QString HeldBreak::held(framework::TextField::Backend backend, QString text) {
    for (const HeldBreak& brk : all()) {
        text.replace(brk.given, brk.heldBy(backend));
    }
    return text;
}
