// Collada importer on small documents written by the test: shared arrays and offsets,
// triangulation, primitive sorting, materials, node transforms and bounds.
#include "modelimporter.h"

#include "collada_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using colladafx::Effect;
using colladafx::Geometry;
using colladafx::Node;
using colladafx::collada;

// A unit square in the z = 0 plane as one quadrilateral face.
Geometry quad(const std::string& id, const std::string& material = "") {
    Geometry g;
    g.id = id;
    g.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    g.primitive = "polylist";
    g.vcount = {4};
    g.indices = {0, 1, 2, 3};
    g.count = 1;
    g.material = material;
    return g;
}

// Two triangles over three shared corners, both facing +z (the second is the first repeated,
// so shared vertices keep identical normals and stay shared).
Geometry doubleTriangle(const std::string& id, const std::vector<float>& positions) {
    Geometry g;
    g.id = id;
    g.positions = positions;
    g.primitive = "triangles";
    g.indices = {0, 1, 2, 0, 1, 2};
    g.count = 2;
    return g;
}

// Two line segments over three points: Assimp gives such a mesh no normals and no triangles.
Geometry polyline(const std::string& id, const std::vector<float>& positions) {
    Geometry g;
    g.id = id;
    g.positions = positions;
    g.primitive = "lines";
    g.indices = {0, 1, 1, 2};
    g.count = 2;
    return g;
}

struct Loaded {
    ModelImporter importer{1};
    bool ok = false;
    ModelImporter::FloatArray vertices, normals;
    ModelImporter::IndexArray indices;
};

void load(Loaded* l, const std::string& doc) {
    l->ok = l->importer.load(doc.data(), static_cast<int>(doc.size()));
    l->importer.getBufferData(&l->vertices, &l->normals, &l->indices);
}

const ModelMesh* meshNamed(const ModelImporter& imp, const std::string& name) {
    for (const auto& m : imp.getMeshes()) {
        if (m->name == name) return m.data();
    }
    return nullptr;
}

// ---- tests -----------------------------------------------------------------------------

TEST(ModelImporterLoad, RejectsNullEmptyAndMalformedInput) {
    ModelImporter imp(1);
    const char doc[] = "<COLLADA/>";
    EXPECT_FALSE(imp.load(nullptr, 10));
    EXPECT_FALSE(imp.load(doc, 0));
    EXPECT_TRUE(imp.getRootNode().isNull());
    const std::string garbage = "this is not a model";
    EXPECT_FALSE(imp.load(garbage.data(), static_cast<int>(garbage.size())));
    EXPECT_TRUE(imp.getRootNode().isNull());
    EXPECT_EQ(imp.getModelSize()[0], 0.0f);
}

TEST(ModelImporterLoad, MeshesShareOneArraySetWithOffsets) {
    Loaded l;
    load(&l, collada({}, {quad("A"), doubleTriangle("B", {0, 0, 5, 1, 0, 5, 0, 1, 5})},
                     {Node{"root", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", {"A", "B"}, {}}}));
    ASSERT_TRUE(l.ok);
    const ModelMesh* a = meshNamed(l.importer, "A");
    const ModelMesh* b = meshNamed(l.importer, "B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // 4 + 3 vertices, x y z each; the quadrilateral arrives as two triangles.
    ASSERT_EQ(l.vertices->size(), 21);
    EXPECT_EQ(l.normals->size(), 21);  // smooth normals generated for every vertex
    ASSERT_EQ(l.indices->size(), 12);
    EXPECT_EQ(a->indexOffset, 0u);
    EXPECT_EQ(a->indexCount, 6u);
    EXPECT_EQ(b->indexOffset, 6u);
    EXPECT_EQ(b->indexCount, 6u);
    // Indices are vertex numbers in the shared array: the second mesh's start after the
    // first mesh's four vertices and address its own z = 5 corners.
    for (u32 e = a->indexOffset; e < a->indexOffset + a->indexCount; e++) {
        EXPECT_LT((*l.indices)[e], 4u);
    }
    for (u32 e = b->indexOffset; e < b->indexOffset + b->indexCount; e++) {
        const u32 v = (*l.indices)[e];
        EXPECT_GE(v, 4u);
        EXPECT_LT(v, 7u);
        EXPECT_FLOAT_EQ((*l.vertices)[v * 3 + 2], 5.0f);
    }
    // A quad's two triangles use all four corners.
    std::vector<bool> used(4, false);
    for (u32 e = 0; e < 6; e++) used[(*l.indices)[e]] = true;
    EXPECT_EQ(std::count(used.begin(), used.end(), true), 4);
}

TEST(ModelImporterLoad, LinesContributeVerticesButNoIndices) {
    const Geometry lines = polyline("L", {0, 0, 0, 3, 0, 0, 3, 2, 0});
    Loaded l;
    load(&l, collada({}, {lines}, {Node{"root", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", {"L"}, {}}}));
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.importer.getMeshes().size(), 1);
    EXPECT_EQ(l.importer.getMeshes()[0]->indexCount, 0u);
    EXPECT_GT(l.vertices->size(), 0);
    EXPECT_EQ(l.indices->size(), 0);
    // No triangle corner was visited: the extent is zero, not infinite.
    for (int axis = 0; axis < 3; axis++) EXPECT_EQ(l.importer.getModelSize()[axis], 0.0f);
}

// A mesh without normals (lines) ahead of triangle meshes: every vertex keeps its own normal,
// the face normal for the triangles' corners and zero for the lines' vertices.
TEST(ModelImporterLoad, NormalsStayAlignedWithVerticesAfterALineMesh) {
    const Geometry lines = polyline("L", {0, 7, 0, 3, 7, 0, 3, 9, 0});
    // Facing +z at z = 5, and facing +x in the x = 0 plane.
    const Geometry up = doubleTriangle("Up", {0, 0, 5, 1, 0, 5, 0, 1, 5});
    const Geometry side = doubleTriangle("Side", {0, 0, 0, 0, 1, 0, 0, 0, 1});
    Loaded l;
    load(&l, collada({}, {lines, up, side},
                     {Node{"root", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", {"L", "Up", "Side"}, {}}}));
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.importer.getMeshes().size(), 3);
    ASSERT_EQ(l.vertices->size(), 27);
    ASSERT_EQ(l.normals->size(), l.vertices->size());
    const auto normal = [&l](u32 v) {
        return QVector3D((*l.normals)[v * 3], (*l.normals)[v * 3 + 1], (*l.normals)[v * 3 + 2]);
    };
    std::vector<bool> corner(9, false);
    for (const u32 v : *l.indices) {
        ASSERT_LT(v, 9u);
        corner[v] = true;
        const bool onUp = (*l.vertices)[v * 3 + 2] == 5.0f;
        const QVector3D expected = onUp ? QVector3D(0, 0, 1) : QVector3D(1, 0, 0);
        EXPECT_NEAR((normal(v) - expected).length(), 0.0f, 1e-5) << "vertex " << v;
    }
    EXPECT_EQ(std::count(corner.begin(), corner.end(), true), 6);
    for (u32 v = 0; v < 9; v++) {
        if (!corner[v]) {
            EXPECT_EQ(normal(v), QVector3D(0, 0, 0)) << "line vertex " << v;
            EXPECT_GE((*l.vertices)[v * 3 + 1], 7.0f);
        }
    }
}

TEST(ModelImporterMaterials, ShadingModelsAndColours) {
    std::vector<Effect> effects = {
        {"phong0", "Paint", "phong", "1 1 1 1", "0.5 0.25 0.125 1", "0.3 0.3 0.3 1", "0"},
        {"phong12", "Chrome", "phong", "0.5 0 0 1", "0 0 0 1", "1 1 1 1", "12"},
        {"lambert", "Rubber", "lambert", "0 0.5 0 1", "0.1 0.2 0.3 1", "0 0 0 1", ""},
        {"blinn", "Glass", "blinn", "1 1 1 1", "1 1 1 1", "1 1 1 1", "20"},
        {"constant", "Lamp", "constant", "0 0 0 1", "0 0 0 1", "0 0 0 1", ""},
    };
    std::vector<Geometry> geos;
    Node root{"root", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", {}, {}};
    for (const Effect& e : effects) {
        geos.push_back(quad("q_" + e.id, e.id));
        root.geometries.push_back("q_" + e.id);
    }
    Loaded l;
    load(&l, collada(effects, geos, {root}));
    ASSERT_TRUE(l.ok);

    struct Expect {
        const char* mesh;
        const char* name;
        QVector3D ambient, diffuse, specular;
        float shininess;
        bool lit;  // COLLADA's lambert has no specular term: Assimp supplies its own
    };
    const Expect table[] = {
        {"q_phong0", "Paint", {0.2f, 0.2f, 0.2f}, {0.5f, 0.25f, 0.125f}, {0.3f, 0.3f, 0.3f}, 30.0f, true},
        {"q_phong12", "Chrome", {0.1f, 0.0f, 0.0f}, {0, 0, 0}, {1, 1, 1}, 12.0f, true},
        {"q_lambert", "Rubber", {0.0f, 0.1f, 0.0f}, {0.1f, 0.2f, 0.3f}, {0, 0, 0}, 0.0f, false},
        {"q_blinn", "DefaultMaterial", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.0f, true},
        {"q_constant", "DefaultMaterial", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.0f, true},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE(e.mesh);
        const ModelMesh* m = meshNamed(l.importer, e.mesh);
        ASSERT_NE(m, nullptr);
        ASSERT_FALSE(m->material.isNull());
        EXPECT_EQ(m->material->name, e.name);
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(m->material->ambient[c], e.ambient[c], 1e-6);
            EXPECT_NEAR(m->material->diffuse[c], e.diffuse[c], 1e-6);
            if (e.lit) {
                EXPECT_NEAR(m->material->specular[c], e.specular[c], 1e-6);
            }
        }
        if (e.lit) {
            EXPECT_FLOAT_EQ(m->material->shininess, e.shininess);
        }
    }
}

TEST(ModelImporterMaterials, MaterialIndexOutsideTheListFallsBackToDefault) {
    QVector<QSharedPointer<ModelMaterial>> materials;
    materials.append(QSharedPointer<ModelMaterial>(new ModelMaterial));
    materials[0]->name = "Paint";
    EXPECT_EQ(ModelImporter::materialAt(materials, 0)->name, "Paint");
    for (s32 index : {1, 7, -1}) {
        const QSharedPointer<ModelMaterial> m = ModelImporter::materialAt(materials, index);
        ASSERT_FALSE(m.isNull());
        EXPECT_EQ(m->name, "DefaultMaterial");
    }
    EXPECT_EQ(ModelImporter::materialAt({}, 0)->name, "DefaultMaterial");
}

TEST(ModelImporterNodes, TransformsNamesAndBounds) {
    // Body at z -2..-1 (a slanted quad), translated by (10, 0, 0); its child repeats the same
    // geometry one further unit along x and inherits the translation.
    Geometry body;
    body.id = "Body";
    body.positions = {0, 0, -2, 1, 0, -2, 1, 1, -1, 0, 1, -1};
    body.primitive = "polylist";
    body.vcount = {4};
    body.indices = {0, 1, 2, 3};
    body.count = 1;
    Node child{"Wheel", "1 0 0 1 0 1 0 0 0 0 1 0 0 0 0 1", {"Body"}, {}};
    Node top{"Chassis", "1 0 0 10 0 1 0 0 0 0 1 0 0 0 0 1", {"Body"}, {child}};
    Loaded l;
    load(&l, collada({}, {body}, {top}));
    ASSERT_TRUE(l.ok);
    const QSharedPointer<ModelNode> root = l.importer.getRootNode();
    ASSERT_FALSE(root.isNull());

    // Find the chassis node below the scene root.
    const ModelNode* chassis = nullptr;
    std::vector<const ModelNode*> stack{root.data()};
    while (!stack.empty()) {
        const ModelNode* n = stack.back();
        stack.pop_back();
        if (n->name == "Chassis") chassis = n;
        for (const ModelNode& c : n->nodes) stack.push_back(&c);
    }
    ASSERT_NE(chassis, nullptr);
    // The document's matrix row by row: the translation sits in the last column.
    EXPECT_FLOAT_EQ(chassis->transformation(0, 3), 10.0f);
    EXPECT_FLOAT_EQ(chassis->transformation(3, 0), 0.0f);
    ASSERT_EQ(chassis->meshes.size(), 1);
    ASSERT_EQ(chassis->nodes.size(), 1);
    EXPECT_EQ(chassis->nodes[0].name, "Wheel");
    // Both nodes draw the same shared mesh record.
    ASSERT_EQ(chassis->nodes[0].meshes.size(), 1);
    EXPECT_EQ(chassis->meshes[0].data(), chassis->nodes[0].meshes[0].data());

    // x: 10..11 from the chassis and 11..12 from the wheel; y 0..1; z -2..-1.
    const f32* size = l.importer.getModelSize();
    EXPECT_NEAR(size[0], 2.0f, 1e-5);
    EXPECT_NEAR(size[1], 1.0f, 1e-5);
    EXPECT_NEAR(size[2], 1.0f, 1e-5);
}

TEST(ModelImporterNodes, SizeIsNotComputedWhenSwitchedOff) {
    ModelImporter imp(0);
    const std::string doc =
        collada({}, {quad("A")}, {Node{"root", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", {"A"}, {}}});
    ASSERT_TRUE(imp.load(doc.data(), static_cast<int>(doc.size())));
    EXPECT_EQ(imp.getModelSize()[0], 0.0f);
    EXPECT_EQ(imp.getModelSize()[1], 0.0f);
}

}  // namespace
