# fayly_embed(TARGET FILE SYMBOL): compiles FILE into TARGET as
#   extern const std::string_view SYMBOL;
# so that data stored with the program (the window layout, the icon) needs no file at run time.
# On Windows the data is a resource instead (RCDATA named SYMBOL), which SYMBOL views once the program
# has started. A resource of a static library would be dropped by the linker, since nothing refers to it,
# so its object goes straight into TARGET when that is an executable, else into every executable that links it.
function(fayly_embed target file symbol)
  if(WIN32)
    string(TOUPPER "${symbol}" resource)
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.rc")
    set(cpp "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp")
    file(CONFIGURE OUTPUT "${rc}" CONTENT "${resource} RCDATA \"${file}\"\n")
    file(CONFIGURE OUTPUT "${cpp}" CONTENT [[
#include <string_view>
#include <windows.h>
namespace {
std::string_view Resource(const char* name)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, name, MAKEINTRESOURCEA(10)); // RT_RCDATA
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    return data != nullptr ? std::string_view(static_cast<const char*>(data), SizeofResource(module, found))
                           : std::string_view();
}
} // namespace
extern const std::string_view @symbol@;
const std::string_view @symbol@ = Resource("@resource@");
]] @ONLY)
    add_library(${target}_${symbol}_resource OBJECT "${rc}")
    set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${file}")
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE "${cpp}" $<TARGET_OBJECTS:${target}_${symbol}_resource>)
    else()
      target_sources(${target} PRIVATE "${cpp}" INTERFACE $<TARGET_OBJECTS:${target}_${symbol}_resource>)
    endif()
    return()
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
    DEPENDS "${file}" "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
