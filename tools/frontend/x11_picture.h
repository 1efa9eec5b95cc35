// The picture's X side: the image the frame is converted into, in shared
// memory (MIT-SHM) while the server takes it, else in our own memory for
// XPutImage, and the copies of what changed into the window. The
// conversion itself is presenter_picture.h's; the window's life is the
// presenter's.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <allegro.h>

#include <functional>
#include <string>

#include "presenter_picture.h"

class X11Picture {
  public:
    // `requests_succeeded` syncs with the server and says whether every
    // request since the last call succeeded (the presenter's Xlib error
    // handler records failures).
    X11Picture(Display* display, Window window, Visual* visual, int depth,
               std::function<bool()> requests_succeeded);
    ~X11Picture();
    X11Picture(const X11Picture&) = delete;
    X11Picture& operator=(const X11Picture&) = delete;

    // An image of `width` x `height` (the old one goes) and the pixel
    // tables for `palette`. False with `reason` when either fails.
    bool make_image(int width, int height, std::string& reason);
    bool set_palette(const PALETTE palette, std::string& reason);
    int image_width() const;
    int image_height() const;

    // Shows `frame` at `scale` in the window of `width` x `height`: the
    // cells that changed (everything after repaint_all()), and black in
    // the margins right of and below it when all is painted.
    void present(const BITMAP* frame, int scale, int width, int height);
    void repaint_all() { picture_.repaint_all(); }

    // A copy is out that the server has not yet reported read; the image
    // may not be written until it has.
    bool put_pending() const { return put_pending_; }
    // The server's report of a finished copy, among the window's events.
    void note_event(const XEvent& event);

    // The window is gone: from now on, and when destroyed, no request goes
    // to the server (the server frees what it held for us itself).
    void forget_window() { window_gone_ = true; }

  private:
    bool create_shared_image(int width, int height);
    bool create_plain_image(int width, int height);
    void destroy_image();
    void clear_margins(int shown_width, int shown_height, int width, int height);

    Display* display_;
    Window window_;
    Visual* visual_;
    int depth_;
    std::function<bool()> requests_succeeded_;
    GC gc_ = nullptr;
    bool use_shm_ = false;
    int shm_completion_type_ = -1;
    XShmSegmentInfo shm_{};
    XImage* image_ = nullptr;
    bool put_pending_ = false;
    bool window_gone_ = false;
    PresenterPicture picture_;
};
