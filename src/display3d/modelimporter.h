// COLLADA model importer of the 3D view.
//
// Turns a COLLADA document held in memory into what the vehicle renderer uploads and draws:
// one shared array each of vertex positions, normals and triangle indices for all meshes
// together, one record per mesh (its range of the index array and its material), one record
// per material, and the document's node tree with one transformation per node.
//
// Conventions:
// - Positions and extents are in the document's model units, in the frame of the document's
//   root node (Assimp applies the document's up axis and unit to the root transformation).
// - Indices count vertices (vertex number, not float position) in the shared vertex array;
//   the normal array holds one normal per vertex of that array, in the same order.
// - Node transformations are relative to the parent node and map child coordinates into
//   parent coordinates (column vectors, as QMatrix4x4 uses them).
// - Failures are reported by load() returning false only; nothing is logged.
#ifndef SV_DISPLAY3D_MODELIMPORTER_H
#define SV_DISPLAY3D_MODELIMPORTER_H

#include <QMatrix4x4>
#include <QSharedPointer>
#include <QVector3D>
#include <QVector>

#include <string>

#include "svcommon.h"

struct aiMaterial;
struct aiMesh;
struct aiNode;
struct aiScene;

// Name given to materials whose shading model is neither Gouraud nor Phong; the renderer
// draws meshes with such a material in its own default colours.
extern const char* const kModelDefaultMaterialName;  // "DefaultMaterial"

// Surface colours of one material (RGB, 0..1).
struct ModelMaterial {
    std::string name;
    QVector3D ambient;   // the document's ambient colour times 0.2
    QVector3D diffuse;
    QVector3D specular;
    f32 shininess = 0.0f;  // specular exponent; 30 where the document gives 0
};

// One mesh: a range of the importer's index array and its material.
struct ModelMesh {
    std::string name;
    u32 indexCount = 0;   // entries of the index array that belong to the mesh
    u32 indexOffset = 0;  // position of the mesh's first entry in the index array
    QSharedPointer<ModelMaterial> material;
};

// One node of the document's tree. A new node has an empty name, the identity
// transformation and no meshes or children.
struct ModelNode {
    std::string name;
    QMatrix4x4 transformation;  // relative to the parent
    QVector<QSharedPointer<ModelMesh>> meshes;
    QVector<ModelNode> nodes;  // children in document order
};

class ModelImporter {
public:
    typedef QSharedPointer<QVector<f32>> FloatArray;
    typedef QSharedPointer<QVector<u32>> IndexArray;

    // s32ComputeSize non-zero measures the model's extent at the end of every load.
    explicit ModelImporter(s32 s32ComputeSize);

    // Imports a COLLADA document of s32Length bytes from memory. True when meshes and a node
    // tree were built. Arrays are not cleared first: a second load appends.
    bool load(const void* pData, int s32Length);

    // Pointers to the shared position (x, y, z per vertex), normal (x, y, z per vertex, (0, 0, 0)
    // for a mesh without normals) and index arrays (not copies); a null out-pointer is skipped.
    void getBufferData(FloatArray* pVertices, FloatArray* pNormals, IndexArray* pIndices) const;
    // Likewise for the UV channels, tangents and bitangents; unlike the normals these hold
    // entries only for the meshes that have them, so they need not line up with the vertices.
    void getTextureData(QVector<QVector<f32>>** ppTextureUV, FloatArray* pTangents,
                        FloatArray* pBitangents);

    // Extent of the model along x, y, z in model units after a load with size computation;
    // (0, 0, 0) before and when no vertex was visited.
    const f32* getModelSize() const { return modelSize; }
    QSharedPointer<ModelNode> getRootNode() const { return rootNode; }
    const QVector<QSharedPointer<ModelMesh>>& getMeshes() const { return meshes; }
    const QVector<QSharedPointer<ModelMaterial>>& getMaterials() const { return materials; }
    // Components per vertex (1..3) of each UV channel.
    const QVector<u32>& getUvComponents() const { return uvComponents; }

    // The material at s32Index of the list, or a new "DefaultMaterial" record when the index
    // lies outside it.
    static QSharedPointer<ModelMaterial> materialAt(
        const QVector<QSharedPointer<ModelMaterial>>& list, s32 s32Index);

private:
    QSharedPointer<ModelMaterial> processMaterial(const aiMaterial* pstMaterial);
    QSharedPointer<ModelMesh> processMesh(const aiMesh* pstMesh);
    void processNode(const aiScene* pstScene, const aiNode* pstSource, ModelNode* pstNode);
    void computeModelSize();
    void accumulateBounds(const ModelNode& stNode, const QMatrix4x4& stParent,
                          QVector3D* pstMin, QVector3D* pstMax, bool* pbVisited) const;

    f32 modelSize[3];
    FloatArray vertices;
    FloatArray normals;
    IndexArray indices;
    QVector<QVector<f32>> textureUV;
    FloatArray tangents;
    FloatArray bitangents;
    QVector<u32> uvComponents;
    QVector<QSharedPointer<ModelMaterial>> materials;
    QVector<QSharedPointer<ModelMesh>> meshes;
    QSharedPointer<ModelNode> rootNode;
    s32 computeSize;
};

// The first of path, "../" + path, "../../" + path, ... (at most s32Levels prefixes) that
// names an existing file, else an empty string.
std::string findFileUpwards(const std::string& path, s32 s32Levels);

#endif  // SV_DISPLAY3D_MODELIMPORTER_H
