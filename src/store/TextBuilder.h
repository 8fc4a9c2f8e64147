// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>
#include <vector>

#include "store/Text.h"

namespace store {

namespace detail {
struct Node;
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
    qsizetype length() const { return m_length; }
    // Line breaks appended so far.
    qsizetype breaks() const;
    // The builder is empty afterwards.
    Text finish();

private:
    void startPending(bool wide);
    void flushPending();
    void widenPending();
    void splitNarrowTail();
    qsizetype appendWideGroups(const char16_t* p, qsizetype n);
    void push(int level, detail::Node* node);
    detail::Node* takeLevels();

    std::vector<std::vector<detail::Node*>> m_levels;
    detail::Node* m_prefix = nullptr;  // what came before the last shared stretch
    detail::Leaf* m_pending = nullptr;
    qsizetype m_capacity = 0;
    qsizetype m_narrowTail = 0;  // units < 256 at the end of a wide pending leaf
    qsizetype m_length = 0;
    qsizetype m_breaks = 0;  // in the finished leaves and the prefix
};

}  // namespace store
