#pragma once

#include <QString>

#include "store/Text.h"

namespace framework {

// What Qt's text document makes of a text: "\r\n", "\r", U+2029, U+FDD0 and U+FDD1 each
// become one "\n". A text with no such break is returned shared, not copied.
QString withQtDocumentBreaks(const QString& text);
// The same for a store value; a text with no such break comes back sharing its tree.
store::Text withQtDocumentBreaks(const store::Text& text);

}  // namespace framework
