# The libraries of the Windows build: everything compiled comes from the
# Windows toolkit; only the header-only Boost and nlohmann-json come from the
# host, through a folder that holds just them (the host's /usr/include on the
# include path would hand the cross compiler Linux headers).
set(TESSAL_HOST_INCLUDE_DIR "/usr/include" CACHE PATH "Where the host's boost/ and nlohmann/ headers are")
set(TESSAL_HEADER_ONLY_DIR ${PROJECT_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${TESSAL_HEADER_ONLY_DIR})
foreach(dir boost nlohmann)
  if(NOT EXISTS ${TESSAL_HOST_INCLUDE_DIR}/${dir})
    message(FATAL_ERROR "${TESSAL_HOST_INCLUDE_DIR}/${dir} is missing (libboost-dev, nlohmann-json3-dev)")
  endif()
  file(CREATE_LINK ${TESSAL_HOST_INCLUDE_DIR}/${dir} ${TESSAL_HEADER_ONLY_DIR}/${dir} SYMBOLIC)
endforeach()

# Asio on Windows: the Windows 10 API level, Winsock and its extensions.
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${TESSAL_HEADER_ONLY_DIR}
  INTERFACE_COMPILE_DEFINITIONS "_WIN32_WINNT=0x0A00"
  INTERFACE_LINK_LIBRARIES "ws2_32;mswsock")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${TESSAL_HEADER_ONLY_DIR})

set(OPENSSL_ROOT_DIR ${TESSAL_WIN64_SDK_PREFIX})
set(OPENSSL_USE_STATIC_LIBS ON)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(CURL CONFIG REQUIRED)
set(CURL_INCLUDE_DIRS ${TESSAL_WIN64_SDK_PREFIX}/include)
find_package(libzip CONFIG REQUIRED)
# The name the Linux build's pkg-config gives it.
add_library(PkgConfig::LIBZIP INTERFACE IMPORTED)
set_target_properties(PkgConfig::LIBZIP PROPERTIES INTERFACE_LINK_LIBRARIES libzip::zip)

# File names the compiler writes into the executables (__FILE__ in the
# headers' error paths, Boost's among them) are relative to the checkout:
# the program carries no folder of the machine that built it.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)

# One self-contained executable each: Wine and users then need no MinGW runtime DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)

# What every unit that includes <windows.h> builds with.
set(TESSAL_WIN32_DEFINITIONS UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
