// Flat calibrator functions over the one global calibrator.
//
// Every call chain from the main window ends in a Qt slot, where an escaping exception would
// end the program. So each function here is a boundary: OpenCV and standard-library
// exceptions are caught and turned into the system's codes. A calibration run (start, init,
// recalibration) reports CALI_ERR_OPTIMIZE_FAILED_E (-2) for them, every other function -1;
// an allocation failure is CALI_ERR_MALLOC_FAILED_E (-3) wherever it happens.
#include "svcalibrator.h"

#include <exception>
#include <new>
#include <string>
#include <vector>

#include <glog/logging.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "svmcalibratewithSixChnba.h"
#include "svstagedfiles.h"

SV_Calibrator* g_pstCalibrator = nullptr;

namespace {

// Runs body() and maps an escaping exception to a status code: -3 for an allocation
// failure, otherCode for anything else.
template <typename Body>
s32 Guarded(s32 otherCode, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return CALI_ERR_MALLOC_FAILED_E;
    } catch (...) {
        return otherCode;
    }
}

// Owns the records SV_CalibrateStart loads, so that they are released on every way out.
class LoadedImages {
public:
    LoadedImages() = default;
    LoadedImages(const LoadedImages&) = delete;
    LoadedImages& operator=(const LoadedImages&) = delete;
    ~LoadedImages() {
        for (auto& entry : images) SV_FreeImage(&entry.second);
    }
    CameraImageMap images;
};

// Which camera set was supplied: 3 for six images; for exactly three, 2 without the front
// camera, 1 without the back camera, 0 with both; 0 for every other count.
s32 ChooseCaliMethod(const CameraImageMap& images) {
    if (images.size() == 6) return 3;
    if (images.size() == 3) {
        if (images.count(SV_ENUM_CAMERA_FRONT) == 0) return 2;
        if (images.count(SV_ENUM_CAMERA_BACK) == 0) return 1;
    }
    return 0;
}

// Why a staged file of the export was refused ("<file>: <reason>"), as its own ERROR line
// before the one that says nothing was saved; nothing when the refusal came before staging
// (the values of the result, logged where they were refused).
void LogStageError(const ISV_StagedFiles& files) {
    if (!files.strError().empty()) LOG(ERROR) << "SV_CalibrateSaveResult: " << files.strError();
}

}  // namespace

s32 SV_CalibrateStart(const CameraFileMap* files, const s32* s32CaliVersion, s32 s32VehicleWidth,
                      s32 s32VehicleLength) {
    if (files == nullptr || s32CaliVersion == nullptr || files->empty()) return SV_FAILURE;
    return Guarded(CALI_ERR_OPTIMIZE_FAILED_E, [&]() -> s32 {
        LoadedImages loaded;
        for (const auto& entry : *files) {
            SV_CALI_IMAGE_S image;
            if (SV_LoadImageFile(&entry.second, &image) == SV_SUCCESS) {
                loaded.images[entry.first] = image;  // a file that fails is skipped silently
            }
        }
        const s32 calimethod = ChooseCaliMethod(loaded.images);
        // The calibrator copies the pixels; the loaded buffers go when `loaded` does.
        return SV_CalibrateInit(&loaded.images, &calimethod, s32CaliVersion, s32VehicleWidth,
                                s32VehicleLength);
    });
}

s32 SV_CalibrateInit(const CameraImageMap* images, const s32* calimethod,
                     const s32* s32CaliVersion, s32 s32VehicleWidth, s32 s32VehicleLength) {
    if (images == nullptr || calimethod == nullptr || s32CaliVersion == nullptr) {
        return SV_FAILURE;
    }
    return Guarded(CALI_ERR_OPTIMIZE_FAILED_E, [&]() -> s32 {
        SV_Calibrator* calibrator = new (std::nothrow) SV_Calibrator(calimethod, s32CaliVersion);
        if (calibrator == nullptr) return CALI_ERR_MALLOC_FAILED_E;  // the old one stays
        SV_CalibrateDeinit();
        g_pstCalibrator = calibrator;
        // The calibrator stays whatever the run returns: the camera views of a failed
        // calibration remain available.
        return calibrator->CalibrateFromImages(images, s32VehicleWidth, s32VehicleLength);
    });
}

s32 SV_CalibrateReCalibrate(s32 s32VehicleWidth, s32 s32VehicleLength) {
    if (g_pstCalibrator == nullptr) return SV_FAILURE;
    return Guarded(CALI_ERR_OPTIMIZE_FAILED_E, [&]() -> s32 {
        return g_pstCalibrator->ReCalibrate(s32VehicleWidth, s32VehicleLength);
    });
}

s32 SV_CalibrateGetResultView(SV_CALI_IMAGE_S* image, SV_RECT_S* vehicleRect) {
    if (g_pstCalibrator == nullptr || image == nullptr || vehicleRect == nullptr) {
        return SV_FAILURE;
    }
    return Guarded(SV_FAILURE, [&]() -> s32 {
        return g_pstCalibrator->GetResultView(image, vehicleRect);
    });
}

s32 SV_CalibrateGetCameraImage(const s32* s32CamId, SV_CALI_IMAGE_S* image) {
    if (g_pstCalibrator == nullptr || s32CamId == nullptr || image == nullptr) return SV_FAILURE;
    return Guarded(SV_FAILURE, [&]() -> s32 {
        return g_pstCalibrator->GetCameraImage(s32CamId, image);
    });
}

s32 SV_CalibrateSetTagPoint(const s32* s32CamId, const s32* s32Index, const f64 point[2],
                            SV_CALI_IMAGE_S* image) {
    if (g_pstCalibrator == nullptr || s32CamId == nullptr || s32Index == nullptr ||
        point == nullptr || image == nullptr) {
        return SV_FAILURE;
    }
    return Guarded(SV_FAILURE, [&]() -> s32 {
        return g_pstCalibrator->SetTagPoint(s32CamId, s32Index, point, image);
    });
}

s32 SV_CalibrateGetMagnifier(const s32* s32CamId, const s32 pixel[2], SV_CALI_IMAGE_S* image) {
    if (g_pstCalibrator == nullptr || s32CamId == nullptr || pixel == nullptr ||
        image == nullptr) {
        return SV_FAILURE;
    }
    return Guarded(SV_FAILURE, [&]() -> s32 {
        return g_pstCalibrator->GetMagnifier(s32CamId, pixel, image);
    });
}

s32 SV_CalibrateAdjustInner(const s32* s32CamId, const f64* zoom, const f64* dx, const f64* dy,
                            SV_CALI_IMAGE_S* image) {
    if (g_pstCalibrator == nullptr || s32CamId == nullptr || zoom == nullptr || dx == nullptr ||
        dy == nullptr || image == nullptr) {
        return SV_FAILURE;
    }
    return Guarded(SV_FAILURE, [&]() -> s32 {
        return g_pstCalibrator->AdjustInner(s32CamId, zoom, dx, dy, image);
    });
}

s32 SV_CalibrateSetVehicleOffset(const s32* s32LengthStep, const s32* s32WidthStep,
                                 const s32 shift[2]) {
    if (g_pstCalibrator == nullptr || s32LengthStep == nullptr || s32WidthStep == nullptr ||
        shift == nullptr) {
        return SV_FAILURE;
    }
    return Guarded(SV_FAILURE, [&]() -> s32 {
        return g_pstCalibrator->SetVehicleOffset(s32LengthStep, s32WidthStep, shift);
    });
}

s32 SV_CalibrateRotateVehicle(f32 f32Angle) {
    if (g_pstCalibrator == nullptr) return SV_FAILURE;
    return Guarded(SV_FAILURE, [&]() -> s32 { return g_pstCalibrator->RotateVehicle(f32Angle); });
}

s32 SV_CalibrateSaveResult(const std::string* paramFile, const std::string* imageFolder) {
    if (g_pstCalibrator == nullptr || paramFile == nullptr || imageFolder == nullptr) {
        return SV_FAILURE;
    }
    return Guarded(SV_FAILURE, [&]() -> s32 {
        // Every file of the export is staged beside its target first - the parameter file,
        // then each camera image - and only then are they all put in place: a refused export
        // (no calibration, a result the parameter file cannot hold, an image that does not
        // encode, a folder that is missing, a full disk) replaces nothing. What is staged and
        // not committed goes with `files`.
        ISV_StagedFiles files;
        const s32 s32Ret = g_pstCalibrator->SaveResult(paramFile, &files);
        if (s32Ret < 0) {
            LogStageError(files);
            LOG(ERROR) << "SV_CalibrateSaveResult: " << *paramFile << " cannot be written; nothing saved";
            return s32Ret;
        }
        for (s32 s32CamId = 0; !imageFolder->empty() && s32CamId < SV_CAMERA_COUNT; s32CamId++) {
            const auto source = g_pstCalibrator->srcMat.find(s32CamId);
            if (source == g_pstCalibrator->srcMat.end()) continue;
            // Source images are R, G, B; OpenCV's encoder takes B, G, R.
            cv::Mat bgr;
            cv::cvtColor(source->second, bgr, cv::COLOR_RGB2BGR);
            // Inside an export folder each camera image is named by its suffix alone.
            const std::string& name = CameraImageSuffixes[s32CamId];
            const std::string path = *imageFolder + "/" + name;
            std::vector<uchar> encoded;
            if (!cv::imencode(name.substr(name.rfind('.')), bgr, encoded) ||
                !files.bStage(path.c_str(), encoded.data(), encoded.size())) {
                LogStageError(files);
                LOG(ERROR) << "SV_CalibrateSaveResult: " << path
                           << " cannot be written; nothing saved";
                return SV_FAILURE;
            }
        }
        // A rename that fails here (after every check above passed) leaves the files renamed
        // before it in place.
        if (!files.bCommit()) {
            LogStageError(files);
            LOG(ERROR) << "SV_CalibrateSaveResult: the export could not replace the files of "
                       << *paramFile << " and " << *imageFolder;
            return SV_FAILURE;
        }
        return SV_SUCCESS;
    });
}

s32 SV_CalibrateGetSourceImage(const s32* s32CamId, SV_CALI_IMAGE_S* image) {
    if (g_pstCalibrator == nullptr || s32CamId == nullptr || image == nullptr) return SV_FAILURE;
    return Guarded(SV_FAILURE, [&]() -> s32 {
        return g_pstCalibrator->GetSourceImage(s32CamId, image);
    });
}

s32 SV_CalibrateGetImageSize(const s32* s32CamId, s32 size[2]) {
    if (g_pstCalibrator == nullptr || s32CamId == nullptr || size == nullptr) return SV_FAILURE;
    return Guarded(SV_FAILURE, [&]() -> s32 {
        SV_CALI_IMAGE_S image = {};
        if (g_pstCalibrator->GetSourceImage(s32CamId, &image) != SV_SUCCESS) return SV_FAILURE;
        size[0] = image.s32Width;
        size[1] = image.s32Height;
        return SV_SUCCESS;
    });
}

s32 SV_CalibrateGetCameraParams(std::vector<SV_CAMERA_PARAM_S>* params) {
    if (g_pstCalibrator == nullptr || params == nullptr) return SV_FAILURE;
    return Guarded(SV_FAILURE, [&]() -> s32 { return g_pstCalibrator->GetCameraParams(params); });
}

void SV_CalibrateDeinit() {
    if (g_pstCalibrator == nullptr) return;
    delete g_pstCalibrator;  // the destructor releases the core and every image with it
    g_pstCalibrator = nullptr;
}
