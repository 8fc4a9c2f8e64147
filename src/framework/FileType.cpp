// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/FileType.h"

namespace framework {

// Splits at semicolons, trims spaces and drops one leading dot: ".asc; txt;;" gives "asc" and
// "txt".
QStringList FileType::extensionList() const {
    QStringList result;
    for (const QString& part : m_extensions.split(u';', Qt::SkipEmptyParts)) {
        QString extension = part.trimmed();
        if (extension.startsWith(u'.')) {
            extension.remove(0, 1);
        }
        if (!extension.isEmpty()) {
            result.append(extension);
        }
    }
    return result;
}

// Puts the dot back before comparing, so "txt" matches "NOTES.TXT" but not "mytxt"; without
// extensions nothing matches.
bool FileType::matches(const QString& fileName) const {
    for (const QString& extension : extensionList()) {
        if (fileName.endsWith(u'.' + extension, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

}  // namespace framework
