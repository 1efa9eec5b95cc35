// The 8-bit frame shown in any X window through Xlib and MIT-SHM. This file
// owns the connection, the target window's events, the converted image and
// its shared memory; it knows nothing of what the frame shows.
//
// A frame differs from the one before mostly where the rain is lit, so the
// frame is compared with the last one shown a cell's row (8 pixels, one
// 64-bit word) at a time: only what changed is converted, and each band of
// cells is copied to the window as one span. The server reads the image
// from shared memory after the copy request returns, so the image is not
// written again until the server has reported the last copy of a frame
// complete.
#include "x11_presenter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/cell_grid.h"
#include "util/fatal_error.h"
#include "util/monotonic_clock.h"
#include "util/signal_ending.h"
#include "util/window_icon.h"

namespace {

// How long one wait for the server's "copy complete" may sleep before the
// events are looked at again.
constexpr int COMPLETION_POLL_MS = 100;
constexpr int BITS_PER_COMPONENT = 8;
constexpr int IMAGE_SCANLINE_PAD_BITS = 32;
constexpr int TRUECOLOR_BITS_PER_PIXEL = 32;
constexpr int HIGHCOLOR_BITS_PER_PIXEL = 16;
// A window's property of 32-bit items, as Xlib counts them.
constexpr int PROPERTY_FORMAT_32 = 32;
// _NET_WM_STATE's client message: toggle the state, asked by an application.
constexpr long NET_WM_STATE_TOGGLE = 2;
constexpr long SOURCE_APPLICATION = 1;
// Key text as XLookupString gives it: one character is all a key is read for.
constexpr int KEY_TEXT_BYTES = 8;

// Xlib's handlers are process-wide, and so is what they record.
std::atomic<bool> request_failed{false};
std::atomic<int> failed_error_code{0};

// A failed request (the window destroyed under us, the server out of
// memory) is recorded and acted on by the frame loop. Xlib's default
// handler would end the process from inside the library.
int on_protocol_error(Display*, XErrorEvent* error) {
    if (!request_failed.exchange(true))
        failed_error_code.store(error->error_code);
    return 0;
}

// Xlib ends the process itself if this returns, so it ends it here, with
// one line and nothing run at exit that could touch the dead connection.
int on_broken_connection(Display*) {
    end_on_lost_display();
}

// `value` (0 to 255) placed in the bits of `mask`, keeping its high bits
// when the mask is narrower.
unsigned long place_component(int value, unsigned long mask) {
    if (mask == 0)
        return 0;
    const int shift = __builtin_ctzl(mask);
    const int bits = __builtin_popcountl(mask);
    const auto component = static_cast<unsigned long>(value);
    const unsigned long placed = bits >= BITS_PER_COMPONENT
                                     ? component << (bits - BITS_PER_COMPONENT)
                                     : component >> (BITS_PER_COMPONENT - bits);
    return (placed << shift) & mask;
}

// The library's own knowledge of this machine's byte order.
#ifdef ALLEGRO_LITTLE_ENDIAN
constexpr bool HOST_IS_LITTLE_ENDIAN = true;
#else
constexpr bool HOST_IS_LITTLE_ENDIAN = false;
#endif

}  // namespace

struct X11Presenter::State {
    Display* display = nullptr;
    Window window = 0;
    bool own_window = false;
    Visual* visual = nullptr;
    int depth = 0;
    int width = 0;
    int height = 0;
    GC gc = nullptr;
    // The screen's size: no frame is made larger, whatever the window's.
    int screen_width = 0;
    int screen_height = 0;
    Atom wm_protocols = None;
    Atom wm_delete_window = None;
    bool quit = false;
    bool destroyed = false;
    bool takes_input = false;
    std::vector<PresenterInput> input;

    bool use_shm = false;
    int shm_completion_type = -1;
    XShmSegmentInfo shm{};
    XImage* image = nullptr;
    bool put_pending = false;
    bool repaint_all = true;
    // The frame last converted, frame_width x frame_height, each of its
    // pixels shown as a scale x scale block from the top left. (Enlarged
    // by the server through the RENDER extension instead, the frames cost
    // the server more than the enlarging saves here: bench/README.md.)
    std::vector<unsigned char> shown;
    int frame_width = 0;
    int frame_height = 0;
    int scale = 1;

    std::uint32_t pixels32[PAL_SIZE] = {};
    std::uint16_t pixels16[PAL_SIZE] = {};
};

namespace {

using State = X11Presenter::State;

// The frame for a window of `width` x `height`: as large as the window, but
// never larger than the screen, which is all of a window anyone can see at
// once. A window of 32767 x 32767 (X's largest) would otherwise take
// gigabytes of frame and image; the part past the screen's size stays the
// window's background.
void take_window_size(State& s, int width, int height) {
    s.width = std::min(width, s.screen_width);
    s.height = std::min(height, s.screen_height);
}

// The image's pixel for each palette index, through the library's own
// conversion of its 6-bit components: a blit from an 8-bit ramp into a
// 32-bit bitmap with the palette selected.
bool make_pixel_tables(State& s, const PALETTE palette, std::string& reason) {
    BITMAP* ramp = create_bitmap_ex(8, PAL_SIZE, 1);
    BITMAP* rgb = create_bitmap_ex(32, PAL_SIZE, 1);
    if (ramp == nullptr || rgb == nullptr) {
        reason = "cannot create the palette's conversion bitmaps";
        if (ramp != nullptr)
            destroy_bitmap(ramp);
        if (rgb != nullptr)
            destroy_bitmap(rgb);
        return false;
    }
    for (int index = 0; index < PAL_SIZE; ++index)
        putpixel(ramp, index, 0, index);
    select_palette(palette);
    blit(ramp, rgb, 0, 0, 0, 0, PAL_SIZE, 1);
    unselect_palette();
    const bool swap = (s.image->byte_order == LSBFirst) != HOST_IS_LITTLE_ENDIAN;
    for (int index = 0; index < PAL_SIZE; ++index) {
        const int color = getpixel(rgb, index, 0);
        const unsigned long pixel = place_component(getr32(color), s.visual->red_mask) |
                                    place_component(getg32(color), s.visual->green_mask) |
                                    place_component(getb32(color), s.visual->blue_mask);
        const auto pixel32 = static_cast<std::uint32_t>(pixel);
        const auto pixel16 = static_cast<std::uint16_t>(pixel);
        s.pixels32[index] = swap ? __builtin_bswap32(pixel32) : pixel32;
        s.pixels16[index] = swap ? __builtin_bswap16(pixel16) : pixel16;
    }
    destroy_bitmap(ramp);
    destroy_bitmap(rgb);
    return true;
}

void destroy_image(State& s) {
    if (s.image == nullptr)
        return;
    if (s.use_shm) {
        // The server detaches after every copy already asked of it.
        XShmDetach(s.display, &s.shm);
        shmdt(s.shm.shmaddr);
        s.image->data = nullptr;
    }
    XDestroyImage(s.image);  // frees a plain image's pixels too
    s.image = nullptr;
    s.put_pending = false;
}

bool create_shared_image(State& s) {
    s.image =
        XShmCreateImage(s.display, s.visual, s.depth, ZPixmap, nullptr, &s.shm, s.width, s.height);
    if (s.image == nullptr)
        return false;
    // A segment is marked for removal only once the server has attached
    // it; a stop signal in between would leave it behind, so it waits.
    const StopSignalsHeld held;
    bool attached = false;
    s.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(s.image->bytes_per_line) * s.height,
                         IPC_CREAT | 0600);
    if (s.shm.shmid >= 0) {
        void* address = shmat(s.shm.shmid, nullptr, 0);
        if (address != reinterpret_cast<void*>(-1)) {
            s.shm.shmaddr = static_cast<char*>(address);
            s.shm.readOnly = False;
            s.image->data = s.shm.shmaddr;
            request_failed.store(false);
            XShmAttach(s.display, &s.shm);
            XSync(s.display, False);
            attached = !request_failed.exchange(false);
            if (!attached)
                shmdt(address);
        }
        // Gone with the last detach, whatever ends the program.
        shmctl(s.shm.shmid, IPC_RMID, nullptr);
    }
    if (!attached) {
        s.image->data = nullptr;
        XDestroyImage(s.image);
        s.image = nullptr;
    }
    return attached;
}

bool create_plain_image(State& s) {
    s.image = XCreateImage(s.display, s.visual, s.depth, ZPixmap, 0, nullptr, s.width, s.height,
                           IMAGE_SCANLINE_PAD_BITS, 0);
    if (s.image == nullptr)
        return false;
    s.image->data =
        static_cast<char*>(std::malloc(static_cast<size_t>(s.image->bytes_per_line) * s.height));
    if (s.image->data == nullptr) {
        XDestroyImage(s.image);
        s.image = nullptr;
        return false;
    }
    return true;
}

// An image of the window's size, in shared memory while the server takes
// it (a server on another machine does not), else in our own memory.
bool create_image(State& s) {
    destroy_image(s);
    if (s.use_shm && !create_shared_image(s))
        s.use_shm = false;
    if (s.image == nullptr && !create_plain_image(s))
        return false;
    s.repaint_all = true;
    return true;
}

bool open_own_window(State& s, const PresenterTarget& target) {
    const int screen = DefaultScreen(s.display);
    const Window root = RootWindow(s.display, screen);
    int x = target.x, y = target.y;
    int width = target.width, height = target.height;
    if (target.fullscreen) {
        x = y = 0;
        width = DisplayWidth(s.display, screen);
        height = DisplayHeight(s.display, screen);
    }
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(s.display, screen);
    attributes.event_mask = KeyPressMask | StructureNotifyMask | ExposureMask;
    if (target.takes_input)
        attributes.event_mask |= ButtonPressMask | ButtonReleaseMask | ButtonMotionMask;
    s.takes_input = target.takes_input;
    s.window = XCreateWindow(s.display, root, x, y, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    s.own_window = true;

    std::vector<char> name(target.window_name.begin(), target.window_name.end());
    name.push_back('\0');
    const std::string& title_text =
        target.window_title.empty() ? target.window_name : target.window_title;
    std::vector<char> title_chars(title_text.begin(), title_text.end());
    title_chars.push_back('\0');
    XClassHint class_hint{name.data(), name.data()};
    XSizeHints size_hints{};
    size_hints.flags = USPosition | USSize;
    size_hints.x = x;
    size_hints.y = y;
    size_hints.width = width;
    size_hints.height = height;
    // Also WM_CLIENT_MACHINE, which gives _NET_WM_PID its meaning.
    XTextProperty title{};
    char* title_list[] = {title_chars.data()};
    if (Xutf8TextListToTextProperty(s.display, title_list, 1, XStdICCTextStyle, &title) >= 0) {
        XSetWMProperties(s.display, s.window, &title, &title, nullptr, 0, &size_hints, nullptr,
                         &class_hint);
        XFree(title.value);
    }
    const Atom utf8_string = XInternAtom(s.display, "UTF8_STRING", False);
    XChangeProperty(s.display, s.window, XInternAtom(s.display, "_NET_WM_NAME", False), utf8_string,
                    8, PropModeReplace, reinterpret_cast<unsigned char*>(title_chars.data()),
                    static_cast<int>(title_text.size()));
    // The icon a taskbar shows, and the process behind the window.
    const WindowIconData icon = window_icon_data();
    std::vector<long> cardinals(icon.cardinals, icon.cardinals + icon.count);
    XChangeProperty(s.display, s.window, XInternAtom(s.display, "_NET_WM_ICON", False), XA_CARDINAL,
                    PROPERTY_FORMAT_32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(cardinals.data()),
                    static_cast<int>(cardinals.size()));
    long pid = getpid();
    XChangeProperty(s.display, s.window, XInternAtom(s.display, "_NET_WM_PID", False), XA_CARDINAL,
                    PROPERTY_FORMAT_32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);

    s.wm_protocols = XInternAtom(s.display, "WM_PROTOCOLS", False);
    s.wm_delete_window = XInternAtom(s.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(s.display, s.window, &s.wm_delete_window, 1);
    if (target.fullscreen) {
        // Asked of the window manager before the window is mapped; without
        // one, a window of the screen's size at 0,0 is the whole screen.
        Atom fullscreen = XInternAtom(s.display, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(s.display, s.window, XInternAtom(s.display, "_NET_WM_STATE", False),
                        XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&fullscreen),
                        1);
    }
    s.visual = DefaultVisual(s.display, screen);
    s.depth = DefaultDepth(s.display, screen);
    s.screen_width = DisplayWidth(s.display, screen);
    s.screen_height = DisplayHeight(s.display, screen);
    take_window_size(s, width, height);
    return true;
}

bool open_given_window(State& s, Window window, std::string& reason) {
    XWindowAttributes attributes{};
    request_failed.store(false);
    if (XGetWindowAttributes(s.display, window, &attributes) == 0 || request_failed.load()) {
        char text[64];
        std::snprintf(text, sizeof text, "no window 0x%lx on the display", window);
        reason = text;
        return false;
    }
    if (attributes.c_class == InputOnly) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "window 0x%lx is an input-only window, which cannot show a picture", window);
        reason = text;
        return false;
    }
    s.window = window;
    s.visual = attributes.visual;
    s.depth = attributes.depth;
    s.screen_width = WidthOfScreen(attributes.screen);
    s.screen_height = HeightOfScreen(attributes.screen);
    take_window_size(s, attributes.width, attributes.height);
    // Only what we must know: its size, its end and what needs repainting.
    // No keyboard, no pointer: the window belongs to someone else, who may
    // be listening for those.
    XSelectInput(s.display, window, StructureNotifyMask | ExposureMask);
    XSync(s.display, False);
    if (request_failed.exchange(false)) {
        char text[64];
        std::snprintf(text, sizeof text, "window 0x%lx went away", window);
        reason = text;
        return false;
    }
    return true;
}

template <typename Pixel>
Pixel* image_row(const State& s, int y) {
    return reinterpret_cast<Pixel*>(s.image->data +
                                    static_cast<size_t>(y) * s.image->bytes_per_line);
}

const std::uint32_t* pixel_table(const State& s, std::uint32_t) {
    return s.pixels32;
}
const std::uint16_t* pixel_table(const State& s, std::uint16_t) {
    return s.pixels16;
}

// Converts `columns` pixels of `frame`'s row `y` from `x` on, and keeps
// them as shown. Scaled, each becomes a block: the first image row is
// converted, the others are copies of it.
template <typename Pixel>
void convert_run(State& s, const BITMAP* frame, int x, int y, int columns) {
    const Pixel* table = pixel_table(s, Pixel{});
    const unsigned char* source = frame->line[y] + x;
    std::memcpy(&s.shown[static_cast<size_t>(y) * s.frame_width + x], source,
                static_cast<size_t>(columns));
    const int scale = s.scale;
    Pixel* target = image_row<Pixel>(s, y * scale) + x * scale;
    if (scale == 1) {
        for (int column = 0; column < columns; ++column)
            target[column] = table[source[column]];
        return;
    }
    for (int column = 0; column < columns; ++column) {
        const Pixel pixel = table[source[column]];
        for (int k = 0; k < scale; ++k)
            *target++ = pixel;
    }
    const Pixel* first_row = image_row<Pixel>(s, y * scale) + x * scale;
    const size_t bytes = static_cast<size_t>(columns) * scale * sizeof(Pixel);
    for (int k = 1; k < scale; ++k)
        std::memcpy(image_row<Pixel>(s, y * scale + k) + x * scale, first_row, bytes);
}

// One cell's row of 8 pixels. In 32 bits it goes out as two 16-byte
// stores that bypass the cache: the image is far larger than the cache,
// the server reads it from another core, and ordinary stores would first
// fetch every line they write to.
template <typename Pixel>
void convert_cell_row(State& s, const BITMAP* frame, int x, int y) {
    convert_run<Pixel>(s, frame, x, y, CELL_SIZE);
}

#if defined(__SSE2__)
// Scaled, the cell's row is made as blocks on the stack first and then
// streamed into each of its image rows; this many times at most.
constexpr int MAX_STREAMED_SCALE = 8;

template <>
void convert_cell_row<std::uint32_t>(State& s, const BITMAP* frame, int x, int y) {
    const int scale = s.scale;
    std::uint32_t* row = image_row<std::uint32_t>(s, y * scale) + x * scale;
    // Rows of a width that is no multiple of 4 pixels do not start on 16 bytes.
    const bool aligned = reinterpret_cast<std::uintptr_t>(row) % sizeof(__m128i) == 0 &&
                         (scale == 1 || s.image->bytes_per_line % sizeof(__m128i) == 0);
    if (!aligned || scale > MAX_STREAMED_SCALE) {
        convert_run<std::uint32_t>(s, frame, x, y, CELL_SIZE);
        return;
    }
    const unsigned char* source = frame->line[y] + x;
    std::memcpy(&s.shown[static_cast<size_t>(y) * s.frame_width + x], source, CELL_SIZE);
    const std::uint32_t* table = s.pixels32;
    if (scale == 1) {
        auto* target = reinterpret_cast<__m128i*>(row);
        const auto pixel = [&](int i) { return static_cast<int>(table[source[i]]); };
        _mm_stream_si128(target, _mm_setr_epi32(pixel(0), pixel(1), pixel(2), pixel(3)));
        _mm_stream_si128(target + 1, _mm_setr_epi32(pixel(4), pixel(5), pixel(6), pixel(7)));
        return;
    }
    if (scale == 2) {
        // Each pixel twice, by unpacking four pixels with themselves.
        const auto pixel = [&](int i) { return static_cast<int>(table[source[i]]); };
        const __m128i left = _mm_setr_epi32(pixel(0), pixel(1), pixel(2), pixel(3));
        const __m128i right = _mm_setr_epi32(pixel(4), pixel(5), pixel(6), pixel(7));
        const __m128i doubled[] = {_mm_unpacklo_epi32(left, left), _mm_unpackhi_epi32(left, left),
                                   _mm_unpacklo_epi32(right, right),
                                   _mm_unpackhi_epi32(right, right)};
        for (int k = 0; k < scale; ++k) {
            auto* target =
                reinterpret_cast<__m128i*>(image_row<std::uint32_t>(s, y * scale + k) + x * scale);
            for (int v = 0; v < 4; ++v)
                _mm_stream_si128(target + v, doubled[v]);
        }
        return;
    }
    alignas(sizeof(__m128i)) std::uint32_t blocks[CELL_SIZE * MAX_STREAMED_SCALE];
    for (int i = 0; i < CELL_SIZE; ++i) {
        const std::uint32_t pixel = table[source[i]];
        for (int k = 0; k < scale; ++k)
            blocks[i * scale + k] = pixel;
    }
    constexpr int PIXELS_PER_VECTOR = sizeof(__m128i) / sizeof(std::uint32_t);
    const int vectors = CELL_SIZE * scale / PIXELS_PER_VECTOR;
    const auto* made = reinterpret_cast<const __m128i*>(blocks);
    for (int k = 0; k < scale; ++k) {
        auto* target =
            reinterpret_cast<__m128i*>(image_row<std::uint32_t>(s, y * scale + k) + x * scale);
        for (int v = 0; v < vectors; ++v)
            _mm_stream_si128(target + v, _mm_load_si128(made + v));
    }
}
#endif

// Converts the pieces of row `y` (a cell wide, 8 bytes, one word to
// compare) that differ from what was shown; widens [first, end) to cover
// them. Row by row, so the frame, the copy of what was shown and the
// image are each read in order.
template <typename Pixel>
void convert_changed_row(State& s, const BITMAP* frame, int y, int& first, int& end) {
    const unsigned char* now = frame->line[y];
    const unsigned char* before = &s.shown[static_cast<size_t>(y) * s.frame_width];
    int x = 0;
    for (; x + CELL_SIZE <= s.frame_width; x += CELL_SIZE) {
        std::uint64_t a, b;
        static_assert(sizeof a == CELL_SIZE, "one cell row is one 64-bit word");
        std::memcpy(&a, now + x, sizeof a);
        std::memcpy(&b, before + x, sizeof b);
        if (a == b)
            continue;
        convert_cell_row<Pixel>(s, frame, x, y);
        first = std::min(first, x);
        end = std::max(end, x + CELL_SIZE);
    }
    // The pixels right of the last whole cell.
    const int rest = s.frame_width - x;
    if (rest > 0 && std::memcmp(now + x, before + x, static_cast<size_t>(rest)) != 0) {
        convert_run<Pixel>(s, frame, x, y, rest);
        first = std::min(first, x);
        end = s.frame_width;
    }
}

// Copies go out one behind, so that the last of a frame, and only that one,
// asks the server to report when it has read the image.
class CopyQueue {
  public:
    explicit CopyQueue(State& s) : s_(s) {}

    void add(int x, int y, int width, int height) {
        issue(false);
        held_ = {x, y, width, height};
        holding_ = true;
    }

    // True when a copy went out.
    bool finish() {
        const bool any = holding_;  // every add leaves one copy held
        issue(true);
        return any;
    }

  private:
    struct Rect {
        int x, y, width, height;
    };

    // `held_` is in the frame's pixels, which the image and the window
    // hold `scale` times as wide and high.
    void issue(bool last) {
        if (!holding_)
            return;
        const int scale = s_.scale;
        const int x = held_.x * scale, y = held_.y * scale;
        const auto width = static_cast<unsigned>(held_.width * scale);
        const auto height = static_cast<unsigned>(held_.height * scale);
        if (s_.use_shm) {
            XShmPutImage(s_.display, s_.window, s_.gc, s_.image, x, y, x, y, width, height,
                         last ? True : False);
        } else {
            XPutImage(s_.display, s_.window, s_.gc, s_.image, x, y, x, y, width, height);
        }
        holding_ = false;
    }

    State& s_;
    Rect held_{};
    bool holding_ = false;
};

// What lies right of and below the enlarged frame, less than a block on
// each side, is black.
void clear_margins(State& s) {
    const int shown_width = s.frame_width * s.scale;
    const int shown_height = s.frame_height * s.scale;
    XSetForeground(s.display, s.gc, 0);  // black in every true-colour format
    if (shown_width < s.width) {
        XFillRectangle(s.display, s.window, s.gc, shown_width, 0,
                       static_cast<unsigned>(s.width - shown_width),
                       static_cast<unsigned>(s.height));
    }
    if (shown_height < s.height) {
        XFillRectangle(s.display, s.window, s.gc, 0, shown_height,
                       static_cast<unsigned>(shown_width),
                       static_cast<unsigned>(s.height - shown_height));
    }
}

template <typename Pixel>
void update_window(State& s, const BITMAP* frame) {
    CopyQueue copies(s);
    if (s.repaint_all) {
        for (int y = 0; y < s.frame_height; ++y)
            convert_run<Pixel>(s, frame, 0, y, s.frame_width);
        clear_margins(s);
        copies.add(0, 0, s.frame_width, s.frame_height);
    } else {
        // One copy a band of cells, over the span that changed in it;
        // unchanged pixels inside the span are copied too: the image holds
        // what the window shows there.
        for (int y = 0; y < s.frame_height; y += CELL_SIZE) {
            const int rows = std::min(CELL_SIZE, s.frame_height - y);
            int first = s.frame_width;
            int end = 0;
            for (int row = y; row < y + rows; ++row)
                convert_changed_row<Pixel>(s, frame, row, first, end);
            if (end > first)
                copies.add(first, y, end - first, rows);
        }
    }
    s.repaint_all = false;
#if defined(__SSE2__)
    _mm_sfence();  // the streamed pixels are in memory before the server is asked to read them
#endif
    if (copies.finish()) {
        s.put_pending = s.use_shm;
        XFlush(s.display);
    }
}

bool window_lost(const State& s) {
    return s.destroyed || request_failed.load();
}

}  // namespace

bool parse_window_geometry(const std::string& text, PresenterTarget& target) {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    const int given = XParseGeometry(text.c_str(), &x, &y, &width, &height);
    if (given == NoValue || (given & (XNegative | YNegative)) != 0)
        return false;
    if ((given & WidthValue) != 0) {
        if (width < 1 || width > MAX_WINDOW_SIDE_PX)
            return false;
        target.width = static_cast<int>(width);
    }
    if ((given & HeightValue) != 0) {
        if (height < 1 || height > MAX_WINDOW_SIDE_PX)
            return false;
        target.height = static_cast<int>(height);
    }
    if ((given & XValue) != 0)
        target.x = x;
    if ((given & YValue) != 0)
        target.y = y;
    return true;
}

X11Presenter::X11Presenter() : state_(std::make_unique<State>()) {}

X11Presenter::~X11Presenter() {
    State& s = *state_;
    if (s.display == nullptr)
        return;
    if (!window_lost(s)) {
        destroy_image(s);
        if (s.gc != nullptr)
            XFreeGC(s.display, s.gc);
        if (s.own_window)
            XDestroyWindow(s.display, s.window);
    }
    XCloseDisplay(s.display);
}

bool X11Presenter::open(const PresenterTarget& target, const PALETTE palette, std::string& reason) {
    State& s = *state_;
    s.display = XOpenDisplay(nullptr);
    if (s.display == nullptr) {
        const char* name = XDisplayName(nullptr);
        reason = std::string("cannot open the display \"") + name + "\"";
        return false;
    }
    XSetIOErrorHandler(on_broken_connection);
    XSetErrorHandler(on_protocol_error);

    switch (target.kind) {
        case PresenterTarget::Kind::own_window:
            open_own_window(s, target);
            break;
        case PresenterTarget::Kind::root_window:
            if (!open_given_window(s, DefaultRootWindow(s.display), reason))
                return false;
            break;
        case PresenterTarget::Kind::given_window:
            if (!open_given_window(s, target.window_id, reason))
                return false;
            break;
    }
    // Pixels are written as final colours; a DirectColor visual would look
    // them up in a colormap nobody set.
    if (s.visual->c_class != TrueColor) {
        reason = "the window's visual is not true colour";
        return false;
    }
    s.gc = XCreateGC(s.display, s.window, 0, nullptr);

    int major = 0, minor = 0;
    Bool shared_pixmaps = False;
    s.use_shm = XShmQueryVersion(s.display, &major, &minor, &shared_pixmaps) != 0;
    if (s.use_shm)
        s.shm_completion_type = XShmGetEventBase(s.display) + ShmCompletion;
    if (!create_image(s)) {
        reason = "cannot create an image of " + std::to_string(s.width) + " x " +
                 std::to_string(s.height) + " pixels";
        return false;
    }

    if (s.image->bits_per_pixel != TRUECOLOR_BITS_PER_PIXEL &&
        s.image->bits_per_pixel != HIGHCOLOR_BITS_PER_PIXEL) {
        reason = "the display's " + std::to_string(s.image->bits_per_pixel) +
                 " bits a pixel are not supported (16 or 32)";
        return false;
    }
    return make_pixel_tables(s, palette, reason);
}

void X11Presenter::show() {
    State& s = *state_;
    if (s.own_window) {
        XMapRaised(s.display, s.window);
        XFlush(s.display);
    }
}

int X11Presenter::width() const {
    return state_->width;
}

int X11Presenter::height() const {
    return state_->height;
}

int X11Presenter::connection_fd() const {
    return ConnectionNumber(state_->display);
}

void X11Presenter::handle_events() {
    State& s = *state_;
    while (XPending(s.display) > 0) {
        XEvent event;
        XNextEvent(s.display, &event);
        switch (event.type) {
            case ConfigureNotify:
                if (event.xconfigure.window == s.window) {
                    const int width = s.width, height = s.height;
                    take_window_size(s, event.xconfigure.width, event.xconfigure.height);
                    // The margins change with the size.
                    if (s.width != width || s.height != height)
                        s.repaint_all = true;
                }
                break;
            case Expose:
                s.repaint_all = true;
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == s.window)
                    s.destroyed = true;
                break;
            case KeyPress:
                if (s.own_window) {
                    const KeySym key = XLookupKeysym(&event.xkey, 0);
                    if (key == XK_Escape || key == XK_q)
                        s.quit = true;
                    if (s.takes_input) {
                        char text[KEY_TEXT_BYTES];
                        KeySym typed = NoSymbol;
                        XLookupString(&event.xkey, text, sizeof text, &typed, nullptr);
                        PresenterInput input;
                        input.keysym = typed;
                        input.x = event.xkey.x;
                        input.y = event.xkey.y;
                        s.input.push_back(input);
                    }
                }
                break;
            case ButtonPress:
            case ButtonRelease:
                if (s.takes_input) {
                    PresenterInput input;
                    input.kind = event.type == ButtonPress ? PresenterInput::Kind::button_press
                                                           : PresenterInput::Kind::button_release;
                    input.x = event.xbutton.x;
                    input.y = event.xbutton.y;
                    input.button = static_cast<int>(event.xbutton.button);
                    s.input.push_back(input);
                }
                break;
            case MotionNotify:
                if (s.takes_input) {
                    PresenterInput input;
                    input.kind = PresenterInput::Kind::pointer_motion;
                    input.x = event.xmotion.x;
                    input.y = event.xmotion.y;
                    s.input.push_back(input);
                }
                break;
            case ClientMessage:
                if (s.own_window && event.xclient.message_type == s.wm_protocols &&
                    static_cast<Atom>(event.xclient.data.l[0]) == s.wm_delete_window) {
                    s.quit = true;
                }
                break;
            default:
                if (event.type == s.shm_completion_type) {
                    const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
                    if (done.shmseg == s.shm.shmseg)
                        s.put_pending = false;
                }
                break;
        }
    }
}

bool X11Presenter::quit_requested() const {
    return state_->quit;
}

std::vector<PresenterInput> X11Presenter::take_input() {
    std::vector<PresenterInput> taken;
    taken.swap(state_->input);
    return taken;
}

bool X11Presenter::input_waiting() const {
    return !state_->input.empty();
}

void X11Presenter::toggle_fullscreen() {
    State& s = *state_;
    if (!s.own_window)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = s.window;
    event.xclient.message_type = XInternAtom(s.display, "_NET_WM_STATE", False);
    event.xclient.format = PROPERTY_FORMAT_32;
    event.xclient.data.l[0] = NET_WM_STATE_TOGGLE;
    event.xclient.data.l[1] =
        static_cast<long>(XInternAtom(s.display, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[3] = SOURCE_APPLICATION;
    XSendEvent(s.display, DefaultRootWindow(s.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(s.display);
}

bool X11Presenter::window_gone() const {
    return window_lost(*state_);
}

std::string X11Presenter::gone_reason() const {
    const State& s = *state_;
    char text[256];
    if (s.destroyed) {
        std::snprintf(text, sizeof text, "the window 0x%lx was destroyed", s.window);
    } else {
        char error[128] = "";
        XGetErrorText(s.display, failed_error_code.load(), error, sizeof error);
        std::snprintf(text, sizeof text, "drawing into the window 0x%lx failed: %s", s.window,
                      error);
    }
    return text;
}

void X11Presenter::wait_for_events(std::chrono::steady_clock::time_point deadline,
                                   bool wake_on_input) {
    for (;;) {
        handle_events();
        if (quit_requested() || window_gone() || (wake_on_input && input_waiting()))
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        const timespec timeout = timeout_until(deadline);
        pollfd connection{connection_fd(), POLLIN, 0};
        ppoll(&connection, 1, &timeout, nullptr);
    }
}

void X11Presenter::wait_until_shown() {
    State& s = *state_;
    while (s.put_pending && !window_lost(s)) {
        if (XPending(s.display) == 0) {
            pollfd connection{ConnectionNumber(s.display), POLLIN, 0};
            poll(&connection, 1, COMPLETION_POLL_MS);
        }
        handle_events();
    }
}

void X11Presenter::present(const BITMAP* frame, int scale) {
    State& s = *state_;
    // The image is written again only once the server has read it.
    wait_until_shown();
    if (window_lost(s) || scale < 1 || frame->w != s.width / scale ||
        frame->h != s.height / scale) {
        return;
    }
    if (s.image->width != s.width || s.image->height != s.height) {
        if (!create_image(s)) {
            // Treated as a failed request: the loop ends with one line.
            failed_error_code.store(BadAlloc);
            request_failed.store(true);
            return;
        }
    }
    if (frame->w != s.frame_width || frame->h != s.frame_height || scale != s.scale) {
        s.frame_width = frame->w;
        s.frame_height = frame->h;
        s.scale = scale;
        s.shown.assign(static_cast<size_t>(frame->w) * frame->h, 0);
        s.repaint_all = true;
    }
    if (s.image->bits_per_pixel == TRUECOLOR_BITS_PER_PIXEL) {
        update_window<std::uint32_t>(s, frame);
    } else {
        update_window<std::uint16_t>(s, frame);
    }
}
