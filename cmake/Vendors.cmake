# Front-end packages and the shared-support folder.
#
# The packages pinned in resources/package.json (with its lock file) are installed once per build
# tree by `npm ci` into ${QUILLERY_NPM_DIR}/node_modules; nothing is fetched at run time. What the
# program loads at run time is copied from there (or generated) into the shared-support folder,
# `share/quillery` beside the executable's folder: ${QUILLERY_SHARE_BUILD_DIR} in the build tree,
# the same path under the install prefix. SharedSupport (QuilleryKit/AppShell) finds it.

find_program(NPM_PROGRAM npm REQUIRED)
set(QUILLERY_NPM_DIR ${CMAKE_BINARY_DIR}/resources-npm)
set(QUILLERY_NODE_MODULES ${QUILLERY_NPM_DIR}/node_modules)
set(QUILLERY_NPM_STAMP ${QUILLERY_NODE_MODULES}/.package-lock.json)
add_custom_command(OUTPUT ${QUILLERY_NPM_STAMP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILLERY_NPM_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/package.json
            ${CMAKE_SOURCE_DIR}/resources/package-lock.json ${QUILLERY_NPM_DIR}
    COMMAND ${NPM_PROGRAM} ci --ignore-scripts --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${QUILLERY_NPM_DIR}
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/package.json ${CMAKE_SOURCE_DIR}/resources/package-lock.json
    COMMENT "Installing the front-end packages (npm ci)")
add_custom_target(quillery_npm DEPENDS ${QUILLERY_NPM_STAMP})

set(QUILLERY_SHARE_INSTALL_DIR "share/quillery")
set(QUILLERY_SHARE_BUILD_DIR ${CMAKE_BINARY_DIR}/${QUILLERY_SHARE_INSTALL_DIR})

# quillery_vendor_files(<target> DESTINATION <folder under share/quillery>
#                       FILES <source> [<source> ...] [RENAME <source-name>=<new-name> ...])
# Copies files (from node_modules, the source tree or generated) into the shared-support folder
# of the build tree and installs them to the same place. <target> is a custom target built with
# ALL; link users to it with add_dependencies. Sources under ${QUILLERY_NODE_MODULES} wait for
# npm ci.
function(quillery_vendor_files target)
    cmake_parse_arguments(ARG "" "DESTINATION" "FILES;RENAME" ${ARGN})
    set(outputs)
    foreach(src IN LISTS ARG_FILES)
        get_filename_component(name ${src} NAME)
        foreach(pair IN LISTS ARG_RENAME)
            string(REPLACE "=" ";" parts ${pair})
            list(GET parts 0 from)
            list(GET parts 1 to)
            if(name STREQUAL from)
                set(name ${to})
            endif()
        endforeach()
        set(out ${QUILLERY_SHARE_BUILD_DIR}/${ARG_DESTINATION}/${name})
        # npm ci makes the node_modules files, so those depend on its stamp alone: naming them
        # would leave Ninja with inputs that no rule produces.
        string(FIND "${src}" "${QUILLERY_NODE_MODULES}/" under_node_modules)
        if(under_node_modules EQUAL 0)
            set(deps ${QUILLERY_NPM_STAMP})
        else()
            set(deps ${src} ${QUILLERY_NPM_STAMP})
        endif()
        add_custom_command(OUTPUT ${out}
            COMMAND ${CMAKE_COMMAND} -E copy ${src} ${out}
            DEPENDS ${deps}
            COMMENT "Shared support: ${ARG_DESTINATION}/${name}")
        list(APPEND outputs ${out})
        install(FILES ${out} DESTINATION ${QUILLERY_SHARE_INSTALL_DIR}/${ARG_DESTINATION})
    endforeach()
    add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
