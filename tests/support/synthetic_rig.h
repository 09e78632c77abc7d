// Synthetic six-camera rig: a bus-like vehicle on a textured ground with six tag16h5 markers
// (and one decoy marker) around it, seen by six fisheye cameras whose intrinsics and poses are
// known exactly. Tests run the engine on the rendered images and compare what it finds with
// the truth kept here.
//
// Scene
// - The vehicle is a box over its footprint (default 250 across, 1200 along, 320 high, 30 of
//   ground clearance) in a light paint, with a soft dark shadow on the ground around and
//   under it. It hides what lies behind it, so a side camera never sees the markers across
//   the vehicle.
// - Cameras (SV_CAMERA_ENUM_E): 0 left and 4 second left on the left side at y = +L/4 and
//   -L/4, 1 right and 5 second right on the right side likewise, 15 units out from the body at
//   height 250, looking 45 degrees down and sideways, the front ones turned 35 degrees
//   forwards and the rear ones 35 degrees backwards; 2 front on the front face (height 180)
//   and 3 back on the rear face (height 250), looking 40 degrees down. The tilts are options
//   (up to straight down), and so are each side pair's place along the vehicle (also past
//   its end face, as mirror heads on arms reach ahead of the front face), its distance out
//   from the body, height and turn (RigSideMount), the end cameras' places across the centre
//   line, heights and turns (RigEndMount), the body's height and how far out the markers lie
//   (a car's lie closer than a bus's: RigCar). Every mount carries a seeded error
//   (options) in rotation and position.
// - Markers lie face up, not mirrored, as libapriltag's 8 x 8 tag16h5 bitmaps (white ring
//   included, 104 units across, the black square 78): marker 0 behind the rear left corner, 1
//   behind the rear right corner, 2 right of the middle, 3 ahead of the front right corner, 4
//   ahead of the front left corner, 5 left of the middle; ids 11 for markers 0, 2, 4 and 23
//   for 1, 3, 5, each turned differently (nominal turns 0, 90, 180, -90, 30, 90 degrees, or
//   all alike: options) and placed with a seeded error; markers 2 and 5 may be moved along the
//   vehicle (options).
//   Each camera sees exactly the two markers of the engine's key
//   table (kSlotMarkers) and no other; marker 0 is seen by cameras 3 and 4, 1 by 3 and 5, 2 by
//   1 and 5, 3 by 1 and 2, 4 by 0 and 2, 5 by 0 and 4. The decoy (id kDecoyTagId) lies ahead of
//   the vehicle in the front camera's view only.
//
// Frames and units
// - Lengths are marker-model units: the black square of one marker measures 78 (the marker
//   model is (0,0,0), (78,0,0), (78,78,0), (0,78,0)). One unit is about one centimetre on a
//   real rig (a 2.5 m x 12 m bus, 78 cm markers).
// - Rig world frame W: origin on the ground at the centre of the vehicle's footprint, x across
//   the vehicle (positive to the right), y along it (positive forwards), z up; the ground is
//   z = 0. This is the orientation of the engine's vehicle frame, unscaled.
// - Marker model frame of marker m: origin at the marker's first corner, x along its first
//   edge (towards the second corner), z up out of the ground, so the model corners run
//   counter-clockwise seen from above. The first corner is the bottom-left corner of the black
//   square of libapriltag's bitmap as printed (bitmap row 0 at the top), the second the
//   bottom-right, then top-right, top-left: the order in which libapriltag reports the
//   corners of a face-up, unmirrored tag seen from above (checked by the rig's tests). So
//   "ground corners in detector order" and "model corners in model order" are the same list.
// - Tag0 frame T: the model frame of marker 0; this is the engine's world frame (origin at
//   marker 0's first corner, x along its first edge, ground z = 0, z up).
// - Camera frame: OpenCV's: x right, y down, z along the optical axis. A pose (rvec, tvec)
//   maps a point of the named frame into the camera: x_cam = R(rvec) * x + tvec.
// - Aligned vehicle frame: the frame the engine's alignment aims at, for a length of 0: y
//   along the ground projection of (centre of camera 2 - centre of camera 3), x to its
//   right, z up, origin on the ground at x = (c0.x + c1.x) / 2, y = (c2.y + c3.y) / 2 of the
//   camera centres expressed in that frame. The engine resolves the direction in quarter
//   degree steps; this is the exact one.
//
// Lens
// - OpenCV's fisheye model with one focal length f (fx = fy), principal point (cx, cy) off the
//   image centre (about +11, -7 px, and a seeded few pixels per camera) and distortion
//   {k1, 0, 0, 0}, k1 = 1 / p: theta_d = theta (1 + theta^2 / p), the model the bundle
//   adjustment fits (rho = theta + theta^3 / p). By default every camera of a rig shares f
//   and p.
// - Options give what real cameras have besides (RigOptions, RigLikeReal): each camera's own
//   focal length (a seeded spread around the lens's), principal points off the centre by
//   another offset and spread, and a second term k2 that the one-term model does not fit:
//   {k1, k2, 0, 0}, theta_d = theta (1 + k1 theta^2 + k2 theta^4), still OpenCV's model, so
//   mK and vD of each camera stay its exact truth for cv::fisheye. The image circle is the
//   lens field through that lens (its radius follows k2 and the camera's f).
// - Rays up to the lens field (half angle off the axis, above 90 degrees) fall inside the
//   image circle of radius f * theta_d(field); pixels beyond it are the dark frame. The circle
//   (radius 777.6 px default, 758.0 px strong) is cut by the top and bottom of the frame and
//   keeps its left and right arcs inside it. The engine's estimate from it, f = 2 (r - 31) / pi,
//   gives 475.4 px on the default lens (-1.0 %) and 462.9 px on the strong one (-3.6 %), with
//   the principal point within 0.3 px.
// - project() computes theta = atan2(|(x, y)|, z), so it also holds behind the image plane
//   (theta > 90 degrees), where cv::fisheye::projectPoints folds the ray back; for points in
//   front of the camera both agree.
//
// Pixels
// - Pixel coordinates follow OpenCV: (0, 0) is the centre of the top-left pixel. Every pixel
//   value is the mean over its square [x - 0.5, x + 0.5] x [y - 0.5, y + 0.5]: one sample at
//   the centre where the pixel sees one surface, n x n samples where it straddles an edge or
//   lies on a marker (anti-aliasing).
// - libapriltag puts the centre of the top-left pixel at (0.5, 0.5): a corner it reports lies
//   kDetectorPixelOffset (+0.5 in x and y) from the same point in OpenCV's convention. The
//   engine stores the detector's corners as they come, so tests compare them with
//   detectorCorners(), which adds the offset to the projected truth.
// - The light: every surface is lit alike, scaled by the scene's light (a dim floor: below 1),
//   the marker paper's white scaled again by its own factor (grey or soiled paper); the lens
//   darkens towards the rim by 1 - v (theta / field)^4, v the vignetting (0.2).
// - What the detector finds (engine settings, seeds 1 to 8, both lenses, also with noise 4,
//   blur 1.2 and JPEG 75): every marker with a decision margin above 190, corners within
//   0.75 px of detectorCorners(). The residue is physical, not a rendering error: the fisheye
//   bends a marker's straight edges, the detector fits straight lines, and the fitted corners
//   move outwards from the image centre by a few tenths of a pixel.
//
// Images are 1920 x 1080, three bytes per pixel R, G, B (the engine's record code 3), owned by
// the rig object; records and maps handed out point into them and stay valid while the rig
// lives and that camera is not rendered again (hideMarker renders again).
#ifndef SV_TESTS_SUPPORT_SYNTHETIC_RIG_H
#define SV_TESTS_SUPPORT_SYNTHETIC_RIG_H

#include <array>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "svcommon.h"

namespace svtest {

// The lens fitted to every camera of a rig.
enum class RigLens {
    Default,  // f 480 px, p -120 (close to equidistant), field 95 degrees
    Strong,   // f 480 px, p -32 (close to equisolid), field 100 degrees
};

// Nominal mount of one pair of side cameras, the front pair (0, 1) or the rear pair (4, 5),
// before the mounting error; both cameras of a pair mirror each other across the vehicle.
// Defaults give the reference rig's pairs.
struct RigSideMount {
    // Distance along the vehicle from the pair's end face (the front face for 0 and 1, the rear
    // face for 4 and 5) in to the cameras, units; negative: past that face (mirror heads on
    // arms reaching ahead of the front face). NaN: a quarter of the length from the middle.
    f64 f64SetIn = std::numeric_limits<f64>::quiet_NaN();
    f64 f64Out = 15.0;      // out from the side of the body, units
    f64 f64Height = 250.0;  // above the ground, units
    // Heading turned from straight out sideways towards the pair's end, degrees; negative
    // turns it towards the other end (a mirror camera looking back along the side).
    f64 f64TurnDeg = 35.0;
};

// Nominal mount of an end camera, the front camera (2) or the back camera (3), before the
// mounting error. Defaults give the reference rig's end cameras: on the centre line, 10 out from
// the end face, looking straight along the vehicle.
struct RigEndMount {
    f64 f64Across = 0.0;  // off the centre line, units, positive to the vehicle's right (+x)
    f64 f64Out = 10.0;    // out from the end face, units
    // Above the ground, units. NaN: the reference rig's, 180 for the front camera (250 on a
    // point-symmetric rig) and 250 for the back camera.
    f64 f64Height = std::numeric_limits<f64>::quiet_NaN();
    // Heading turned from straight along the vehicle (forwards for the front camera, backwards
    // for the back camera), degrees, positive towards the vehicle's right (+x).
    f64 f64TurnDeg = 0.0;
};

// What to build and how to render it. Defaults give the reference rig.
struct RigOptions {
    u32 u32Seed = 1;                  // mounting and placement errors, principal points, texture
    RigLens eLens = RigLens::Default;
    f64 f64VehicleWidth = 250.0;      // footprint across (x), units
    f64 f64VehicleLength = 1200.0;    // footprint along (y), units
    f64 f64MountAngleErrDeg = 1.0;    // largest mounting rotation error about each axis, degrees
    f64 f64MountPosErr = 5.0;         // largest mounting position error along each axis, units
    f64 f64MarkerPosErr = 10.0;       // largest marker placement error along x and y, units
    f64 f64MarkerYawErrDeg = 3.0;     // largest marker turn error, degrees
    // Largest mounting rotation error about each camera axis, degrees: [0] x (image right: the
    // tilt), [1] y (image down: the heading, at moderate tilts), [2] z (the optical axis: the
    // roll). NaN: f64MountAngleErrDeg.
    std::array<f64, 3> aMountAxisErrDeg{{std::numeric_limits<f64>::quiet_NaN(),
                                         std::numeric_limits<f64>::quiet_NaN(),
                                         std::numeric_limits<f64>::quiet_NaN()}};
    // Largest deviation of each camera's focal length from the lens's (480 px), percent,
    // seeded per camera (0: every camera alike). A real lens batch: up to 0.5, so that two
    // cameras lie up to 1 % apart.
    f64 f64FocalSpreadPct = 0.0;
    // Second distortion term k2 of every camera, theta_d = theta (1 + k1 theta^2 + k2 theta^4)
    // (0: the one-term model the adjustment fits). -0.003 moves the rim 18 px (default lens) or
    // 23 px (strong lens) inwards, 2.3 or 2.9 px off the best one-term fit over the field.
    f64 f64LensK2 = 0.0;
    // Principal points: the offset of every camera's from the image centre, pixels (x, y), and
    // the largest seeded deviation of each camera's from that offset along x and y.
    f64 f64PrincipalOffsetX = 11.0, f64PrincipalOffsetY = -7.0;
    f64 f64PrincipalSpreadX = 7.0, f64PrincipalSpreadY = 5.0;
    // Lens fall-off towards the rim, v of 1 - v (theta / field)^4 (0: none; 0.2 darkens the rim
    // by a fifth, a real fisheye by a half).
    f64 f64Vignetting = 0.2;
    // The scene's light: every surface's brightness scaled (1: the rig's own; a dim floor 0.5).
    f64 f64SceneLight = 1.0;
    // The marker paper's white scaled on top of the light (1: white paper, grey 234; the ink
    // stays 26): a grey or soiled paper, a marker with less contrast.
    f64 f64PaperWhite = 1.0;
    // Mounting tilt of each camera below the horizon (SV_CAMERA_ENUM_E order), degrees, before
    // the mounting error; 90 looks straight down (image x then lies across the camera's
    // heading, as at any other tilt). Tilts 20 to 90 keep every camera's view to its own two
    // markers on the default vehicle (tools/sighting_figures, group good-mount).
    std::array<f64, SV_CAMERA_COUNT> aPitchDeg{{45.0, 45.0, 40.0, 40.0, 45.0, 45.0}};
    // The side pairs' mounts: [0] the front pair (0, 1), [1] the rear pair (4, 5). Other
    // mounts than the reference's need their tilts and turns chosen so that each camera still
    // sees exactly its own two markers (tools/sighting_figures checks every rig it runs).
    std::array<RigSideMount, 2> aSideMounts{};
    // The end cameras' mounts: [0] the front camera (2), [1] the back camera (3).
    std::array<RigEndMount, 2> aEndMounts{};
    f64 f64VehicleHeight = 320.0;     // the body's roof above the ground, units
    // Where the markers lie, before their placement errors (centres): markers 0, 1, 3 and 4
    // f64EndMarkerAhead beyond the end face and f64EndMarkerOut beyond the side of their
    // corner, markers 2 and 5 f64SideMarkerOut out from the side. A car's markers lie closer to
    // its body than a bus's. Other values than the reference's need the cameras' tilts and
    // turns chosen so that each camera still sees exactly its own two markers.
    f64 f64EndMarkerAhead = 260.0;
    f64 f64EndMarkerOut = 80.0;
    f64 f64SideMarkerOut = 330.0;
    // Markers 2 and 5 (beside the middle) moved along the vehicle, units, positive forwards.
    f64 f64SideMarkerAhead = 0.0;
    // Every ring marker's turn, degrees from the vehicle's +x towards +y, before its seeded
    // error (an installer laying the markers square to the vehicle: 0). NaN: the reference
    // rig's turns, each marker's another (0, 90, 180, -90, 30, 90 for markers 0 to 5).
    f64 f64MarkerTurnDeg = std::numeric_limits<f64>::quiet_NaN();
    // A rig that is its own half turn about the vehicle's centre up to the seeded errors: the
    // front camera at the back camera's height (250), markers 3, 4 and 5
    // the half turns of 0, 1 and 2 (their turns 180 degrees from those), and each camera of the
    // half-turn pairs 0-5, 1-4, 2-3 with the principal point of the other. With small errors
    // two cameras of a pair see their markers at nearly the same pixels.
    bool bPointSymmetric = false;
    bool bDecoy = true;               // a seventh marker (id kDecoyTagId), seen by camera 2 only
    s32 s32SuperSample = 4;           // n: n x n samples on edge and marker pixels (1 = none)
    f64 f64NoiseSigma = 0.0;          // Gaussian sensor noise per channel, grey levels (0 = none)
    f64 f64BlurSigma = 0.0;           // Gaussian optical blur, pixels (0 = none)
    s32 s32JpegQuality = 0;           // 1..100: images go through a JPEG round trip; 0 = none
    bool bRender = true;              // false: truth only, every image stays empty
};

// One camera's truth.
struct RigCamera {
    s32 s32Camera = 0;                // SV_CAMERA_ENUM_E
    s32 s32Width = 0;                 // 1920
    s32 s32Height = 0;                // 1080
    f64 f64Focal = 0.0;               // f, pixels (fx = fy)
    f64 f64Cx = 0.0;                  // principal point, pixels (OpenCV convention)
    f64 f64Cy = 0.0;
    f64 f64P = 0.0;                   // lens parameter p of theta_d = theta + theta^3 / p
    f64 f64K2 = 0.0;                  // second term: theta_d = theta (1 + theta^2 / p + k2 theta^4)
    f64 f64FieldRad = 0.0;            // half field: off-axis angle of the image circle's edge
    f64 f64CircleRadius = 0.0;        // image circle radius, pixels: f * theta_d(field)
    cv::Matx33d mK;                   // [f 0 cx; 0 f cy; 0 0 1]
    cv::Vec4d vD;                     // {1 / p, k2, 0, 0}
    cv::Vec3d vRvecWorld, vTvecWorld; // rig world frame -> camera
    cv::Vec3d vRvecTag0, vTvecTag0;   // Tag0 frame (engine world) -> camera
    cv::Vec3d vCentreWorld;           // camera centre in the rig world frame
    cv::Vec3d vCentreTag0;            // camera centre in the Tag0 frame
    std::array<s32, 2> aSlotMarkers{{-1, -1}};  // marker index the camera sees in slot 0, 1

    SV_CAMERA_INTRINSIC_S intrinsic() const;      // {f, f, cx, cy, width, height}
    SV_CAMERA_EXTRINSIC_S extrinsicTag0() const;  // pose in the engine's world frame
};

// One marker lying face up on the ground.
struct RigMarker {
    s32 s32Index = 0;                 // 0..5 of the ring; -1 for the decoy
    s32 s32TagId = 0;                 // tag16h5 id (11 or 23; kDecoyTagId for the decoy)
    cv::Vec3d vOriginWorld;           // first corner, rig world frame (z = 0)
    f64 f64YawWorld = 0.0;            // direction of the first edge from world +x towards +y, rad
    f64 f64YawTag0 = 0.0;             // the same direction in the Tag0 frame, rad
    std::array<cv::Point3d, 4> aCornersWorld;  // black-square corners, detector order
    std::array<cv::Point3d, 4> aCornersTag0;   // the same in the Tag0 frame
};

// The rendered rig with its truth.
class SyntheticRig {
public:
    static constexpr s32 kWidth = 1920;
    static constexpr s32 kHeight = 1080;
    static constexpr s32 kMarkerCount = 6;
    static constexpr s32 kDecoyTagId = 7;
    static constexpr f64 kMarkerSide = 78.0;         // black square side, units
    static constexpr f64 kDetectorPixelOffset = 0.5;  // libapriltag coordinate - OpenCV coordinate
    // Shortest black-square edge of a marker the detector can find, pixels: six cells of
    // 1.3 px; below it the cells of tag16h5 cannot be told apart.
    static constexpr f64 kMinFindableEdgePx = 8.0;
    // Marker index of each camera's slot 0 and slot 1 (the engine's key table: camera 0
    // sees "Tag05" first and "Tag04" second, and so on).
    static const std::array<std::array<s32, 2>, SV_CAMERA_COUNT> kSlotMarkers;
    // The far corner marker of each side camera's side, which it sees besides its own two where
    // it sees the whole side (a short car's): 0 for camera 0, 1 for 1, 4 for 4, 3 for 5; -1 for
    // the end cameras.
    static const std::array<s32, SV_CAMERA_COUNT> kFarMarkers;

    // Builds the rig from the options and renders all six images (unless bRender is false).
    // The layout keeps every camera's view to its own two markers (and the decoy to camera 2)
    // for vehicle widths 180 to 300 and lengths 800 to 1500; cars and vans 420 to 700 long
    // keep it with their markers laid closer (RigCar; tools/sighting_figures, groups good-car
    // and good-van).
    explicit SyntheticRig(const RigOptions& options = RigOptions());

    const RigOptions& options() const { return m_options; }
    const RigCamera& camera(s32 camera) const;   // camera 0..5
    const RigMarker& marker(s32 marker) const;   // marker 0..5 of the ring
    const RigMarker* decoy() const;              // null when the options have no decoy

    f64 vehicleWidth() const { return m_options.f64VehicleWidth; }    // units
    f64 vehicleLength() const { return m_options.f64VehicleLength; }  // units
    f64 vehicleHeight() const { return m_options.f64VehicleHeight; }  // units

    // 4x4 rigid transforms between the frames (x_to = M * x_from, homogeneous).
    cv::Matx44d tag0FromWorld() const;
    cv::Matx44d worldFromTag0() const;
    cv::Matx44d alignedFromWorld() const;

    // Pixel (OpenCV convention) of a point of the rig world frame (or Tag0 frame) in a camera;
    // false when the point lies outside the lens field. The point may be hidden by the vehicle.
    bool project(s32 camera, const cv::Point3d& world, cv::Point2d* pixel) const;
    bool projectTag0(s32 camera, const cv::Point3d& tag0, cv::Point2d* pixel) const;
    // The four black-square corners of a marker (0..5, or -1 for the decoy) in a camera's
    // image, detector order, OpenCV convention; false when one lies outside the lens field.
    bool markerCorners(s32 camera, s32 marker, std::array<cv::Point2d, 4>* corners) const;
    // Whether a camera sees a marker (0..5, -1 for the decoy) whole: its four corners and its
    // centre inside the lens field, no ray to them blocked by the vehicle, not hidden.
    bool markerVisible(s32 camera, s32 marker) const;
    // Whether the detector can find a marker (0..5, -1 for the decoy) in a camera's image: seen
    // whole (markerVisible), its four corners inside the image frame and every edge of its
    // black square at least kMinFindableEdgePx long. A camera on a mirror arm looking down and
    // back along the side has the far end's marker in its lens field, but a few pixels high:
    // visible, not findable.
    bool markerFindable(s32 camera, s32 marker) const;
    // What the engine's tagPointMap should hold for a camera: slot 0's four corners then
    // slot 1's, (x, y) pairs in libapriltag's convention (OpenCV + kDetectorPixelOffset);
    // the truth, whether or not a marker is hidden.
    std::array<f64, 16> detectorCorners(s32 camera) const;

    // Image of a camera: CV_8UC3, bytes R, G, B, continuous; empty for a truth-only rig.
    const cv::Mat& image(s32 camera) const;
    // Record of a camera's image (code 3) pointing into the rig's pixels.
    SV_CALI_IMAGE_S imageRecord(s32 camera) const;
    // Records of every camera not removed, keyed by camera index.
    CameraImageMap imageMap() const;

    // Takes a marker (0..5, -1 for the decoy) out of one camera's image (camera 0..5) or, with
    // camera -1, off the ground for every camera; the affected images are rendered again. The
    // ground shows through where the marker was.
    void hideMarker(s32 marker, s32 camera = -1);
    // Leaves a camera out of imageMap(); its truth stays.
    void removeCamera(s32 camera);
    bool hasCamera(s32 camera) const;

    // Writes the images of every camera not removed as <folder>/<prefix><suffix>, suffixes
    // "_l.jpg", "_r.jpg", "_f.jpg", "_b.jpg", "_l2.jpg", "_r2.jpg"; creates the folder.
    // Returns 0, or -1 when the folder or a file cannot be written.
    s32 writeImages(const std::string& folder, const std::string& prefix, s32 quality = 95) const;

private:
    void buildCameras();
    void buildMarkers();
    void buildGroundTexture();
    void renderCameras(const std::vector<s32>& cameras);
    void renderCamera(s32 camera);  // trace into m_images[camera]
    void postProcess(s32 camera);   // blur, noise, JPEG of m_images[camera]
    bool markerHidden(s32 entry, s32 camera) const;
    bool rayBlocked(const cv::Vec3d& from, const cv::Vec3d& to) const;  // by the vehicle body

    RigOptions m_options;
    f64 m_vehicleClearance = 30.0;
    std::array<RigCamera, SV_CAMERA_COUNT> m_cameras;
    std::vector<RigMarker> m_markers;  // 0..5 of the ring, then the decoy if any
    std::vector<cv::Mat> m_bitmaps;    // 8x8 tag bitmaps per entry of m_markers, 0 black 1 white
    std::array<cv::Mat, SV_CAMERA_COUNT> m_images;
    std::array<bool, SV_CAMERA_COUNT> m_removed{};
    std::set<std::pair<s32, s32>> m_hidden;  // (entry of m_markers, camera or -1)
    cv::Mat m_groundTexture;                 // CV_32F, grey offset around 0
};

// The reference rig with its front side cameras in mirror heads on arms `ahead` units ahead of
// the front face (so ahead of the front camera, which sits 10 out from the face, when `ahead`
// is more than 10), 20 out from the body and 200 up, looking 70 degrees down and 20 back along
// the side; the side markers (2, 5) midway between the mirror heads and the rear side cameras,
// where both see them; no decoy (the mirror cameras would see it too). Each camera finds
// exactly its own two markers for `ahead` 0 to 60 (tools/sighting_figures, group good-mirror).
RigOptions RigWithMirrorArms(f64 ahead = 30.0);

// A car 180 x 450, 150 high, with its cameras low: the side cameras 95 up at a quarter of the
// length from the middle (45 degrees down, turned 35 towards their ends), the front camera 60 up
// (30 down), the back camera 100 up (45 down); its markers close to it, 150 ahead of (behind)
// the ends and 50 beyond the sides, the side markers 200 out; no decoy. Each camera finds
// exactly its own two markers, also with the end cameras set up to 40 off the centre line,
// turned by up to 5 degrees and looking 15 to 60 degrees down (tools/sighting_figures, group
// good-car).
RigOptions RigCar();

// RigCar with its end cameras set `across` off the centre line in opposite directions (the front
// one to the right, the back one to the left), turned `turnDeg` by their mounts the way that
// adds to the vehicle frame's turn (the front one towards the left, the back one towards the
// right) and looking shallowly down (15 and 20 degrees): where the end cameras look furthest
// off the vehicle frame, which runs from the back camera to the front one.
RigOptions RigCarWithEndCamerasOff(f64 across = 40.0, f64 turnDeg = 5.0);

// A short car 170 x 380, 145 high, its markers laid close round it (120 ahead of and behind
// the ends, 40 beyond the sides, the side markers 150 out) and its side cameras 90 up at a
// quarter of the length from the middle, 55 degrees down and turned only 10 degrees towards
// their ends, so that each sees the three markers of its side (the detection keeps the two of
// its slots); the front camera 60 up (30 down), the back camera 100 up (45 down); seed 5, whose
// four side cameras all find the far corner marker of their side; no decoy (tools/
// sighting_figures, group good-shortcar).
RigOptions RigShortCar();

// A short car 180 x 420, 150 high, whose markers an installer laid square to it, each side's
// three in one line 50 beyond the side (the end ones 150 ahead of and behind the ends): side
// cameras 110 up, 65 degrees down, turned 10 towards their ends, each seeing its side's three
// markers; the front camera 75 up, the back camera 110 up, both 60 degrees down; seed 41. A side
// camera that takes the far corner marker of its side for one of its own is explained exactly,
// every sighting agreeing, by that camera a marker's spacing further along its side.
RigOptions RigShortCarWithMarkersInLine();

// RigShortCar made the shortest car of the short-car figures: 160 x 360, 140 high, its side
// cameras 80 up, 50 degrees down and turned 20 towards their ends, the front camera 55 up (25
// down) and the back camera 95 up (40 down), both 40 off the centre line in opposite
// directions, the end markers 95 ahead of and behind the ends, the side markers 120 out; seed 1.
RigOptions RigShortestCar();

// The options of `base` with what real rigs have and the rig does not by default: each camera's focal length up to 0.5 %
// off the lens's (up to 1 % apart), principal points 6 and -4 px off the centre and up to 6 px
// more or less per camera, a second lens term k2 = -0.003, markers laid turned up to 40 degrees
// and up to 15 units off their places, mount errors up to 3, 3 and 2 degrees about the camera's
// x, y and z axes, vignetting 0.5, noise 1.5, blur 0.6 and JPEG 92. Errors and image effects
// larger in `base` stay. Such a rig may break its layout (a marker turned or a camera moved so
// that it leaves a view or enters another): tools/sighting_figures checks every rig it runs
// (--real-rig; docs/measurements.md, "Accuracy of a calibration").
RigOptions RigLikeReal(RigOptions base = RigOptions());

// File suffix of a camera's image ("_l.jpg" .. "_r2.jpg").
const char* RigImageSuffix(s32 camera);

// Record (code 3) of an 8-bit three-channel image, pointing into its pixels.
SV_CALI_IMAGE_S RigImageRecord(const cv::Mat& image);

// An R, G, B image as the capture saved again would give it: encoded as JPEG of the given
// quality (1..100; 0: PNG, which keeps its pixels) and decoded back to R, G, B.
cv::Mat RigImageSavedAgain(const cv::Mat& rgb, s32 quality);

// A copy of a camera's image with the square around one of its markers (the marker's corners
// in that camera, grown by half the marker on every side, so that the white ring comes along)
// pasted a second time, moved by offset pixels and cut at the image border: the same marker
// twice in one image. Empty when the camera does not see the marker's corners.
cv::Mat RigImageWithMarkerCopy(const SyntheticRig& rig, s32 camera, s32 marker, cv::Point offset);

}  // namespace svtest

#endif  // SV_TESTS_SUPPORT_SYNTHETIC_RIG_H
