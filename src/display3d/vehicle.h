// Vehicle model renderer: the COLLADA vehicle lit by two point lights.
//
// The model's document bytes are imported by ModelImporter into shared position, normal and
// index arrays, uploaded once, and drawn node by node with per-node transforms and per-mesh
// materials. setModelScale places the model in the display frame of the surround surface:
// the placement S * Rx(90 deg) * Ry(270 deg) takes a Y-up model whose length runs along its
// z axis (front towards +z) and width along x to length along display -x (front at -x), width
// along display y and height along display z, scaled by S.
// Lights are in eye space. Every operation that touches GL needs the scene's context current.
#ifndef SV_DISPLAY3D_VEHICLE_H
#define SV_DISPLAY3D_VEHICLE_H

#include <QList>
#include <QMatrix4x4>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QSharedPointer>
#include <QVector3D>
#include <QVector4D>

#include <memory>

#include "modelimporter.h"
#include "scenebase.h"
#include "svcommon.h"

class Vehicle : public QOpenGLFunctions_3_3_Core, public SceneBase {
public:
    // Viewport size in device pixels; the model document (not owned, read during initialize).
    Vehicle(s32 width, s32 height, const void* modelData, s32 modelLength);
    virtual ~Vehicle();

    Vehicle(const Vehicle&) = delete;
    Vehicle& operator=(const Vehicle&) = delete;

    // Shaders, model import and upload, vertex attributes, lights, a default projection.
    void initialize() override;
    // Sets the viewport and stores the size.
    void resize(s32 width, s32 height) override;
    // Draws the node tree (depth test LESS, back faces culled); nothing without a model.
    void render() override;

    // Perspective projection: fovy in degrees, aspect width / height, near and far planes.
    void setProjection(f32 fovy, f32 aspect, f32 zNear, f32 zFar);
    // View matrix of the frame (display frame -> eye space).
    void setViewMatrix(const QMatrix4x4& view);
    // Places the model (see the top of this header). The first call sets the placement with
    // scale (x, y, z); later calls change only the y and z scales. Ignored without a model
    // or for a zero or non-finite scale.
    void setModelScale(f32 x, f32 y, f32 z);

    // Extent of the loaded model along its x, y, z in model units; null without a model.
    const f32* getModelSize() const;
    bool hasModel() const { return !rootNode.isNull(); }
    QSharedPointer<ModelNode> getRootNode() const { return rootNode; }
    const ModelMaterial& getDefaultMaterial() const { return defaultMaterial; }
    bool isProgramLinked() const { return program.isLinked(); }

private:
    void loadModel();
    void setupAttributes();
    void setupLights();
    void drawNode(const ModelNode& stNode, const QMatrix4x4& stParent);
    void setMaterial(const ModelMaterial& stMaterial);

    QOpenGLShaderProgram program;
    QOpenGLVertexArrayObject vertexArray;
    QOpenGLBuffer buffers[3];  // positions, normals, indices
    QSharedPointer<ModelNode> rootNode;
    QMatrix4x4 projectionMatrix;
    QMatrix4x4 viewMatrix;
    QList<QVector4D> lightUniforms;
    QVector3D lightIntensity;
    ModelMaterial defaultMaterial;
    std::unique_ptr<ModelImporter> importer;
    QList<QVector4D> lightPositions;
    bool scaled;
    f32 modelScale[3];
    s32 width;
    s32 height;
    const void* modelData;
    s32 modelLength;
    bool glReady;
};

#endif  // SV_DISPLAY3D_VEHICLE_H
