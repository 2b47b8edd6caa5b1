# Configures the project with chosen build settings and checks what the development-key guard makes
# of them: a refusal that names the setting to change, or a build whose settings are the ones given.
# Run by CTest as a script (cmake -P), with the source folder, a work folder, the generator and the
# compiler of the build that runs it.

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/configure_runs.cmake)

set(own_status_url "https://status.example.com/getClientStatus")
set(own_host_1 "cdn-a.example.com")
set(own_host_2 "cdn-b.example.com")
# 384 bytes of Base64 that are not the development key's modulus.
string(REPEAT "u7Zq" 128 own_modulus)

# Any one of the three settings of its own, with the modulus left at the development key, is refused.
foreach(setting
    "QUILLFEN_STATUS_URL=${own_status_url}"
    "QUILLFEN_ALLOWED_HOST_1=${own_host_1}"
    "QUILLFEN_ALLOWED_HOST_2=${own_host_2}")
  string(REGEX REPLACE "=.*" "" name "${setting}")
  set(case "refused-${name}")
  configure_project(${case} "-D${setting}")
  if(result EQUAL 0)
    fail("configured with the development key and ${name} of its own")
    continue()
  endif()
  foreach(expected
      "QUILLFEN_SIGNING_MODULUS_BASE64 is still the development signing key"
      "but the build names services of its own (${name})"
      "-DQUILLFEN_ALLOW_DEVELOPMENT_KEY=ON")
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
      fail("the refusal lacks \"${expected}\":\n${output}")
      break()
    endif()
  endforeach()
endforeach()

# All three of its own with a modulus of its own: configured, and that modulus is the one compiled in.
set(case "own-modulus")
configure_project(${case}
  "-DQUILLFEN_STATUS_URL=${own_status_url}"
  "-DQUILLFEN_ALLOWED_HOST_1=${own_host_1}"
  "-DQUILLFEN_ALLOWED_HOST_2=${own_host_2}"
  "-DQUILLFEN_SIGNING_MODULUS_BASE64=${own_modulus}")
if(NOT result EQUAL 0)
  fail("refused a modulus of its own:\n${output}")
else()
  file(READ "${dir}/generated/build_settings.h" settings)
  string(FIND "${settings}" "#define QUILLFEN_SIGNING_MODULUS_BASE64 \"${own_modulus}\"" at)
  if(at EQUAL -1)
    fail("build_settings.h does not hold the modulus given:\n${settings}")
  endif()
  string(FIND "${output}" "QUILLFEN_ALLOW_DEVELOPMENT_KEY" at)
  if(NOT at EQUAL -1)
    fail("warned about the development key without it:\n${output}")
  endif()
endif()

# The development key paired with services of its own on purpose: configured, with a warning.
set(case "allowed-on-purpose")
configure_project(${case}
  "-DQUILLFEN_STATUS_URL=${own_status_url}"
  "-DQUILLFEN_ALLOWED_HOST_1=${own_host_1}"
  -DQUILLFEN_ALLOW_DEVELOPMENT_KEY=ON)
if(NOT result EQUAL 0)
  fail("refused although QUILLFEN_ALLOW_DEVELOPMENT_KEY is on:\n${output}")
else()
  set(expected "QUILLFEN_ALLOW_DEVELOPMENT_KEY is on: this build trusts the development signing key with services of its own (QUILLFEN_STATUS_URL, QUILLFEN_ALLOWED_HOST_1).")
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    fail("no warning that the build trusts the development key:\n${output}")
  endif()
endif()

file(REMOVE_RECURSE "${QUILLFEN_WORK_DIR}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} check(s) of the development-key guard failed")
endif()
