// Where the cameras of the ring sit on the vehicle: rules that every real rig of this layout
// keeps, whatever its size and mounting, judged on camera poses in the calibrated world. The
// bundle adjustment refuses a result that breaks one (a wrong image can be explained by the
// adjustment with the markers laid out elsewhere, so that the sightings agree and only the
// cameras' places tell; many such images pass every rule: docs/measurements.md, "Another
// rig's image for one camera").
//
// Frames and units
// - Poses map the world into the camera (x_cam = R x + t, as in mcalibrate.h); the world's
//   ground is z = 0 and z points up (the markers lie face up). Lengths are marker-model units,
//   angles degrees.
// - The rules are read in the vehicle frame the alignment places: y along the ground from the
//   back reference to the front reference (camera 3's and camera 2's centres; where one of them
//   is missing, the alignment's substitute, the mean of cameras 0 and 1), x to its right
//   (y cross z), z up. The alignment resolves that direction in quarter-degree steps; the rules
//   take the exact one, which their margins dwarf. The along rule alone judges the end cameras
//   against the side cameras' axis instead (below), which the end cameras do not move.
//
// The rules, for the cameras present (places by SV_CAMERA_ENUM_E: front 2, left 0, second left
// 4, back 3, second right 5, right 1 around the ring):
// - sides: each left camera (0, 4) lies left of each right camera (1, 5);
// - order: camera 0 lies ahead of camera 4, camera 1 ahead of camera 5;
// - front: the front camera lies ahead of the rear pair (4, 5); the front pair (0, 1) may
//   reach past it (mirror heads on arms ahead of the front face);
// - back: the back camera lies behind the front pair (0, 1); the rear pair (4, 5) may reach
//   past it (cameras at the rear corners, a back camera set into the rear face). So each end
//   camera lies beyond the other end's pair; the front camera lies ahead of the back one by
//   the vehicle frame's construction;
// - reach: a side camera reaches past the end camera of its end (the front pair ahead of the
//   front camera, the rear pair behind the back camera) by at most kMaxSideReachShare of the
//   distance between the two end cameras along the vehicle (judged where both are present);
// - outward: no optical axis leans inwards, back over the vehicle (backwards for the front
//   camera, forwards for the back camera, across to the other side for a side camera), by
//   more than kMaxInwardLeanDeg from the plane through the camera that faces outwards;
// - along: the end cameras look along the vehicle, the front camera forwards and the back
//   camera backwards: neither optical axis leans sideways (across the vehicle) by more than
//   kMaxSidewaysLeanDeg from the upright plane along the vehicle through the camera. For an
//   axis tilted p below the horizon and turned h from the vehicle's axis on the ground the lean
//   is asin(cos p sin h): about h for a camera looking shallowly down, 0 for one looking
//   straight down, which has no heading (and whose heading a mount error of a few degrees would
//   swing anywhere). The vehicle's axis here is the side cameras' (the line from the midpoint
//   of the rear pair, 4 and 5, to the midpoint of the front pair, 0 and 1, which the two sides'
//   mirrored mounts keep along the vehicle; with one pair only, the line square to it across;
//   with neither, the vehicle frame's y), not the vehicle frame's: that one runs from the back
//   camera to the front one and so turns with end cameras set off the centre line. The side
//   cameras have no such rule (the reason beside kMaxSidewaysLeanDeg).
#ifndef SV_CALIB_MCALIBRATE_PLACE_H
#define SV_CALIB_MCALIBRATE_PLACE_H

#include <map>
#include <string>
#include <vector>

#include "svcommon.h"

namespace norvale {
namespace sv_avm {
namespace svmnewcalibrate {

typedef enum {
    SV_PLACE_SIDES = 0,    // left cameras left of the right ones
    SV_PLACE_ORDER = 1,    // camera 0 ahead of 4, camera 1 ahead of 5
    SV_PLACE_FRONT = 2,    // front camera ahead of cameras 4 and 5
    SV_PLACE_BACK = 3,     // back camera behind cameras 0 and 1
    SV_PLACE_OUTWARD = 4,  // no camera looking inwards
    SV_PLACE_ALONG = 5,    // the end cameras looking along the vehicle
    SV_PLACE_REACH = 6,    // no side camera far past the end camera of its end
    SV_PLACE_RULE_COUNT = 7
} SV_PLACE_RULE_E;

// Largest inward lean of an optical axis that the outward rule lets pass, degrees (the reason
// beside its definition in mcalibrate_place.cpp).
extern const f64 kMaxInwardLeanDeg;
// Largest sideways lean of an end camera's optical axis that the along rule lets pass, degrees
// (the reason beside its definition in mcalibrate_place.cpp).
extern const f64 kMaxSidewaysLeanDeg;
// Farthest a side camera may reach past the end camera of its end, as a share of the distance
// between the end cameras along the vehicle (the reason beside its definition in
// mcalibrate_place.cpp).
extern const f64 kMaxSideReachShare;

// One rule broken by one camera.
typedef struct {
    SV_PLACE_RULE_E eRule;
    s32 s32Camera;        // the camera out of its place
    std::string strText;  // "camera 3 (back) is not behind camera 0 (left): ..."
} SV_PLACE_BREACH_S;

// The judgement of one set of poses.
typedef struct {
    // Smallest margin of each rule over the cameras present, positive when kept: the sides,
    // order, front and back rules in world units (how far the closest pair keeps its order), the
    // outward and along rules in degrees (kMaxInwardLeanDeg minus the largest inward lean,
    // kMaxSidewaysLeanDeg minus the larger sideways lean of the end cameras), the reach rule as
    // a share of the end cameras' distance (kMaxSideReachShare minus the farthest reach). +inf
    // for a rule without a pair of cameras present to judge.
    f64 f64Margin[SV_PLACE_RULE_COUNT];
    s32 s32MarginCamera[SV_PLACE_RULE_COUNT];  // the camera of each smallest margin, -1 without
    f64 f64MaxInwardLeanDeg;                   // largest inward lean of an axis, degrees
    f64 f64MaxSidewaysLeanDeg;                 // larger sideways lean of an end camera's axis, degrees
    // Farthest reach of a side camera past the end camera of its end, as a share of the end
    // cameras' distance along the vehicle (negative: short of it).
    f64 f64MaxSideReachShare;
    std::vector<SV_PLACE_BREACH_S> vecBreaches;  // every broken rule, in rule and camera order
} SV_PLACE_JUDGEMENT_S;

// Judges camera poses (camera index -> world-to-camera pose) by the rules above. Without a
// direction from the back reference to the front one (a reference missing, or both on the
// same spot of the ground) the front rule is broken by the front camera (the back rule by the
// back camera when the front one is missing) and nothing else is judged.
SV_PLACE_JUDGEMENT_S ISV_JudgeCameraPlaces(const std::map<int, SV_CAMERA_EXTRINSIC_S>& poses);

}  // namespace svmnewcalibrate
}  // namespace sv_avm
}  // namespace norvale

#endif  // SV_CALIB_MCALIBRATE_PLACE_H
