#include "platform/host.h"
#include "platform/pc/keys.h"
#include "screen/fades.h"
