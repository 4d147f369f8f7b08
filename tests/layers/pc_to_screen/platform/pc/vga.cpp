#include "screen/fades.h"
