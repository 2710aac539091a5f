# The contacts and calendar benchmark's baseline: SQLite, ICU and nlohmann json alone.
pkg_check_modules(BASELINE_SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
add_executable(personal_baseline ${CMAKE_CURRENT_LIST_DIR}/personal_baseline.cpp)
target_link_libraries(personal_baseline PRIVATE PkgConfig::BASELINE_SQLITE3 PkgConfig::ICU nlohmann_json::nlohmann_json)
set_target_properties(personal_baseline PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(bench_personal personal_baseline vantle-mac-helper)
