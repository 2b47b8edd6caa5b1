/*
 * Defines the status service's address from the build setting QUILLFEN_STATUS_URL.
 */
#include "patch/boot_config.h"

#include "build_settings.h"

namespace Quillfen::Boot {

const std::string_view BootConfig::StatusUrl = QUILLFEN_STATUS_URL;

}  // namespace Quillfen::Boot
