#pragma once
// Moving text between a file and the edit area.

#include "platform/StdCtrls.h"

#include <string>
#include <string_view>
