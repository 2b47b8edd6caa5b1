#include "platform/screen_picture.h"
