#include "ai/model/categoriser.h"

#include <gtest/gtest.h>
