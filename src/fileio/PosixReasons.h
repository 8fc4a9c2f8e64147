// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// POSIX errors in the words of Reasons.h.
#include <QCoreApplication>
#include <QString>

#include <cerrno>

#include <sys/stat.h>

#include "fileio/Reasons.h"

namespace fileio {

namespace textfile::posix {

// The rarer errors in words, in the form of the others: lower case, to follow a colon. Never
// the system's own text, which is terse and written for programmers.
inline QString systemReason(int error) {
    // Reached from the default cases of readReason() and writeReason(), so the words here must
    // suit opening and saving alike. A code whose meaning depends on which was tried, as EFBIG's
    // does, belongs in those two.
    switch (error) {
        case ELOOP:
            return reasonText(
                QT_TRANSLATE_NOOP("TextFile", "it leads through too many symbolic links"));
        case ENAMETOOLONG:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "its name is too long"));
        case EISDIR:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "it is a folder, not a document"));
        case ENXIO:
        case ENODEV:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "it is not a regular file"));
        case EBUSY:
        case ETXTBSY:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the file is in use"));
        case EMFILE:
        case ENFILE:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "too many files are open"));
        case ENOMEM:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "there is not enough memory"));
        case ESTALE:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the file is no longer where it was"));
        case ENOTCONN:
        case ETIMEDOUT:
        case ECONNRESET:
        case ECONNREFUSED:
        case ENETDOWN:
        case ENETUNREACH:
        case EHOSTDOWN:
        case EHOSTUNREACH:
            return reasonText(
                QT_TRANSLATE_NOOP("TextFile", "the computer that holds it cannot be reached"));
        // On Linux ENOTSUP has the same value as EOPNOTSUPP, so a case for it beside this one
        // would not compile there.
        case EINVAL:
        case EOPNOTSUPP:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the disk does not allow it"));
        // Zero means no error was recorded; without this case the default would show the user
        // "system error 0".
        case 0:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "an unexpected error occurred"));
        // The number goes in after translation, so translators see one text with %1 for every
        // code: 71 ends as "(system error 71)".
        default:
            return QCoreApplication::translate("TextFile",
                                               "an unexpected error occurred (system error %1)")
                .arg(error);
    }
}

// Names only the errors that need words about opening and leaves the others to systemReason():
// EMFILE, for one, comes back as "too many files are open".
inline QString readReason(int error) {
    switch (error) {
        case ENOENT:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the file does not exist"));
        case ENOTDIR:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the folder does not exist"));
        case EACCES:
        case EPERM:
            return reasonText(
                QT_TRANSLATE_NOOP("TextFile", "you do not have permission to open it"));
        case EIO:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "it could not be read"));
        // Here EFBIG tells of the file's own size, while writeReason() counts it as a full disk.
        // EOVERFLOW is what POSIX calls give when a file's size does not fit the type meant to
        // hold it.
        case EFBIG:
        case EOVERFLOW:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "it is too large to open"));
        // A file with nothing to read yet, like /proc/kmsg, works as a pipe does.
        case EAGAIN:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "it is not a regular file"));
        default:
            return systemReason(error);
    }
}

// Same scheme as readReason(), but several codes change their words: EACCES and EPERM speak of
// saving, EIO of writing.
inline QString writeReason(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the disk is full"));
        case EACCES:
        case EPERM:
            return reasonText(
                QT_TRANSLATE_NOOP("TextFile", "you do not have permission to save there"));
        case EROFS:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the disk is read-only"));
        // Unlike in readReason(), ENOENT shares the folder's words: a file about to be created
        // need not exist yet, so what is missing is the folder on its path.
        case ENOENT:
        case ENOTDIR:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "the folder does not exist"));
        case EIO:
            return reasonText(QT_TRANSLATE_NOOP("TextFile", "it could not be written to the disk"));
        default:
            return systemReason(error);
    }
}

// Takes the st_mode of a stat call, not an errno value. Whatever is not a folder gets the second
// text, even a regular file, so the caller must have ruled that out first. The texts repeat those
// of EISDIR and ENXIO word for word, and so share their translations.
inline QString notAFileReason(mode_t mode) {
    return S_ISDIR(mode)
               ? reasonText(QT_TRANSLATE_NOOP("TextFile", "it is a folder, not a document"))
               : reasonText(QT_TRANSLATE_NOOP("TextFile", "it is not a regular file"));
}

}  // namespace textfile::posix

}  // namespace fileio
