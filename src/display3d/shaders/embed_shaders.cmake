# Writes OUTPUT, a header with one string constant per shader file of SHADERS ("|"-separated):
# shaders/surface.vert becomes kShader_surface_vert.
set(_out "// Generated from src/display3d/shaders by embed_shaders.cmake. Do not edit.\n")
string(APPEND _out "#ifndef SV_DISPLAY3D_SVSHADERS_GEN_H\n#define SV_DISPLAY3D_SVSHADERS_GEN_H\n\n")
string(REPLACE "|" ";" _shaders "${SHADERS}")
foreach(_file IN LISTS _shaders)
  get_filename_component(_name ${_file} NAME)
  string(MAKE_C_IDENTIFIER "kShader_${_name}" _id)
  file(READ ${_file} _text)
  string(APPEND _out "static const char ${_id}[] = R\"svglsl(${_text})svglsl\";\n\n")
endforeach()
string(APPEND _out "#endif  // SV_DISPLAY3D_SVSHADERS_GEN_H\n")
file(WRITE ${OUTPUT} "${_out}")
