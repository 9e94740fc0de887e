// The simulated ESC/POS printer against commands built here byte by byte.
#include "tests/sim/escpos/EscPosPrinter.h"

#include <gtest/gtest.h>
