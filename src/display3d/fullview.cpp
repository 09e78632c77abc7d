// Scene container of the 3D view.
#include "fullview.h"

#include <algorithm>

namespace {

// Inclusive bounds that clampVehicleSize applies to the width and to the length.
const s32 kMinVehicleSide = 20;
const s32 kMaxVehicleSide = 1000;

}  // namespace

// Clamps in place, so the caller's array changes. For example, {10, 5000} becomes {20, 1000},
// while {150, 400} stays as it is.
s32 clampVehicleSize(s32 size[2]) {
    if (size == nullptr) {
        return -1;
    }
    for (s32 s32I = 0; s32I < 2; s32I++) {
        size[s32I] = std::min(std::max(size[s32I], kMinVehicleSide), kMaxVehicleSide);
    }
    return 0;
}

namespace norvale {
namespace sv_avm {

// The order matters. The size is clamped before the surface is built from it, and the model scale
// is applied only after the vehicle has loaded and measured its model. A null ps32VehicleSize
// keeps the default {100, 300}.
FullView::FullView(ViewController* pController, s32 s32Mode, s32 s32Width, s32 s32Height,
                   const s32 ps32VehicleSize[2],
                   const std::vector<SV_CAMERA_PARAM_S>* pCameraParams,
                   const PictureList* pImages, const void* pModelData, s32 s32ModelLength)
    : controller(pController),
      images(pImages),
      width(s32Width),
      height(s32Height),
      camera(nullptr),
      vehicle(nullptr),
      mode(s32Mode),
      vehicleSize{100, 300},
      cameraParams(pCameraParams) {
    if (ps32VehicleSize != nullptr) {
        vehicleSize[0] = ps32VehicleSize[0];
        vehicleSize[1] = ps32VehicleSize[1];
    }
    clampVehicleSize(vehicleSize);
    // Blending and culling are set here only when the 3.3 core functions resolve; the surface and
    // the vehicle are created either way.
    if (initializeOpenGLFunctions()) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_CULL_FACE);
    }
    // The surface reads the container's own, clamped size.
    camera = new Camera(mode, images, vehicleSize, cameraParams);
    camera->initialize();
    vehicle = new Vehicle(width, height, pModelData, s32ModelLength);
    vehicle->initialize();
    applyModelScale();
}

// Both parts are owned here. Deleting the surface releases its GL objects, so the context must be
// current.
FullView::~FullView() {
    images = nullptr;
    controller = nullptr;
    delete camera;
    delete vehicle;
}

// True only when the list has at least four entries and each of the first four is a non-null,
// non-empty picture; entries after the fourth are not checked.
bool FullView::hasFourPictures() const {
    if (images == nullptr || images->size() < 4) {
        return false;
    }
    for (size_t szI = 0; szI < 4; szI++) {
        const cv::Mat* pPicture = (*images)[szI];
        if (pPicture == nullptr || pPicture->empty()) {
            return false;
        }
    }
    return true;
}

void FullView::render(s32 view) {
    if (controller == nullptr) {
        return;
    }
    // Only modes 0 and 1 take the viewport from the stored size; other modes draw into whatever
    // viewport is current.
    if (mode == 0 || mode == 1) {
        glViewport(0, 0, width, height);
    }
    // Blending is set again every frame, so the vehicle is drawn with alpha blending whatever
    // earlier drawing left behind.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const QMatrix4x4 stView = controller->viewMatrix(mode, view);
    const ProjectionParams stP = controller->projection(mode);
    // The export views (6..9) show the vehicle alone.
    if (hasFourPictures() && view <= 4) {
        camera->setProjection(stP.fovy, stP.aspect, stP.zNear, stP.zFar);
        camera->setViewMatrix(stView);
        camera->render();
    }
    if (vehicle != nullptr) {
        // The vehicle gets the same projection and view matrix as the surface, so both are drawn
        // in one frame of reference.
        vehicle->setProjection(stP.fovy, stP.aspect, stP.zNear, stP.zFar);
        vehicle->setViewMatrix(stView);
        vehicle->render();
    }
}

// Each argument is optional on its own. The size, new or kept, is clamped again and the model
// scale is recomputed, because modelScale depends on it.
void FullView::update(const PictureList* pImages, const s32* ps32VehicleSize,
                      const std::vector<SV_CAMERA_PARAM_S>* pCameraParams) {
    if (pImages != nullptr) {
        images = pImages;
    }
    if (ps32VehicleSize != nullptr) {
        vehicleSize[0] = ps32VehicleSize[0];
        vehicleSize[1] = ps32VehicleSize[1];
    }
    // Clamped before the mesh generator sees it: a size of 0 or below divides by zero there.
    clampVehicleSize(vehicleSize);
    if (pCameraParams != nullptr && !pCameraParams->empty()) {
        cameraParams = pCameraParams;
    }
    if (controller != nullptr) {
        controller->setVehicleSize(ps32VehicleSize);
    }
    camera->update(mode, pImages, vehicleSize, cameraParams);
    applyModelScale();
}

void FullView::resize(s32 s32Width, s32 s32Height) {
    width = s32Width;
    height = s32Height;
}

// Frees only the surface's vertex arrays and buffers; its textures stay until the surface is
// deleted.
void FullView::cleanupGL() { camera->releaseMeshes(); }

void FullView::rotate(s32 dx, s32 dy) {
    if (controller != nullptr) {
        controller->rotate(static_cast<f32>(dx), static_cast<f32>(dy));
    }
}

void FullView::zoom(f32 amount) {
    if (controller != nullptr) {
        controller->zoom(amount);
    }
}

// Keys outside 0..kKeyCount-1 are ignored. Only the low byte is kept, so a state of 0x1FF is
// stored as 0xFF.
void FullView::setKeyState(s32 key, s32 state) {
    if (controller != nullptr && key >= 0 && key < ViewController::kKeyCount) {
        controller->keyStates[key] = static_cast<u8>(state & 0xFF);
    }
}

s32 FullView::keyState(s32 key) const {
    if (controller == nullptr) {
        return 0;
    }
    // Qt::Key_Control maps to entry 0, the slot that setKeyState uses for Ctrl.
    if (key == Qt::Key_Control) {
        return controller->keyStates[0];
    }
    if (key >= 1 && key <= 1022) {
        return controller->keyStates[key];
    }
    return 0;
}

// Example: a size of {200, 400} gives f = 1/400. A model 2 wide (x) and 4 long (z) then gets x =
// 2*400/400/4 = 0.5 and y = z = 2*200/400/2 = 0.5, so the longer vehicle side spans 2 units.
std::array<f32, 3> FullView::modelScale() {
    // Clamps the member in place, which is why this method is not const.
    clampVehicleSize(vehicleSize);
    std::array<f32, 3> stScale{{0.0f, 0.0f, 0.0f}};
    if (mode != 0 && mode != 1) {
        return stScale;
    }
    const f32* pf32Size = (vehicle != nullptr) ? vehicle->getModelSize() : nullptr;
    // Written as !(s > 0) so that a NaN extent is rejected along with zero and negative ones.
    if (pf32Size == nullptr || !(pf32Size[0] > 0.0f) || !(pf32Size[2] > 0.0f)) {
        return stScale;  // no model, or a flat one: nothing to fit
    }
    const f32 f32W = static_cast<f32>(vehicleSize[0]);
    const f32 f32L = static_cast<f32>(vehicleSize[1]);
    const f32 f32F = 1.0f / std::max(f32W, f32L);
    stScale[0] = 2.0f * f32L * f32F / pf32Size[2];
    stScale[1] = 2.0f * f32W * f32F / pf32Size[0];
    stScale[2] = stScale[1];
    return stScale;
}

void FullView::applyModelScale() {
    const std::array<f32, 3> stScale = modelScale();
    if (vehicle != nullptr) {
        vehicle->setModelScale(stScale[0], stScale[1], stScale[2]);  // ignores zero scales
    }
}

}  // namespace sv_avm
}  // namespace norvale
