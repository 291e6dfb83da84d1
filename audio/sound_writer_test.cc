#include "audio/sound_writer.h"

#include <gtest/gtest.h>
