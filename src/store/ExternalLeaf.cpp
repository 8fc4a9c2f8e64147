// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/ExternalLeaf.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include "store/Text.h"
#include "store/TextBuilder.h"

namespace store {

using namespace detail;

namespace {

// Gives readers the units of external leaves as ordinary in-memory leaves, decoded on demand and
// kept in one process-wide cache. A read enters through decoded(), which looks in the cache, has
// decodeLeaf() ask the source on a miss, offers the block to the cache and hands it to the
// caller's pin, so eviction cannot free units still being read. Slicing, line lookup and break
// counts for external leaves all start there. The cache's list, index and byte total change
// together under one mutex, which is not held while a source decodes.
struct Key {
    const ExternalSource* source;
    qint64 begin;
    qint64 end;
    bool operator==(const Key& o) const {
        return source == o.source && begin == o.begin && end == o.end;
    }
};

struct KeyHash {
    size_t operator()(const Key& k) const {
        const size_t h = std::hash<const void*>()(k.source);
        // Ranges of one source share the pointer hash, so the offsets must spread them. Different
        // odd multipliers keep equal offsets from cancelling out in the XOR.
        return h ^ (size_t(k.begin) * 0x9e3779b97f4a7c15u) ^ (size_t(k.end) * 0xc2b2ae3d27d4eb4fu);
    }
};

// Decoded ranges, most recently used first. An entry keeps a weak reference to its source:
// a source freed and another made at its address must not find the old units. The ranges of a
// source that has failed are never let go while it lives: they are the only copy left of units
// it can no longer give, and what the user was shown must not turn into U+FFFD later.
class DecodedCache {
public:
    NodeRef find(const ExternalLeaf* leaf) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_index.find(keyOf(leaf));
        if (found == m_index.end()) {
            return NodeRef();
        }
        const auto entry = found->second;
        if (entry->owner.owner_before(leaf->source) || leaf->source.owner_before(entry->owner)) {
            erase(entry);
            return NodeRef();
        }
        if (!entry->kept) {
            m_lru.splice(m_lru.begin(), m_lru, entry);
        }
        return NodeRef::share(entry->block.get());
    }

    // Under memory pressure the block is only not kept: the reader still has it.
    void insert(const ExternalLeaf* leaf, const NodeRef& block) {
        const qsizetype bytes = qsizetype(sizeof(Leaf)) + asLeaf(block.get())->byteSize();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (bytes > m_budget || m_index.count(keyOf(leaf)) != 0) {
            return;
        }
        try {
            m_lru.push_front(
                Entry{keyOf(leaf), leaf->source, NodeRef::share(block.get()), bytes, false});
            try {
                m_index.emplace(keyOf(leaf), m_lru.begin());
            } catch (const std::bad_alloc&) {
                m_lru.pop_front();
                return;
            }
        } catch (const std::bad_alloc&) {
            return;
        }
        m_bytes += bytes;
        trimTo(m_budget);
    }

    qsizetype budget() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_budget;
    }
    void setBudget(qsizetype bytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A negative budget counts as zero, which keeps nothing, since an entry is charged at
        // least its leaf header.
        m_budget = std::max<qsizetype>(bytes, 0);
        trimTo(m_budget);
    }
    qsizetype bytes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        trimTo(0);
    }

private:
    struct Entry {
        Key key;
        std::weak_ptr<const ExternalSource> owner;
        NodeRef block;
        qsizetype bytes;
        bool kept;  // in m_kept, outside the budget
    };
    using Entries = std::list<Entry>;

    static Key keyOf(const ExternalLeaf* leaf) {
        return Key{leaf->source.get(), leaf->begin, leaf->end};
    }
    void erase(Entries::iterator entry) {
        m_index.erase(entry->key);
        if (entry->kept) {
            m_kept.erase(entry);
            return;
        }
        m_bytes -= entry->bytes;
        m_lru.erase(entry);
    }
    void trimTo(qsizetype budget) {
        // Kept ranges go with their source.
        for (auto entry = m_kept.begin(); entry != m_kept.end();) {
            const auto next = std::next(entry);
            if (entry->owner.expired()) {
                erase(entry);
            }
            entry = next;
        }
        while (m_bytes > budget && !m_lru.empty()) {
            const auto last = std::prev(m_lru.end());
            const std::shared_ptr<const ExternalSource> source = last->owner.lock();
            if (source && source->failed()) {
                m_bytes -= last->bytes;
                last->kept = true;
                m_kept.splice(m_kept.end(), m_lru, last);
            } else {
                erase(last);
            }
        }
    }

    std::mutex m_mutex;
    Entries m_lru;
    Entries m_kept;  // of sources that have failed
    std::unordered_map<Key, Entries::iterator, KeyHash> m_index;
    qsizetype m_bytes = 0;
    // 32 << 20 is 33,554,432 bytes, or 32 MiB.
    qsizetype m_budget = qsizetype(32) << 20;
};

DecodedCache& cache() {
    // Built on first use; the language makes that initialisation thread-safe.
    static DecodedCache instance;
    return instance;
}

// The source's units as a leaf of the narrow kind where they allow it, so the cache holds a
// Latin text at one byte a unit; straight into the leaf where the source can, else through a
// string. Exactly the summary's length, whatever the source appended.
NodeRef decodeLeaf(const ExternalLeaf* leaf) {
    const qsizetype length = leaf->summary.length;
    if (leaf->source->mayDecodeNarrow(leaf->begin, leaf->end)) {
        NodeRef narrow(allocateLeaf(false, length));
        Leaf* result = static_cast<Leaf*>(narrow.get());
        if (leaf->source->decodeNarrow(leaf->begin, leaf->end, result->bytes())) {
            // The source matched the units against the summary.
            result->summary = leaf->summary;
            return narrow;
        }
    }
    if (leaf->source->mayDecodeWide(leaf->begin, leaf->end)) {
        NodeRef wide(allocateLeaf(true, length));
        Leaf* result = static_cast<Leaf*>(wide.get());
        bool narrowUnits = false;
        if (leaf->source->decodeWide(leaf->begin, leaf->end, result->utf16(), narrowUnits)) {
            result->summary = leaf->summary;
            if (!narrowUnits) {
                return wide;
            }
            // Latin text in UTF-8 or UTF-16: half the bytes in the cache, and the search's
            // one-byte loops.
            NodeRef ref(allocateLeaf(false, length));
            Leaf* units = static_cast<Leaf*>(ref.get());
            // Each unit is below 256 here, so cutting it to one byte loses nothing: U+00E9 becomes
            // the byte 0xE9.
            std::copy(result->utf16(), result->utf16() + length, units->bytes());
            units->summary = leaf->summary;
            return ref;
        }
    }
    QString units;
    units.reserve(length);
    leaf->source->decode(leaf->begin, leaf->end, units);
    // Cuts a surplus or pads a shortage: 7 units for a length of 10 gain three U+FFFD.
    if (units.size() != length) {
        units.resize(length, QChar::ReplacementCharacter);
    }
    // The tree counts the summary's breaks above this leaf: units that hold others (a read that
    // failed) would have line numbers and offsets disagree. Replacement characters, then the
    // breaks, keep both.
    const qsizetype breaks = qMin(leaf->summary.breaks, length);
    if (units.count(u'\n') != breaks) {
        // For length 5 and 2 breaks this gives three U+FFFD followed by two "\n".
        units.fill(QChar::ReplacementCharacter, length);
        std::fill(units.begin() + (length - breaks), units.end(), u'\n');
    }
    const char16_t* p = reinterpret_cast<const char16_t*>(units.constData());
    const bool wide = std::any_of(p, p + length, [](char16_t c) { return c >= 256; });
    NodeRef ref(allocateLeaf(wide, length));
    Leaf* result = static_cast<Leaf*>(ref.get());
    if (wide) {
        std::memcpy(result->bytes(), p, size_t(length) * 2);
    } else {
        std::copy(p, p + length, result->bytes());
    }
    result->summary = {length, countBreaks(result, 0, length)};
    return ref;
}

}  // namespace

namespace {

// Each source is asked once for a run of leaves from it.
const ExternalSource* failedBelow(const Node* n, const ExternalSource*& lastAsked) {
    if (n->isLeaf()) {
        if (!n->external) {
            return nullptr;
        }
        const ExternalSource* source = asExternal(n)->source.get();
        if (source == lastAsked) {
            return nullptr;
        }
        // Just the latest source is remembered: leaves from A, A, B, A ask A, B and A again.
        lastAsked = source;
        return source->failed() ? source : nullptr;
    }
    const Inner* inner = asInner(n);
    for (int i = 0; i < inner->count; ++i) {
        if (const ExternalSource* failed = failedBelow(inner->child[i], lastAsked)) {
            return failed;
        }
    }
    return nullptr;
}

}  // namespace

const ExternalSource* failedSource(const Text& text) {
    const Node* root = TextAccess::root(text);
    const ExternalSource* lastAsked = nullptr;
    return root ? failedBelow(root, lastAsked) : nullptr;
}

qsizetype decodedCacheBudget() {
    return cache().budget();
}
void setDecodedCacheBudget(qsizetype bytes) {
    cache().setBudget(bytes);
}
qsizetype decodedCacheBytes() {
    return cache().bytes();
}
void clearDecodedCache() {
    cache().clear();
}

void TextBuilder::appendExternal(std::shared_ptr<const ExternalSource> source, qint64 begin,
                                 qint64 end, Summary summary) {
    if (summary.length <= 0) {
        return;
    }
    // Units appended earlier must enter the tree ahead of this leaf, or the text would change
    // order.
    flushPending();
    NodeRef leaf = makeExternal(std::move(source), begin, end, summary);
    m_done += summary;
    push(0, std::move(leaf));
}

namespace detail {

NodeRef makeExternal(std::shared_ptr<const ExternalSource> source, qint64 begin, qint64 end,
                     Summary summary) {
    countAllocation();
    auto leaf = std::make_unique<ExternalLeaf>();
    leaf->external = true;
    leaf->summary = summary;
    leaf->source = std::move(source);
    leaf->begin = begin;
    leaf->end = end;
    leaf->source->referredTo(begin, end);
    return NodeRef(leaf.release());
}

void destroyExternal(Node* n) noexcept {
    ExternalLeaf* leaf = static_cast<ExternalLeaf*>(n);
    leaf->source->letGoOf(leaf->begin, leaf->end);
    delete leaf;
}

const Leaf* decoded(const Node* n, NodeRef& pin) {
    const ExternalLeaf* leaf = asExternal(n);
    NodeRef block = cache().find(leaf);
    if (!block) {
        block = decodeLeaf(leaf);
        // The cache may decline the block; the local reference keeps it usable either way.
        cache().insert(leaf, block);
    }
    pin = std::move(block);
    return asLeaf(pin.get());
}

// The range must lie within the leaf. Copying through a builder cuts it into ordinary leaves, and
// the result no longer depends on the source.
NodeRef materialized(const Node* n, qsizetype from, qsizetype to) {
    NodeRef pin;
    const Leaf* units = decoded(n, pin);
    TextBuilder builder;
    if (units->wide) {
        builder.append(QStringView(units->utf16() + from, to - from));
    } else {
        builder.appendLatin1(units->latin1() + from, to - from);
    }
    return TextAccess::take(builder.finish());
}

qsizetype externalLineStart(const Node* n, qsizetype k) {
    NodeRef pin;
    const Leaf* leaf = decoded(n, pin);
    const qsizetype length = leaf->summary.length;
    if (!leaf->wide) {
        const char* p = leaf->latin1();
        const char* end = p + length;
        // k counts from 1. In "ab\ncd\n" with k = 2, the first hit moves p to 3 and the second to
        // 6, which is returned.
        while ((p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p))))) {
            ++p;
            if (--k == 0) {
                return p - leaf->latin1();
            }
        }
        return length;
    }
    const char16_t* p = leaf->utf16();
    for (qsizetype i = 0; i < length; ++i) {
        // The short circuit lowers k at line breaks alone.
        if (p[i] == u'\n' && --k == 0) {
            return i + 1;
        }
    }
    return length;
}

qsizetype externalBreaksBefore(const Node* n, qsizetype local) {
    // Answered from the summary, without decoding.
    if (local >= n->summary.length) {
        return n->summary.breaks;
    }
    NodeRef pin;
    const Leaf* leaf = decoded(n, pin);
    // Counts the shorter side. With length 100, 7 breaks and local 80, finding 2 breaks in [80,
    // 100) gives 5.
    const qsizetype breaks =
        local <= leaf->summary.length / 2
            ? countBreaks(leaf, 0, local)
            : leaf->summary.breaks - countBreaks(leaf, local, leaf->summary.length);
    return std::clamp<qsizetype>(breaks, 0, n->summary.breaks);
}

const Node* TextAccess::root(const Text& t) {
    return t.m_root.get();
}

NodeRef TextAccess::take(Text t) {
    // The parameter is this function's own Text, so its root can be moved out without a further
    // reference.
    return std::move(t.m_root);
}

Text TextAccess::make(NodeRef root) {
    return Text(std::move(root));
}

}  // namespace detail

}  // namespace store
