#include "app/request.h"
