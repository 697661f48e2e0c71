# SPDX-License-Identifier: GPL-3.0-or-later
# Read right after project() when cross-building for Windows (see mingw-w64-x86_64.cmake).
# The Windows builds of libcurl and libxml2 are static libraries: whoever includes their headers
# must say so (CURL_STATICLIB, LIBXML_STATIC), and whoever links them must also link the Windows
# system libraries they call. The find modules would make plain targets without either, so the
# targets are made here first and the find modules keep them.
set(_belfrost_prefix ${BELFROST_WINDOWS_PREFIX})

if(NOT TARGET CURL::libcurl AND EXISTS ${_belfrost_prefix}/lib/libcurl.a)
    add_library(CURL::libcurl STATIC IMPORTED)
    set_target_properties(CURL::libcurl PROPERTIES
        IMPORTED_LOCATION ${_belfrost_prefix}/lib/libcurl.a
        INTERFACE_INCLUDE_DIRECTORIES ${_belfrost_prefix}/include
        INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
        # Sockets, and Windows' own TLS (Schannel) with its certificate store.
        INTERFACE_LINK_LIBRARIES "ws2_32;secur32;crypt32;bcrypt;advapi32")
endif()

if(NOT TARGET LibXml2::LibXml2 AND EXISTS ${_belfrost_prefix}/lib/libxml2.a)
    add_library(LibXml2::LibXml2 STATIC IMPORTED)
    set_target_properties(LibXml2::LibXml2 PROPERTIES
        IMPORTED_LOCATION ${_belfrost_prefix}/lib/libxml2.a
        INTERFACE_INCLUDE_DIRECTORIES ${_belfrost_prefix}/include/libxml2
        INTERFACE_COMPILE_DEFINITIONS LIBXML_STATIC
        INTERFACE_LINK_LIBRARIES "ws2_32")
endif()
