// The statically linked filter's entry points, in the form a host holds them.
#pragma once

#include "host/filter_api.h"

FilterApi StaticFilterApi();
