// Text of a system error number, safe to call from several threads at once.
#pragma once

#include <string>

std::string SystemErrorText(int error);
