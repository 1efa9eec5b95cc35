// The front ends' turning names, the model's up axis from its file, and the
// zoom and reset that a viewer's keys ask for. Nothing here draws.
#include "view_turning.h"

#include <algorithm>

#include "model_source.h"

namespace {

struct TurningName {
    Turning turning;
    const char* name;
};

// In the order the help lists them: the default first.
constexpr TurningName TURNING_NAMES[] = {
    {Turning::turntable, "turntable"},
    {Turning::tumble, "tumble"},
    {Turning::still, "still"},
};

}  // namespace

const char* turning_name(Turning turning) {
    for (const TurningName& entry : TURNING_NAMES) {
        if (entry.turning == turning)
            return entry.name;
    }
    return "";
}

bool turning_from_name(const std::string& name, Turning& turning) {
    for (const TurningName& entry : TURNING_NAMES) {
        if (name == entry.name) {
            turning = entry.turning;
            return true;
        }
    }
    return false;
}

std::string turning_names() {
    std::string names;
    constexpr std::size_t count = sizeof TURNING_NAMES / sizeof TURNING_NAMES[0];
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            names += i + 1 < count ? ", " : " or ";
        names += TURNING_NAMES[i].name;
    }
    return names;
}

ModelUp model_up_for(const std::string& model) {
    return model.empty() || has_asc_extension(model) ? ModelUp::minus_z : ModelUp::plus_y;
}

void zoom_by(LookOptions& look, double factor) {
    look.zoom = std::clamp(look.zoom * factor, static_cast<double>(MIN_ZOOM),
                           static_cast<double>(MAX_ZOOM));
}

void reset_view(LookOptions& look, ViewState& view) {
    look.zoom = DEFAULT_ZOOM;
    set_up_camera(view);
}
