// The Assimp side of the converter: import flags, what a failure of the
// library means, and its reader of glTF files older than 2.0. Nothing here
// knows the demo's limits or its file format.
#include "model_import.h"

#include <assimp/BaseImporter.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/importerdesc.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "confined_files.h"
#include "scene_transfer.h"
#include "util/strings.h"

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

// How the library words two of its failures (Assimp 5.2).
constexpr std::string_view NO_READER_TEXT = "No suitable reader found";
constexpr std::string_view VALIDATION_FAILED_TEXT = "Validation failed";
constexpr std::string_view GLTF_VERSION_TEXT = "Unsupported glTF version";
constexpr const char* GLTF1_READER = "glTF Importer";
constexpr const char* GLTF2_READER = "glTF2 Importer";

// Set when an allocation fails: the library turns the exception into the
// message "Internal error", or into a crash where it does not check.
bool allocation_failed = false;

void note_failed_allocation() {
    allocation_failed = true;
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

// Whether any mesh has faces that post-processing keeps: told apart here,
// as Assimp's own message for a model of points and lines says only that
// no mesh remains.
bool has_surface(const aiScene& scene) {
    for (unsigned i = 0; i < scene.mNumMeshes && scene.mMeshes != nullptr; ++i) {
        if (scene.mMeshes[i] != nullptr && (scene.mMeshes[i]->mPrimitiveTypes & SURFACE_TYPES) != 0)
            return true;
    }
    return false;
}

bool has_gltf_name(const std::string& path) {
    return Assimp::BaseImporter::SimpleExtensionCheck(path, "gltf", "glb");
}

// The message of one reader of the library, named as it names itself,
// given the file on its own; empty when it reads the file.
std::string reader_message(Assimp::Importer& importer, const char* name, const std::string& path) {
    for (std::size_t i = 0; i < importer.GetImporterCount(); ++i) {
        const aiImporterDesc* info = importer.GetImporterInfo(i);
        if (info == nullptr || std::strcmp(info->mName, name) != 0)
            continue;
        Assimp::BaseImporter* reader = importer.GetImporter(i);
        const std::unique_ptr<aiScene> scene(
            reader->ReadFile(&importer, path, importer.GetIOHandler()));
        return scene != nullptr ? std::string() : reader->GetErrorText();
    }
    return std::string();
}

// Why no reader took the file. A glTF file that the reader of glTF 2.0
// turns down for its version is older: the library's reader of glTF 1.0
// tried it and failed, and its message says on what.
void explain_no_reader(Assimp::Importer& importer, const std::string& path, ImportAnswer& answer) {
    answer.failure = ImportFailure::UNKNOWN_FORMAT;
    if (!has_gltf_name(path))
        return;
    const std::string gltf2_message = reader_message(importer, GLTF2_READER, path);
    if (gltf2_message.find(GLTF_VERSION_TEXT) == std::string::npos)
        return;
    answer.failure = ImportFailure::OLD_GLTF;
    const std::string gltf1_message = reader_message(importer, GLTF1_READER, path);
    answer.library_text = gltf1_message.empty() ? gltf2_message : gltf1_message;
}

// A file that fails the library's checks is read again without them. If
// its animations failed, they are removed before the checks run again: the
// demo shows none, and the mesh may be fine. Null when the file still
// fails, or holds no surface.
const aiScene* read_without_animations(Assimp::Importer& importer, const std::string& path,
                                       ImportAnswer& answer) {
    const std::string first_message = importer.GetErrorString();
    const aiScene* scene = importer.ReadFile(path, 0);
    // Points alone (a point cloud) fail the check as meshes without faces:
    // the file is sound, it has no surface to show.
    if (scene != nullptr && !has_surface(*scene)) {
        answer.failure = ImportFailure::NO_SURFACE;
        return nullptr;
    }
    if (scene == nullptr || scene->mNumAnimations == 0) {
        answer.library_text = first_message;
        return nullptr;
    }
    importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_ANIMATIONS);
    importer.ApplyPostProcessing(aiProcess_RemoveComponent);
    importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, REMOVED_COMPONENTS);
    scene = importer.ApplyPostProcessing(aiProcess_ValidateDataStructure);
    if (scene == nullptr) {
        answer.library_text = importer.GetErrorString();
        return nullptr;
    }
    answer.animations_ignored = true;
    answer.library_text = first_message;
    return scene;
}

const aiScene* read_scene(Assimp::Importer& importer, const std::string& path,
                          ImportAnswer& answer) {
    importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, REMOVED_COMPONENTS);
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    // Faces whose corners coincide go; small ones stay, whatever the units.
    importer.SetPropertyBool(AI_CONFIG_PP_FD_REMOVE, true);
    importer.SetPropertyBool(AI_CONFIG_PP_FD_CHECKAREA, false);
    const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
    if (scene == nullptr) {
        const std::string message = importer.GetErrorString();
        if (starts_with(message, VALIDATION_FAILED_TEXT))
            scene = read_without_animations(importer, path, answer);
        else if (starts_with(message, NO_READER_TEXT))
            explain_no_reader(importer, path, answer);
        if (scene == nullptr) {
            if (answer.failure == ImportFailure::NONE)
                answer.failure = ImportFailure::LIBRARY_ERROR;
            if (answer.library_text.empty())
                answer.library_text = message;
            return nullptr;
        }
    }
    if (!has_surface(*scene)) {
        answer.failure = ImportFailure::NO_SURFACE;
        return nullptr;
    }
    scene = importer.ApplyPostProcessing(POST_PROCESSING);
    if (scene == nullptr) {
        answer.failure = ImportFailure::LIBRARY_ERROR;
        answer.library_text = importer.GetErrorString();
    }
    return scene;
}

}  // namespace

void import_and_answer(const std::string& path, int answer_fd) {
    AnswerWriter out(answer_fd);
    ImportAnswer answer;
    std::set_new_handler(note_failed_allocation);
    // Never deleted: the process ends once the answer is written, and taking
    // the library's scene apart allocation by allocation only costs time
    // (a tenth of a second for two million faces).
    auto* importer = new Assimp::Importer;
    auto* files = new ConfinedFiles(path);
    importer->SetIOHandler(files);  // the importer owns it from here
    const aiScene* scene = nullptr;
    try {
        scene = read_scene(*importer, path, answer);
    } catch (const std::bad_alloc&) {
        allocation_failed = true;
    } catch (const std::exception& error) {
        answer.failure = ImportFailure::LIBRARY_ERROR;
        answer.library_text = error.what();
    }
    if (allocation_failed) {
        answer.failure = ImportFailure::OUT_OF_MEMORY;
        scene = nullptr;
    }
    answer.refused = files->refused();
    write_answer(out, answer, scene);
}
