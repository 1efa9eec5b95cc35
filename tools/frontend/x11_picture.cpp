// The image behind the window and the copies out of it. The server reads
// the image from shared memory after the copy request returns, so the
// image is not written again until the server has reported the last copy
// of a frame complete.
#include "x11_picture.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <utility>

#include "util/signal_ending.h"

namespace {

constexpr int IMAGE_SCANLINE_PAD_BITS = 32;
// Read and write for the owner alone: no other local user may see or
// change the frames.
constexpr int PRIVATE_SEGMENT_MODE = 0600;

}  // namespace

X11Picture::X11Picture(Display* display, Window window, Visual* visual, int depth,
                       std::function<bool()> requests_succeeded)
    : display_(display),
      window_(window),
      visual_(visual),
      depth_(depth),
      requests_succeeded_(std::move(requests_succeeded)) {
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    int major = 0, minor = 0;
    Bool shared_pixmaps = False;
    use_shm_ = XShmQueryVersion(display_, &major, &minor, &shared_pixmaps) != 0;
    if (use_shm_)
        shm_completion_type_ = XShmGetEventBase(display_) + ShmCompletion;
}

X11Picture::~X11Picture() {
    destroy_image();
    if (gc_ != nullptr && !window_gone_)
        XFreeGC(display_, gc_);
}

int X11Picture::image_width() const {
    return image_ != nullptr ? image_->width : 0;
}

int X11Picture::image_height() const {
    return image_ != nullptr ? image_->height : 0;
}

void X11Picture::destroy_image() {
    if (image_ == nullptr)
        return;
    if (use_shm_) {
        // The server detaches after every copy already asked of it.
        if (!window_gone_)
            XShmDetach(display_, &shm_);
        shmdt(shm_.shmaddr);
        image_->data = nullptr;
    }
    XDestroyImage(image_);  // frees a plain image's pixels too
    image_ = nullptr;
    put_pending_ = false;
}

bool X11Picture::create_shared_image(int width, int height) {
    image_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr,
                             &shm_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image_ == nullptr)
        return false;
    // A segment is marked for removal only once the server has attached
    // it; a stop signal in between would leave it behind, so it waits.
    const StopSignalsHeld held;
    bool attached = false;
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * height,
                        IPC_CREAT | PRIVATE_SEGMENT_MODE);
    if (shm_.shmid >= 0) {
        void* address = shmat(shm_.shmid, nullptr, 0);
        if (address != reinterpret_cast<void*>(-1)) {
            shm_.shmaddr = static_cast<char*>(address);
            shm_.readOnly = False;
            image_->data = shm_.shmaddr;
            requests_succeeded_();
            XShmAttach(display_, &shm_);
            attached = requests_succeeded_();
            if (!attached)
                shmdt(address);
        }
        // Gone with the last detach, whatever ends the program.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
    }
    if (!attached) {
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
    }
    return attached;
}

bool X11Picture::create_plain_image(int width, int height) {
    image_ = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                          static_cast<unsigned>(width), static_cast<unsigned>(height),
                          IMAGE_SCANLINE_PAD_BITS, 0);
    if (image_ == nullptr)
        return false;
    image_->data =
        static_cast<char*>(std::malloc(static_cast<size_t>(image_->bytes_per_line) * height));
    if (image_->data == nullptr) {
        XDestroyImage(image_);
        image_ = nullptr;
        return false;
    }
    return true;
}

// In shared memory while the server takes it (a server on another machine
// does not), else in our own memory.
bool X11Picture::make_image(int width, int height, std::string& reason) {
    destroy_image();
    if (use_shm_ && !create_shared_image(width, height))
        use_shm_ = false;
    if (image_ == nullptr && !create_plain_image(width, height)) {
        reason = "cannot create an image of " + std::to_string(width) + " x " +
                 std::to_string(height) + " pixels";
        return false;
    }
    picture_.repaint_all();
    return true;
}

bool X11Picture::set_palette(const PALETTE palette, std::string& reason) {
    PixelLayout layout;
    layout.red_mask = visual_->red_mask;
    layout.green_mask = visual_->green_mask;
    layout.blue_mask = visual_->blue_mask;
    layout.bits_per_pixel = image_->bits_per_pixel;
    layout.least_significant_first = image_->byte_order == LSBFirst;
    return picture_.set_palette(palette, layout, reason);
}

// What lies right of and below the enlarged frame, less than a block on
// each side, is black.
void X11Picture::clear_margins(int shown_width, int shown_height, int width, int height) {
    XSetForeground(display_, gc_, 0);  // black in every true-colour format
    if (shown_width < width) {
        XFillRectangle(display_, window_, gc_, shown_width, 0,
                       static_cast<unsigned>(width - shown_width), static_cast<unsigned>(height));
    }
    if (shown_height < height) {
        XFillRectangle(display_, window_, gc_, 0, shown_height, static_cast<unsigned>(shown_width),
                       static_cast<unsigned>(height - shown_height));
    }
}

void X11Picture::present(const BITMAP* frame, int scale, int width, int height) {
    const ImageMemory memory{image_->data, image_->bytes_per_line, image_->width, image_->height};
    const std::vector<ImageSpan>& spans = picture_.update(frame, scale, memory);
    if (picture_.repainted())
        clear_margins(frame->w * scale, frame->h * scale, width, height);
    // Only the last copy of a frame asks the server to report when it has
    // read the image.
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const ImageSpan& span = spans[i];
        const auto span_width = static_cast<unsigned>(span.width);
        const auto span_height = static_cast<unsigned>(span.height);
        if (use_shm_) {
            XShmPutImage(display_, window_, gc_, image_, span.x, span.y, span.x, span.y, span_width,
                         span_height, i + 1 == spans.size() ? True : False);
        } else {
            XPutImage(display_, window_, gc_, image_, span.x, span.y, span.x, span.y, span_width,
                      span_height);
        }
    }
    if (!spans.empty()) {
        put_pending_ = use_shm_;
        XFlush(display_);
    }
}

void X11Picture::note_event(const XEvent& event) {
    if (event.type == shm_completion_type_) {
        const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
        if (done.shmseg == shm_.shmseg)
            put_pending_ = false;
    }
}
