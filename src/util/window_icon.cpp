// The icon's pixels, as scripts/make_icon.sh writes them.
#include "util/window_icon.h"

namespace {

constexpr std::uint32_t ICON_CARDINALS[] = {
#include "util/shiprain_icon_argb.inc"
};

}  // namespace

WindowIconData window_icon_data() {
    return {ICON_CARDINALS, sizeof ICON_CARDINALS / sizeof ICON_CARDINALS[0]};
}
