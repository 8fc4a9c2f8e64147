// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <utility>

namespace store::detail {

struct Node;

// One counted reference to a node, or none. Move-only, so a reference is handed on and never
// duplicated by accident, and dropped exactly once on every path out, an exception's included.
// A node's own children are the one other place references are held; the node drops them.
class NodeRef {
public:
    NodeRef() = default;
    // Takes over the reference a node is made with.
    explicit NodeRef(Node* adopted) noexcept : m_node(adopted) {}
    // Another reference to a node someone else holds (null gives none).
    static inline NodeRef share(Node* borrowed) noexcept;  // in Node.h

    NodeRef(NodeRef&& other) noexcept : m_node(other.m_node) { other.m_node = nullptr; }
    NodeRef& operator=(NodeRef&& other) noexcept {
        if (this != &other) {
            Node* old = m_node;
            m_node = other.m_node;
            other.m_node = nullptr;
            if (old) {
                drop(old);
            }
        }
        return *this;
    }
    NodeRef(const NodeRef&) = delete;
    NodeRef& operator=(const NodeRef&) = delete;
    ~NodeRef() {
        if (m_node) {
            drop(m_node);
        }
    }

    Node* get() const noexcept { return m_node; }
    Node* operator->() const noexcept { return m_node; }
    explicit operator bool() const noexcept { return m_node != nullptr; }
    void swap(NodeRef& other) noexcept { std::swap(m_node, other.m_node); }
    // Hands the reference to the caller, who gives it to a node as a child.
    Node* release() noexcept { return std::exchange(m_node, nullptr); }

private:
    // Gives up one reference; the last one frees the node and drops its children.
    static void drop(Node* n) noexcept;

    Node* m_node = nullptr;
};

}  // namespace store::detail
