# Script mode: writes a C++ source that holds one file's bytes.
#   cmake -DIN=<file> -DOUT=<out.cpp> -DNAME=<symbol> -P embed_binary.cmake
# The source defines generated::<NAME>() returning the bytes as a
# std::string_view.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from ${IN}. Do not edit.\n#include <string_view>\n\nnamespace generated {\nnamespace {\nconst unsigned char data[] = {\n${bytes}\n};\n}\nstd::string_view ${NAME}() {\n    return {reinterpret_cast<const char*>(data), ${size}};\n}\n} // namespace generated\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
