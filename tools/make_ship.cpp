// Writes the bundled ship model, a 3D Studio ASCII export of a small fighter
// built from lofted cross-sections: hull, canopy, swept wings, twin fins and
// two engine nacelles, each a closed, outward-wound named object.
// Knows only the shapes; the format's writer writes them, and nothing of
// the loader or the renderer comes along.
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "loader/asc_writer.h"

namespace {

struct Point {
    double x, y, z;
};

using Ring = std::vector<Point>;

struct Object {
    std::string name;
    std::vector<Point> vertices;
    std::vector<std::array<int, 3>> faces;
};

constexpr double PI = 3.14159265358979323846;

// The shapes below are cut (their _SEGMENTS, _STATIONS and _STEPS) for
// the view they are drawn in, one pixel per 8 x 8 screen cell: there the
// whole ship covers 100 to 400 cells at 640 x 480 and 600 to 1,500 at
// 1920 x 1080. Each count is about as low as it goes without moving the
// outline or the shading; tests/ship_model_test.cpp draws the ship against
// the finer cut kept in tests/data/ship_4544.asc.

// cos and sin of `turns` full turns.
void turn_cos_sin(double turns, double& c, double& s) {
    c = std::cos(2.0 * PI * turns);
    s = std::sin(2.0 * PI * turns);
}

int add_vertex(Object& object, const Point& p) {
    object.vertices.push_back(p);
    return static_cast<int>(object.vertices.size()) - 1;
}

double signed_volume(const Object& object, std::size_t first_face) {
    double volume = 0.0;
    for (std::size_t f = first_face; f < object.faces.size(); ++f) {
        const Point& a = object.vertices[object.faces[f][0]];
        const Point& b = object.vertices[object.faces[f][1]];
        const Point& c = object.vertices[object.faces[f][2]];
        volume += a.x * (b.y * c.z - b.z * c.y) + a.y * (b.z * c.x - b.x * c.z) +
                  a.z * (b.x * c.y - b.y * c.x);
    }
    return volume / 6.0;
}

// Skins a closed shell: consecutive rings (all of one size) joined by quads
// split into two triangles, each end closed by a fan to a cap point. The
// winding is consistent by construction; which way round it ends up
// depends on the rings' direction, so the shell is turned outward by its
// signed volume.
void add_shell(Object& object, const std::vector<Ring>& rings, const Point& start_cap,
               const Point& end_cap) {
    const std::size_t first_face = object.faces.size();
    const int n = static_cast<int>(rings.front().size());
    std::vector<int> first_index;
    for (const Ring& ring : rings) {
        first_index.push_back(static_cast<int>(object.vertices.size()));
        for (const Point& p : ring)
            add_vertex(object, p);
    }
    const int start = add_vertex(object, start_cap);
    const int end = add_vertex(object, end_cap);
    for (std::size_t i = 0; i + 1 < rings.size(); ++i) {
        for (int j = 0; j < n; ++j) {
            const int a0 = first_index[i] + j;
            const int a1 = first_index[i] + (j + 1) % n;
            const int b0 = first_index[i + 1] + j;
            const int b1 = first_index[i + 1] + (j + 1) % n;
            object.faces.push_back({a0, b0, b1});
            object.faces.push_back({a0, b1, a1});
        }
    }
    const int last = first_index.back();
    for (int j = 0; j < n; ++j) {
        object.faces.push_back({start, first_index.front() + j, first_index.front() + (j + 1) % n});
        object.faces.push_back({end, last + (j + 1) % n, last + j});
    }
    if (signed_volume(object, first_face) < 0.0) {
        for (std::size_t f = first_face; f < object.faces.size(); ++f) {
            std::swap(object.faces[f][1], object.faces[f][2]);
        }
    }
}

Point centroid(const Ring& ring) {
    Point sum{0.0, 0.0, 0.0};
    for (const Point& p : ring) {
        sum.x += p.x;
        sum.y += p.y;
        sum.z += p.z;
    }
    const double n = static_cast<double>(ring.size());
    return {sum.x / n, sum.y / n, sum.z / n};
}

// --- Hull: a pointed, slightly drooped nose widening into a rounded-square
// body that tapers a little towards a blunt tail. The nose points along +x,
// y is to the left, z up.

constexpr int HULL_SEGMENTS = 16;  // a multiple of 4: rings reach full width and height
constexpr int HULL_STATIONS = 12;
constexpr double HULL_NOSE_X = 95.0;
constexpr double HULL_TAIL_X = -74.0;
constexpr double HULL_HALF_WIDTH = 14.0;
constexpr double HULL_HALF_HEIGHT = 12.5;
constexpr double HULL_NOSE_FRACTION = 0.5;  // share of the length spent widening
constexpr double HULL_TAIL_TAPER = 0.22;    // share of the width lost by the tail
constexpr double HULL_TAIL_SAG = 0.11;      // share of the height lost by the tail
constexpr double HULL_NOSE_CROWDING = 0.6;  // 0: even stations, 1: densest at the nose
constexpr double HULL_NOSE_DROOP = 0.35;    // how far the nose line sits below the spine
constexpr double HULL_BELLY_FLATTENING = 0.7;
constexpr double HULL_SQUARENESS = 0.3;  // 0: elliptic sections, 1: rectangular

struct HullSection {
    double x, half_width, half_height, centre_z;
};

HullSection hull_section(double t) {
    const double u = t < HULL_NOSE_FRACTION ? t / HULL_NOSE_FRACTION : 1.0;
    const double ogive = u * (2.0 - u);
    const double rear =
        t > HULL_NOSE_FRACTION ? (t - HULL_NOSE_FRACTION) / (1.0 - HULL_NOSE_FRACTION) : 0.0;
    HullSection section;
    section.x = HULL_NOSE_X + (HULL_TAIL_X - HULL_NOSE_X) * t;
    section.half_width = HULL_HALF_WIDTH * ogive * (1.0 - HULL_TAIL_TAPER * rear * rear);
    section.half_height = HULL_HALF_HEIGHT * ogive * (1.0 - HULL_TAIL_SAG * rear);
    section.centre_z = -HULL_NOSE_DROOP * (HULL_HALF_HEIGHT - section.half_height);
    return section;
}

// Top of the hull at x, for seating the canopy and the fins.
double hull_top_z(double x) {
    const HullSection s = hull_section((x - HULL_NOSE_X) / (HULL_TAIL_X - HULL_NOSE_X));
    return s.centre_z + s.half_height;
}

Ring hull_ring(const HullSection& section) {
    Ring ring;
    for (int j = 0; j < HULL_SEGMENTS; ++j) {
        double c, s;
        turn_cos_sin(static_cast<double>(j) / HULL_SEGMENTS, c, s);
        const double ac = c < 0 ? -c : c;
        const double as = s < 0 ? -s : s;
        const double square = 1.0 / (ac > as ? ac : as);
        const double k = 1.0 + HULL_SQUARENESS * (square - 1.0);
        const double height =
            s < 0 ? section.half_height * HULL_BELLY_FLATTENING : section.half_height;
        ring.push_back({section.x, section.half_width * c * k, section.centre_z + height * s * k});
    }
    return ring;
}

Object make_hull() {
    Object hull{"Hull", {}, {}};
    std::vector<Ring> rings;
    for (int i = 1; i <= HULL_STATIONS; ++i) {
        // Stations crowd towards the nose, where the outline bends most.
        const double s = static_cast<double>(i) / HULL_STATIONS;
        rings.push_back(
            hull_ring(hull_section(s * (1.0 - HULL_NOSE_CROWDING + HULL_NOSE_CROWDING * s))));
    }
    const HullSection tip = hull_section(0.0);
    add_shell(hull, rings, {tip.x, 0.0, tip.centre_z}, centroid(rings.back()));
    return hull;
}

// --- Surfaces of revolution about an axis parallel to x: each profile point
// is (x, radius); the first and last lie on the axis and become the caps.
// `lift` raises a section's centre off the axis, for bending the shape.

struct ProfilePoint {
    double x, r;
    double lift = 0.0;
};

void add_lathe(Object& object, const std::vector<ProfilePoint>& profile, double centre_y,
               double centre_z, double scale_y, double scale_z, int segments) {
    std::vector<Ring> rings;
    for (std::size_t i = 1; i + 1 < profile.size(); ++i) {
        Ring ring;
        for (int j = 0; j < segments; ++j) {
            double c, s;
            turn_cos_sin(static_cast<double>(j) / segments, c, s);
            ring.push_back({profile[i].x, centre_y + profile[i].r * scale_y * c,
                            centre_z + profile[i].lift + profile[i].r * scale_z * s});
        }
        rings.push_back(ring);
    }
    add_shell(object, rings, {profile.front().x, centre_y, centre_z + profile.front().lift},
              {profile.back().x, centre_y, centre_z + profile.back().lift});
}

// --- Canopy: a teardrop bubble, blunt in front and drawn out behind, half
// sunk into the hull and following its spine.

constexpr int CANOPY_SEGMENTS = 12;
constexpr int CANOPY_STATIONS = 8;
constexpr double CANOPY_FRONT_X = 72.0;
constexpr double CANOPY_BACK_X = 6.0;
constexpr double CANOPY_PEAK = 0.35;  // share of its length before the widest section
constexpr double CANOPY_HALF_WIDTH = 7.5;
constexpr double CANOPY_HALF_HEIGHT = 10.0;
constexpr double CANOPY_SINK = 3.0;  // how far its centre line sits below the hull top

Object make_canopy() {
    Object canopy{"Cockpit", {}, {}};
    std::vector<ProfilePoint> profile;
    for (int i = 0; i <= CANOPY_STATIONS; ++i) {
        const double u = static_cast<double>(i) / CANOPY_STATIONS;
        // Half a sine, stretched so that it peaks at CANOPY_PEAK.
        const double w = u < CANOPY_PEAK ? 0.5 * u / CANOPY_PEAK
                                         : 0.5 + 0.5 * (u - CANOPY_PEAK) / (1.0 - CANOPY_PEAK);
        double c, s;
        turn_cos_sin(0.5 * w, c, s);
        const double x = CANOPY_FRONT_X + (CANOPY_BACK_X - CANOPY_FRONT_X) * u;
        profile.push_back(
            {x, i == 0 || i == CANOPY_STATIONS ? 0.0 : s, hull_top_z(x) - CANOPY_SINK});
    }
    add_lathe(canopy, profile, 0.0, 0.0, CANOPY_HALF_WIDTH, CANOPY_HALF_HEIGHT, CANOPY_SEGMENTS);
    return canopy;
}

// --- Engines: a nacelle with a recessed intake and centre cone in front and
// a flared nozzle with a deep cavity behind, turned as one profile.

// A multiple of 4, so a ring reaches straight down: the nacelles'
// undersides bound the model, and the loader scales it by its bounding box.
constexpr int ENGINE_SEGMENTS = 20;
constexpr double ENGINE_Y = 20.0;
constexpr double ENGINE_Z = -4.0;

Object make_engine(const char* name, double side) {
    Object engine{name, {}, {}};
    const std::vector<ProfilePoint> profile = {
        {-14.0, 0.0},                                            // intake cone tip
        {-24.0, 4.5},                                            // cavity floor
        {-18.0, 5.6}, {-14.5, 6.2},                              // intake lip, inner then outer
        {-16.0, 7.0}, {-22.0, 7.5}, {-70.0, 7.5}, {-78.0, 7.0},  // nacelle
        {-82.0, 6.0},                                            // waist
        {-92.0, 6.8}, {-93.0, 6.2},                              // nozzle lip
        {-88.0, 4.8}, {-82.0, 0.0},                              // nozzle cavity
    };
    add_lathe(engine, profile, side * ENGINE_Y, ENGINE_Z, 1.0, 1.0, ENGINE_SEGMENTS);
    return engine;
}

// --- Thin lifting surfaces (wings, fins): a biconvex section, sharp at both
// edges, lofted from root to tip along a straight span line.

// Section points between leading and trailing edge. Even, so the thickest
// point, mid-chord, is on the ring: the fins' tips bound the model.
constexpr int AIRFOIL_STEPS = 8;

struct Section {
    Point leading;  // leading edge point; the chord runs along -x from here
    double chord;
    double thickness;
};

// `up` is the unit direction the section's thickness points along.
Ring airfoil_ring(const Section& section, const Point& up) {
    Ring ring;
    auto at = [&](double f, double side) {
        const double half = 2.0 * section.thickness * f * (1.0 - f) * side;
        return Point{section.leading.x - section.chord * f, section.leading.y + up.y * half,
                     section.leading.z + up.z * half};
    };
    ring.push_back(at(0.0, 0.0));
    for (int k = 1; k < AIRFOIL_STEPS; ++k)
        ring.push_back(at(double(k) / AIRFOIL_STEPS, 1.0));
    ring.push_back(at(1.0, 0.0));
    for (int k = AIRFOIL_STEPS - 1; k >= 1; --k)
        ring.push_back(at(double(k) / AIRFOIL_STEPS, -1.0));
    return ring;
}

void add_surface(Object& object, const Section& root, const Section& tip, const Point& up,
                 int stations) {
    std::vector<Ring> rings;
    for (int i = 0; i <= stations; ++i) {
        const double f = static_cast<double>(i) / stations;
        Section s;
        s.leading = {root.leading.x + (tip.leading.x - root.leading.x) * f,
                     root.leading.y + (tip.leading.y - root.leading.y) * f,
                     root.leading.z + (tip.leading.z - root.leading.z) * f};
        s.chord = root.chord + (tip.chord - root.chord) * f;
        s.thickness = root.thickness + (tip.thickness - root.thickness) * f;
        rings.push_back(airfoil_ring(s, up));
    }
    add_shell(object, rings, centroid(rings.front()), centroid(rings.back()));
}

// The loft is straight, so stations add no shape; but the library's
// gouraud fill interpolates the shade linearly on screen, and a near wing
// of fewer, longer triangles shades visibly differently.
constexpr int WING_STATIONS = 3;
constexpr double WING_ROOT_Y = 6.0;  // root buried in the hull
constexpr double WING_TIP_Y = 64.0;
constexpr double WING_ROOT_LEADING_X = 22.0;
constexpr double WING_ROOT_CHORD = 84.0;
constexpr double WING_TIP_LEADING_X = -46.0;
constexpr double WING_TIP_CHORD = 16.0;
constexpr double WING_ROOT_THICKNESS = 5.0;
constexpr double WING_TIP_THICKNESS = 1.2;
constexpr double WING_ROOT_Z = -4.0;
constexpr double WING_TIP_Z = -1.0;  // a little dihedral

Object make_wing(const char* name, double side) {
    Object wing{name, {}, {}};
    const Section root{{WING_ROOT_LEADING_X, side * WING_ROOT_Y, WING_ROOT_Z},
                       WING_ROOT_CHORD,
                       WING_ROOT_THICKNESS};
    const Section tip{
        {WING_TIP_LEADING_X, side * WING_TIP_Y, WING_TIP_Z}, WING_TIP_CHORD, WING_TIP_THICKNESS};
    add_surface(wing, root, tip, {0.0, 0.0, 1.0}, WING_STATIONS);
    return wing;
}

constexpr int FIN_STATIONS = 2;
constexpr double FIN_ROOT_Y = 6.0;
constexpr double FIN_ROOT_LEADING_X = -30.0;
constexpr double FIN_ROOT_CHORD = 46.0;
constexpr double FIN_TIP_LEADING_X = -62.0;
constexpr double FIN_TIP_CHORD = 16.0;
constexpr double FIN_HEIGHT = 34.0;
constexpr double FIN_CANT_TURNS = 20.0 / 360.0;  // leaning outward
constexpr double FIN_ROOT_SINK = 2.0;            // root buried in the hull
constexpr double FIN_ROOT_THICKNESS = 3.5;
constexpr double FIN_TIP_THICKNESS = 1.4;

Object make_fin(const char* name, double side) {
    Object fin{name, {}, {}};
    double c, s;
    turn_cos_sin(FIN_CANT_TURNS, c, s);
    const double root_z = hull_top_z(FIN_ROOT_LEADING_X - 0.5 * FIN_ROOT_CHORD) - FIN_ROOT_SINK;
    const Section root{
        {FIN_ROOT_LEADING_X, side * FIN_ROOT_Y, root_z}, FIN_ROOT_CHORD, FIN_ROOT_THICKNESS};
    const Section tip{
        {FIN_TIP_LEADING_X, side * (FIN_ROOT_Y + FIN_HEIGHT * s), root_z + FIN_HEIGHT * c},
        FIN_TIP_CHORD,
        FIN_TIP_THICKNESS};
    // The thickness lies across the canted span: (0, cos, -sin) rotated to the side.
    add_surface(fin, root, tip, {0.0, c, -side * s}, FIN_STATIONS);
    return fin;
}

// --- Output, as a 3D Studio export lays it out: the light, then each
// object with six decimals a coordinate and a smoothing group a face.

void write_object(AscWriter& asc, const Object& object) {
    asc.begin_object(object.name, object.vertices.size(), object.faces.size());
    for (std::size_t i = 0; i < object.vertices.size(); ++i) {
        const Point& p = object.vertices[i];
        // Turned half a turn about x (up along -z): the demo opens with a
        // quarter turn about x that then shows the ship upright, side on.
        asc.vertex(i, p.x, -p.y, -p.z);
    }
    asc.begin_faces();
    for (std::size_t i = 0; i < object.faces.size(); ++i) {
        const std::array<int, 3>& f = object.faces[i];
        asc.face(i, f[0], f[1], f[2]);
        asc.smoothing_group();
    }
    asc.end_object();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [output.asc]\n", argv[0]);
        return 2;
    }
    const std::vector<Object> objects = {
        make_hull(),
        make_canopy(),
        make_wing("WingLeft", 1.0),
        make_wing("WingRight", -1.0),
        make_fin("FinLeft", 1.0),
        make_fin("FinRight", -1.0),
        make_engine("EngineLeft", 1.0),
        make_engine("EngineRight", -1.0),
    };
    // Binary mode: line feeds only, on every system.
    std::FILE* out = argc == 2 ? std::fopen(argv[1], "wb") : stdout;
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    AscWriter asc(out, CoordinateDigits::six_decimals);
    asc.ambient_light();
    for (const Object& object : objects)
        write_object(asc, object);
    const bool ok = asc.ok();
    if (out != stdout && std::fclose(out) != 0)
        return 1;
    return ok ? 0 : 1;
}
