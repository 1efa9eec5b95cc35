// STUB: replaced by the ASC reader.
#include "loader/asc_loader.h"
void load_model(Mesh&, const char*) {}
