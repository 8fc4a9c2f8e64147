// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <cstring>

namespace codec {

// A checksum of a stretch of bytes, the same however the stretch is fed in pieces: words of
// eight bytes from its start, each mixed with its place, and summed, so the words need not
// wait for each other and the pass that reads the bytes hardly slows. It tells a file's bytes
// changed by another program from the ones that were read; it is no defence against collisions made
// on purpose. Never 0, so 0 can mean none.
class ByteCheck {
public:
    void feed(const uchar* bytes, qint64 size) {
        while (m_tailBytes != 0 && size > 0) {
            takeTail(*bytes++);
            --size;
        }
        for (; size >= 8; bytes += 8, size -= 8) {
            quint64 word;
            std::memcpy(&word, bytes, 8);
            add(word);
        }
        while (size-- > 0)
            takeTail(*bytes++);
    }
    quint64 value() const {
        // The count of bytes tells a short tail from one padded with zeros.
        const quint64 sum =
            m_sum + mix(m_tail ^ ((m_words * 8 + quint64(m_tailBytes)) * 0xD6E8FEB86659FD93ULL));
        return sum != 0 ? sum : 1;
    }
    static quint64 of(const uchar* bytes, qint64 size) {
        ByteCheck check;
        check.feed(bytes, size);
        return check.value();
    }

private:
    static quint64 mix(quint64 x) {
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDULL;
        x ^= x >> 33;
        x *= 0xC4CEB9FE1A85EC53ULL;
        x ^= x >> 33;
        return x;
    }
    // One multiply a word, by an odd number: a bijection, so a word that changes always changes
    // its term; its place in the key moves a word that moves.
    void add(quint64 word) {
        m_sum += (word ^ (m_words++ * 0x9E3779B97F4A7C15ULL)) * 0xFF51AFD7ED558CCDULL;
    }
    void takeTail(uchar byte) {
        m_tail |= quint64(byte) << (8 * m_tailBytes);
        if (++m_tailBytes == 8) {
            // As the word memcpy would have read, on either byte order.
            quint64 word;
            uchar bytes[8];
            for (int i = 0; i < 8; ++i)
                bytes[i] = uchar(m_tail >> (8 * i));
            std::memcpy(&word, bytes, 8);
            add(word);
            m_tail = 0;
            m_tailBytes = 0;
        }
    }

    quint64 m_sum = 0;
    quint64 m_words = 0;
    quint64 m_tail = 0;
    int m_tailBytes = 0;
};

}  // namespace codec
