# The Windows build links every library statically, so that the program is
# one file that needs no DLL beyond Windows' own. The libraries were built by
# scripts/windows-libs; their pkg-config files give the static link lines
# (the toolchain file asks pkg-config for --static). Defines the targets the
# Linux build gets from find_package: CURL::libcurl and LibXml2::LibXml2.

# libstdc++, libgcc and winpthread inside the program file too.
add_link_options(-static)

pkg_check_modules(WINDOWS_CURL REQUIRED IMPORTED_TARGET libcurl)
add_library(CURL::libcurl INTERFACE IMPORTED)
target_link_libraries(CURL::libcurl INTERFACE PkgConfig::WINDOWS_CURL)
target_compile_definitions(CURL::libcurl INTERFACE CURL_STATICLIB)

pkg_check_modules(WINDOWS_LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
add_library(LibXml2::LibXml2 INTERFACE IMPORTED)
target_link_libraries(LibXml2::LibXml2 INTERFACE PkgConfig::WINDOWS_LIBXML2)
target_compile_definitions(LibXml2::LibXml2 INTERFACE LIBXML_STATIC)
