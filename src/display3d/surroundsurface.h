// Surround surface mesh generator of the 3D view (no OpenGL).
//
// For each of the cameras left (0), right (1), front (2) and back (3) it builds two triangle
// meshes of the ground around the vehicle: a bowl (flat near the vehicle, rising
// quadratically further out) and the same grid pressed flat onto the ground. Every vertex
// carries its position, where that point lies in the camera's picture, and a blend weight
// that fades the front and back pictures into the side pictures at the corners.
//
// Frames and units:
// - Lengths are normalised vehicle units: the longer of vehicle width and length spans 2, so
//   the vehicle covers |x| <= ax, |y| <= ay with ax = width / max, ay = length / max.
// - Each camera's grid is built in that camera's turned frame (the frame its saved pose maps
//   from): the camera looks across the vehicle edge y = lim, lim = ax for the side cameras and
//   ay for the front and back cameras; ray angles are measured from the local +x axis.
// - Emitted positions are in the display frame, z up: camera 0 (x, y) -> (-x, -y), camera 1
//   unchanged, camera 2 (x, y) -> (-y, x), camera 3 (x, y) -> (y, -x). In vehicle terms the
//   display frame has the vehicle's front along -x and its right side along +y.
// - Texture coordinates: u = image column / width, v = image row / height, row 0 being the
//   first stored row. Pixel positions follow OpenCV's fisheye model with the camera's matrix
//   and pose and the distortion (g_f64DistortCoef, 0, 0, 0).
// - Triangles wind counter-clockwise seen from +z.
#ifndef SV_DISPLAY3D_SURROUNDSURFACE_H
#define SV_DISPLAY3D_SURROUNDSURFACE_H

#include <vector>

#include "svcommon.h"
#include "svmparam.h"

// One vertex of the surround surface: 24 bytes, six floats, tightly packed.
struct SurfaceVertex {
    f32 x, y, z;  // display frame, normalised vehicle units
    f32 u, v;     // texture coordinates in the camera's picture
    f32 w;        // blend weight 0..1 (drawn as alpha)
};
static_assert(sizeof(SurfaceVertex) == 24, "SurfaceVertex must stay six packed floats");

// Shape of the surface. The renderer always uses {1.7, 60, 60, 0.03, 0.7}.
struct SurfaceParams {
    f32 bowlFactor;    // the bowl starts at bowlFactor * half diagonal of the vehicle
    s32 angularSteps;  // rays per half turn (N)
    s32 rings;         // rings of the bowl
    f32 radialStep;    // distance between neighbouring grid points along a ray
    f32 overlapAngle;  // corner overlap of the front and back pictures, radians
};

// Per-camera geometry of the grid (turned frame of the camera, normalised vehicle units).
struct SurfaceGeometry {
    f32 ax, ay;      // half extents of the vehicle
    f32 k;           // half diagonal sqrt(ax^2 + ay^2)
    f32 lim;         // the vehicle edge the camera looks across: ax (cameras 0, 1) or ay (2, 3)
    f32 r0, rEnd;    // where the bowl starts and ends
    f32 alpha;       // corner overlap angle (front and back cameras; overlapAngle otherwise)
    s32 firstRow;    // first row of the camera's fan
    s32 lastRow;     // last row of the camera's fan
    s32 cornerRows;  // front and back: rows jA..jB-1 (and their mirror) are corner rows; else 0
};

// One point pair of a grid row: P1 on ray j, P2 on ray j-1, with their blend weights.
struct SurfaceElement {
    f32 p1[3];
    f32 p2[3];
    f32 w1, w2;
};

// One row of the grid: the strip between rays j-1 and j, elements from the vehicle outwards.
struct SurfaceRow {
    s32 j;
    s32 side;  // -1 plain row (weights 1), 0 left corner row, 1 right corner row
    std::vector<SurfaceElement> elements;
};

class SurroundSurface {
public:
    typedef std::vector<SurfaceVertex> Mesh;

    // Geometry of camera s32Cam (0..3) for a vehicle {width, length}; false when the size or
    // the params cannot give a surface (a width or length of 0 or below, no rays, no step).
    static bool geometry(s32 s32Cam, const s32 vehicleSize[2], const SurfaceParams& params,
                         SurfaceGeometry* out);

    // The grid rows of camera s32Cam (0..3) in the camera's turned frame, bowl heights
    // included; rows without an element are not kept. Empty when geometry() fails. Ray 0 runs
    // along the vehicle edge and never meets it: row 0 (between ray 0 and itself) is not kept,
    // and row 1 has no ground part, only its bowl rings.
    static std::vector<SurfaceRow> buildGrid(s32 s32Cam, const s32 vehicleSize[2],
                                             const SurfaceParams& params);

    // Builds the bowl and flat meshes of cameras 0..3 of the list (the position in the list
    // is the camera index; further cameras are not part of the surface) and appends one mesh
    // and its vertex count (6 per accepted quad) per camera to each output. An empty list
    // appends nothing; a width or length of 0 or below, or unusable params, give empty meshes.
    static void generate(const std::vector<SV_CAMERA_PARAM_S>& cameras, const s32 vehicleSize[2],
                         const SurfaceParams& params, std::vector<Mesh>* bowlMeshes,
                         std::vector<s32>* bowlCounts, std::vector<Mesh>* flatMeshes,
                         std::vector<s32>* flatCounts);

    // The parameters the renderer passes.
    static SurfaceParams defaultParams() { return SurfaceParams{1.7f, 60, 60, 0.03f, 0.7f}; }
};

#endif  // SV_DISPLAY3D_SURROUNDSURFACE_H
