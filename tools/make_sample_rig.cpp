// Writes a synthetic six-camera rig as sample images: <folder>/<prefix>_l.jpg, _r.jpg, _f.jpg,
// _b.jpg, _l2.jpg, _r2.jpg (cameras 0 to 5), and <folder>/<prefix>_truth.yml with the intrinsics,
// poses and marker corners the images were rendered from (frames as in synthetic_rig.h).
//
//   make_sample_rig <folder> [--prefix P] [--seed N] [--strong] [--noise SIGMA] [--blur SIGMA]
//                            [--quality Q]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <opencv2/core.hpp>

#include "synthetic_rig.h"

namespace {

// Prints the command line form and returns 2, the exit code main gives back for any argument it
// cannot parse.
int usage() {
    std::fprintf(stderr,
                 "usage: make_sample_rig <folder> [--prefix P] [--seed N] [--strong] "
                 "[--noise SIGMA] [--blur SIGMA] [--quality Q]\n");
    return 2;
}

// Writes the rig's ground truth through cv::FileStorage: three text notes on units and frames, the
// vehicle size, then a sequence with one map per camera and a sequence with one map per marker.
void writeTruth(const svtest::SyntheticRig& rig, const std::string& path) {
    cv::FileStorage fs(path, cv::FileStorage::WRITE);
    // When the file cannot be opened, nothing is written and the caller is not told.
    if (!fs.isOpened()) return;
    fs << "units" << "marker-model units, marker black square side 78";
    fs << "world" << "vehicle centre on the ground, x right, y forwards, z up";
    fs << "tag0" << "marker 0 model frame: origin first corner, x along first edge, z up";
    fs << "vehicle_width" << rig.vehicleWidth() << "vehicle_length" << rig.vehicleLength();
    fs << "cameras" << "[";
    // The field of view is stored in radians and converted to degrees here, and each camera's two
    // slot markers are written as an inline flow sequence ("[:").
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        const svtest::RigCamera& cam = rig.camera(c);
        fs << "{" << "camera" << c << "K" << cv::Mat(cam.mK) << "D" << cv::Mat(cam.vD)
           << "p" << cam.f64P << "field_deg" << cam.f64FieldRad * 180.0 / CV_PI
           << "rvec_world" << cv::Mat(cam.vRvecWorld) << "tvec_world" << cv::Mat(cam.vTvecWorld)
           << "rvec_tag0" << cv::Mat(cam.vRvecTag0) << "tvec_tag0" << cv::Mat(cam.vTvecTag0)
           << "centre_world" << cv::Mat(cam.vCentreWorld) << "centre_tag0" << cv::Mat(cam.vCentreTag0)
           << "slot_markers" << "[:" << cam.aSlotMarkers[0] << cam.aSlotMarkers[1] << "]" << "}";
    }
    fs << "]";
    fs << "markers" << "[";
    // Index -1 stands for the decoy, which is written first under marker -1 so that it cannot
    // clash with a real marker index 0 to kMarkerCount-1.
    for (s32 m = -1; m < svtest::SyntheticRig::kMarkerCount; ++m) {
        const svtest::RigMarker* mk = m < 0 ? rig.decoy() : &rig.marker(m);
        // A rig without a decoy returns null from decoy(), so it gets no entry.
        if (!mk) continue;
        // Each corner is one row with columns x, y and z, so every marker becomes a 4x3 double
        // matrix in the file.
        cv::Mat world(4, 3, CV_64F), tag0(4, 3, CV_64F);
        for (int k = 0; k < 4; ++k) {
            const cv::Point3d w = mk->aCornersWorld[k], t = mk->aCornersTag0[k];
            world.at<double>(k, 0) = w.x, world.at<double>(k, 1) = w.y, world.at<double>(k, 2) = w.z;
            tag0.at<double>(k, 0) = t.x, tag0.at<double>(k, 1) = t.y, tag0.at<double>(k, 2) = t.z;
        }
        fs << "{" << "marker" << m << "tag_id" << mk->s32TagId << "corners_world" << world
           << "corners_tag0" << tag0 << "}";
    }
    fs << "]";
}

}  // namespace

int main(int argc, char** argv) {
    // The folder must come first, so a first argument that starts with '-' is taken as a misplaced
    // option.
    if (argc < 2 || argv[1][0] == '-') return usage();
    const std::string folder = argv[1];
    std::string prefix = "rig";
    int quality = 95;
    svtest::RigOptions options;
    for (int i = 2; i < argc; ++i) {
        // An option that needs a value but comes last fails its test and falls through to usage,
        // as any unknown word does.
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--strong")) {
            options.eLens = svtest::RigLens::Strong;
        } else if (!std::strcmp(argv[i], "--prefix") && hasValue) {
            prefix = argv[++i];
        } else if (!std::strcmp(argv[i], "--seed") && hasValue) {
            options.u32Seed = static_cast<u32>(std::strtoul(argv[++i], nullptr, 10));
        } else if (!std::strcmp(argv[i], "--noise") && hasValue) {
            options.f64NoiseSigma = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--blur") && hasValue) {
            options.f64BlurSigma = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--quality") && hasValue) {
            quality = std::atoi(argv[++i]);
        } else {
            return usage();
        }
    }
    // The rig is built only after every option is parsed, because the options fix the whole
    // render.
    const svtest::SyntheticRig rig(options);
    // The truth is written only after the images succeed, so a failed image write produces no
    // truth file.
    if (rig.writeImages(folder, prefix, quality) != SV_SUCCESS) {
        std::fprintf(stderr, "make_sample_rig: cannot write into %s\n", folder.c_str());
        return 1;
    }
    writeTruth(rig, folder + "/" + prefix + "_truth.yml");
    std::printf("wrote %s/%s{_l,_r,_f,_b,_l2,_r2}.jpg and %s_truth.yml\n", folder.c_str(), prefix.c_str(),
                prefix.c_str());
    return 0;
}
