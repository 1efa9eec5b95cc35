/*
 * Sets up what every test in one program shares: a global environment starts the library without a
 * display before any test, and another removes the program's scratch folder after all tests. That
 * folder is named by the process id, and each test's files go in a subfolder named by its suite
 * and test, made on first use by write_temp_file or temp_folder.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// Starts the library once per test program, with no display: memory
// bitmaps, the rasteriser, the maths and the font all work without one.
class AllegroEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // A failure here is reported with the library's own reason from allegro_error.
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0) << allegro_error;
    }
};

// Registered during static initialisation, so it is in place before the tests run; the framework
// owns the object.
const ::testing::Environment* const allegro_environment =
    ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

// Every temporary file of this test program lives under one folder, which
// goes when the program's tests are done.
std::filesystem::path process_temp_dir() {
    // With pid 4242 this is "<temp>/shiprain_tests_4242", so test programs running at once keep
    // apart.
    return std::filesystem::temp_directory_path() / ("shiprain_tests_" + std::to_string(getpid()));
}

class TempFolderRemover : public ::testing::Environment {
  public:
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(process_temp_dir(), ignored);
    }
};

const ::testing::Environment* const temp_folder_remover =
    ::testing::AddGlobalTestEnvironment(new TempFolderRemover);

std::filesystem::path test_temp_dir() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterised names hold '/', as "Words/TermOptionsTable.ReadsTheWords/defaults"; replacing
    // it keeps one folder level per test.
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                       : std::string("no_test");
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    std::filesystem::path dir = process_temp_dir() / name;
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

BitmapPtr make_bitmap(int width, int height, int fill) {
    // On a null bitmap the fill is skipped and the empty pointer returned.
    BitmapPtr bitmap(create_bitmap_ex(8, width, height));
    if (bitmap)
        clear_to_color(bitmap.get(), fill);
    return bitmap;
}

std::string write_temp_file(const std::string& name, const std::string& contents) {
    std::filesystem::path path = test_temp_dir() / name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        // A non-fatal failure: the path is still returned, so the test goes on.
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

std::string source_dir() {
    return SHIPRAIN_SOURCE_DIR;
}
