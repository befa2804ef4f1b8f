# Writes OUTPUT, a C++ source holding each file of INPUTS as a constant array, and the table
# that QelFindResource searches: type "HALFTONES", the file name in upper case between double
# quotes, as the resources are named in the Windows build.
#   cmake -DOUTPUT=embedded_screens.cpp "-DINPUTS=a.hft;b.hft" -P embed_screens.cmake
set(arrays "")
set(rows "")
set(index 0)
foreach(input IN LISTS INPUTS)
  file(READ "${input}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" hex "${hex}")
  get_filename_component(name "${input}" NAME)
  string(TOUPPER "${name}" storedName)
  string(APPEND arrays "alignas(4) const unsigned char kResource${index}[] = {\n${hex}\n};\n")
  string(APPEND rows "    {\"HALFTONES\", \"\\\"${storedName}\\\"\", kResource${index}, sizeof kResource${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time by module/resources/embed_screens.cmake; not to be edited.
#include \"resources/embedded_resources.h\"

namespace {
${arrays}}  // namespace

const EmbeddedResource EmbeddedResources[] = {
${rows}};
const uint32_t EmbeddedResourceCount = ${index};
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
