#include "platform/term/terminfo.h"
