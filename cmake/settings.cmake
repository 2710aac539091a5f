# Build settings: identities and addresses that differ between builds of the product.
# They reach the code through one generated header, build_settings.h.
set(VANTLE_APP_BUNDLE_ID "ai.vantle.app" CACHE STRING "Bundle identifier of the assistant app")
set(VANTLE_HELPER_BUNDLE_ID "ai.vantle.helper" CACHE STRING "Bundle identifier (signing identifier) of vantle-mac-helper")
set(VANTLE_HOST_BUNDLE_ID "ai.vantle.browser-host" CACHE STRING "Bundle identifier (signing identifier) of vantle-browser-host")
set(VANTLE_TEAM_ID "VANTLE0000" CACHE STRING "The maker's code-signing team identifier")
# The second identifier is the test extension of tests/fixtures/extension (its manifest key).
set(VANTLE_EXTENSION_IDS "bfmiaieppjjeheakhklnkabemmlbihmk;cfmkikemohaodiegdpojoniohmegpehc" CACHE STRING "Accepted browser extension identifiers, separated by semicolons")
set(VANTLE_WEB_ADDRESS "https://vantle.ai" CACHE STRING "The product's web address")

set(VANTLE_EXTENSION_IDS_INIT "")
foreach(id IN LISTS VANTLE_EXTENSION_IDS)
  string(APPEND VANTLE_EXTENSION_IDS_INIT "\"${id}\", ")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)
