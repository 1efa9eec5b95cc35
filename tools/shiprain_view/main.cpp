// shiprain-view: a model file opened in a window of its own, at the front
// ends' look and pace, with keys to pause, step, turn the model by hand,
// change the look and save the frame as a picture. The driver runs it; the
// viewer's own part is its window's title, the keys and notes drawn over
// the rain, and saving the frame.
#include <allegro.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame_image.h"
#include "frontend_driver.h"
#include "util/printable_text.h"
#include "view_options.h"
#include "window_output.h"

namespace {

// The class the desktop entry's StartupWMClass names.
constexpr const char* WINDOW_CLASS = "shiprain-view";
// A note over the rain (what a key changed, where a picture went) stays
// this long.
constexpr auto NOTE_TIME = std::chrono::seconds(3);
// Overlaid text: the brightest green, opaque on black.
constexpr int TEXT_COLOR = 255;
constexpr int TEXT_BLACK = 0;
constexpr int TEXT_LINE_PX = 10;
constexpr int TEXT_MARGIN_PX = 8;

using Clock = std::chrono::steady_clock;

// "rocket.obj - shiprain-view", or the program's name for the bundled ship.
std::string window_title(const ViewOptions& options) {
    if (options.look.model.empty())
        return VIEW_PROGRAM;
    return printable(std::filesystem::path(options.look.model).filename().string()) + " - " +
           VIEW_PROGRAM;
}

// The folder pictures go to: the user's pictures folder as xdg-user-dir
// names it, else the current folder.
std::string pictures_folder() {
    std::string folder;
    if (std::FILE* answer = popen("xdg-user-dir PICTURES 2>/dev/null", "r")) {
        char line[4096];
        if (std::fgets(line, sizeof line, answer) != nullptr) {
            folder = line;
            while (!folder.empty() && folder.back() == '\n')
                folder.pop_back();
        }
        pclose(answer);
    }
    std::error_code error;
    if (!folder.empty() && std::filesystem::is_directory(folder, error))
        return folder;
    const std::filesystem::path current = std::filesystem::current_path(error);
    return error ? std::string(".") : current.string();
}

// A new file shiprain-YYYYMMDD-HHMMSS[-N].png there, opened for writing;
// never one that exists.
std::FILE* new_picture_file(const std::string& folder, std::string& path) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    constexpr int MAX_TRIES = 100;
    for (int attempt = 1; attempt <= MAX_TRIES; ++attempt) {
        path = folder + "/shiprain-" + stamp +
               (attempt > 1 ? "-" + std::to_string(attempt) : std::string()) + ".png";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
            return fdopen(fd, "wb");
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

// The frame as the window shows it, as a PNG in the pictures folder; says
// where on stdout and returns the note to show.
std::string save_frame(const BITMAP* frame, const PALETTE palette, int scale) {
    std::string path;
    std::FILE* file = new_picture_file(pictures_folder(), path);
    if (file == nullptr) {
        const std::string reason =
            std::string("cannot save ") + printable(path) + ": " + std::strerror(errno);
        std::fprintf(stderr, "%s: %s\n", VIEW_PROGRAM, reason.c_str());
        return reason;
    }
    std::string error;
    const bool written = write_frame_png(file, frame, palette, scale, error);
    if (std::fclose(file) != 0 && written)
        error = std::strerror(errno);
    if (!written || !error.empty()) {
        std::remove(path.c_str());
        const std::string reason = "cannot save " + printable(path) + ": " + error;
        std::fprintf(stderr, "%s: %s\n", VIEW_PROGRAM, reason.c_str());
        return reason;
    }
    std::printf("saved %s\n", printable(path).c_str());
    std::fflush(stdout);
    return "saved " + printable(path);
}

// The lines the help shows.
std::vector<std::string> help_lines() {
    return {
        "shiprain-view keys",
        "",
        "Space      pause, go on",
        ".          one frame on (paused)",
        "arrows     turn the model",
        "drag       turn the model",
        "+ -        denser, sparser rain",
        "] [        more, less contrast",
        "> <        faster, slower",
        "c          next colour theme",
        "g          next glyph set",
        "z x wheel  zoom in, out",
        "r          the view as it started",
        "f          fullscreen",
        "s          save the frame (PNG)",
        "h ?        these keys",
        "q Escape   quit",
    };
}

// The frame shown: the composed frame, with the keys or a note over it.
class Overlay {
  public:
    ~Overlay() {
        if (bitmap_ != nullptr)
            destroy_bitmap(bitmap_);
    }

    const BITMAP* draw(const BITMAP* frame, bool help, const std::string& note) {
        if (!help && note.empty())
            return frame;
        if (bitmap_ == nullptr || bitmap_->w != frame->w || bitmap_->h != frame->h) {
            if (bitmap_ != nullptr)
                destroy_bitmap(bitmap_);
            bitmap_ = create_bitmap(frame->w, frame->h);
            if (bitmap_ == nullptr)
                fail("cannot create the overlay bitmap");
        }
        blit(const_cast<BITMAP*>(frame), bitmap_, 0, 0, 0, 0, frame->w, frame->h);
        if (help) {
            const auto lines = help_lines();
            int widest = 0;
            for (const std::string& line : lines)
                widest = std::max(widest, text_length(font, line.c_str()));
            const int height = static_cast<int>(lines.size()) * TEXT_LINE_PX;
            rectfill(bitmap_, TEXT_MARGIN_PX, TEXT_MARGIN_PX, 3 * TEXT_MARGIN_PX + widest,
                     3 * TEXT_MARGIN_PX + height, TEXT_BLACK);
            int y = 2 * TEXT_MARGIN_PX;
            for (const std::string& line : lines) {
                textout_ex(bitmap_, font, line.c_str(), 2 * TEXT_MARGIN_PX, y, TEXT_COLOR,
                           TEXT_BLACK);
                y += TEXT_LINE_PX;
            }
        }
        if (!note.empty()) {
            const int y = bitmap_->h - TEXT_MARGIN_PX - TEXT_LINE_PX;
            rectfill(bitmap_, TEXT_MARGIN_PX / 2, y - TEXT_MARGIN_PX / 2,
                     TEXT_MARGIN_PX + text_length(font, note.c_str()) + TEXT_MARGIN_PX / 2,
                     y + TEXT_LINE_PX, TEXT_BLACK);
            textout_ex(bitmap_, font, note.c_str(), TEXT_MARGIN_PX, y, TEXT_COLOR, TEXT_BLACK);
        }
        return bitmap_;
    }

  private:
    BITMAP* bitmap_ = nullptr;
};

// The viewer's window: the frame with the keys or a note over it, and the
// frame saved when a key asks.
class ViewerOutput : public WindowOutput {
  public:
    using WindowOutput::WindowOutput;

    // A newcomer learns where the keys are: a note for a moment at start.
    void open(Demo& demo, const FrameLook& look) override {
        WindowOutput::open(demo, look);
        note_ = "h: keys";
        note_until_ = Clock::now() + NOTE_TIME;
    }

  protected:
    const BITMAP* shown_frame(const ComposedFrame& frame, FrameControls& controls) override {
        if (controls.save) {
            controls.save = false;
            controls.note = save_frame(frame.demo.back_buffer, palette_, frame.scale);
        }
        if (!controls.note.empty()) {
            note_.swap(controls.note);
            controls.note.clear();
            note_until_ = Clock::now() + NOTE_TIME;
        }
        if (!note_.empty() && Clock::now() >= note_until_)
            note_.clear();
        return overlay_.draw(frame.demo.back_buffer, controls.help, note_);
    }

  private:
    Overlay overlay_;
    std::string note_;  // shown until note_until_
    Clock::time_point note_until_{};
};

}  // namespace

int main(int argc, char** argv) {
    begin_front_end(VIEW_PROGRAM);
    ViewOptions options;
    std::string error;
    const int command_line = command_line_status(parse_view_options(argc, argv, options, error),
                                                 VIEW_PROGRAM, view_usage(), error);
    if (command_line >= 0)
        return command_line;
    PresenterTarget target = options.target;
    target.window_name = WINDOW_CLASS;
    target.window_title = window_title(options);
    ViewerOutput output(target);
    return drive_front_end(output, options.look, options.pace);
}
