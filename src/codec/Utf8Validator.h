// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace codec {

// Tells whether bytes fed in pieces are well-formed UTF-8 as utf8Sequence() takes it, without
// decoding them: the index pass settles the encoding this way at memory speed. With AVX2 (found
// at run time) it checks 32 bytes a turn by looking up each byte's pair with the one before it;
// the scalar loop is the fallback and takes the same bytes the same way.
class Utf8Validator {
public:
    explicit Utf8Validator(bool vectorised = true);

    // Checks the sequences that start in [p, stop), reading up to `end` for those that go on
    // past `stop`; with `last` the bytes end at `end`, so a sequence cut short there is an
    // error. Returns the bytes taken: the rest, up to `stop`, must be fed again.
    qsizetype feed(const uchar* p, const uchar* stop, const uchar* end, bool last);
    bool valid() const { return !m_error; }

private:
    qsizetype feedScalar(const uchar* p, const uchar* stop, const uchar* end, bool last);
    qsizetype feedAvx2(const uchar* p, const uchar* stop, const uchar* end, bool last);

    bool m_vectorised;
    bool m_error = false;
    // The 32 bytes checked last, and whether a sequence they end with goes on.
    alignas(32) uchar m_previous[32] = {};
    bool m_previousOpen = false;
};

}  // namespace codec
