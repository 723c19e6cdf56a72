# Install rules and packages. Two layouts:
#   PELVARIS_PACKAGE=deb       /usr/bin/pelvaris, data in PELVARIS_DATA_DIR (/var/lib/pelvaris),
#                              the delivered database as a template the postinst copies.
#   PELVARIS_PACKAGE=portable  one folder: the executable with data.mdb beside it.
# tools/package.sh configures, builds and packs both.
set(PELVARIS_PACKAGE "portable" CACHE STRING "Install layout: deb or portable")
set_property(CACHE PELVARIS_PACKAGE PROPERTY STRINGS deb portable)

# The desktop icons, drawn by the logo tool at each size.
add_executable(make_logo EXCLUDE_FROM_ALL tools/make_logo.cpp)
target_link_libraries(make_logo PRIVATE Qt6::Gui)
set(PELVARIS_ICON_SIZES 48 128 256)
set(PELVARIS_ICON_FILES)
foreach(size ${PELVARIS_ICON_SIZES})
    set(icon ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps/pelvaris.png)
    add_custom_command(OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:make_logo>
                ${icon} ${size}
        DEPENDS make_logo
        COMMENT "Desktop icon ${size} px")
    list(APPEND PELVARIS_ICON_FILES ${icon})
endforeach()
add_custom_target(desktop_icons DEPENDS ${PELVARIS_ICON_FILES})

set(PELVARIS_DESKTOP_ID org.pelvaris.Pelvaris)
# The program names its desktop entry, so that its windows belong to it.
target_compile_definitions(pelvaris_register PRIVATE PELVARIS_DESKTOP_ID="${PELVARIS_DESKTOP_ID}")
set(CPACK_PACKAGE_NAME pelvaris)
set(CPACK_PACKAGE_VENDOR "Pelvaris")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "register of drug trading enterprises and their licences")
set(CPACK_PACKAGE_CONTACT "Pelvaris developers <pelvaris@example.org>")
set(CPACK_STRIP_FILES ON)

if(PELVARIS_PACKAGE STREQUAL "deb")
    include(GNUInstallDirs)
    install(TARGETS pelvaris pelvaris-register RUNTIME DESTINATION bin)
    install(FILES ${PELVARIS_DELIVERED_DB} DESTINATION share/pelvaris
            RENAME data.mdb.delivered PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    install(FILES assets/desktop/${PELVARIS_DESKTOP_ID}.desktop DESTINATION share/applications)
    install(FILES assets/desktop/${PELVARIS_DESKTOP_ID}.metainfo.xml DESTINATION share/metainfo)
    install(FILES assets/desktop/pelvaris.svg DESTINATION share/icons/hicolor/scalable/apps)
    foreach(size ${PELVARIS_ICON_SIZES})
        install(FILES ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps/pelvaris.png
                DESTINATION share/icons/hicolor/${size}x${size}/apps)
    endforeach()
    # Debian wants the changelog compressed without a time stamp.
    set(changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
    add_custom_command(OUTPUT ${changelog_gz}
        COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/tools/debian/changelog > ${changelog_gz}
        DEPENDS ${CMAKE_SOURCE_DIR}/tools/debian/changelog)
    add_custom_target(debian_changelog ALL DEPENDS ${changelog_gz} ${PELVARIS_ICON_FILES})
    install(FILES tools/debian/copyright ${changelog_gz} DESTINATION share/doc/pelvaris)
    set(manual_gz ${CMAKE_BINARY_DIR}/pelvaris.1.gz)
    add_custom_command(OUTPUT ${manual_gz}
        COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/tools/debian/pelvaris.1 > ${manual_gz}
        DEPENDS ${CMAKE_SOURCE_DIR}/tools/debian/pelvaris.1)
    set(tool_manual_gz ${CMAKE_BINARY_DIR}/pelvaris-register.1.gz)
    add_custom_command(OUTPUT ${tool_manual_gz}
        COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/tools/debian/pelvaris-register.1 > ${tool_manual_gz}
        DEPENDS ${CMAKE_SOURCE_DIR}/tools/debian/pelvaris-register.1)
    add_custom_target(manual_page ALL DEPENDS ${manual_gz} ${tool_manual_gz})
    install(FILES ${manual_gz} ${tool_manual_gz} DESTINATION share/man/man1)

    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION misc)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # What the libraries' own dependencies do not name: plugins, fonts, translations.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "adduser, libqt6sql6-sqlite, qt6-qpa-plugins, qt6-translations-l10n, fonts-noto-cjk, fonts-arphic-uming")
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "Pelvaris keeps a local drug-administration office's register of drug\ntrading enterprises and their business licences: records are added,\nsearched, edited and deleted, certificates printed, records imported from\nExcel workbooks and data packages, exported to Excel and uploaded to the\nnational bureau.")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
        ${CMAKE_SOURCE_DIR}/tools/debian/postinst ${CMAKE_SOURCE_DIR}/tools/debian/postrm)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
else()
    install(TARGETS pelvaris pelvaris-register RUNTIME DESTINATION .)
    install(FILES ${PELVARIS_DELIVERED_DB} DESTINATION .)
    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_FILE_NAME pelvaris-${PROJECT_VERSION}-portable)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
include(CPack)
