# Precompiled headers. Most of a compile here is parsing the same standard, GoogleTest and Qt headers
# again for every file; each set below is parsed once per build and reused by every target of its
# kind. A reusing target must be compiled with the same flags as the set it reuses (position-independent
# code, Qt's definitions), hence one set per kind. Only with clang, which builds the checked trees:
# g++ 12 at -O3 warns falsely in the standard strings of some files once their headers come precompiled.

set(vz_pch_std <algorithm> <array> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem>
    <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view>
    <thread> <vector>)

set(VZ_PCH OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(VZ_PCH ON)
endif()

function(vz_pch_set name)
    if(NOT VZ_PCH)
        return()
    endif()
    cmake_parse_arguments(arg "" "" "HEADERS;LINK" ${ARGN})
    file(WRITE ${CMAKE_BINARY_DIR}/pch/${name}.cpp "// Anchors the precompiled header set ${name}.\n")
    add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
    target_link_libraries(${name} PRIVATE ${arg_LINK})
    target_precompile_headers(${name} PRIVATE ${vz_pch_std} ${arg_HEADERS})
endfunction()

# The core libraries and tools: the standard library and JSON.
vz_pch_set(vzpch_core HEADERS <nlohmann/json.hpp> LINK nlohmann_json::nlohmann_json)
# The Qt half of the program.
vz_pch_set(vzpch_qt HEADERS <QtWidgets/QtWidgets> LINK Qt6::Widgets)
if(VZ_BUILD_TESTS)
    find_package(GTest REQUIRED)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    vz_pch_set(vzpch_test HEADERS <nlohmann/json.hpp> <gtest/gtest.h> LINK nlohmann_json::nlohmann_json
               GTest::gtest)
    # Qt Test's headers without its target: that defines the build folder of the test program, which
    # differs from program to program.
    vz_pch_set(vzpch_qttest HEADERS <QtWidgets/QtWidgets> <QtTest/QtTest> <gtest/gtest.h>
               LINK Qt6::Widgets GTest::gtest)
    if(VZ_PCH)
        target_include_directories(vzpch_qttest PRIVATE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    endif()
endif()

# Gives TARGET the precompiled headers of set KIND (core, qt, test or qttest).
function(vz_use_pch target kind)
    if(NOT VZ_PCH)
        return()
    endif()
    target_precompile_headers(${target} REUSE_FROM vzpch_${kind})
endfunction()
