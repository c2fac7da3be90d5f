# The wire codec: frames, the zlib and PC1 filters, the frame channel and the
# depth-limited JSON reader of peers' bodies.
# Included from platform/transport/CMakeLists.txt.
find_package(simdjson REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET GLOBAL libdeflate)
add_library(dms_wire STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/pc1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/json_limits.cpp)
target_include_directories(dms_wire PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(dms_wire PUBLIC ZLIB::ZLIB Threads::Threads nlohmann_json::nlohmann_json kdt
  PRIVATE simdjson::simdjson PkgConfig::LIBDEFLATE)
