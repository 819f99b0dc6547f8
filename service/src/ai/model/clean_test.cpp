#include "ai/model/clean.h"

#include <gtest/gtest.h>
