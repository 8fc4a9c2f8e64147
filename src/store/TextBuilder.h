// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>
#include <memory>
#include <vector>

#include "store/ExternalSource.h"
#include "store/NodeRef.h"
#include "store/Summary.h"
#include "store/Text.h"

namespace store {

namespace detail {
struct Leaf;
}  // namespace detail

// Builds a balanced Text from blocks appended in order, in one pass: leaves are filled as the
// units come and the nodes above them are made as soon as a level is full.
class TextBuilder {
public:
    TextBuilder();
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;
    ~TextBuilder();

    void append(QStringView s);
    void appendLatin1(const char* data, qsizetype size);
    // A stretch of another text; long stretches share its nodes instead of copying them.
    void append(const Text& t, qsizetype offset, qsizetype length);
    // A leaf over bytes [begin, end) of `source`, read only when its units are; `summary` is
    // what the source decodes them to. In ExternalLeaf.cpp.
    void appendExternal(std::shared_ptr<const ExternalSource> source, qint64 begin, qint64 end,
                        Summary summary);
    // For a decoder that writes UTF-16 straight into the text rather than through a buffer:
    // room at the end of a wide leaf, at least `wanted` units unless a leaf holds fewer. Units
    // written there are the text's once wroteWide() is called, before anything else is
    // appended.
    struct WideRoom {
        char16_t* at;
        qsizetype size;
        qsizetype narrowTail;  // units below 256 that end the leaf before `at`
        qsizetype narrowRun;   // a tail this long is due a narrow leaf of its own
    };
    WideRoom wideRoom(qsizetype wanted);
    // `count` units written at the room, ending in `narrowTail` units below 256.
    void wroteWide(qsizetype count, qsizetype narrowTail);
    // Whether the last units appended went into a wide leaf.
    bool endsWide() const;
    qsizetype length() const;
    // Line breaks appended so far.
    qsizetype breaks() const;
    // The builder is empty afterwards.
    Text finish();

private:
    void startPending(bool wide);
    void flushPending();
    void widenPending();
    void startWide();
    void splitNarrowTail();
    qsizetype appendWideGroups(const char16_t* p, qsizetype n);
    void pushFinished(detail::Leaf* leaf, qsizetype capacity);
    void push(int level, detail::NodeRef node);
    detail::NodeRef takeLevels();

    std::vector<std::vector<detail::NodeRef>> m_levels;
    detail::NodeRef m_prefix;  // what came before the last shared stretch
    // Still being filled, so no node yet: the builder frees it.
    detail::Leaf* m_pending = nullptr;
    qsizetype m_capacity = 0;
    qsizetype m_narrowTail = 0;  // units < 256 at the end of a wide pending leaf
    bool m_lastWide = false;     // of the last leaf finished
    Summary m_done{};            // the finished leaves and the prefix
};

}  // namespace store
