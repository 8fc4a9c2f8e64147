// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace framework {

// A document file type: its name, its file-name extensions (written ".asc;.txt") and
// the Mac OS type and creator codes, kept as data.
class FileType {
public:
    FileType() = default;

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString extensions() const { return m_extensions; }
    void setExtensions(const QString& extensions) { m_extensions = extensions; }
    QString macType() const { return m_macType; }
    void setMacType(const QString& code) { m_macType = code; }
    QString macCreator() const { return m_macCreator; }
    void setMacCreator(const QString& code) { m_macCreator = code; }

    // The extensions without their dots, in order: "asc", "txt".
    QStringList extensionList() const;
    bool matches(const QString& fileName) const;

private:
    QString m_name;
    QString m_extensions;
    QString m_macType;
    QString m_macCreator;
};

}  // namespace framework
