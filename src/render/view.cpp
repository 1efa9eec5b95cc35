// STUB: replaced by the view transform.
#include "render/render.h"
void set_up_camera(ViewState& view) { view = ViewState{}; }
void update_view(ViewState& view, float, const Mesh&, const BITMAP*, Vec3f*) { view.rotation_matrix = identity_matrix_f; }
