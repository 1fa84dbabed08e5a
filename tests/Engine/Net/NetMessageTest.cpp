#include <gtest/gtest.h>
#include "Engine/Net/Net.h"
TEST(NetMessage, Placeholder) { SUCCEED(); }
