# macOS: orva_installer.app, a sandboxed application for macOS 10.15 or later, that carries the App
# library as Contents/Frameworks/App.framework and finds it through its run paths.
enable_language(OBJCXX)

target_sources(orva_installer PRIVATE macos/secure_restorable_state.h macos/secure_restorable_state.mm
  macos/notification_centre.h macos/notification_centre.mm)
target_link_libraries(orva_installer PRIVATE "-framework AppKit" "-framework UserNotifications")

# The application icon, made at build time from the project's SVG: drawn at every size of an icon set
# (orva_iconset), joined by iconutil, carried in Contents/Resources and named by CFBundleIconFile, so
# that the Dock and Finder show it before the program draws its window.
set(ORVA_ICONSET ${CMAKE_CURRENT_BINARY_DIR}/orva-installer.iconset)
set(ORVA_ICNS ${CMAKE_CURRENT_BINARY_DIR}/orva-installer.icns)
add_custom_command(OUTPUT ${ORVA_ICNS}
  COMMAND orva_iconset ${PROJECT_SOURCE_DIR}/dist/orva-installer.svg ${ORVA_ICONSET}
  COMMAND iconutil --convert icns --output ${ORVA_ICNS} ${ORVA_ICONSET}
  DEPENDS orva_iconset ${PROJECT_SOURCE_DIR}/dist/orva-installer.svg
  VERBATIM)
target_sources(orva_installer PRIVATE ${ORVA_ICNS})
set_source_files_properties(${ORVA_ICNS} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)

set(ORVA_MACOS_SIGN_IDENTITY "-" CACHE STRING
  "codesign identity for orva_installer_bundle (\"-\": ad-hoc, for this computer only)")
set(ORVA_ENTITLEMENTS ${CMAKE_CURRENT_SOURCE_DIR}/macos/orva_installer.entitlements)

set_target_properties(orva_installer PROPERTIES
  MACOSX_BUNDLE TRUE
  MACOSX_BUNDLE_INFO_PLIST ${CMAKE_CURRENT_SOURCE_DIR}/macos/Info.plist.in
  MACOSX_BUNDLE_GUI_IDENTIFIER org.orva.installer
  MACOSX_BUNDLE_BUNDLE_NAME "ORVA Installer"
  MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION}
  MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION}
  MACOSX_BUNDLE_COPYRIGHT "© ORVA"
  MACOSX_BUNDLE_ICON_FILE orva-installer.icns
  INSTALL_RPATH "@executable_path/../Frameworks;@loader_path/Frameworks"
  BUILD_WITH_INSTALL_RPATH ON
  XCODE_ATTRIBUTE_CODE_SIGN_ENTITLEMENTS ${ORVA_ENTITLEMENTS}
  XCODE_ATTRIBUTE_ENABLE_HARDENED_RUNTIME YES)

# App.framework goes into the bundle with its symbolic links (ditto keeps them).
add_custom_command(TARGET orva_installer POST_BUILD
  COMMAND rm -rf "$<TARGET_BUNDLE_CONTENT_DIR:orva_installer>/Frameworks/App.framework"
  COMMAND mkdir -p "$<TARGET_BUNDLE_CONTENT_DIR:orva_installer>/Frameworks"
  COMMAND ditto "$<TARGET_BUNDLE_DIR:App>" "$<TARGET_BUNDLE_CONTENT_DIR:orva_installer>/Frameworks/App.framework"
  VERBATIM)

# `cmake --build <dir> --target orva_installer_bundle`: copies Qt and the other libraries into the
# bundle, signs what it carries, then signs the application with its sandbox rights.
find_program(MACDEPLOYQT_EXECUTABLE macdeployqt HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS})
if(MACDEPLOYQT_EXECUTABLE)
  add_custom_target(orva_installer_bundle
    COMMAND "${MACDEPLOYQT_EXECUTABLE}" "$<TARGET_BUNDLE_DIR:orva_installer>"
            "-codesign=${ORVA_MACOS_SIGN_IDENTITY}" -hardened-runtime
    COMMAND codesign --force --options runtime --sign "${ORVA_MACOS_SIGN_IDENTITY}"
            --entitlements "${ORVA_ENTITLEMENTS}" "$<TARGET_BUNDLE_DIR:orva_installer>"
    DEPENDS orva_installer
    VERBATIM)
endif()

install(TARGETS orva_installer BUNDLE DESTINATION .)
