// COLLADA model importer: converts Assimp's scene into the renderer's shared arrays.
#include "modelimporter.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <fstream>
#include <limits>

// The same name is also given to the records that materialAt creates for indices it cannot
// resolve.
const char* const kModelDefaultMaterialName = "DefaultMaterial";

namespace {

// Post-processing of every load: tangents, shared vertices, triangles only, smooth normals
// where the document has none, and meshes split by primitive type (0x804B).
const unsigned int kImportFlags = aiProcess_CalcTangentSpace | aiProcess_JoinIdenticalVertices |
                                  aiProcess_Triangulate | aiProcess_GenSmoothNormals |
                                  aiProcess_SortByPType;

// Makes a fresh record on each call, so meshes that fall back to the default never share one
// material object.
QSharedPointer<ModelMaterial> makeDefaultMaterial() {
    QSharedPointer<ModelMaterial> pstMaterial(new ModelMaterial);
    pstMaterial->name = kModelDefaultMaterialName;
    return pstMaterial;
}

// Reads one colour property; key, type and index come from a single AI_MATKEY_* macro, which
// expands to all three. A missing property gives black, and the alpha is dropped.
QVector3D readColour(const aiMaterial* pstMaterial, const char* ps8Key, unsigned int u32Type,
                     unsigned int u32Index) {
    aiColor4D stColour(0.0f, 0.0f, 0.0f, 0.0f);
    if (aiGetMaterialColor(pstMaterial, ps8Key, u32Type, u32Index, &stColour) != AI_SUCCESS) {
        return QVector3D(0.0f, 0.0f, 0.0f);
    }
    return QVector3D(stColour.r, stColour.g, stColour.b);
}

}  // namespace

// All shared arrays exist from the start, so getBufferData hands out non-null pointers even before
// any load.
ModelImporter::ModelImporter(s32 s32ComputeSize)
    : modelSize{0.0f, 0.0f, 0.0f},
      vertices(new QVector<f32>),
      normals(new QVector<f32>),
      indices(new QVector<u32>),
      tangents(new QVector<f32>),
      bitangents(new QVector<f32>),
      computeSize(s32ComputeSize) {}

// Materials are read before meshes so that each mesh can look up its material, and meshes are read
// before nodes so that nodes can look up meshes by index. A false return after the material step
// still leaves the materials, and possibly meshes, appended.
bool ModelImporter::load(const void* pData, int s32Length) {
    if (pData == nullptr || s32Length <= 0) {
        return false;
    }
    try {
        // The Assimp scene belongs to the importer object and is released with it on return.
        Assimp::Importer stImporter;
        // "dae" is the format hint Assimp uses to pick a reader for data that has no file name.
        const aiScene* pstScene = stImporter.ReadFileFromMemory(
            pData, static_cast<size_t>(s32Length), kImportFlags, "dae");
        if (pstScene == nullptr) {
            return false;
        }
        for (unsigned int u32I = 0; u32I < pstScene->mNumMaterials; u32I++) {
            materials.append(processMaterial(pstScene->mMaterials[u32I]));
        }
        // A document that has materials but no meshes counts as a failure.
        if (pstScene->mNumMeshes == 0) {
            return false;
        }
        for (unsigned int u32I = 0; u32I < pstScene->mNumMeshes; u32I++) {
            meshes.append(processMesh(pstScene->mMeshes[u32I]));
        }
        if (pstScene->mRootNode == nullptr) {
            return false;
        }
        QSharedPointer<ModelNode> pstRoot(new ModelNode);
        processNode(pstScene, pstScene->mRootNode, pstRoot.data());
        // rootNode is replaced only after the whole tree is built, so a throw inside processNode
        // leaves the previous tree in place.
        rootNode = pstRoot;
        // The extent is measured only once the tree exists, because it depends on the node
        // transformations.
        if (computeSize != 0) {
            computeModelSize();
        }
        return true;
    } catch (const std::exception&) {
        // Assimp reports parse errors by a null scene; what still throws is allocation.
        return false;
    }
}

// Copies shared pointers, not data, so callers see what a later load appends.
void ModelImporter::getBufferData(FloatArray* pVertices, FloatArray* pNormals,
                                  IndexArray* pIndices) const {
    if (pVertices != nullptr) {
        *pVertices = vertices;
    }
    if (pNormals != nullptr) {
        *pNormals = normals;
    }
    if (pIndices != nullptr) {
        *pIndices = indices;
    }
}

// The UV pointer refers to a member and stays valid only while the importer lives.
void ModelImporter::getTextureData(QVector<QVector<f32>>** ppTextureUV, FloatArray* pTangents,
                                   FloatArray* pBitangents) {
    if (ppTextureUV != nullptr) {
        *ppTextureUV = &textureUV;
    }
    if (pTangents != nullptr) {
        *pTangents = tangents;
    }
    if (pBitangents != nullptr) {
        *pBitangents = bitangents;
    }
}

// Only Gouraud and Phong materials get colours. Any other or missing shading model leaves the
// colours at their defaults and replaces even a name the document gave.
QSharedPointer<ModelMaterial> ModelImporter::processMaterial(const aiMaterial* pstMaterial) {
    QSharedPointer<ModelMaterial> pstResult(new ModelMaterial);
    aiString stName;
    if (aiGetMaterialString(pstMaterial, AI_MATKEY_NAME, &stName) == AI_SUCCESS &&
        stName.length > 0) {
        pstResult->name = std::string(stName.C_Str());
    }
    int s32Shading = 0;
    const bool bHasShading =
        aiGetMaterialInteger(pstMaterial, AI_MATKEY_SHADING_MODEL, &s32Shading) == AI_SUCCESS;
    if (bHasShading && (s32Shading == aiShadingMode_Gouraud || s32Shading == aiShadingMode_Phong)) {
        const QVector3D stAmbient = readColour(pstMaterial, AI_MATKEY_COLOR_AMBIENT);
        pstResult->diffuse = readColour(pstMaterial, AI_MATKEY_COLOR_DIFFUSE);
        pstResult->specular = readColour(pstMaterial, AI_MATKEY_COLOR_SPECULAR);
        float f32Shininess = 0.0f;
        if (aiGetMaterialFloat(pstMaterial, AI_MATKEY_SHININESS, &f32Shininess) != AI_SUCCESS) {
            f32Shininess = 0.0f;
        }
        pstResult->ambient = stAmbient * 0.2f;
        // A shininess that is absent or 0 becomes 30; a document value of 12 stays 12.
        pstResult->shininess = (f32Shininess == 0.0f) ? 30.0f : f32Shininess;
    } else {
        pstResult->name = kModelDefaultMaterialName;
    }
    return pstResult;
}

QSharedPointer<ModelMesh> ModelImporter::processMesh(const aiMesh* pstMesh) {
    QSharedPointer<ModelMesh> pstResult(new ModelMesh);
    pstResult->name = std::string(pstMesh->mName.C_Str());
    // Example: if earlier meshes left 6 indices and 4 vertices, this mesh starts at index 6, and
    // its face index 0 is stored as 4, because all meshes share one vertex array.
    pstResult->indexOffset = static_cast<u32>(indices->size());
    const u32 u32Base = static_cast<u32>(vertices->size() / 3);

    for (unsigned int u32V = 0; u32V < pstMesh->mNumVertices; u32V++) {
        const aiVector3D& stP = pstMesh->mVertices[u32V];
        vertices->append(stP.x);
        vertices->append(stP.y);
        vertices->append(stP.z);
    }
    // One normal per vertex, so that the normal array stays aligned with the vertex array:
    // a mesh without normals (lines and points get none) contributes zero normals.
    const bool bHasNormals = pstMesh->HasNormals();
    for (unsigned int u32V = 0; u32V < pstMesh->mNumVertices; u32V++) {
        const aiVector3D stN = bHasNormals ? pstMesh->mNormals[u32V] : aiVector3D(0.0f, 0.0f, 0.0f);
        normals->append(stN.x);
        normals->append(stN.y);
        normals->append(stN.z);
    }

    // Counts channels from 0 up to the first absent one, so a channel after a gap is not read.
    s32 s32Channels = 0;
    while (s32Channels < AI_MAX_NUMBER_OF_TEXTURECOORDS &&
           pstMesh->HasTextureCoords(static_cast<unsigned int>(s32Channels))) {
        s32Channels++;
    }
    if (s32Channels > 0) {
        // These lists only grow, so a mesh with fewer channels keeps the channels that earlier
        // meshes filled.
        if (textureUV.size() < s32Channels) {
            textureUV.resize(s32Channels);
        }
        if (uvComponents.size() < s32Channels) {
            uvComponents.resize(s32Channels);
        }
        for (s32 s32C = 0; s32C < s32Channels; s32C++) {
            const u32 u32Components = pstMesh->mNumUVComponents[s32C];
            // For each channel, the component count of the last mesh that has the channel is the
            // one kept.
            uvComponents[s32C] = u32Components;
            QVector<f32>& stChannel = textureUV[s32C];
            for (unsigned int u32V = 0; u32V < pstMesh->mNumVertices; u32V++) {
                const aiVector3D& stUV = pstMesh->mTextureCoords[s32C][u32V];
                stChannel.append(stUV.x);
                // x is always stored, y from 2 components on and z from 3, so a 2-component
                // channel appends 2 floats per vertex.
                if (u32Components > 1) {
                    stChannel.append(stUV.y);
                }
                if (u32Components > 2) {
                    stChannel.append(stUV.z);
                }
            }
        }
    }

    if (pstMesh->HasTangentsAndBitangents()) {
        for (unsigned int u32V = 0; u32V < pstMesh->mNumVertices; u32V++) {
            const aiVector3D& stT = pstMesh->mTangents[u32V];
            const aiVector3D& stB = pstMesh->mBitangents[u32V];
            tangents->append(stT.x);
            tangents->append(stT.y);
            tangents->append(stT.z);
            bitangents->append(stB.x);
            bitangents->append(stB.y);
            bitangents->append(stB.z);
        }
    }

    // Faces with other than three indices are skipped; after triangulation, these are points and
    // lines.
    for (unsigned int u32F = 0; u32F < pstMesh->mNumFaces; u32F++) {
        const aiFace& stFace = pstMesh->mFaces[u32F];
        if (stFace.mNumIndices != 3) {
            continue;  // points and lines arrive as meshes of their own; they draw nothing
        }
        for (unsigned int u32K = 0; u32K < 3; u32K++) {
            indices->append(u32Base + stFace.mIndices[u32K]);
        }
    }
    // Example: with 6 indices before and 2 triangles added, the offset is 6 and the count is 6.
    pstResult->indexCount = static_cast<u32>(indices->size()) - pstResult->indexOffset;

    // Materials were filled earlier in load, so this index refers to the same document's list.
    pstResult->material = materialAt(materials, static_cast<s32>(pstMesh->mMaterialIndex));
    return pstResult;
}

// A null entry in the list also falls back to a new default record.
QSharedPointer<ModelMaterial> ModelImporter::materialAt(
    const QVector<QSharedPointer<ModelMaterial>>& list, s32 s32Index) {
    // An index outside the document's materials gets a default material rather than a read
    // past the list.
    if (s32Index >= 0 && s32Index < list.size() && !list[s32Index].isNull()) {
        return list[s32Index];
    }
    return makeDefaultMaterial();
}

// pstScene is not read here; meshes are taken from the meshes list already built.
void ModelImporter::processNode(const aiScene* pstScene, const aiNode* pstSource,
                                ModelNode* pstNode) {
    pstNode->name = std::string(pstSource->mName.C_Str());
    const aiMatrix4x4& stM = pstSource->mTransformation;
    // Both aiMatrix4x4 and this constructor are row by row: the same matrix, not its transpose.
    pstNode->transformation = QMatrix4x4(stM.a1, stM.a2, stM.a3, stM.a4, stM.b1, stM.b2, stM.b3,
                                         stM.b4, stM.c1, stM.c2, stM.c3, stM.c4, stM.d1, stM.d2,
                                         stM.d3, stM.d4);
    for (unsigned int u32I = 0; u32I < pstSource->mNumMeshes; u32I++) {
        const unsigned int u32Mesh = pstSource->mMeshes[u32I];
        // Mesh indices outside the built list are skipped rather than read.
        if (u32Mesh < static_cast<unsigned int>(meshes.size())) {
            pstNode->meshes.append(meshes[static_cast<s32>(u32Mesh)]);
        }
    }
    // Children are sized first so that each is filled in place. The pointer into nodes stays valid
    // because this vector is not resized again while a child is processed.
    pstNode->nodes.resize(static_cast<s32>(pstSource->mNumChildren));
    for (unsigned int u32I = 0; u32I < pstSource->mNumChildren; u32I++) {
        processNode(pstScene, pstSource->mChildren[u32I], &pstNode->nodes[static_cast<s32>(u32I)]);
    }
}

// Bounds start at +inf and -inf so that the first vertex sets both; bVisited tells whether any
// vertex was seen.
void ModelImporter::computeModelSize() {
    const f32 f32Inf = std::numeric_limits<f32>::infinity();
    QVector3D stMin(f32Inf, f32Inf, f32Inf);
    QVector3D stMax(-f32Inf, -f32Inf, -f32Inf);
    bool bVisited = false;
    if (!rootNode.isNull()) {
        accumulateBounds(*rootNode, QMatrix4x4(), &stMin, &stMax, &bVisited);
    }
    if (!bVisited) {
        // Without a single vertex the extent is zero rather than infinite.
        modelSize[0] = modelSize[1] = modelSize[2] = 0.0f;
        return;
    }
    // Extent per axis in the root frame: for example, x from -1 to 3 gives 4.
    modelSize[0] = stMax.x() - stMin.x();
    modelSize[1] = stMax.y() - stMin.y();
    modelSize[2] = stMax.z() - stMin.z();
}

// Walks the tree depth first, carrying the product of transformations from the root, and widens
// the box with each vertex that a triangle of a reachable mesh refers to. A mesh used by two nodes
// counts under both transformations, and vertices that no triangle uses are not counted.
void ModelImporter::accumulateBounds(const ModelNode& stNode, const QMatrix4x4& stParent,
                                     QVector3D* pstMin, QVector3D* pstMax,
                                     bool* pbVisited) const {
    // Parent times local maps this node's coordinates into the root frame. For example, a vertex
    // (1, 0, 0) under a child translated by (0, 0, 5) lands at (1, 0, 5).
    const QMatrix4x4 stM = stParent * stNode.transformation;
    const QVector<f32>& stVertices = *vertices;
    const QVector<u32>& stIndices = *indices;
    for (const QSharedPointer<ModelMesh>& pstMesh : stNode.meshes) {
        // The range is also cut at the end of the index array, so a count that runs past it reads
        // nothing beyond it.
        const u32 u32End = pstMesh->indexOffset + pstMesh->indexCount;
        for (u32 u32E = pstMesh->indexOffset; u32E < u32End && u32E < static_cast<u32>(stIndices.size());
             u32E++) {
            const s32 s32V = static_cast<s32>(stIndices[static_cast<s32>(u32E)]) * 3;
            // A vertex number whose position would lie outside the vertex array, or that turns
            // negative once cast to s32, is skipped.
            if (s32V < 0 || s32V + 2 >= stVertices.size()) {
                continue;
            }
            const f32 f32X = stVertices[s32V];
            const f32 f32Y = stVertices[s32V + 1];
            const f32 f32Z = stVertices[s32V + 2];
            // Transformed as a point (w = 1); the bottom row of the matrix plays no part.
            for (s32 s32Axis = 0; s32Axis < 3; s32Axis++) {
                // QMatrix4x4's operator() takes row, then column, so this is row s32Axis dotted
                // with (x, y, z, 1).
                const f32 f32P = stM(s32Axis, 0) * f32X + stM(s32Axis, 1) * f32Y +
                                 stM(s32Axis, 2) * f32Z + stM(s32Axis, 3);
                if (f32P < (*pstMin)[s32Axis]) {
                    (*pstMin)[s32Axis] = f32P;
                }
                if (f32P > (*pstMax)[s32Axis]) {
                    (*pstMax)[s32Axis] = f32P;
                }
            }
            *pbVisited = true;
        }
    }
    for (const ModelNode& stChild : stNode.nodes) {
        accumulateBounds(stChild, stM, pstMin, pstMax, pbVisited);
    }
}

// Tries s32Levels + 1 candidates: with "a/b.dae" and 2, it checks a/b.dae, ../a/b.dae and
// ../../a/b.dae. A negative s32Levels tries nothing. A file counts as found when it opens for
// reading.
std::string findFileUpwards(const std::string& path, s32 s32Levels) {
    std::string stCandidate = path;
    for (s32 s32I = 0; s32I <= s32Levels; s32I++) {
        std::ifstream stFile(stCandidate, std::ios::binary);
        if (stFile.good()) {
            return stCandidate;
        }
        stCandidate = "../" + stCandidate;
    }
    return std::string();
}
