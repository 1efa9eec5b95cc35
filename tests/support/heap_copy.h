// Arrays for a Mesh built by hand in a test: the Mesh frees what it holds
// with std::free, so it must be given malloc'd copies.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

// A malloc'd copy of `items`; null for none, as the loader leaves an array
// it has nothing to put in.
template <typename T>
T* heap_copy(const std::vector<T>& items) {
    if (items.empty())
        return nullptr;
    auto* copy = static_cast<T*>(std::malloc(sizeof(T) * items.size()));
    std::memcpy(copy, items.data(), sizeof(T) * items.size());
    return copy;
}
