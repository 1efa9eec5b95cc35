// The models a benchmark is given on its command line, read as a front end
// reads them: the bundled ship first, then each file given, a .asc as it
// is and any other converted by the real shiprain-model at its defaults.
// The benchmark is built with SHIPRAIN_MODEL_EXE, the converter's path.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/test_files.h"

struct BenchModel {
    std::string name;   // for the tables: "bundled ship", or the file's stem
    std::string given;  // as --model would name it; empty for the bundled ship
    std::string path;   // the .asc to read
};

// The models for `given`, any conversion written into `work`. False, with
// a line on standard error naming `program`, when a file cannot be
// converted.
inline bool bench_models(const char* program, const std::vector<std::string>& given,
                         const TempDir& work, std::vector<BenchModel>& models) {
    models = {{"bundled ship", "", bundled_ship_path()}};
    for (const std::string& file : given) {
        const std::filesystem::path path(file);
        BenchModel model{path.stem().string(), file, file};
        if (path.extension() != ".asc") {
            model.path = work.file(std::to_string(models.size()) + ".asc");
            if (!run_program(
                    {SHIPRAIN_MODEL_EXE, "--force", "--quiet", "-o", model.path, "--", file})) {
                std::fprintf(stderr, "%s: cannot convert %s\n", program, file.c_str());
                return false;
            }
        }
        models.push_back(model);
    }
    return true;
}
