// FNV-1a, 64 bits: a quick hash of bytes, for telling pictures apart and
// naming files; not a defence against anyone.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint64_t FNV1A_START = 0xcbf29ce484222325ull;

// Hashes `size` bytes on from `hash`: hashing two pieces in turn gives the
// hash of the two together.
inline std::uint64_t fnv1a(const void* bytes, std::size_t size, std::uint64_t hash = FNV1A_START) {
    constexpr std::uint64_t FNV1A_PRIME = 0x100000001b3ull;
    const auto* byte = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= byte[i];
        hash *= FNV1A_PRIME;
    }
    return hash;
}
