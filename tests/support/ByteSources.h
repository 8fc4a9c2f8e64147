// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Bytes in memory handed to the codec as a file's. Header-only, so suites that link only the
// layer they test can use it.
#include <QByteArray>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

#include "codec/DocumentCodec.h"

namespace {

// The codec reads a file in the pieces a source hands out: here pieces of random size,
// so sequences and line ends are cut at every kind of place.
class PiecesSource : public codec::ByteSource {
public:
    // Seed 0: as much at a time as asked for.
    PiecesSource(const QByteArray& bytes, quint32 seed) : m_bytes(bytes), m_random(seed) {
        m_largest = seed == 0 ? 0 : bytes.size() > (1 << 16) ? 1 << 16 : 17;
    }
    qint64 read(char* data, qint64 maxSize) override {
        const qint64 piece = m_largest == 0 ? maxSize : 1 + m_random.bounded(m_largest);
        const qint64 size = std::min<qint64>({maxSize, m_bytes.size() - m_position, piece});
        std::memcpy(data, m_bytes.constData() + m_position, size_t(size));
        m_position += size;
        return size;
    }
    bool rewind() override {
        m_position = 0;
        return true;
    }

private:
    QByteArray m_bytes;
    QRandomGenerator m_random;
    int m_largest;
    qint64 m_position = 0;
};

}  // namespace
