# Configures the project with build settings that the boot layer would refuse and checks that each is
# refused at configure time, naming the setting and why; and that values the boot layer accepts
# configure. Run by CTest as a script (cmake -P), with the source folder, a work folder, the generator
# and the compiler of the build that runs it. A refused configure stops before anything is searched
# for, so most runs take a fraction of a second.

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/configure_runs.cmake)

# Settings of a build of its own that the boot layer accepts; each case changes one of them.
string(REPEAT "u7Zq" 128 own_modulus)
set(own
  "QUILLFEN_STATUS_URL=https://status.example.com/getClientStatus"
  "QUILLFEN_ALLOWED_HOST_1=cdn-a.example.com"
  "QUILLFEN_ALLOWED_HOST_2=cdn-b.example.com"
  "QUILLFEN_SIGNING_MODULUS_BASE64=${own_modulus}")

# Configures into a fresh folder with the settings of `own`, the one given replacing its namesake;
# sets `result` and `output` (standard output and error, every run of white space made one blank,
# since CMake wraps the lines of its messages).
function(configure case setting)
  string(REGEX REPLACE "=.*" "" name "${setting}")
  set(arguments)
  foreach(default ${own})
    string(REGEX REPLACE "=.*" "" default_name "${default}")
    if(NOT default_name STREQUAL name)
      list(APPEND arguments "-D${default}")
    endif()
  endforeach()
  list(APPEND arguments "-D${setting}")
  configure_project(${case} ${arguments})
  set(result "${result}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
  file(REMOVE_RECURSE "${dir}")
endfunction()

# Each refused value: the case's name, the setting, and a part of the reason given.
set(refused
  "modulus-too-short|QUILLFEN_SIGNING_MODULUS_BASE64=abc|it has 3 characters, and a 3072-bit modulus (384 bytes) has 512"
  "modulus-padded|QUILLFEN_SIGNING_MODULUS_BASE64=${own_modulus}==|holds only A-Z"
  "modulus-url-alphabet|QUILLFEN_SIGNING_MODULUS_BASE64=u7Zq-${own_modulus}|holds only A-Z"
  "modulus-blank|QUILLFEN_SIGNING_MODULUS_BASE64=u7Z ${own_modulus}|holds only A-Z"
  "modulus-longer|QUILLFEN_SIGNING_MODULUS_BASE64=u7Zq${own_modulus}|it has 516 characters"
  "modulus-top-bit-clear|QUILLFEN_SIGNING_MODULUS_BASE64=f[4096]|its first bit is not set"
  "host-empty|QUILLFEN_ALLOWED_HOST_1=|it is empty"
  "host-with-scheme|QUILLFEN_ALLOWED_HOST_1=https://cdn-a.example.com|without a scheme"
  "host-with-path|QUILLFEN_ALLOWED_HOST_2=cdn-b.example.com/patches|without a path"
  "host-with-port|QUILLFEN_ALLOWED_HOST_2=cdn-b.example.com:443|without a port"
  "host-with-user|QUILLFEN_ALLOWED_HOST_1=me@cdn-a.example.com|without user information"
  "host-trailing-dot|QUILLFEN_ALLOWED_HOST_1=cdn-a.example.com.|a trailing dot is never matched"
  "host-empty-label|QUILLFEN_ALLOWED_HOST_1=cdn-a..example.com|labels joined by single dots"
  "host-blank|QUILLFEN_ALLOWED_HOST_2=cdn b.example.com|labels joined by single dots"
  "host-outside-ascii|QUILLFEN_ALLOWED_HOST_2=cdn-b.examplé.com|labels joined by single dots"
  "status-plain-http|QUILLFEN_STATUS_URL=http://status.example.com/getClientStatus|over https only"
  "status-relative|QUILLFEN_STATUS_URL=status.example.com/getClientStatus|not an absolute address"
  "status-one-slash|QUILLFEN_STATUS_URL=https:/status.example.com/getClientStatus|not an absolute address"
  "status-no-host|QUILLFEN_STATUS_URL=https:///getClientStatus|its host \"\" is refused: it is empty"
  "status-user|QUILLFEN_STATUS_URL=https://me:secret@status.example.com/getClientStatus|user information would be a secret"
  "status-fragment|QUILLFEN_STATUS_URL=https://status.example.com/getClientStatus#x|a fragment is never sent"
  "status-blank|QUILLFEN_STATUS_URL=https://status.example.com/get Client Status|no blanks"
  "status-bad-escape|QUILLFEN_STATUS_URL=https://status.example.com/get%zzStatus|only in an escape"
  "status-port-range|QUILLFEN_STATUS_URL=https://status.example.com:65536/getClientStatus|the port 65536 is out of range"
  "status-bad-host|QUILLFEN_STATUS_URL=https://status..example.com/getClientStatus|its host \"status..example.com\" is refused")

foreach(entry ${refused})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 case)
  list(GET parts 1 setting)
  list(GET parts 2 expected)
  # f[4096] stands for 512 characters that begin in the lower half of the alphabet: 3071 bits at most.
  string(REPEAT "f7Zq" 128 short_modulus)
  string(REPLACE "f[4096]" "${short_modulus}" setting "${setting}")
  string(REGEX REPLACE "=.*" "" name "${setting}")
  configure(${case} "${setting}")
  if(result EQUAL 0)
    fail("configured with ${setting}")
    continue()
  endif()
  foreach(part "${name} " "${expected}")
    string(FIND "${output}" "${part}" at)
    if(at EQUAL -1)
      fail("the refusal lacks \"${part}\":\n${output}")
      break()
    endif()
  endforeach()
endforeach()

# Values the boot layer accepts: hosts in capitals, with an underscore or as an IPv6 literal, and a
# status address with a port and a query, or with a percent escape.
set(accepted
  "host-capitals|QUILLFEN_ALLOWED_HOST_1=CDN-A.Example.COM"
  "host-underscore|QUILLFEN_ALLOWED_HOST_2=cdn_b.example.com"
  "host-ipv6|QUILLFEN_ALLOWED_HOST_2=[2001:db8::1]"
  "status-port-query|QUILLFEN_STATUS_URL=https://status.example.com:8443/getClientStatus?app=game"
  "status-escape|QUILLFEN_STATUS_URL=https://status.example.com/get%41Status"
  "modulus-top-bits|QUILLFEN_SIGNING_MODULUS_BASE64=/${own_modulus}")
foreach(entry ${accepted})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 case)
  list(GET parts 1 setting)
  if(case STREQUAL "modulus-top-bits")
    # 511 characters of the own modulus after a "/": every bit of the first byte set.
    string(SUBSTRING "${own_modulus}" 1 511 rest)
    set(setting "QUILLFEN_SIGNING_MODULUS_BASE64=/${rest}")
  endif()
  configure(${case} "${setting}")
  if(NOT result EQUAL 0)
    fail("refused ${setting}:\n${output}")
  endif()
endforeach()

file(REMOVE_RECURSE "${QUILLFEN_WORK_DIR}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} check(s) of the build settings' guard failed")
endif()
