// The X11 presenter against a real X server: after every frame the window
// must hold exactly that frame, converted through the palette as the
// library converts it, however little or much changed since the frame
// before, at widths that are no multiple of a cell or of 16 bytes, after a
// resize, and on a 16-bit screen as on a 24-bit one.
// gtest before Xlib, whose None macro would break gtest's own None.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "frame/frame.h"
#include "x11_presenter.h"
#include "e2e/harness.h"
#include "e2e/saver_window.h"
#include "support/unit_test_support.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// A palette whose every index has its own colour, so a pixel converted
// through the wrong index shows.
void make_distinct_palette(PALETTE palette) {
    for (int index = 0; index < PAL_SIZE; ++index) {
        palette[index].r = static_cast<unsigned char>(index & 63);
        palette[index].g = static_cast<unsigned char>((index * 7) & 63);
        palette[index].b = static_cast<unsigned char>((index >> 2) & 63);
    }
}

// What the window must show for `index`: the library's 8-bit value of
// each 6-bit component, cut to the screen's bits.
unsigned long expected_pixel(const PALETTE palette, int index, const XImage* image) {
    const auto place = [](int component6, unsigned long mask) {
        const int value8 = _rgb_scale_6[component6];
        unsigned long shifted = mask;
        int shift = 0;
        while ((shifted & 1) == 0) {
            shifted >>= 1;
            ++shift;
        }
        int bits = 0;
        while ((shifted & 1) != 0) {
            shifted >>= 1;
            ++bits;
        }
        return (static_cast<unsigned long>(value8 >> (8 - bits)) << shift) & mask;
    };
    return place(palette[index].r, image->red_mask) | place(palette[index].g, image->green_mask) |
           place(palette[index].b, image->blue_mask);
}

// Until the presenter has read the server's report of the window's new
// size, woken by the report itself.
bool wait_for_size(X11Presenter& presenter, int width, int height) {
    constexpr int EVENT_WAIT_MS = 100;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((presenter.width() != width || presenter.height() != height) &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd server{presenter.connection_fd(), POLLIN, 0};
        poll(&server, 1, EVENT_WAIT_MS);
        presenter.handle_events();
    }
    return presenter.width() == width && presenter.height() == height;
}

class PresenterOnScreen : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { make_distinct_palette(palette_); }

    // Presents `frame` at `scale` and waits until the server has shown it,
    // then compares the whole window with it pixel by pixel: each frame
    // pixel a scale x scale block from the top left, black beyond the last
    // whole block. Returns the differing pixels (and reports the first).
    int present_and_compare(X11Presenter& presenter, Display* reader, Window window,
                            const BITMAP* frame, int scale = 1) {
        presenter.present(frame, scale);
        presenter.wait_until_shown();
        XWindowAttributes size{};
        XGetWindowAttributes(reader, window, &size);
        XImage* image = XGetImage(reader, window, 0, 0, static_cast<unsigned>(size.width),
                                  static_cast<unsigned>(size.height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            ADD_FAILURE() << "cannot read the window back";
            return -1;
        }
        int differing = 0;
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const bool in_frame = x / scale < frame->w && y / scale < frame->h;
                const int index = in_frame ? pixel_at(frame, x / scale, y / scale) : -1;
                const unsigned long want = in_frame ? expected_pixel(palette_, index, image) : 0;
                const unsigned long got = XGetPixel(image, x, y);
                if (got != want && differing++ == 0) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << " of a " << frame->w << "x"
                                  << frame->h << " frame at scale " << scale << ": index " << index
                                  << " shows " << std::hex << got << ", not " << want;
                }
            }
        }
        XDestroyImage(image);
        return differing;
    }

    PALETTE palette_;
};

// Frames that change in cells, in single pixels, everywhere and nowhere.
TEST_P(PresenterOnScreen, ShowsEveryFrameExactlyThroughThePalette) {
    XServer xserver(GetParam());
    ASSERT_TRUE(xserver.running());
    TestWindow window(xserver.display(), 10, 10, 203, 77);  // no whole cell at the right
    ASSERT_NE(window.id(), 0UL);

    PresenterTarget target;
    target.kind = PresenterTarget::Kind::given_window;
    target.window_id = window.id();
    setenv("DISPLAY", xserver.display().c_str(), 1);  // the presenter opens $DISPLAY
    X11Presenter presenter;
    std::string reason;
    ASSERT_TRUE(presenter.open(target, palette_, reason)) << reason;
    ASSERT_EQ(presenter.width(), 203);

    Display* reader = XOpenDisplay(xserver.display().c_str());
    ASSERT_NE(reader, nullptr);
    std::mt19937 random(7);
    auto random_index = [&] { return static_cast<int>(random() % PAL_SIZE); };

    BitmapPtr frame = make_bitmap(203, 77);
    for (int y = 0; y < frame->h; ++y) {
        for (int x = 0; x < frame->w; ++x)
            frame->line[y][x] = static_cast<unsigned char>(random_index());
    }
    EXPECT_EQ(present_and_compare(presenter, reader, window.id(), frame.get()), 0) << "first";
    EXPECT_EQ(present_and_compare(presenter, reader, window.id(), frame.get()), 0) << "same";
    for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // A few cells and a few lone pixels, the right edge included.
        for (int change = 0; change < 20; ++change) {
            const int x = static_cast<int>(random() % frame->w);
            const int y = static_cast<int>(random() % frame->h);
            if (change % 2 == 0) {
                rectfill(frame.get(), x & ~7, y & ~7, (x & ~7) + 7, (y & ~7) + 7, random_index());
            } else {
                frame->line[y][x] = static_cast<unsigned char>(random_index());
            }
        }
        frame->line[frame->h - 1][frame->w - 1] = static_cast<unsigned char>(random_index());
        EXPECT_EQ(present_and_compare(presenter, reader, window.id(), frame.get()), 0);
    }

    // A new size, as a resize would bring: presented once the presenter
    // has seen it.
    window.resize(64, 9);
    ASSERT_TRUE(wait_for_size(presenter, 64, 9));
    BitmapPtr small = make_bitmap(64, 9, 200);
    EXPECT_EQ(present_and_compare(presenter, reader, window.id(), small.get()), 0);
    small->line[8][63] = 3;
    EXPECT_EQ(present_and_compare(presenter, reader, window.id(), small.get()), 0);
    EXPECT_FALSE(presenter.window_gone());
    XCloseDisplay(reader);
}

// Frames enlarged: every pixel a block of 2 x 2 or 3 x 3, the strip right
// of and below the last whole block black, after a full repaint and after
// frames that changed a little; and back to the frame's own size. In a
// window whose rows start on 16 bytes (200 pixels wide) and one whose rows
// do not (203).
TEST_P(PresenterOnScreen, ShowsScaledFramesAsBlocks) {
    XServer xserver(GetParam());
    ASSERT_TRUE(xserver.running());
    TestWindow window(xserver.display(), 10, 10, 203, 77);  // 67 x 25 blocks of 3, 2 pixels left
    ASSERT_NE(window.id(), 0UL);
    PresenterTarget target;
    target.kind = PresenterTarget::Kind::given_window;
    target.window_id = window.id();
    setenv("DISPLAY", xserver.display().c_str(), 1);
    X11Presenter presenter;
    std::string reason;
    ASSERT_TRUE(presenter.open(target, palette_, reason)) << reason;
    Display* reader = XOpenDisplay(xserver.display().c_str());
    ASSERT_NE(reader, nullptr);
    std::mt19937 random(11);
    auto random_index = [&] { return static_cast<int>(random() % PAL_SIZE); };

    for (const int scale : {3, 2, 3, 1, 2, 3}) {
        if (scale == 1) {
            window.resize(200, 76);
            ASSERT_TRUE(wait_for_size(presenter, 200, 76));
        }
        const int width = presenter.width(), height = presenter.height();
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " at scale " +
                     std::to_string(scale));
        BitmapPtr frame = make_bitmap(width / scale, height / scale);
        for (int y = 0; y < frame->h; ++y) {
            for (int x = 0; x < frame->w; ++x)
                frame->line[y][x] = static_cast<unsigned char>(random_index());
        }
        EXPECT_EQ(present_and_compare(presenter, reader, window.id(), frame.get(), scale), 0);
        for (int step = 0; step < 4; ++step) {
            for (int change = 0; change < 10; ++change) {
                const int x = static_cast<int>(random() % frame->w);
                const int y = static_cast<int>(random() % frame->h);
                frame->line[y][x] = static_cast<unsigned char>(random_index());
            }
            frame->line[frame->h - 1][frame->w - 1] = static_cast<unsigned char>(random_index());
            EXPECT_EQ(present_and_compare(presenter, reader, window.id(), frame.get(), scale), 0)
                << "step " << step;
        }
    }
    // A frame of another size than the window's at that scale is not shown.
    BitmapPtr wrong = make_bitmap(200 / 2 - 1, 76 / 2, 9);
    presenter.present(wrong.get(), 2);
    presenter.wait_until_shown();
    EXPECT_FALSE(presenter.window_gone());
    XCloseDisplay(reader);
}

// On a DirectColor screen a pixel's value is looked up in a colormap that
// nobody of ours sets, so the frame's greens would show in whatever colours
// that holds: refused in words instead.
TEST(PresenterOnDirectColor, RefusesTheScreen) {
    XServer xserver("640x480x24", {"-cc", "5"});  // 5: DirectColor, the default visual
    ASSERT_TRUE(xserver.running());
    PALETTE palette;
    make_distinct_palette(palette);
    PresenterTarget target;
    target.kind = PresenterTarget::Kind::root_window;
    setenv("DISPLAY", xserver.display().c_str(), 1);
    X11Presenter presenter;
    std::string reason;
    EXPECT_FALSE(presenter.open(target, palette, reason));
    EXPECT_EQ(reason, "the window's visual is not true colour");
}

INSTANTIATE_TEST_SUITE_P(Depths, PresenterOnScreen, ::testing::Values("1024x768x24", "1024x768x16"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(9) + "_bits";
                         });

}  // namespace
}  // namespace e2e
