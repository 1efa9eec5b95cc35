// STUB: replaced by the rain field.
#include "rain/rain.h"
void update_rain(BITMAP*, BITMAP*) {}
