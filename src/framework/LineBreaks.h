#pragma once

#include <QString>

namespace framework {

// What Qt's text document makes of a text: "\r\n", "\r", U+2029, U+FDD0 and U+FDD1 each
// become one "\n". A text with no such break is returned shared, not copied.
QString withQtDocumentBreaks(const QString& text);

}  // namespace framework
