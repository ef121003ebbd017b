include(${CMAKE_CURRENT_LIST_DIR}/UnityExclusions.cmake)

# quillery_unity_build(<target> <sources>)
# With QUILLERY_UNITY, the target's sources are compiled in batches of QUILLERY_UNITY_BATCH_SIZE, so
# the headers they share are parsed once per batch instead of once per source.
function(quillery_unity_build name sources)
    if(NOT QUILLERY_UNITY)
        return()
    endif()
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUILLERY_UNITY_BATCH_SIZE})
    # A batch includes its sources, so GCC takes their anonymous-namespace types for a header's.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    foreach(src IN LISTS sources)
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
        if(rel IN_LIST QUILLERY_UNITY_EXCLUDED)
            set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
endfunction()

# quillery_add_library(<name> DIRECTORY <dir> [DEPENDS <targets>...] [PCH <headers>...])
# One static library per subsystem. Sources are collected from the folder, so adding a class is
# adding its header/source pair.
function(quillery_add_library name)
    cmake_parse_arguments(ARG "" "DIRECTORY" "DEPENDS;PCH;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${ARG_DIRECTORY}/*.cpp ${ARG_DIRECTORY}/*.h)
    foreach(pattern IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${pattern}")
    endforeach()
    if(QUILLERY_SHARED_LIBS)
        add_library(${name} SHARED ${sources})
    else()
        add_library(${name} STATIC ${sources})
    endif()
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    quillery_unity_build(${name} "${sources}")
    if(ARG_PCH)
        target_precompile_headers(${name} PRIVATE ${ARG_PCH})
    endif()
endfunction()

# quillery_add_test(<name> DIRECTORY <dir> DEPENDS <targets>... [GUI])
# One GoogleTest executable per subsystem, registered with CTest suite by suite.
function(quillery_add_test name)
    cmake_parse_arguments(ARG "GUI" "DIRECTORY" "DEPENDS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIRECTORY}/*.cpp ${ARG_DIRECTORY}/*.h)
    add_executable(${name} ${sources})
    quillery_unity_build(${name} "${sources}")
    if(ARG_GUI)
        target_link_libraries(${name} PRIVATE quillery_test_main_gui)
    else()
        target_link_libraries(${name} PRIVATE quillery_test_main)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock)
    target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/common/QtPrinters.h)
    # Every test source includes GoogleTest and Qt's value types: parse them once per executable.
    target_precompile_headers(${name} PRIVATE
        <gtest/gtest.h> <gmock/gmock.h> <QString> <QByteArray> <QVariant> <QList> <QHash>
        <QDateTime> <QStringList> <QObject> <memory> <functional> <vector>)
    target_compile_definitions(${name} PRIVATE
        QUILLERY_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
        QUILLERY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # One CTest test per GoogleTest suite: a process per suite, not per test, since most of a
    # short test's time is starting Qt, the sanitizers and the embedded interpreter. The suites
    # are listed when the executable is linked.
    set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_COMMAND}
            -D TEST_EXECUTABLE=$<TARGET_FILE:${name}>
            -D TEST_PREFIX=${name}
            -D CTEST_FILE=${ctest_file}
            -D TEST_TIMEOUT=1800
            -D "TEST_ENVIRONMENT=QT_QPA_PLATFORM=offscreen"
            -P ${CMAKE_SOURCE_DIR}/cmake/TestSuites.cmake
        BYPRODUCTS ${ctest_file}
        VERBATIM)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
    file(WRITE ${include_file}
        "if(EXISTS [==[${ctest_file}]==])\n"
        "  include([==[${ctest_file}]==])\n"
        "else()\n"
        "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
