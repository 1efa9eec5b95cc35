// A check shared by the mesh and loader tests.
#pragma once

#include <gtest/gtest.h>

#include "mesh/mesh.h"

// The mesh holds no geometry: no counts and no arrays (the materials table
// is left to the caller to check).
inline void expect_no_geometry(const Mesh& mesh) {
    EXPECT_EQ(mesh.vertex_count, 0);
    EXPECT_EQ(mesh.face_count, 0);
    EXPECT_EQ(mesh.vertices, nullptr);
    EXPECT_EQ(mesh.vertex_normals, nullptr);
    EXPECT_EQ(mesh.faces, nullptr);
}
