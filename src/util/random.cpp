// The generator's state, shared by the rain and the glyph layer.
#include "util/random.h"

std::uint32_t random_seed = 1;
