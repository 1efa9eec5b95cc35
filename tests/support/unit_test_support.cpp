// The unit tests' environment: the library, and the program's scratch
// folder whose subfolders are the tests' own.
#include "support/unit_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// Every test's own folder lives in this one, made once per test program.
// Removed by the environment's tear-down, which only the test program
// itself runs; a plain pointer, so no destructor runs at exit: a death
// test's child that calls exit() must not take the folder along.
TempDir* temp_root = nullptr;

// Starts the library once per test program, with no display: memory
// bitmaps, the rasteriser, the maths and the font all work without one.
// Removes the temporary folders at the end.
class AllegroEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0) << allegro_error;
    }
    void TearDown() override {
        delete temp_root;
        temp_root = nullptr;
    }
};

const ::testing::Environment* const allegro_environment =
    ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

std::filesystem::path test_temp_dir() {
    if (temp_root == nullptr)
        temp_root = new TempDir;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                       : std::string("no_test");
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    std::filesystem::path dir = std::filesystem::path(temp_root->path()) / name;
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

BitmapPtr make_bitmap(int width, int height, int fill) {
    BitmapPtr bitmap(create_bitmap_ex(8, width, height));
    if (bitmap)
        clear_to_color(bitmap.get(), fill);
    return bitmap;
}

std::string write_temp_file(const std::string& name, const std::string& contents) {
    std::filesystem::path path = test_temp_dir() / name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        ADD_FAILURE() << "cannot write " << path;
        return path.string();
    }
    std::fwrite(contents.data(), 1, contents.size(), file);
    std::fclose(file);
    return path.string();
}

std::string temp_folder() {
    return test_temp_dir().string();
}
