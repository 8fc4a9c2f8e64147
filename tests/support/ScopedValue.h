// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A test's own switch (a fault a stand-in for a C library call is to make, a hook it calls)
// set while this lives; what it held before comes back. Header-only, so suites that link only
// the layer they test can use it.
#include <atomic>
#include <utility>

namespace {

template <typename Variable>
struct PlainOf {
    using type = Variable;
};
template <typename T>
struct PlainOf<std::atomic<T>> {
    using type = T;
};

template <typename Variable>
class ScopedValue {
public:
    template <typename Value>
    ScopedValue(Variable& variable, Value&& value) : m_variable(variable), m_old(variable) {
        m_variable = std::forward<Value>(value);
    }
    ~ScopedValue() { m_variable = std::move(m_old); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    Variable& m_variable;
    typename PlainOf<Variable>::type m_old;
};

}  // namespace
