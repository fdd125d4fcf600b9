# The 32-bit Windows parts (the runner of Windows processing libraries and
# the reference libraries as DLLs), built with Debian's MinGW-w64 cross
# compilers beside the native build. ORV_BUILD_WINDOWS_PARTS defaults to on
# when the i686 cross compiler is found; without it the program still loads
# Linux shared objects, and Load Lib of a DLL says that the Windows runner
# is missing.
find_program(ORV_MINGW32_CXX i686-w64-mingw32-g++)
find_program(ORV_MINGW32_OBJDUMP i686-w64-mingw32-objdump)
find_program(ORV_MINGW64_CXX x86_64-w64-mingw32-g++)
if(ORV_MINGW32_CXX)
  set(orv_windows_default ON)
else()
  set(orv_windows_default OFF)
endif()
option(ORV_BUILD_WINDOWS_PARTS "Build the Windows runner and the reference DLLs (needs i686-w64-mingw32-g++)"
       ${orv_windows_default})
if(ORV_BUILD_WINDOWS_PARTS AND NOT ORV_MINGW32_CXX)
  message(FATAL_ERROR "ORV_BUILD_WINDOWS_PARTS is on but i686-w64-mingw32-g++ was not found "
                      "(Debian package g++-mingw-w64-i686)")
endif()

# Floating point on SSE2, as the native x86-64 build: the reference DLLs then
# round like the shared objects (x87 keeps 80-bit intermediates).
set(ORV_MINGW_FLAGS -std=c++20 -O2 -msse2 -mfpmath=sse -Wall -Wextra)

# orv_mingw_objects(VAR DIR SOURCES src... [CXX compiler] [DEFINES d...] [FLAGS f...])
# Compiles every source with the cross compiler into DIR (one object each,
# rebuilt when a header it includes changes); VAR receives the objects.
function(orv_mingw_objects var dir)
  cmake_parse_arguments(A "" "CXX" "SOURCES;DEFINES;FLAGS" ${ARGN})
  if(NOT A_CXX)
    set(A_CXX ${ORV_MINGW32_CXX})
  endif()
  file(MAKE_DIRECTORY ${dir})
  set(defs "")
  foreach(d ${A_DEFINES})
    list(APPEND defs -D${d})
  endforeach()
  set(objs "")
  foreach(src ${A_SOURCES})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    get_filename_component(stem ${src} NAME_WE)
    set(obj ${dir}/${stem}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${A_CXX} ${ORV_MINGW_FLAGS} ${A_FLAGS} ${defs} -I${PROJECT_SOURCE_DIR}
              -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "Cross-compiling ${stem}.o"
      VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  set(${var} ${objs} PARENT_SCOPE)
endfunction()

# orv_mingw_binary(TARGET OUTPUT file [CXX compiler] [SOURCES src...] [DEFINES d...]
#                  [FLAGS f...] [LINK_FLAGS f...] [LINK_INPUTS file...])
# Compiles the sources (orv_mingw_objects) and links them with LINK_INPUTS
# (objects compiled before, a .def file) into OUTPUT, a .exe or, with
# -shared among LINK_FLAGS, a .dll. The C and C++ run-time libraries are
# linked in statically, so the file needs nothing but the system's DLLs.
function(orv_mingw_binary target)
  cmake_parse_arguments(A "" "OUTPUT;CXX" "SOURCES;DEFINES;FLAGS;LINK_FLAGS;LINK_INPUTS" ${ARGN})
  if(NOT A_CXX)
    set(A_CXX ${ORV_MINGW32_CXX})
  endif()
  set(objs "")
  if(A_SOURCES)
    orv_mingw_objects(objs ${CMAKE_CURRENT_BINARY_DIR}/${target}.dir CXX ${A_CXX}
                      SOURCES ${A_SOURCES} DEFINES ${A_DEFINES} FLAGS ${A_FLAGS})
  endif()
  get_filename_component(outdir ${A_OUTPUT} DIRECTORY)
  file(MAKE_DIRECTORY ${outdir})
  add_custom_command(OUTPUT ${A_OUTPUT}
    COMMAND ${A_CXX} -static -static-libgcc -static-libstdc++ ${A_LINK_FLAGS} ${objs} ${A_LINK_INPUTS}
            -o ${A_OUTPUT}
    DEPENDS ${objs} ${A_LINK_INPUTS}
    COMMENT "Linking ${A_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${A_OUTPUT})
endfunction()
