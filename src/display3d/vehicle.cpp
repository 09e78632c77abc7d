// Vehicle model renderer.
#include "vehicle.h"

#include <cmath>

#include "svshaders_gen.h"

namespace {

// Rejects NaN, infinity and zero; a zero scale would make the 1/modelScale undo in setModelScale
// divide by zero.
bool usableScale(f32 f32V) { return std::isfinite(f32V) && f32V != 0.0f; }

}  // namespace

// The three buffers hold vertex positions, normals and triangle indices in that order, matching
// the pData arrays in loadModel.
Vehicle::Vehicle(s32 s32Width, s32 s32Height, const void* pModelData, s32 s32ModelLength)
    : buffers{QOpenGLBuffer(QOpenGLBuffer::VertexBuffer), QOpenGLBuffer(QOpenGLBuffer::VertexBuffer),
              QOpenGLBuffer(QOpenGLBuffer::IndexBuffer)},
      lightIntensity(0.6f, 0.6f, 0.6f),
      scaled(false),
      modelScale{1.0f, 1.0f, 1.0f},
      width(s32Width),
      height(s32Height),
      modelData(pModelData),
      modelLength(s32ModelLength),
      glReady(false) {
    // Stands in for meshes that have no material or carry the importer's default material name;
    // see drawNode.
    defaultMaterial.name.clear();
    defaultMaterial.ambient = QVector3D(1.0f, 0.0f, 0.0f);
    defaultMaterial.diffuse = QVector3D(0.9f, 0.6f, 0.2f);
    defaultMaterial.specular = QVector3D(0.2f, 0.2f, 0.2f);
    defaultMaterial.shininess = 50.0f;
    // Copied into the two shader light uniforms by setupLights.
    lightPositions.append(QVector4D(-1.5f, 1.5f, 2.5f, 1.0f));
    lightPositions.append(QVector4D(1.5f, 1.5f, 2.5f, 1.0f));
}

Vehicle::~Vehicle() {
    // The owner makes the context current before deleting the scene; the Qt GL wrappers
    // release their objects in their own destructors.
    for (QOpenGLBuffer& stBuffer : buffers) {
        stBuffer.destroy();
    }
    vertexArray.destroy();
    rootNode.clear();
    importer.reset();
}

// The order matters: setupAttributes needs both the vertex array from loadModel and a linked
// program, and setupLights writes uniforms into that program. A missing model or a failed link
// leaves the later steps with nothing to do.
void Vehicle::initialize() {
    glReady = initializeOpenGLFunctions();
    if (!glReady) {
        return;
    }
    const bool bVert =
        program.addShaderFromSourceCode(QOpenGLShader::Vertex, kShader_vehicle_vert);
    const bool bFrag =
        program.addShaderFromSourceCode(QOpenGLShader::Fragment, kShader_vehicle_frag);
    if (bVert && bFrag) {
        program.link();
    }
    loadModel();
    setupAttributes();
    setupLights();
    projectionMatrix.setToIdentity();
    projectionMatrix.perspective(58.31f, 1.0f, 0.1f, 5.0f);
}

void Vehicle::loadModel() {
    // The importer is kept after loading because getModelSize reads the model size from it later.
    importer.reset(new ModelImporter(1));
    if (!importer->load(modelData, modelLength)) {
        return;  // no model: the scene draws without a vehicle
    }
    ModelImporter::FloatArray pVertices;
    ModelImporter::FloatArray pNormals;
    ModelImporter::IndexArray pIndices;
    importer->getBufferData(&pVertices, &pNormals, &pIndices);
    if (pIndices->isEmpty()) {
        return;  // nothing to draw
    }
    // The importer keeps one normal per vertex (zero for meshes without normals), so the two
    // arrays have the same length.
    vertexArray.create();
    vertexArray.bind();
    const void* pData[3] = {pVertices->constData(), pNormals->constData(), pIndices->constData()};
    const s32 s32Bytes[3] = {static_cast<s32>(pVertices->size() * sizeof(f32)),
                             static_cast<s32>(pNormals->size() * sizeof(f32)),
                             static_cast<s32>(pIndices->size() * sizeof(u32))};
    // The vertex array is bound while the index buffer is bound, so it records the index buffer;
    // that is why render only needs to bind the vertex array before glDrawElements.
    for (s32 s32I = 0; s32I < 3; s32I++) {
        buffers[s32I].create();
        buffers[s32I].setUsagePattern(QOpenGLBuffer::StaticDraw);
        buffers[s32I].bind();
        buffers[s32I].allocate(pData[s32I], s32Bytes[s32I]);
    }
    vertexArray.release();
    // A non-null rootNode marks a loaded model; render, setModelScale and getModelSize all check
    // for it.
    rootNode = importer->getRootNode();
}

void Vehicle::setupAttributes() {
    if (!vertexArray.isCreated() || !program.isLinked()) {
        return;
    }
    vertexArray.bind();
    program.bind();
    buffers[0].bind();
    program.enableAttributeArray(0);
    // Positions and normals are both tightly packed three-float vectors, with a stride of 0 and an
    // offset of 0 in their own buffers.
    program.setAttributeBuffer(0, GL_FLOAT, 0, 3, 0);
    buffers[1].bind();
    program.enableAttributeArray(1);
    program.setAttributeBuffer(1, GL_FLOAT, 0, 3, 0);
    program.release();
    vertexArray.release();
}

void Vehicle::setupLights() {
    lightUniforms = lightPositions;
    if (!program.isLinked()) {
        return;
    }
    // The uniforms persist in the linked program, so they are set once here rather than every
    // frame.
    program.bind();
    program.setUniformValue("lightPosition1", lightUniforms[0]);
    program.setUniformValue("lightPosition2", lightUniforms[1]);
    program.setUniformValue("lightIntensity", lightIntensity);
    program.release();
}

// The size is always stored, but the viewport is only set once the GL functions are ready.
void Vehicle::resize(s32 s32Width, s32 s32Height) {
    if (glReady) {
        glViewport(0, 0, s32Width, s32Height);
    }
    width = s32Width;
    height = s32Height;
}

void Vehicle::setProjection(f32 fovy, f32 aspect, f32 zNear, f32 zFar) {
    projectionMatrix.setToIdentity();
    projectionMatrix.perspective(fovy, aspect, zNear, zFar);
}

void Vehicle::setViewMatrix(const QMatrix4x4& view) { viewMatrix = view; }

void Vehicle::setModelScale(f32 x, f32 y, f32 z) {
    if (rootNode.isNull() || !usableScale(x) || !usableScale(y) || !usableScale(z)) {
        return;
    }
    QMatrix4x4 stM;
    // The first call scales and orients the model: a vertex is turned 270 degrees about y, then 90
    // degrees about x, then scaled. Later calls only rescale.
    if (!scaled) {
        stM.scale(x, y, z);
        stM.rotate(90.0f, 1.0f, 0.0f, 0.0f);
        stM.rotate(270.0f, 0.0f, 1.0f, 0.0f);
        scaled = true;
    } else {
        // Undo the previous y and z scales and apply the new ones; x keeps its first scale.
        stM.scale(1.0f, 1.0f / modelScale[1], 1.0f / modelScale[2]);
        stM.scale(1.0f, y, z);
    }
    rootNode->transformation = stM * rootNode->transformation;
    modelScale[0] = x;
    modelScale[1] = y;
    modelScale[2] = z;
}

const f32* Vehicle::getModelSize() const {
    if (rootNode.isNull() || !importer) {
        return nullptr;
    }
    return importer->getModelSize();
}

void Vehicle::render() {
    if (!glReady || rootNode.isNull() || !program.isLinked()) {
        return;
    }
    // Depth test and back-face culling are switched on every frame because other drawing in the
    // same context may change that state.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    program.bind();
    vertexArray.bind();
    drawNode(*rootNode, QMatrix4x4());
    vertexArray.release();
    program.release();
}

// Needs the program bound; it is only called from drawNode during render.
void Vehicle::setMaterial(const ModelMaterial& stMaterial) {
    program.setUniformValue("Ka", stMaterial.ambient);
    program.setUniformValue("Kd", stMaterial.diffuse);
    program.setUniformValue("Ks", stMaterial.specular);
    program.setUniformValue("shininess", stMaterial.shininess);
}

// Walks the node tree depth-first, with each node's transformation applied under its parent's; MV,
// N and MVP are set once per node and shared by all of its meshes.
void Vehicle::drawNode(const ModelNode& stNode, const QMatrix4x4& stParent) {
    const QMatrix4x4 stWorld = stParent * stNode.transformation;
    const QMatrix4x4 stMV = viewMatrix * stWorld;
    program.setUniformValue("MV", stMV);
    program.setUniformValue("N", stMV.normalMatrix());
    program.setUniformValue("MVP", projectionMatrix * stMV);
    for (const QSharedPointer<ModelMesh>& pstMesh : stNode.meshes) {
        if (pstMesh->indexCount == 0) {
            continue;
        }
        if (pstMesh->material.isNull() || pstMesh->material->name == kModelDefaultMaterialName) {
            setMaterial(defaultMaterial);
        } else {
            setMaterial(*pstMesh->material);
        }
        // indexOffset counts indices, so it is scaled to a byte offset into the bound index
        // buffer: an offset of 300 becomes byte 1200.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(pstMesh->indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(static_cast<uintptr_t>(pstMesh->indexOffset) *
                                                     sizeof(u32)));
    }
    for (const ModelNode& stChild : stNode.nodes) {
        drawNode(stChild, stWorld);
    }
}
