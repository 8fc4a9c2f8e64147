// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include "store/Document.h"
#include "store/Text.h"

namespace textsearch {

// Case-insensitive searching for Find and Replace. Positions are UTF-16 offsets, as in QString.
//
// Case is ignored by simple Unicode case folding, one code point at a time, so a match always
// has exactly the length of the find string ("ß" matches "ẞ" but not "SS"). A match never
// starts or ends between the two halves of a surrogate pair. An empty find string finds
// nothing.
class TextSearch {
public:
    TextSearch() = delete;

    // First occurrence of `needle` that starts at or after `from` (clamped to the text), or -1.
    // The text is read leaf by leaf; a match may cross leaves.
    static qsizetype indexOf(const store::Text& text, QStringView needle, qsizetype from);

    // Find Next: searches from the end of the selection; an insertion point at or past the
    // end of the text starts again at the top.
    static qsizetype findNext(const store::Text& text, QStringView needle, qsizetype selStart,
                              qsizetype selLength);

    // Find Previous: steps back from the selection start in strides of the find string's length
    // in characters (a surrogate pair is one) and takes the first occurrence that begins in the
    // first stretch holding one. A selection at the very top continues from the end, where the
    // selected occurrence itself qualifies. Runs in time linear in the distance searched.
    static qsizetype findPrevious(const store::Text& text, QStringView needle, qsizetype selStart);

    // Every occurrence replaced, left to right and without overlapping. The replacement is
    // inserted as given and never searched again. `count` receives the number replaced. Built in
    // one pass; a text with nothing to replace comes back as it is, sharing its tree.
    static store::Text replaceAll(const store::Text& text, QStringView needle,
                                  QStringView replacement, qsizetype* count = nullptr);
    // The same over a document, whose line ends follow each match on its own: only the breaks
    // inside the matches go, and those of the replacement take the main form. The record is
    // looked at only when the find or the replace string holds a break. Long stretches between
    // matches are shared with the old text; once what the new text holds of its own would pass
    // `maxNewBytes` (negative: no limit), nothing is replaced and `count` receives -1.
    static store::Document replaceAll(const store::Document& document, QStringView needle,
                                      QStringView replacement, qsizetype* count = nullptr,
                                      qint64 maxNewBytes = -1);

    // Equality ignoring case, by the same folding as the searches.
    static bool equalsIgnoringCase(QStringView a, QStringView b);
};

}  // namespace textsearch
