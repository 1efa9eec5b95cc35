// The driver's output for an X window (the screensaver's and the
// viewer's): the presenter's window opened for the target, its size, its
// keys and pointer read as the shared controls, the frame presented
// enlarged by the scale. A front end may draw over the frame before it is
// shown (the viewer's keys and notes) by overriding `shown_frame`.
#pragma once

#include <allegro.h>

#include "frame_controls.h"
#include "frontend_driver.h"
#include "x11_presenter.h"

// The control of a key or pointer event of a window `width` x `height`
// pixels (a pointer event changes `controls` itself and gives none).
Control control_for_window_input(const PresenterInput& input, int width, int height,
                                 FrameControls& controls);

class WindowOutput : public FrameOutput {
  public:
    explicit WindowOutput(const PresenterTarget& target) : target_(target) {}

    void prepare(const PALETTE palette) override;
    void restyle(const PALETTE palette, const FrameLook& look) override;
    void connect() override;
    OutputSize size() const override;
    void open(Demo& demo, const FrameLook& look) override;
    void present(const ComposedFrame& frame, FrameControls& controls) override;
    bool wait(DriverClock::time_point deadline, bool wake_on_input, FrameControls& controls,
              LookOptions& look, long& delay_microseconds) override;

  protected:
    // The picture to show for `frame`; the frame itself unless a front end
    // draws over it.
    virtual const BITMAP* shown_frame(const ComposedFrame& frame, FrameControls& controls) {
        (void)controls;
        return frame.demo.back_buffer;
    }

    // The frames' colours, as the look makes them.
    PALETTE palette_{};

  private:
    PresenterTarget target_;
    X11Presenter presenter_;
};
