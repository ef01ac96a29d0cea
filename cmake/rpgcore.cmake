# Shared compile settings for every rpgcore target.

add_library(rpgcore_flags INTERFACE)
target_compile_options(rpgcore_flags INTERFACE -Wall -Wextra)
if(RPGCORE_WERROR)
  target_compile_options(rpgcore_flags INTERFACE -Werror)
  # GCC 12 reports restrict overlaps inside std::string at -O3 that cannot
  # happen; the Release build of the benchmarks keeps it a warning.
  target_compile_options(rpgcore_flags INTERFACE "$<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict>")
endif()
if(RPGCORE_SANITIZE)
  # GCC's flow warnings misfire on sanitizer-instrumented standard-library
  # code (std::regex, vector fills) at -O1; they stay warnings there, while
  # the normal build keeps them as errors.
  # (GCC only: clang, which builds the fuzz targets, knows no such options.)
  target_compile_options(rpgcore_flags INTERFACE
    "$<$<CXX_COMPILER_ID:GNU>:-Wno-error=maybe-uninitialized;-Wno-error=stringop-overflow;-Wno-error=array-bounds;-Wno-error=uninitialized>")
  target_compile_options(rpgcore_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(rpgcore_flags INTERFACE -fsanitize=address,undefined)
endif()
target_include_directories(rpgcore_flags INTERFACE ${PROJECT_SOURCE_DIR})

# rpgcore_sources(VAR DIR): every .cpp/.c under DIR, re-globbed when files appear.
function(rpgcore_sources var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# rpgcore_layer(NAME SOURCES files... [PUBLIC libs...] [PRIVATE libs...]):
# a static library NAME compiled as the object library NAME_objects, so the
# shared library can be made of every layer's objects (RPGCORE_LAYER_OBJECTS).
function(rpgcore_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name}_objects OBJECT ${L_SOURCES})
  target_link_libraries(${name}_objects PUBLIC rpgcore_flags ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  add_library(${name} STATIC $<TARGET_OBJECTS:${name}_objects>)
  target_link_libraries(${name} PUBLIC ${name}_objects ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  set_property(GLOBAL APPEND PROPERTY RPGCORE_LAYER_OBJECTS $<TARGET_OBJECTS:${name}_objects>)
endfunction()
