// Fuzz target for the model converter: any bytes are a model file in one of
// the formats Assimp reads, converted by the converter's own steps (the
// import contained in a child process, the placement of its meshes, the fit
// to the demo's limits), written in the demo's format and read back by the
// demo's loader. A crash, hang or exhausted memory of the import library is
// a contained failure, as the converter reports it; a broken promise of the
// converter's own aborts, so libFuzzer keeps the input.
//
// An input starts with the file's extension on a line of its own ("obj\n");
// without a known one, its first byte picks the extension.
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "model_output.h"
#include "conversion.h"
#include "loader/asc_reader.h"
#include "util/printable_text.h"

namespace {

constexpr const char* EXTENSIONS[] = {"obj", "stl", "ply",  "gltf", "glb", "dae",
                                      "3mf", "b3d", "md3",  "ogex", "3ds", "off",
                                      "x",   "fbx", "ms3d", "ac",   "smd"};
constexpr std::size_t LONGEST_EXTENSION = 4;
// Small enough that a run spends its time on many inputs, not on one.
constexpr std::size_t FUZZ_MEMORY_MIB = 512;
constexpr unsigned FUZZ_SECONDS = 2;

std::string folder;

void require(bool holds, const char* promise) {
    if (holds)
        return;
    std::fprintf(stderr, "fuzz_converter: broken promise: %s\n", promise);
    std::abort();
}

void remove_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The extension the input names on its first line, or one its first byte
// picks; `content` the file's bytes.
std::string split_input(std::string_view input, std::string_view& content) {
    const std::size_t end = input.find('\n');
    if (end != std::string_view::npos && end <= LONGEST_EXTENSION) {
        const std::string_view named = input.substr(0, end);
        for (const char* extension : EXTENSIONS) {
            if (named == extension) {
                content = input.substr(end + 1);
                return extension;
            }
        }
    }
    content = input;
    const std::size_t pick = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
    return EXTENSIONS[pick % std::size(EXTENSIONS)];
}

void check_model(const ConvertedModel& model, const ModelLimits& limits) {
    const ModelCounts counts = count_model(model);
    require(counts.objects >= 1 && counts.objects <= limits.objects, "objects within the limit");
    require(counts.faces >= 1 && counts.faces <= limits.faces, "faces within the limit");
    require(counts.vertices <= limits.vertices, "vertices within the limit");
    for (const ModelObject& object : model.objects) {
        for (const float coordinate : object.positions)
            require(std::isfinite(coordinate), "finite coordinates");
        for (const std::uint32_t v : object.indices)
            require(v < object.vertex_count(), "corners among the object's vertices");
    }
}

// Written and read back by the demo's own reader, the file holds the
// model whole: nothing cut off, every vertex and face there.
void check_written(const ConvertedModel& model) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    require(out != nullptr && write_asc(out, model), "the model written");
    std::fclose(out);
    std::FILE* in = fmemopen(text, size, "r");
    require(in != nullptr, "the written model opened");
    ScratchColumns scratch;
    require(obtain_scratch(scratch, heap_memory()), "scratch columns");
    AscTally read;
    read_asc(in, scratch, read);
    give_back_scratch(scratch, heap_memory());
    std::fclose(in);
    std::free(text);
    const ModelCounts counts = count_model(model);
    require(read.vertex_count == static_cast<int>(counts.vertices), "every vertex read back");
    require(read.face_count == static_cast<int>(counts.faces), "every face read back");
    require(read.dropped_vertices + read.dropped_faces + read.unrecorded_objects == 0,
            "nothing cut off on reading back");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "fuzz_converter_XXXXXX").string();
    require(mkdtemp(pattern.data()) != nullptr, "a folder for the model files");
    folder = pattern;
    std::atexit(remove_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view content;
    const std::string extension =
        split_input(std::string_view(reinterpret_cast<const char*>(data), size), content);
    const std::string path = folder + "/model." + extension;
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<long>(content.size()));

    const ModelLimits limits = demo_limits();
    const ConversionSettings settings{limits, limits.faces, {FUZZ_MEMORY_MIB, FUZZ_SECONDS}};
    const Conversion conversion = convert_model(path, settings);
    std::filesystem::remove(path);
    if (!conversion.failure.empty()) {
        const std::string shown = printable(conversion.failure);
        require(
            std::none_of(shown.begin(), shown.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
            "a failure is one printable line");
        return 0;
    }
    check_model(conversion.model, limits);
    check_written(conversion.model);
    return 0;
}
