// Writes the seed corpus of fuzz_converter into the folder it is given: the
// converter's seed files (tests/support/hostile_models.h), each behind the
// line naming its extension.
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/hostile_models.h"
#include "support/test_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    for (const MadeFile& seed : converter_seed_files()) {
        const std::string extension = std::filesystem::path(seed.file_name).extension().string();
        write_file(std::string(argv[1]) + "/" + seed.file_name,
                   extension.substr(1) + "\n" + seed.contents());
    }
    return 0;
}
