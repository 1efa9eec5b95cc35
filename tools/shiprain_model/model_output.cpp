// A converted model through the format's one writer: the lines the demo's
// reader looks for and nothing else (no light, no smoothing groups).
#include "model_output.h"

#include "loader/asc_writer.h"

bool write_asc(std::FILE* out, const ConvertedModel& model) {
    AscWriter asc(out, CoordinateDigits::shortest);
    for (const ModelObject& object : model.objects) {
        asc.begin_object(object.name, object.vertex_count(), object.face_count());
        for (std::size_t i = 0; i < object.vertex_count(); ++i) {
            const float* p = &object.positions[i * 3];
            asc.vertex(i, p[0], p[1], p[2]);
        }
        asc.begin_faces();
        for (std::size_t f = 0; f < object.face_count(); ++f) {
            const std::uint32_t* v = &object.indices[f * 3];
            asc.face(f, v[0], v[1], v[2]);
        }
        asc.end_object();
    }
    return asc.ok();
}
