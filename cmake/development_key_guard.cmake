# Refuses to configure a build that points at services of its own but still trusts the development
# signing key.
#
# The default of QUILLFEN_SIGNING_MODULUS_BASE64 is the public half of the development key, whose
# private half lives in this repository (tests/support/keys). An app built with it accepts patches
# that anyone can sign, and patches carry code that the app runs. The other defaults fail safe (host
# names under the reserved ".test" domain resolve nowhere); this one does not. So a build whose status
# address or either file host differs from its development default must set the modulus too, unless
# the developer pairs them on purpose with QUILLFEN_ALLOW_DEVELOPMENT_KEY.
#
# Included from the top CMakeLists.txt right after the build settings.

option(QUILLFEN_ALLOW_DEVELOPMENT_KEY
  "Accept the development signing key also with a status address or file hosts of your own" OFF)

# The development defaults of the top CMakeLists.txt. The modulus is known by the SHA-256 of its text,
# so that its 512 characters are written in one place only. tests/cmake configures with each of them
# changed, so a default that moves without this list fails the tests.
set(quillfen_development_settings
  QUILLFEN_STATUS_URL "https://status.quillfen.test/getClientStatus"
  QUILLFEN_ALLOWED_HOST_1 "storage-a.quillfen.test"
  QUILLFEN_ALLOWED_HOST_2 "storage-b.quillfen.test")
set(quillfen_development_modulus_sha256 "c36b0ade979e2c33fd7f81cfd8cab09f39d220ce2561bfed5380c3442f6c8cb6")

string(SHA256 quillfen_modulus_sha256 "${QUILLFEN_SIGNING_MODULUS_BASE64}")
if(quillfen_modulus_sha256 STREQUAL quillfen_development_modulus_sha256)
  set(quillfen_own_services)
  set(quillfen_settings ${quillfen_development_settings})
  while(quillfen_settings)
    list(POP_FRONT quillfen_settings quillfen_name quillfen_default)
    if(NOT "${${quillfen_name}}" STREQUAL "${quillfen_default}")
      list(APPEND quillfen_own_services ${quillfen_name})
    endif()
  endwhile()
  if(quillfen_own_services)
    list(JOIN quillfen_own_services ", " quillfen_own_services)
    if(NOT QUILLFEN_ALLOW_DEVELOPMENT_KEY)
      message(FATAL_ERROR
        "QUILLFEN_SIGNING_MODULUS_BASE64 is still the development signing key, whose private half is "
        "in this repository, but the build names services of its own (${quillfen_own_services}): "
        "the app would accept patches that anyone can sign. Set QUILLFEN_SIGNING_MODULUS_BASE64 to "
        "the Base64 of your patch-signing public modulus (3072 bits, 512 characters), or configure "
        "with -DQUILLFEN_ALLOW_DEVELOPMENT_KEY=ON to pair them on purpose.")
    endif()
    message(WARNING
      "QUILLFEN_ALLOW_DEVELOPMENT_KEY is on: this build trusts the development signing key with "
      "services of its own (${quillfen_own_services}). Never release it.")
  endif()
endif()
