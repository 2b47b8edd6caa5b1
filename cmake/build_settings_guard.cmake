# Refuses to configure with a status address, a file host or a signing modulus that the boot layer
# would refuse or could never use, naming the setting, so that the fault shows at configure time
# rather than as an app that finds no update, accepts no patch file or trusts no signature.
#
# The rules are the boot layer's own, written again in CMake:
# - QUILLFEN_SIGNING_MODULUS_BASE64: strict Base64 (the alphabet of platform/core/base64, no "=",
#   no blanks) of exactly 384 bytes whose first bit is set, so that the modulus has exactly 3072 bits.
#   384 bytes are 512 characters with no bits left over; the first character carries the top six bits,
#   so it must be one of the upper half of the alphabet ("g" to "z", a digit, "+" or "/").
# - QUILLFEN_ALLOWED_HOST_1/2: PatchPolicy::IsAllowedUrl compares a location's host, as libcurl parses
#   it and folded to lower case, with each host exactly. A value that no parsed host can equal (a
#   scheme, a port, a path, user information, a blank) or that no location should be matched by (a
#   trailing dot, which the policy never folds away) makes every patch file on that host refused.
#   Accepted: a name of letters, digits, "-" and "_" in labels joined by single dots, or an IPv6
#   literal in brackets.
# - QUILLFEN_STATUS_URL: the HTTP client sends requests over https only; the address is an absolute
#   URI of RFC 3986 characters with a host of the form above. User information is refused (it would
#   be a secret compiled into every app), and so is a fragment (never sent); a port is allowed.
#
# Included from the top CMakeLists.txt right after the build settings, before anything is searched
# for, so that a refused value stops the configure at once.

set(quillfen_host_label "[A-Za-z0-9_]([A-Za-z0-9_-]*[A-Za-z0-9_])?")
set(quillfen_host_name "${quillfen_host_label}(\\.${quillfen_host_label})*")
set(quillfen_host_ipv6 "\\[[0-9A-Fa-f:.]+\\]")

# Sets `out` to the reason `host` is refused, or to nothing.
function(quillfen_host_refusal host out)
  if(host STREQUAL "")
    set(reason "it is empty")
  elseif(host MATCHES "://")
    set(reason "it is a host name alone, without a scheme")
  elseif(host MATCHES "[/?#]")
    set(reason "it is a host name alone, without a path")
  elseif(host MATCHES "@")
    set(reason "it is a host name alone, without user information")
  elseif(host MATCHES "\\.$")
    set(reason "a trailing dot is never matched: locations are compared with the host exactly")
  elseif(host MATCHES "^${quillfen_host_name}$" OR host MATCHES "^${quillfen_host_ipv6}$")
    set(reason "")
  elseif(host MATCHES "^${quillfen_host_name}:[0-9]*$")
    set(reason "it is a host name alone, without a port (patch files are served on the https default port)")
  else()
    set(reason "a host is letters, digits, \"-\" and \"_\" in labels joined by single dots (or an IPv6 literal in brackets)")
  endif()
  set(${out} "${reason}" PARENT_SCOPE)
endfunction()

foreach(quillfen_setting QUILLFEN_ALLOWED_HOST_1 QUILLFEN_ALLOWED_HOST_2)
  quillfen_host_refusal("${${quillfen_setting}}" quillfen_reason)
  if(quillfen_reason)
    message(FATAL_ERROR
      "${quillfen_setting} \"${${quillfen_setting}}\" is not a host the boot layer can match: "
      "${quillfen_reason}. Set it to the host name that serves patch files, as in "
      "-D${quillfen_setting}=cdn.example.com.")
  endif()
endforeach()

# The status address: scheme, "//", authority, then the rest (path and query).
set(quillfen_status_url "${QUILLFEN_STATUS_URL}")
set(quillfen_reason "")
if(NOT quillfen_status_url MATCHES "^[]A-Za-z0-9._~:/?#@!$&'()*+,;=%[-]+$" OR
   quillfen_status_url MATCHES "%($|.$|[^0-9A-Fa-f]|.[^0-9A-Fa-f])")
  set(quillfen_reason "an address holds only the characters of RFC 3986 (no blanks), and \"%\" only in an escape")
elseif(NOT quillfen_status_url MATCHES "^([A-Za-z][A-Za-z0-9+.-]*)://([^/?#]*)(.*)$")
  set(quillfen_reason "it is not an absolute address (scheme://host/path)")
else()
  set(quillfen_scheme "${CMAKE_MATCH_1}")
  set(quillfen_authority "${CMAKE_MATCH_2}")
  set(quillfen_rest "${CMAKE_MATCH_3}")
  string(TOLOWER "${quillfen_scheme}" quillfen_scheme)
  if(NOT quillfen_scheme STREQUAL "https")
    set(quillfen_reason "the boot layer sends its requests over https only")
  elseif(quillfen_authority MATCHES "@")
    set(quillfen_reason "user information would be a secret compiled into every app")
  elseif(quillfen_rest MATCHES "#")
    set(quillfen_reason "a fragment is never sent")
  else()
    set(quillfen_host "${quillfen_authority}")
    set(quillfen_port "")
    if(quillfen_authority MATCHES "^(.*[^]:]|\\[.*\\]):([0-9]*)$")
      set(quillfen_host "${CMAKE_MATCH_1}")
      set(quillfen_port "${CMAKE_MATCH_2}")
    endif()
    quillfen_host_refusal("${quillfen_host}" quillfen_host_reason)
    if(quillfen_host_reason)
      set(quillfen_reason "its host \"${quillfen_host}\" is refused: ${quillfen_host_reason}")
    elseif(quillfen_port MATCHES "^0*[1-9][0-9]*$" AND NOT quillfen_port MATCHES "^0*[0-9]?[0-9]?[0-9]?[0-9]?[0-9]$")
      set(quillfen_reason "the port ${quillfen_port} is out of range")
    elseif(NOT quillfen_port STREQUAL "" AND (quillfen_port GREATER 65535 OR quillfen_port LESS 1))
      set(quillfen_reason "the port ${quillfen_port} is out of range")
    endif()
  endif()
endif()
if(quillfen_reason)
  message(FATAL_ERROR
    "QUILLFEN_STATUS_URL \"${QUILLFEN_STATUS_URL}\" is not an address the boot layer can use: "
    "${quillfen_reason}. Set it to the https address of your status service, as in "
    "-DQUILLFEN_STATUS_URL=https://status.example.com/getClientStatus.")
endif()

# The modulus.
string(LENGTH "${QUILLFEN_SIGNING_MODULUS_BASE64}" quillfen_modulus_length)
set(quillfen_reason "")
if(NOT QUILLFEN_SIGNING_MODULUS_BASE64 MATCHES "^[A-Za-z0-9+/]*$")
  set(quillfen_reason "strict Base64 holds only A-Z, a-z, 0-9, \"+\" and \"/\" (no \"=\", blanks or line breaks)")
elseif(NOT quillfen_modulus_length EQUAL 512)
  set(quillfen_reason "it has ${quillfen_modulus_length} characters, and a 3072-bit modulus (384 bytes) has 512")
elseif(NOT QUILLFEN_SIGNING_MODULUS_BASE64 MATCHES "^[g-z0-9+/]")
  set(quillfen_reason "its first bit is not set, so the modulus is shorter than 3072 bits")
endif()
if(quillfen_reason)
  message(FATAL_ERROR
    "QUILLFEN_SIGNING_MODULUS_BASE64 is not the Base64 of a 3072-bit RSA modulus: ${quillfen_reason}. "
    "Set it to the standard Base64, on one line and without padding, of the 384 big-endian bytes of "
    "your patch-signing public key's modulus.")
endif()
