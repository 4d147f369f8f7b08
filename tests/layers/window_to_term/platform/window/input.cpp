#include "platform/term/key_decoder.h"
