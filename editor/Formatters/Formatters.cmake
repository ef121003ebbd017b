# The code formatters' part of the editor library and what they load at run time.
#
# Script formatters run in JavaScriptCore; the XML formatter parses with libxml2. Prettier and its
# PHP plugin come from the pinned npm packages (resources/package.json); clang-format is Debian's,
# reached through a link in the shared-support folder.
find_package(LibXml2 REQUIRED)
target_link_libraries(editor PRIVATE platform_javascript LibXml2::LibXml2)

set(quillery_prettier ${QUILLERY_NODE_MODULES}/prettier)
quillery_vendor_files(quillery_prettier_scripts DESTINATION Vendors/prettier
    FILES ${quillery_prettier}/standalone.js ${quillery_prettier}/parser-markdown.js
          ${quillery_prettier}/parser-html.js ${quillery_prettier}/parser-yaml.js
          ${quillery_prettier}/parser-postcss.js)
quillery_vendor_files(quillery_prettier_php DESTINATION Vendors/prettier/plugins
    FILES ${QUILLERY_NODE_MODULES}/@prettier/plugin-php/standalone.js
    RENAME standalone.js=php.js)

find_program(CLANG_FORMAT_PROGRAM NAMES clang-format clang-format-14 REQUIRED)
set(quillery_clang_format ${QUILLERY_SHARE_BUILD_DIR}/Vendors/clang-format)
add_custom_command(OUTPUT ${quillery_clang_format}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILLERY_SHARE_BUILD_DIR}/Vendors
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${CLANG_FORMAT_PROGRAM} ${quillery_clang_format}
    COMMENT "Shared support: Vendors/clang-format -> ${CLANG_FORMAT_PROGRAM}")
add_custom_target(quillery_clang_format_link ALL DEPENDS ${quillery_clang_format})
install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUILLERY_SHARE_INSTALL_DIR}/Vendors\")
    file(CREATE_LINK \"${CLANG_FORMAT_PROGRAM}\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUILLERY_SHARE_INSTALL_DIR}/Vendors/clang-format\" SYMBOLIC)")

# Whatever links the editor finds its formatters in place.
add_dependencies(editor quillery_prettier_scripts quillery_prettier_php quillery_clang_format_link)
