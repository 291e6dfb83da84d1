#include "reelplay/reelplay.h"

#include <gtest/gtest.h>
