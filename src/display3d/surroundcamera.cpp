// Surround surface renderer.
#include "surroundcamera.h"

#include <algorithm>

#include "surroundsurface.h"
#include "svshaders_gen.h"

namespace norvale {
namespace sv_avm {

namespace {
// The surface is made of the four direction cameras.
const size_t kSurfaceCameras = 4;
}  // namespace

Camera::Camera(s32 s32Mode, const PictureList* pImages, const s32* ps32VehicleSize,
               const std::vector<SV_CAMERA_PARAM_S>* pCameraParams)
    : images(pImages),
      mode(s32Mode),
      initialized(false),
      vehicleSize(ps32VehicleSize),
      cameraParams(pCameraParams),
      glReady(false) {}

Camera::~Camera() {
    // The owner makes the context current before deleting the scene.
    if (glReady) {
        releaseMeshes();
        deleteTextures();
    }
    images = nullptr;
    vehicleSize = nullptr;
    cameraParams = nullptr;
}

void Camera::initialize() {
    if (!glReady) {
        glReady = initializeOpenGLFunctions();
        if (!glReady) {
            return;  // no 3.3 core context: the surface stays empty
        }
    }
    if (!initialized) {
        const bool bVert = program.addShaderFromSourceCode(QOpenGLShader::Vertex,
                                                           kShader_surface_vert);
        const bool bFrag = program.addShaderFromSourceCode(QOpenGLShader::Fragment,
                                                           kShader_surface_frag);
        if (bVert && bFrag) {
            program.link();
        }
        initialized = true;
    }
    rebuildMeshes();
    if (images != nullptr) {
        uploadPictures();
    }
}

void Camera::resize(s32 s32Width, s32 s32Height) {
    (void)s32Width;
    (void)s32Height;
}

void Camera::setProjection(f32 fovy, f32 aspect, f32 zNear, f32 zFar) {
    projectionMatrix.setToIdentity();
    projectionMatrix.perspective(fovy, aspect, zNear, zFar);
}

void Camera::setViewMatrix(const QMatrix4x4& view) { modelView = view * modelMatrix; }

void Camera::update(s32 s32Mode, const PictureList* pImages, const s32* ps32VehicleSize,
                    const std::vector<SV_CAMERA_PARAM_S>* pCameraParams) {
    mode = s32Mode;
    images = pImages;
    vehicleSize = ps32VehicleSize;
    cameraParams = pCameraParams;
    if (!glReady) {
        return;
    }
    rebuildMeshes();
    if (images != nullptr) {
        uploadPictures();
    }
}

s32 Camera::refreshTextures() {
    if (glReady && images != nullptr) {
        uploadPictures();
    }
    return 0;
}

void Camera::releaseMeshes() {
    if (!glReady) {
        return;
    }
    if (!vertexArrays.empty()) {
        glDeleteVertexArrays(static_cast<GLsizei>(vertexArrays.size()), vertexArrays.data());
    }
    if (!vertexBuffers.empty()) {
        glDeleteBuffers(static_cast<GLsizei>(vertexBuffers.size()), vertexBuffers.data());
    }
    vertexArrays.clear();
    vertexBuffers.clear();
}

void Camera::rebuildMeshes() {
    releaseMeshes();
    bowlCounts.clear();
    flatCounts.clear();
    if (vehicleSize == nullptr || cameraParams == nullptr) {
        return;
    }
    std::vector<SurroundSurface::Mesh> stBowl;
    std::vector<SurroundSurface::Mesh> stFlat;
    SurroundSurface::generate(*cameraParams, vehicleSize, SurroundSurface::defaultParams(),
                              &stBowl, &bowlCounts, &stFlat, &flatCounts);
    const std::vector<SurroundSurface::Mesh>* pMeshes = nullptr;
    if (mode == 0) {
        pMeshes = &stFlat;
    } else if (mode == 1) {
        pMeshes = &stBowl;
    }
    if (pMeshes == nullptr) {
        return;
    }
    const size_t szCount = std::min(kSurfaceCameras, pMeshes->size());
    vertexArrays.resize(szCount);
    vertexBuffers.resize(szCount);
    if (szCount == 0) {
        return;
    }
    glGenVertexArrays(static_cast<GLsizei>(szCount), vertexArrays.data());
    glGenBuffers(static_cast<GLsizei>(szCount), vertexBuffers.data());
    for (size_t szI = 0; szI < szCount; szI++) {
        const SurroundSurface::Mesh& stMesh = (*pMeshes)[szI];
        glBindVertexArray(vertexArrays[szI]);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffers[szI]);
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(stMesh.size() * sizeof(SurfaceVertex)),
                     stMesh.empty() ? nullptr : stMesh.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(SurfaceVertex),
                              reinterpret_cast<const void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(SurfaceVertex),
                              reinterpret_cast<const void*>(3 * sizeof(f32)));
        glBindVertexArray(0);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void Camera::deleteTextures() {
    if (!textures.empty()) {
        glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
    }
    textures.clear();
}

void Camera::uploadPictures() {
    // The previous pictures' textures go first: every update would otherwise keep four
    // full-size textures alive.
    deleteTextures();
    imageRecords.clear();
    for (cv::Mat* pPicture : *images) {
        if (imageRecords.size() == kSurfaceCameras) {
            break;
        }
        SV_CALI_IMAGE_S stRecord = {};
        if (pPicture != nullptr && !pPicture->empty() && pPicture->type() == CV_8UC3 &&
            pPicture->isContinuous()) {
            stRecord.pu8Data = pPicture->data;
            stRecord.s32Width = pPicture->cols;
            stRecord.s32Height = pPicture->rows;
        }
        stRecord.s32Channel = 3;
        imageRecords.push_back(stRecord);
    }
    if (imageRecords.empty()) {
        return;
    }
    textures.resize(imageRecords.size());
    glGenTextures(static_cast<GLsizei>(textures.size()), textures.data());
    // Rows of the pictures are packed RGB: no padding to four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (size_t szI = 0; szI < textures.size(); szI++) {
        const SV_CALI_IMAGE_S& stRecord = imageRecords[szI];
        glBindTexture(GL_TEXTURE_2D, textures[szI]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        if (stRecord.pu8Data != nullptr) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, stRecord.s32Width, stRecord.s32Height, 0,
                         GL_RGB, GL_UNSIGNED_BYTE, stRecord.pu8Data);
            glGenerateMipmap(GL_TEXTURE_2D);
        }
        if (program.isLinked()) {
            program.bind();
            program.setUniformValue("myTexture", 0);
            program.release();
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Camera::render() {
    if (!glReady || !program.isLinked() || (mode != 0 && mode != 1)) {
        return;
    }
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_DEPTH_TEST);
    program.bind();
    glActiveTexture(GL_TEXTURE0);
    program.setUniformValue("mv", modelView);
    program.setUniformValue("projection", projectionMatrix);
    const std::vector<s32>& stCounts = (mode == 0) ? flatCounts : bowlCounts;
    // Never past the shorter of the meshes, the textures and the counts.
    const size_t szDraw = std::min({vertexArrays.size(), textures.size(), stCounts.size()});
    auto draw = [&](size_t szI) {
        if (szI >= szDraw || stCounts[szI] <= 0) {
            return;
        }
        glBindTexture(GL_TEXTURE_2D, textures[szI]);
        glBindVertexArray(vertexArrays[szI]);
        glDrawArrays(GL_TRIANGLES, 0, stCounts[szI]);
        glBindVertexArray(0);
    };
    // The front and back pictures fade into the side pictures at the corners: where both
    // see the ground the result is front/back * w + side * (1 - w). Drawing the sides first
    // and the front and back over them with alpha w would fade the corners to black where
    // no side picture lies beneath (a side camera that does not reach the vehicle's end).
    // So the front and back go first, opaque, with w kept in the destination alpha, and the
    // sides go beneath them: side * (1 - a_dst) + dst * a_dst.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);  // alpha 0: no front or back picture yet
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    draw(SV_ENUM_CAMERA_FRONT);
    draw(SV_ENUM_CAMERA_BACK);
    glBlendFuncSeparate(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, GL_ZERO, GL_ONE);
    draw(SV_ENUM_CAMERA_LEFT);
    draw(SV_ENUM_CAMERA_RIGHT);
    glBindTexture(GL_TEXTURE_2D, 0);
    program.release();
    // Back to the scene's blending, and an opaque frame.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

}  // namespace sv_avm
}  // namespace norvale
