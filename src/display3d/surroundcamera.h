// Surround surface renderer: the four camera pictures drawn on the surround surface.
//
// One mesh per camera (left, right, front, back) from SurroundSurface, kept in a vertex array
// (attribute 0 position, attribute 1 (u, v, weight), 24-byte stride); one texture per camera
// picture; the weights are drawn as alpha so that, with blending on and the cameras drawn in
// index order, the front and back pictures fade into the side pictures at the corners.
//
// Frames: positions are in the display frame of surroundsurface.h; the model matrix is the
// identity, so the view matrix maps the display frame straight into eye space.
// Pictures: cv::Mat, 8-bit, 3 channels in R, G, B order, camera order 0..3, not owned.
// Every operation that touches GL needs the scene's context current.
#ifndef SV_DISPLAY3D_SURROUNDCAMERA_H
#define SV_DISPLAY3D_SURROUNDCAMERA_H

#include <QMatrix4x4>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>

#include <opencv2/core.hpp>
#include <vector>

#include "scenebase.h"
#include "svcommon.h"
#include "svmparam.h"

namespace norvale {
namespace sv_avm {

// The camera pictures handed to a scene: pointers in camera order 0..3.
typedef std::vector<cv::Mat*> PictureList;

class Camera : public QOpenGLFunctions_3_3_Core, public SceneBase {
public:
    // mode 0 draws the flat ground meshes, 1 the bowl meshes, anything else nothing. The
    // pointers are kept, not owned; no GL work here.
    Camera(s32 mode, const PictureList* images, const s32* vehicleSize,
           const std::vector<SV_CAMERA_PARAM_S>* cameraParams);
    virtual ~Camera();

    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // First call: GL functions and shaders. Every call: rebuilds the meshes and, when
    // pictures are set, replaces the textures.
    void initialize() override;
    // The surface does not depend on the viewport.
    void resize(s32 width, s32 height) override;
    // Draws the four textured meshes (back faces culled, no depth test).
    void render() override;

    // Perspective projection: fovy in degrees, aspect width / height, near and far planes.
    void setProjection(f32 fovy, f32 aspect, f32 zNear, f32 zFar);
    // View matrix of the frame (display frame -> eye space).
    void setViewMatrix(const QMatrix4x4& view);
    // New mode, pictures, size and calibrations: rebuilds the meshes; with pictures set the
    // textures are replaced (a null picture list keeps the current textures).
    void update(s32 mode, const PictureList* images, const s32* vehicleSize,
                const std::vector<SV_CAMERA_PARAM_S>* cameraParams);
    // Uploads the current pictures again (when set); returns 0.
    s32 refreshTextures();
    // Deletes the vertex arrays and their buffers.
    void releaseMeshes();

    // State for inspection.
    bool isInitialized() const { return initialized; }
    const std::vector<GLuint>& getTextures() const { return textures; }
    const std::vector<GLuint>& getVertexArrays() const { return vertexArrays; }
    const std::vector<s32>& getBowlCounts() const { return bowlCounts; }
    const std::vector<s32>& getFlatCounts() const { return flatCounts; }
    const std::vector<SV_CALI_IMAGE_S>& getImageRecords() const { return imageRecords; }
    bool isProgramLinked() const { return program.isLinked(); }

private:
    void rebuildMeshes();
    void uploadPictures();
    void deleteTextures();

    const PictureList* images;
    s32 mode;
    bool initialized;
    QOpenGLShaderProgram program;
    std::vector<GLuint> vertexArrays;
    std::vector<GLuint> vertexBuffers;  // one per vertex array, deleted with it
    std::vector<s32> bowlCounts;
    std::vector<s32> flatCounts;
    QMatrix4x4 modelMatrix;
    QMatrix4x4 modelView;
    QMatrix4x4 projectionMatrix;
    std::vector<GLuint> textures;
    std::vector<SV_CALI_IMAGE_S> imageRecords;
    const s32* vehicleSize;
    const std::vector<SV_CAMERA_PARAM_S>* cameraParams;
    bool glReady;  // OpenGL functions resolved
};

}  // namespace sv_avm
}  // namespace norvale

#endif  // SV_DISPLAY3D_SURROUNDCAMERA_H
