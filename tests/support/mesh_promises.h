// What the loader promises of the Mesh it builds from any file whatsoever,
// checked without a test framework: the unit tests report a broken promise
// as a failure, the fuzz target aborts on it so that libFuzzer keeps the
// input.
#pragma once

#include <optional>
#include <string>

#include "mesh/mesh.h"

struct BrokenPromise {
    const char* promise;
    int entry;  // the vertex, material or face that breaks it; -1 for the whole mesh
};

// The first promise `mesh` breaks: counts and arrays first, then vertex by
// vertex, material by material and face by face. Nothing when it keeps all.
std::optional<BrokenPromise> first_broken_promise(const Mesh& mesh);

std::string describe(const BrokenPromise& broken);

bool is_finite(const Vec3f& v);
