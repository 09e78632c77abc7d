// The compiled-in resource collection: every path the form and the window use resolves, the
// pictures are of the kind their users expect, and the vehicle model is a COLLADA document
// that Assimp reads the way the 3D view asks for it.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QString>

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "apptest.h"

namespace {

// Every resource path written in the form (icons, pixmaps, style-sheet urls) is in the
// collection: the form and resources.qrc cannot drift apart unnoticed.
TEST(Resources, EveryPathOfTheFormResolves) {
    apptest::application();
    QFile form(QStringLiteral(SV_SOURCE_DIR "/src/app/mainwindow.ui"));
    ASSERT_TRUE(form.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(form.readAll());
    const QRegularExpression pathPattern(":/[^<>\")]+");
    QStringList paths;
    for (auto it = pathPattern.globalMatch(text); it.hasNext();) {
        const QString path = it.next().captured(0);
        if (!paths.contains(path)) paths << path;
    }
    EXPECT_GE(paths.size(), 9);
    EXPECT_TRUE(paths.contains(":/切图/切图/bg.png"));
    EXPECT_TRUE(paths.contains(":/icon/combox.ico"));
    for (const QString& path : paths) {
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
    }
}

TEST(Resources, PicturesHaveTheirSizesAndTransparency) {
    apptest::application();
    struct Picture {
        const char* path;
        int width, height;  // 0: any size
        bool transparentCorner;
    };
    const Picture pictures[] = {
        // Vehicles seen from above, front at the top, laid over the bird's-eye image.
        {":/icon/bus.png", 313, 997, true},
        {":/icon/truck.png", 256, 1215, true},
        {":/icon/car.png", 231, 586, true},
        {":/icon/TagManual.png", 333, 160, false},
        {":/icon/rotate_left.png", 0, 0, true},
        {":/icon/rotate_right.png", 0, 0, true},
        {":/icon/combox.ico", 0, 0, true},
        {":/icon/tarnwick.ico", 0, 0, true},
        {":/切图/切图/bg.png", 0, 0, false},
        {":/切图/切图/icon_point_up_select.png", 100, 100, true},
        {":/切图/切图/icon_point_down_select.png", 100, 100, true},
        {":/切图/切图/icon_point_left_select.png", 100, 100, true},
        {":/切图/切图/icon_point_right_select.png", 100, 100, true},
        {":/切图/切图/icon_mangnify.png", 60, 60, true},
        {":/切图/切图/icon_shrink.png", 60, 60, true},
    };
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.path);
        const QImage image(QString::fromUtf8(picture.path));
        ASSERT_FALSE(image.isNull());
        if (picture.width > 0) {
            EXPECT_EQ(image.size(), QSize(picture.width, picture.height));
        }
        if (picture.transparentCorner) {
            EXPECT_TRUE(image.hasAlphaChannel());
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        }
    }
    // The vehicles' middles are opaque.
    for (const char* path : {":/icon/bus.png", ":/icon/truck.png", ":/icon/car.png"}) {
        const QImage image(path);
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).alpha(), 255) << path;
    }
}

// Bounds of the meshes under a node, in the root's frame.
void accumulate(const aiScene* scene, const aiNode* node, const aiMatrix4x4& parent,
                const char* materialName, aiVector3D* lo, aiVector3D* hi) {
    const aiMatrix4x4 m = parent * node->mTransformation;
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const aiMesh* mesh = scene->mMeshes[node->mMeshes[i]];
        aiString name;
        scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, name);
        if (materialName != nullptr && std::string(name.C_Str()) != materialName) continue;
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const aiVector3D p = m * mesh->mVertices[v];
            lo->x = std::min(lo->x, p.x), lo->y = std::min(lo->y, p.y), lo->z = std::min(lo->z, p.z);
            hi->x = std::max(hi->x, p.x), hi->y = std::max(hi->y, p.y), hi->z = std::max(hi->z, p.z);
        }
    }
    for (unsigned c = 0; c < node->mNumChildren; ++c) {
        accumulate(scene, node->mChildren[c], m, materialName, lo, hi);
    }
}

TEST(Resources, VehicleModelIsABusThatAssimpReads) {
    apptest::application();
    QFile file(":/icon/BUS.dae");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("<?xml"));

    // The 3D view's import: CalcTangentSpace | JoinIdenticalVertices | Triangulate |
    // GenSmoothNormals | SortByPType, format hint "dae".
    Assimp::Importer importer;
    const aiScene* scene =
        importer.ReadFileFromMemory(bytes.constData(), bytes.size(), 0x804B, "dae");
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_NE(scene->mRootNode, nullptr);
    ASSERT_GE(scene->mNumMeshes, 5u);

    int phong = 0, other = 0;
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        int shading = -1;
        scene->mMaterials[i]->Get(AI_MATKEY_SHADING_MODEL, shading);
        if (shading == aiShadingMode_Phong) {
            ++phong;
            aiColor3D diffuse(-1, -1, -1);
            EXPECT_EQ(scene->mMaterials[i]->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse), AI_SUCCESS);
            EXPECT_GE(diffuse.r, 0.0f);
        } else if (shading != aiShadingMode_Gouraud) {
            ++other;  // drawn with the 3D view's default material
        }
    }
    EXPECT_GE(phong, 3);
    EXPECT_GE(other, 1);

    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        const aiMesh* mesh = scene->mMeshes[i];
        EXPECT_TRUE(mesh->HasNormals()) << i;
        ASSERT_GT(mesh->mNumFaces, 0u) << i;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) EXPECT_EQ(mesh->mFaces[f].mNumIndices, 3u);
    }

    // A bus: length along z, width along x, height along y, standing on y = 0, front (the
    // lamps) towards +z.
    aiVector3D lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    accumulate(scene, scene->mRootNode, aiMatrix4x4(), nullptr, &lo, &hi);
    const aiVector3D size = hi - lo;
    EXPECT_GT(size.z, 3 * size.x);
    EXPECT_GT(size.y, size.x);
    EXPECT_NEAR(lo.y, 0.0f, 1e-4f);
    aiVector3D lampLo(FLT_MAX, FLT_MAX, FLT_MAX), lampHi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    accumulate(scene, scene->mRootNode, aiMatrix4x4(), "lamp", &lampLo, &lampHi);
    EXPECT_GT(lampLo.z, hi.z - 0.5f);
}

}  // namespace
