# The Windows release: one zip holding the programs, the README and the licence (when
# the repository has one). The one users get is the 32-bit build, which runs on 32-bit
# and 64-bit Windows:
#   cmake --build --preset windows-x86-release --target package   (vuq-<version>-windows-x86.zip)
# The 64-bit build makes vuq-<version>-windows-x86_64.zip the same way (windows-release).
install(TARGETS vuq vuq-legacy vuqctl RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
foreach(LICENCE LICENSE LICENSE.md LICENSE.txt COPYING)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${LICENCE})
    install(FILES ${PROJECT_SOURCE_DIR}/${LICENCE} DESTINATION .)
  endif()
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vuq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(CPACK_PACKAGE_FILE_NAME vuq-${PROJECT_VERSION}-windows-x86)
else()
  set(CPACK_PACKAGE_FILE_NAME vuq-${PROJECT_VERSION}-windows-x86_64)
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
