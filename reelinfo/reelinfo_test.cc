#include "reelinfo/reelinfo.h"
#include <gtest/gtest.h>
TEST(X, Y) {}
