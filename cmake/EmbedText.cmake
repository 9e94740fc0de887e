# Writes a C++ source whose one function returns the bytes of a data file, so that a library carries
# its data in itself. Run in script mode at build time:
#   cmake -DINPUT=<data file> -DOUTPUT=<source> -DFUNCTION=<name> -DNAMESPACE=<namespace> -P EmbedText.cmake
# The source defines `std::string_view NAMESPACE::FUNCTION()`; the bytes are written as numbers, so any
# content embeds as it is.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
       bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
  "// Generated from ${name} by cmake/EmbedText.cmake at build time; edit the data file instead.\n"
  "#include <string_view>\n\n"
  "namespace ${NAMESPACE} {\n\n"
  "std::string_view ${FUNCTION}() {\n"
  "    static const unsigned char kBytes[] = {\n    ${bytes}0x00};\n"
  "    return std::string_view(reinterpret_cast<const char*>(kBytes), sizeof kBytes - 1);\n"
  "}\n\n"
  "}  // namespace ${NAMESPACE}\n")
