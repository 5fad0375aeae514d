# Precompiled headers for the targets whose files include Boost.Beast and
# Boost.Asio (with OpenSSL, which Asio's TLS stream brings): parsing those
# headers is most of each such file's compile time, so they are parsed once
# per target instead of once per file. QtCore's string types go with them,
# since every file of these targets uses them.
#
# Only the files named use the header: with debug information it is some
# 250 MB, and loading it costs a file that includes none of it more than its
# own headers do.
#
# A file of such a target sees these headers whether it includes them or not;
# configuring with CMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them and
# so shows a missing include.
set(corvane_network_headers
  <boost/asio/io_context.hpp>
  <boost/asio/ip/tcp.hpp>
  <boost/asio/ssl/context.hpp>
  <boost/asio/ssl/stream.hpp>
  <boost/asio/steady_timer.hpp>
  <boost/beast/core.hpp>
  <boost/beast/http.hpp>
  <openssl/ssl.h>
  <openssl/x509v3.h>
  <QByteArray>
  <QString>)

# corvane_precompile_network_headers(<target> FOR <sources...>): after the
# target's sources are given.
function(corvane_precompile_network_headers target)
  cmake_parse_arguments(ARG "" "" "FOR" ${ARGN})
  target_precompile_headers(${target} PRIVATE ${corvane_network_headers})
  get_target_property(sources ${target} SOURCES)
  list(APPEND sources "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$" AND NOT source IN_LIST ARG_FOR)
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
