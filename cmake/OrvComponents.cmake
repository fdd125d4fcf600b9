# Helpers shared by the component folders.

# orv_component(NAME DIR [QT] [LINK libs...] [EXCLUDE regex])
# A static library made of every .cpp file of DIR (not recursive).
function(orv_component name dir)
  cmake_parse_arguments(A "QT" "EXCLUDE" "LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${dir}/*.h)
  if(A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  add_library(${name} STATIC ${srcs} ${hdrs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ORV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_LINK})
endfunction()

# Adds every immediate subfolder of DIR that holds a CMakeLists.txt.
function(orv_add_subdirectories dir)
  file(GLOB children CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
  foreach(f ${children})
    get_filename_component(d ${f} DIRECTORY)
    # Built under build/obj/ so that build/tools/ holds only the tools themselves.
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${d})
    add_subdirectory(${d} ${CMAKE_BINARY_DIR}/obj/${rel})
  endforeach()
endfunction()

# orv_add_gtest(NAME SOURCES... LINK libs... [GUI] [TIMEOUT s] [RESOURCE_LOCK name] [FIXTURES name...])
# FIXTURES names ctest fixtures the tests require (set up before them).
# A GoogleTest executable registered with ctest. GUI tests get a main()
# that creates the QApplication, and run offscreen.
function(orv_add_gtest name)
  cmake_parse_arguments(A "GUI" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LINK;FIXTURES" ${ARGN})
  # A tree in the middle of a change may name a test source that is not
  # written yet; with ORV_STRICT_SOURCES off such a test is left out.
  if(NOT ORV_STRICT_SOURCES)
    foreach(src ${A_SOURCES})
      if(NOT IS_ABSOLUTE ${src})
        set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
      endif()
      if(NOT EXISTS ${src})
        message(WARNING "${name}: ${src} is missing; test left out")
        return()
      endif()
    endforeach()
  endif()
  if(A_GUI)
    list(APPEND A_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/QtTestMain.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${ORV_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # gtest_main supplies main() unless the test has its own (a Qt test that
  # needs a QApplication defines one; the library member is then not linked).
  target_link_libraries(${name} PRIVATE ${A_LINK} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ORV_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared"
    ORV_BINARY_DIR="${CMAKE_BINARY_DIR}"
    ORV_PROGRAM_DIR="${ORV_PROGRAM_DIR}"
    ORV_TOOLS_DIR="${ORV_TOOLS_DIR}")
  set(timeout 600)
  if(A_TIMEOUT)
    set(timeout ${A_TIMEOUT})
  endif()
  # Tests that open the same shared file (the files are opened exclusively)
  # name a common RESOURCE_LOCK, so that a parallel ctest runs them one at a time.
  set(lock)
  if(A_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${A_RESOURCE_LOCK})
  endif()
  if(A_FIXTURES)
    list(APPEND lock FIXTURES_REQUIRED "${A_FIXTURES}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${timeout}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ${lock})
endfunction()

# orv_targets_built_into(FOLDER SOURCE_DIR OUT)
# Every executable target defined in SOURCE_DIR or below (folders added
# with add_subdirectory) whose RUNTIME_OUTPUT_DIRECTORY is FOLDER, into OUT.
function(orv_targets_built_into folder dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(where ${t} RUNTIME_OUTPUT_DIRECTORY)
      if(where STREQUAL folder)
        list(APPEND found ${t})
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    orv_targets_built_into(${folder} ${d} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
