// What only the unit tests add to the shared test support: the real
// library started without a display for every test program, 8-bit memory
// bitmaps that free themselves, and each test's own scratch folder.
#pragma once

#include <allegro.h>

#include <memory>
#include <string>

#include "support/test_files.h"

struct BitmapDeleter {
    void operator()(BITMAP* bitmap) const { destroy_bitmap(bitmap); }
};
using BitmapPtr = std::unique_ptr<BITMAP, BitmapDeleter>;

// An 8-bit memory bitmap with every byte set to `fill`.
BitmapPtr make_bitmap(int width, int height, int fill = 0);

// Reads pixel (x, y) of an 8-bit bitmap.
inline int pixel_at(const BITMAP* bitmap, int x, int y) {
    return bitmap->line[y][x];
}

// Writes `contents` (bytes, may hold NULs) to a fresh file in this test's
// own temporary folder and returns its path.
std::string write_temp_file(const std::string& name, const std::string& contents);

// This test's own temporary folder (created on first use), inside one
// folder for the whole test program that goes when the program ends.
std::string temp_folder();
