#include "platform/culture.h"
