// The Assimp side of the converter: import flags, the node tree walked
// into one object per mesh instance, and the reasons Assimp gives.
// Nothing here knows the demo's limits or its file format.
#include "model_import.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <sstream>

namespace {

// Only positions matter to the demo: with every other vertex component
// removed first, joining identical vertices joins every corner at one
// position, so faces that meet share their vertices (a cube has 8, not 24),
// and the simplifier sees the surface as one piece.
constexpr unsigned REMOVED_COMPONENTS =
    aiComponent_NORMALS | aiComponent_TANGENTS_AND_BITANGENTS | aiComponent_COLORS |
    aiComponent_TEXCOORDS | aiComponent_BONEWEIGHTS | aiComponent_ANIMATIONS |
    aiComponent_TEXTURES | aiComponent_LIGHTS | aiComponent_CAMERAS | aiComponent_MATERIALS;

constexpr unsigned POST_PROCESSING = aiProcess_RemoveComponent | aiProcess_Triangulate |
                                     aiProcess_JoinIdenticalVertices | aiProcess_FindDegenerates |
                                     aiProcess_SortByPType;
constexpr unsigned SURFACE_TYPES = aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON;
constexpr const char* NO_SURFACE_REASON =
    "no triangle or polygon in the file (points and lines are not kept)";

constexpr int TRIANGLE_CORNERS = 3;

using Transform = aiMatrix4x4t<double>;

// Assimp's messages may run over several lines; the converter reports one.
std::string one_line(const std::string& text) {
    std::istringstream words(text);
    std::string line;
    for (std::string word; words >> word;)
        line += (line.empty() ? "" : " ") + word;
    return line;
}

// Whether any mesh has faces that post-processing keeps: told apart here,
// as Assimp's own message for a model of points and lines says only that
// no mesh remains.
bool has_surface(const aiScene& scene) {
    for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
        if ((scene.mMeshes[i]->mPrimitiveTypes & SURFACE_TYPES) != 0)
            return true;
    }
    return false;
}

// A node's own name names its mesh, unless the node holds several meshes
// (a multi-material part, split by material) whose own names tell them apart.
std::string object_name(const aiNode& node, const aiMesh& mesh) {
    const bool mesh_named = mesh.mName.length > 0;
    if (node.mName.length > 0 && (node.mNumMeshes == 1 || !mesh_named))
        return node.mName.C_Str();
    return mesh_named ? mesh.mName.C_Str() : node.mName.C_Str();
}

struct Walk {
    const aiScene& scene;
    ConvertedModel& model;
    std::string& reason;
};

bool add_instance(const aiNode& node, const aiMesh& mesh, const Transform& transform, Walk& walk) {
    ModelObject object;
    object.name = object_name(node, mesh);
    object.positions.reserve(std::size_t{3} * mesh.mNumVertices);
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
        const aiVector3D& v = mesh.mVertices[i];
        const aiVector3t<double> p = transform * aiVector3t<double>(v.x, v.y, v.z);
        for (const double coordinate : {p.x, p.y, p.z}) {
            const float rounded = static_cast<float>(coordinate);
            if (!std::isfinite(rounded)) {
                walk.reason = "a vertex of \"" + object.name +
                              "\" has a coordinate that is not a finite number";
                return false;
            }
            object.positions.push_back(rounded);
        }
    }
    // A mirroring transform turns the surface inside out; swapping two
    // corners of every face turns it back, so the outside stays the side
    // the corners run anticlockwise around.
    const bool mirrored = transform.Determinant() < 0.0;
    object.indices.reserve(std::size_t{TRIANGLE_CORNERS} * mesh.mNumFaces);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices != TRIANGLE_CORNERS)
            continue;
        object.indices.push_back(face.mIndices[0]);
        object.indices.push_back(face.mIndices[mirrored ? 2 : 1]);
        object.indices.push_back(face.mIndices[mirrored ? 1 : 2]);
    }
    if (!object.indices.empty())
        walk.model.objects.push_back(std::move(object));
    return true;
}

bool walk_node(const aiNode& node, const Transform& parent, Walk& walk) {
    const Transform transform = parent * Transform(node.mTransformation);
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
        if (!add_instance(node, *walk.scene.mMeshes[node.mMeshes[i]], transform, walk))
            return false;
    }
    for (unsigned i = 0; i < node.mNumChildren; ++i) {
        if (!walk_node(*node.mChildren[i], transform, walk))
            return false;
    }
    return true;
}

}  // namespace

bool import_model(const std::string& path, ConvertedModel& model, std::string& reason) {
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, REMOVED_COMPONENTS);
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    // Faces whose corners coincide go; small ones stay, whatever the units.
    importer.SetPropertyBool(AI_CONFIG_PP_FD_REMOVE, true);
    importer.SetPropertyBool(AI_CONFIG_PP_FD_CHECKAREA, false);
    const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
    if (scene != nullptr && !has_surface(*scene)) {
        reason = NO_SURFACE_REASON;
        return false;
    }
    if (scene != nullptr)
        scene = importer.ApplyPostProcessing(POST_PROCESSING);
    if (scene == nullptr) {
        reason = one_line(importer.GetErrorString());
        return false;
    }
    if (scene->mRootNode != nullptr) {
        Walk walk{*scene, model, reason};
        if (!walk_node(*scene->mRootNode, Transform(), walk))
            return false;
    }
    if (model.objects.empty()) {
        reason = NO_SURFACE_REASON;
        return false;
    }
    return true;
}
