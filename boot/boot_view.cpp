#include "boot/boot_view.h"
