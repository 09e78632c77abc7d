// A tiny COLLADA writer for the 3D view's tests: effects, geometries and a node tree, and a
// box-shaped vehicle model laid out as the application's model is (Y up, width along x,
// height along y, length along z, front towards +z, metres).
#ifndef SV_TESTS_DISPLAY3D_COLLADA_FIXTURE_H
#define SV_TESTS_DISPLAY3D_COLLADA_FIXTURE_H

#include <sstream>
#include <string>
#include <vector>

namespace colladafx {

struct Effect {
    std::string id;
    std::string name;     // material name
    std::string shading;  // "phong", "lambert", "blinn", "constant"
    std::string ambient = "0 0 0 1";
    std::string diffuse = "0 0 0 1";
    std::string specular = "0 0 0 1";
    std::string shininess;  // empty: no <shininess>
};

struct Geometry {
    std::string id;
    std::vector<float> positions;  // x, y, z per vertex
    std::string primitive;         // "polylist", "triangles" or "lines"
    std::vector<int> vcount;       // polylist only
    std::vector<int> indices;
    int count = 0;           // primitives
    std::string material;    // symbol bound to an effect id, empty for none
};

struct Node {
    std::string name;
    std::string matrix = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
    std::vector<std::string> geometries;
    std::vector<Node> children;
};

inline std::string join(const std::vector<float>& v) {
    std::ostringstream s;
    for (size_t i = 0; i < v.size(); i++) s << (i ? " " : "") << v[i];
    return s.str();
}
inline std::string join(const std::vector<int>& v) {
    std::ostringstream s;
    for (size_t i = 0; i < v.size(); i++) s << (i ? " " : "") << v[i];
    return s.str();
}

inline void writeNode(std::ostringstream& s, const Node& n, const std::vector<Geometry>& geos) {
    s << "<node id=\"" << n.name << "\" name=\"" << n.name << "\"><matrix>" << n.matrix
      << "</matrix>";
    for (const std::string& g : n.geometries) {
        s << "<instance_geometry url=\"#" << g << "\">";
        for (const Geometry& geo : geos) {
            if (geo.id == g && !geo.material.empty()) {
                s << "<bind_material><technique_common><instance_material symbol=\"m\" target=\"#"
                  << geo.material << "-mat\"/></technique_common></bind_material>";
            }
        }
        s << "</instance_geometry>";
    }
    for (const Node& c : n.children) writeNode(s, c, geos);
    s << "</node>";
}

inline std::string collada(const std::vector<Effect>& effects, const std::vector<Geometry>& geos,
                    const std::vector<Node>& nodes) {
    std::ostringstream s;
    s << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
         "<asset><unit name=\"meter\" meter=\"1\"/><up_axis>Y_UP</up_axis></asset>";
    s << "<library_effects>";
    for (const Effect& e : effects) {
        s << "<effect id=\"" << e.id << "\"><profile_COMMON><technique sid=\"common\"><"
          << e.shading << ">";
        if (e.shading != "constant") {
            s << "<ambient><color>" << e.ambient << "</color></ambient><diffuse><color>"
              << e.diffuse << "</color></diffuse>";
        }
        if (e.shading == "phong" || e.shading == "blinn") {
            s << "<specular><color>" << e.specular << "</color></specular>";
            if (!e.shininess.empty()) s << "<shininess><float>" << e.shininess << "</float></shininess>";
        }
        s << "</" << e.shading << "></technique></profile_COMMON></effect>";
    }
    s << "</library_effects><library_materials>";
    for (const Effect& e : effects) {
        s << "<material id=\"" << e.id << "-mat\" name=\"" << e.name << "\"><instance_effect url=\"#"
          << e.id << "\"/></material>";
    }
    s << "</library_materials><library_geometries>";
    for (const Geometry& g : geos) {
        const size_t n = g.positions.size() / 3;
        s << "<geometry id=\"" << g.id << "\" name=\"" << g.id << "\"><mesh><source id=\"" << g.id
          << "-pos\"><float_array id=\"" << g.id << "-arr\" count=\"" << g.positions.size()
          << "\">" << join(g.positions) << "</float_array><technique_common><accessor source=\"#"
          << g.id << "-arr\" count=\"" << n
          << "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" "
             "type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common>"
             "</source><vertices id=\""
          << g.id << "-vtx\"><input semantic=\"POSITION\" source=\"#" << g.id << "-pos\"/></vertices>";
        s << "<" << g.primitive << " count=\"" << g.count << "\"";
        if (!g.material.empty()) s << " material=\"m\"";
        s << "><input semantic=\"VERTEX\" source=\"#" << g.id << "-vtx\" offset=\"0\"/>";
        if (g.primitive == "polylist") s << "<vcount>" << join(g.vcount) << "</vcount>";
        s << "<p>" << join(g.indices) << "</p></" << g.primitive << "></mesh></geometry>";
    }
    s << "</library_geometries><library_visual_scenes><visual_scene id=\"Scene\" name=\"Scene\">";
    for (const Node& n : nodes) writeNode(s, n, geos);
    s << "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#Scene\"/>"
         "</scene></COLLADA>\n";
    return s.str();
}

// A closed box, faces counter-clockwise seen from outside: x in [-w/2, w/2], y in [0, h],
// z in [-l/2, l/2]; one quadrilateral per face.
inline Geometry box(const std::string& id, float w, float h, float l,
                    const std::string& material) {
    const float x = w / 2, z = l / 2;
    Geometry g;
    g.id = id;
    g.positions = {
        -x, 0, z,  x, 0, z,  x, h, z,  -x, h, z,     // front (+z)
        x, 0, -z,  -x, 0, -z, -x, h, -z, x, h, -z,   // back (-z)
        x, 0, z,   x, 0, -z,  x, h, -z,  x, h, z,    // +x
        -x, 0, -z, -x, 0, z,  -x, h, z,  -x, h, -z,  // -x
        -x, h, z,  x, h, z,   x, h, -z,  -x, h, -z,  // top (+y)
        -x, 0, -z, x, 0, -z,  x, 0, z,   -x, 0, z,   // bottom (-y)
    };
    g.primitive = "polylist";
    g.vcount = {4, 4, 4, 4, 4, 4};
    for (int i = 0; i < 24; i++) g.indices.push_back(i);
    g.count = 6;
    g.material = material;
    return g;
}

// The vehicle of the tests: a 2.5 x 3.2 x 12 m box whose material is Blinn-shaded, which the
// importer names "DefaultMaterial" and the renderer draws in its own orange. The box hangs
// below a node without meshes, which only passes its matrix on.
inline std::string vehicleDocument() {
    Effect paint{"paint", "BusPaint", "blinn", "1 1 1 1", "1 1 1 1", "1 1 1 1", "20"};
    Node body{"Body", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", {"Box"}, {}};
    Node group{"Vehicle", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", {}, {body}};
    return collada({paint}, {box("Box", 2.5f, 3.2f, 12.0f, "paint")}, {group});
}

}  // namespace colladafx

#endif  // SV_TESTS_DISPLAY3D_COLLADA_FIXTURE_H
