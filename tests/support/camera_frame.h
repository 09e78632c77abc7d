// A frame with the content of a camera image, for the image loader's benchmark and cost tools:
// smooth shading, edges and sensor noise, so that the encoders work as they do on real frames
// (a flat or pure-noise image would not). Header only.
#ifndef SV_TESTS_SUPPORT_CAMERA_FRAME_H
#define SV_TESTS_SUPPORT_CAMERA_FRAME_H

#include <opencv2/core.hpp>

namespace svtest {

// A width x height CV_8UC3 frame: a gradient across and down, a checker of 96-pixel squares
// and uniform noise of 0 to 11 grey levels (from cv::theRNG(), so a process that asks for the
// same frames in the same order gets the same pixels).
inline cv::Mat CameraLikeFrame(int width, int height) {
    cv::Mat frame(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        cv::Vec3b* row = frame.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x) {
            const bool bTile = ((x / 96) + (y / 96)) % 2 == 0;
            row[x] = cv::Vec3b(static_cast<uchar>(x * 255 / width), static_cast<uchar>(y * 255 / height),
                               static_cast<uchar>(bTile ? 200 : 50));
        }
    }
    cv::Mat noise(height, width, CV_8UC3);
    cv::randu(noise, 0, 12);
    return frame + noise;
}

}  // namespace svtest

#endif  // SV_TESTS_SUPPORT_CAMERA_FRAME_H
