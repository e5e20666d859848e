// Precompiled header of the test programs.
#pragma once
#include <gtest/gtest.h>

#include "base/pch.h"
